#pragma once

#include <QString>

#include <memory>

namespace ixo {

class DesktopOpener;
class Notifier;
class Settings;

// A settings file that could not be read at the start (the settings began from their
// defaults), told once. A settings file kept aside, told in a notification that names the kept
// copy: at the start when the last run's file could not be used (until the notification was on
// screen), and whenever something found in the file's place at a save is moved aside. A click on
// the notification opens the folder that holds the copy.
namespace KeptSettingsNotice {

inline const QString kind = QStringLiteral("keptSettings");
// The settings file that could not be read at the start.
inline const QString unreadKind = QStringLiteral("unreadSettings");

// Registers the click and tells `settings`' kept copies through `notifier`, now and as they
// come. `settings` and `notifier` live as long as each other; `opener` is kept.
void follow(Settings& settings, Notifier& notifier, std::shared_ptr<DesktopOpener> opener);

} // namespace KeptSettingsNotice

} // namespace ixo
