#pragma once

#include "base/FileIO.h"

#include <QByteArray>
#include <QString>

namespace ixo {

// The XDG autostart entry that opens Ixo when the user logs in:
// "ixo.desktop" in $XDG_CONFIG_HOME/autostart (~/.config/autostart by default). Every
// desktop that follows the XDG autostart rules starts what it names.
class LoginItem {
public:
    // The user's entry for this executable.
    LoginItem() = default;
    // `folder`: where the entry lives; empty means the user's autostart folder, worked out at
    // each call so a changed XDG_CONFIG_HOME is seen. `program`: what the entry starts; empty
    // means this executable (QCoreApplication::applicationFilePath()).
    explicit LoginItem(QString folder, QString program = {});

    static inline const QString fileName = QStringLiteral("ixo.desktop");
    // Far more than an entry of ours holds; a larger file at the name is not one.
    static constexpr qint64 maxBytes = 64 * 1024;

    QString folder() const;
    QString path() const;
    QString program() const;

    // Something exists under the entry's name, whatever it starts: the name is ours.
    bool exists() const;
    // The entry is a regular file of at most maxBytes (or a link to one the user owns, see
    // FileIO::linkedFile), starts program(), and the desktop has not switched it off
    // (Hidden=true, or GNOME's X-GNOME-Autostart-enabled=false).
    bool isEnabled() const;

    // Writes the entry atomically (creating the folder), replacing an entry that was there; a
    // link to the user's own file stays a link and that file is replaced, in its own folder.
    // Anything else at the name (a link elsewhere, FIFO, folder, oversized file) is moved aside
    // first to "ixo.desktop.damaged-<UTC time>".
    FileIO::WriteResult enable();
    // Removes the entry (a link, not what it leads to); success when there is none.
    FileIO::WriteResult disable();

    // The entry's text for `program`, an absolute path.
    static QByteArray entryFor(const QString& program);
    // `program` as the Exec key's value: quoted when it holds a reserved character, then
    // escaped as a desktop-entry string.
    static QString execValue(const QString& program);

private:
    QString chosenFolder;
    QString chosenProgram;
};

} // namespace ixo
