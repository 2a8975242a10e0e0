#include "app/KeptSettingsNotice.h"

#include "app/Notifier.h"
#include "base/Log.h"
#include "platform/DesktopOpener.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace ixo::KeptSettingsNotice {

namespace {

// The item of each notification is the kept copy's path, so a click knows which folder to
// open even after another copy was kept.
void openFolderOf(DesktopOpener& opener, const QString& kept) {
    const QFileInfo copy(kept);
    const QString folder = copy.absolutePath();
    if (!copy.isAbsolute() || !QFileInfo(folder).isDir()) {
        Log::info(QStringLiteral("The folder of the kept settings copy is gone; nothing opened"));
        return;
    }
    if (!opener.open(QUrl::fromLocalFile(folder)))
        Log::info(QStringLiteral("Could not open the folder of the kept settings copy: "),
                  Log::Private(folder));
}

} // namespace

void follow(Settings& settings, Notifier& notifier, std::shared_ptr<DesktopOpener> opener) {
    notifier.registerKind(
        kind, {},
        [opener = std::move(opener)](const QString& action, const std::optional<QString>& kept) {
            if (action == Notifier::defaultAction && kept && opener) openFolderOf(*opener, *kept);
        });
    QObject::connect(&settings, &Settings::fileKeptAside, &notifier,
                     [notifier = &notifier](const QString& kept) {
                         notifier->post(
                             kind, kept, QStringLiteral("Ixo saved its settings afresh"),
                             QStringLiteral("Something other than its settings file was in its "
                                            "place, so it was kept as %1.")
                                 .arg(QDir::toNativeSeparators(kept)),
                             false);
                     });
    if (const QString why = settings.unreadFile(); !why.isEmpty())
        notifier.post(unreadKind, QStringLiteral("start"),
                      QStringLiteral("Ixo started with its default settings"),
                      QStringLiteral("It could not read its settings file (%1), and left it as it "
                                     "is. Choices made now are saved in it beside the others.")
                          .arg(why),
                      false);
    const QString kept = settings.keptAsideCopy();
    if (kept.isEmpty()) return;
    // Until it is on screen, the next start tries again (a self test's run shows nothing).
    notifier.post(kind, kept, QStringLiteral("Ixo started with its default settings"),
                  QStringLiteral("Its settings file could not be used, so it was kept as %1. "
                                 "Your choices can be made again in Ixo's settings.")
                      .arg(QDir::toNativeSeparators(kept)),
                  false, [settings = QPointer<Settings>(&settings)](bool shown) {
                      if (shown && settings) settings->forgetKeptAsideCopy();
                  });
}

} // namespace ixo::KeptSettingsNotice
