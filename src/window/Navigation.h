#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace ixo {

// The main window's pages and the settings sheet's panes, with the fixed texts and icons every
// view takes from them. A page or pane is identified by its raw value ("home", "privacy"), and
// only the exact raw value, letter case included, names it.
namespace Navigation {
Q_NAMESPACE

// The pages beside the sidebar, in the sidebar's order.
enum class MainPage { Home, Workflows, Automations, Memory };
Q_ENUM_NS(MainPage)

// The panes of the settings sheet, in listing order.
enum class SettingsPane { General, Models, Permissions, Account, Privacy };
Q_ENUM_NS(SettingsPane)

} // namespace Navigation

using Navigation::MainPage;
using Navigation::SettingsPane;

namespace Pages {
const QList<MainPage>& all();
QString rawValue(MainPage page);
std::optional<MainPage> fromRawValue(const QString& raw);
// The sidebar entry's and the page header's title.
QString title(MainPage page);
// The page header's subtitle; none for the home page, which has no header.
std::optional<QString> subtitle(MainPage page);
// The sidebar icon, a symbol name.
QString icon(MainPage page);
} // namespace Pages

namespace Panes {
const QList<SettingsPane>& all();
QString rawValue(SettingsPane pane);
std::optional<SettingsPane> fromRawValue(const QString& raw);
QString title(SettingsPane pane);
QString subtitle(SettingsPane pane);
QString icon(SettingsPane pane);

// A titled group of the settings sheet's navigation.
struct Group {
    QString title;
    QList<SettingsPane> panes;
};
// "Settings" (general, models, permissions), then "Account" (account, privacy).
const QList<Group>& groups();
} // namespace Panes

} // namespace ixo
