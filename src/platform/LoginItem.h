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

    QString folder() const;
    QString path() const;
    QString program() const;

    // Something exists under the entry's name, whatever it starts: the name is ours.
    bool exists() const;
    // The entry exists, starts program(), and the desktop has not switched it off
    // (Hidden=true, or GNOME's X-GNOME-Autostart-enabled=false).
    bool isEnabled() const;

    // Writes the entry atomically (creating the folder), replacing whatever was there.
    FileIO::WriteResult enable();
    // Removes the entry; success when there is none.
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
