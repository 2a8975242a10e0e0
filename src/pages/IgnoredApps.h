#pragma once

#include "platform/ApplicationIndex.h"
#include "platform/DesktopEntries.h"

#include <QCollator>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QFileSystemWatcher;

namespace ixo {

class Settings;

// The applications routine noticing never watches, as the privacy card shows them: the user's
// list (Settings::ignoredApps, in the order they were added) as one chip per installed
// application, and the chooser that adds more. The chooser adds desktop file ids
// ("org.keepassxc.KeePassXC.desktop"); the built-in list holds program names ("keepassxc"),
// flatpak ids and other platforms' identifiers. A value shows as the chip of the application
// it stands for (ApplicationIndex::find), the same application whose programs the routine
// watcher leaves out; a value of nothing installed gets no chip and stays in the setting. The
// chips are worked out again only when the setting or the desktop's entries change, never per
// redraw. Main thread only.
class IgnoredAppsModel : public QObject {
    Q_OBJECT
    // One map per chip, {id, name, tooltip}, sorted by name.
    Q_PROPERTY(QVariantList apps READ apps NOTIFY appsChanged)
    // The visible applications the chooser offers, {id, name}, sorted by name.
    Q_PROPERTY(QVariantList choices READ choices NOTIFY choicesChanged)

public:
    struct App {
        QString id;
        QString name;
        bool operator==(const App&) const = default;
    };

    // `folders`: the applications folders to read and watch (DesktopEntries::folders() when
    // empty). `locale` orders the names.
    explicit IgnoredAppsModel(Settings& settings, QStringList folders = {},
                              const QLocale& locale = QLocale(), QObject* parent = nullptr);
    ~IgnoredAppsModel() override;

    const QList<App>& installed() const { return chips; }
    QVariantList apps() const;
    QVariantList choices() const;

    // Removes from the setting every value that is `id` or stands for the application whose
    // desktop file id is `id` (a chip's id), the rest kept in order.
    Q_INVOKABLE void remove(const QString& id);
    // Appends, in the given order, each desktop file id of an installed application that no
    // value of the setting stands for yet; others are skipped. Returns how many were added.
    Q_INVOKABLE int add(const QStringList& ids);
    // Reads the entries again (the folders' watch does it by itself).
    Q_INVOKABLE void reload();

    // The chip records of `ids` over `applications`: one for each application that an id (or
    // several) stands for, known by its desktop file id, in the order of `collator` (stable:
    // equal names keep the order of `ids`).
    static QList<App> installedOf(const QStringList& ids, const ApplicationIndex& applications,
                                  const QCollator& collator);
    // The visible applications of `entries`, sorted the same way.
    static QList<App> choicesOf(const QList<DesktopEntries::Entry>& entries,
                                const QCollator& collator);

    static QString tooltip(const QString& name) { return QStringLiteral("Let Ixo notice ") + name; }

    static inline const QString title = QStringLiteral("Apps Ixo never watches");
    static inline const QString subtitle =
        QStringLiteral("Password managers and messaging apps are on the list to start with.");
    static inline const QString addTitle = QStringLiteral("Add app\u2026");
    static inline const QString confirmTitle = QStringLiteral("Never Watch");
    static inline const QString chooserMessage =
        QStringLiteral("Ixo won't notice anything you do in these apps.");

Q_SIGNALS:
    void appsChanged();
    void choicesChanged();

private:
    void recompute();
    void watchFolders();

    Settings& settings;
    QStringList folders;
    QCollator collator;
    QList<DesktopEntries::Entry> entries;
    ApplicationIndex index{{}};
    QList<App> chips;
    QList<App> offered;
    std::unique_ptr<QFileSystemWatcher> watcher;
};

} // namespace ixo
