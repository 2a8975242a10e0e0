#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace ixo {

class DesktopOpener;

// Shows a file or folder in the desktop's file manager. An item that exists is shown selected
// in its folder through the file manager's D-Bus interface (org.freedesktop.FileManager1
// ShowItems on the session bus); when no file manager answers there, its folder is opened
// through the desktop opener instead. An item that does not exist (a memory file before the
// first conversation) opens the folder that would hold it; when that folder is missing too,
// nothing opens and a line is logged. Main thread only.
class FileRevealer : public QObject {
    Q_OBJECT

public:
    // What reveal() does for a path, decided from what is on disk now.
    struct Plan {
        enum class Kind {
            Select,     // show `path` selected in its folder
            OpenFolder, // open the folder `path`
            Nothing,    // no usable path, or nothing there to open
        };
        Kind kind = Kind::Nothing;
        QString path;
        bool operator==(const Plan&) const = default;
    };

    static inline const QString service = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

    // `opener` must outlive the revealer.
    explicit FileRevealer(DesktopOpener& opener,
                          QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);

    // The plan for `path`: an absolute path only (anything else is Nothing), cleaned; the item
    // itself when it exists, else its parent folder when that exists, else Nothing.
    static Plan plan(const QString& path);

    // Shows `path` as plan() says. False when nothing is done; a file manager's refusal, which
    // arrives later, falls back to opening the item's folder.
    bool reveal(const QString& path);
    // Opens the folder `path` itself (not selected in its parent). False when it is no
    // absolute path of an existing folder or the opener could not open it.
    bool openFolder(const QString& path);

Q_SIGNALS:
    // The file manager refused or was not there, and the folder went to the opener instead.
    void fellBack(const QString& folder);

private:
    bool openWithOpener(const QString& folder);

    DesktopOpener& opener;
    QDBusConnection bus;
};

} // namespace ixo
