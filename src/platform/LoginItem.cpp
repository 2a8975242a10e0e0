#include "platform/LoginItem.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ixo {

namespace {

QString userAutostartFolder() {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules say a relative value is invalid and must be ignored.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(configHome + QStringLiteral("/autostart"));
}

// The keys of the [Desktop Entry] group, values still escaped as in the file.
QHash<QString, QString> desktopEntryKeys(const QByteArray& text) {
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence counts; desktops ignore repeats.
        if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

} // namespace

LoginItem::LoginItem(QString folder, QString program)
    : chosenFolder(std::move(folder)), chosenProgram(std::move(program)) {}

QString LoginItem::folder() const {
    return chosenFolder.isEmpty() ? userAutostartFolder() : chosenFolder;
}

QString LoginItem::path() const {
    return folder() + QLatin1Char('/') + fileName;
}

QString LoginItem::program() const {
    return chosenProgram.isEmpty() ? QCoreApplication::applicationFilePath() : chosenProgram;
}

bool LoginItem::exists() const {
    const QFileInfo info(path());
    return info.exists() || info.isSymLink();
}

bool LoginItem::isEnabled() const {
    const QString wanted = program();
    if (wanted.isEmpty()) return false;
    // Only a regular file, or a link to one the user keeps elsewhere: a FIFO, an oversized file
    // or a link to anything else at the name is not our entry (and reading it could wait for
    // ever); enable() puts ours in its place.
    const auto text = FileIO::readRegularFile(path(), maxBytes, FileIO::Links::Own);
    if (!text) return false;
    const auto keys = desktopEntryKeys(*text);
    return keys.value(QStringLiteral("Exec")) == execValue(wanted) &&
           keys.value(QStringLiteral("Hidden")) != QLatin1String("true") &&
           keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

LoginItem::Whose LoginItem::whose() const {
    const std::optional<FileIO::LinkedFile> linked = FileIO::linkedFile(path(), maxBytes);
    if (linked && linked->missing) return Whose::UsersAway;
    if (linked ? !*linked : FileIO::unfitFile(path(), maxBytes).has_value()) return Whose::Unfit;
    if (!exists()) return Whose::Nobody;
    const auto text = FileIO::readRegularFile(path(), maxBytes, FileIO::Links::Own);
    if (!text) return Whose::Unfit;
    const auto keys = desktopEntryKeys(*text);
    if (keys.value(writtenKey) == QLatin1String("true")) return Whose::Ours;
    // Written before the mark: exactly our text, for whatever program it started.
    const QString exec = keys.value(QStringLiteral("Exec"));
    const QByteArray before = QStringLiteral("[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=Ixo\n"
                                             "Exec=%1\n"
                                             "Terminal=false\n")
                                  .arg(exec)
                                  .toUtf8();
    return !exec.isEmpty() && *text == before ? Whose::Ours : Whose::Users;
}

FileIO::WriteResult LoginItem::enable() {
    const QString target = program();
    if (target.isEmpty() || QDir::isRelativePath(target))
        return FileIO::WriteResult::failure(QStringLiteral("the program's own path is unknown"));
    const QString where = folder();
    if (!QDir().mkpath(where))
        return FileIO::WriteResult::failure(
            QStringLiteral("Could not create the folder %1").arg(QDir::toNativeSeparators(where)));
    switch (whose()) {
    case Whose::Users:
        return FileIO::WriteResult::failure(
            QStringLiteral("Kept the autostart entry %1: the user wrote it, not Ixo")
                .arg(QDir::toNativeSeparators(path())),
            QStringLiteral("it is the user's own"), FileIO::WriteResult::Cause::notAllowed);
    case Whose::UsersAway:
        return FileIO::WriteResult::failure(
            QStringLiteral("Could not write %1: the file its link leads to is not there")
                .arg(QDir::toNativeSeparators(path())));
    case Whose::Unfit: {
        // Something unfit at the name is kept for the user, not lost under our entry.
        const std::optional<FileIO::LinkedFile> linked = FileIO::linkedFile(path(), maxBytes);
        const QString why =
            linked ? linked->unfit : FileIO::unfitFile(path(), maxBytes).value_or(QString());
        const FileIO::KeptAside aside = FileIO::keepAside(path());
        if (!aside) return FileIO::WriteResult::failure(aside.error);
        Log::info(
            QStringLiteral("The autostart entry %1 was not one of ours (%2); kept it as %3")
                .arg(QDir::toNativeSeparators(path()), why, QFileInfo(aside.path).fileName()));
        break;
    }
    case Whose::Nobody:
    case Whose::Ours:
        break;
    }
    // A link to the user's own file stays, and that file is replaced.
    return FileIO::writeAtomicallyKeepingLink(path(), entryFor(target), FileIO::SharedFile,
                                              maxBytes);
}

FileIO::WriteResult LoginItem::disable() {
    if (!exists()) return FileIO::WriteResult::success();
    if (const Whose owner = whose(); owner == Whose::Users || owner == Whose::UsersAway)
        return FileIO::WriteResult::failure(
            QStringLiteral("Kept the autostart entry %1: the user wrote it, not Ixo")
                .arg(QDir::toNativeSeparators(path())),
            QStringLiteral("it is the user's own"), FileIO::WriteResult::Cause::notAllowed);
    QFile file(path());
    if (!file.remove())
        return FileIO::WriteResult::failure(
            QStringLiteral("Could not remove %1: %2")
                .arg(QDir::toNativeSeparators(path()), file.errorString()));
    return FileIO::WriteResult::success();
}

QByteArray LoginItem::entryFor(const QString& program) {
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Ixo\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "%2=true\n")
                             .arg(execValue(program), writtenKey);
    return text.toUtf8();
}

QString LoginItem::execValue(const QString& program) {
    // A literal percent sign would start a field code, also inside quotes.
    QString argument = program;
    argument.replace(QLatin1Char('%'), QLatin1String("%%"));

    // The characters the Exec rules reserve: an argument holding one must be quoted, and
    // inside quotes ", `, $ and \ take a backslash.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (const QChar c : argument)
        if (reserved.contains(c)) quote = true;
    if (quote) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        argument = quoted + QLatin1Char('"');
    }

    // Then the escapes of every string value, which readers undo before the quoting.
    QString value;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\'))
            value += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            value += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            value += QLatin1String("\\r");
        else
            value += c;
    }
    return value;
}

} // namespace ixo
