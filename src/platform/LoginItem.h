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

    // Who the entry at the name is: none there, one Ixo wrote (it carries writtenKey, or is
    // exactly the text Ixo wrote before that key), the user's own (any other desktop entry, such
    // as one starting Ixo with an environment of their own), a link of the user's whose file is
    // away for now (theirs too), or something that is no entry at all (a FIFO, folder, link
    // elsewhere, oversized file).
    enum class Whose { Nobody, Ours, Users, UsersAway, Unfit };
    Whose whose() const;

    // Writes the entry atomically (creating the folder), replacing one Ixo wrote; a link to the
    // user's own file stays a link and that file is replaced, in its own folder. Anything
    // unfit at the name (a link elsewhere, FIFO, folder, oversized file) is moved aside first to
    // "ixo.desktop.damaged-<UTC time>". The user's own entry is kept: a failure whose reason
    // says so (Cause::notAllowed), as is a link of theirs whose file is away.
    FileIO::WriteResult enable();
    // Removes the entry Ixo wrote (a link, not what it leads to); success when there is none.
    // The user's own is kept, as enable() keeps it.
    FileIO::WriteResult disable();

    // The key that marks an entry Ixo wrote.
    static inline const QString writtenKey = QStringLiteral("X-Ixo-Written");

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
