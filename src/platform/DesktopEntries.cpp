#include "platform/DesktopEntries.h"

#include "base/FileIO.h"
#include "base/Text.h"
#include "platform/XInputConnection.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

namespace ixo::DesktopEntries {

namespace {

const QString suffix = QStringLiteral(".desktop");

// The escapes a desktop entry's string values may hold: \s \n \t \r \\.
QString unescaped(const QString& value) {
    if (!value.contains(QLatin1Char('\\'))) return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        default:
            out.append(c).append(next);
            break;
        }
    }
    return out;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The windows of _NET_CLIENT_LIST, in the window manager's order.
QList<Window> clientList(Display* display) {
    QList<Window> windows;
    // Up to 4096 windows: far more than any desktop has open.
    for (const unsigned long window : rootWindows(display, "_NET_CLIENT_LIST", 4096))
        windows.append(Window(window));
    return windows;
}

} // namespace

QString Entry::baseName() const {
    QString base = id;
    if (base.endsWith(suffix)) base.chop(suffix.size());
    return base;
}

bool Entry::isVisibleApplication() const {
    return type == QStringLiteral("Application") && !noDisplay && !hidden && !name.isEmpty();
}

QStringList folders() {
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// Far more than any application's entry, translations and all.
constexpr qint64 maxEntryBytes = 1024 * 1024;

std::optional<Entry> read(const QString& path) {
    // Entries are often links into another folder, so one is followed; a FIFO or device with
    // an entry's name is never waited on, nor a huge file read.
    std::optional<QByteArray> bytes =
        FileIO::readRegularFile(path, maxEntryBytes, FileIO::Links::Followed);
    if (!bytes) return std::nullopt;
    const QLocale locale;
    const QString full = locale.name();                            // "de_DE"
    const QString language = full.section(QLatin1Char('_'), 0, 0); // "de"
    const QString localeKey = QStringLiteral("Name[%1]").arg(full);
    const QString languageKey = QStringLiteral("Name[%1]").arg(language);
    Entry entry;
    entry.id = QFileInfo(path).fileName();
    entry.path = path;
    QString plain, forLanguage, forLocale;
    bool inEntry = false, sawEntry = false;
    QTextStream in(&*bytes);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            sawEntry = sawEntry || inEntry;
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Name"))
            plain = unescaped(value);
        else if (key == localeKey)
            forLocale = unescaped(value);
        else if (key == languageKey)
            forLanguage = unescaped(value);
        else if (key == QStringLiteral("Type"))
            entry.type = value;
        else if (key == QStringLiteral("StartupWMClass"))
            entry.wmClass = unescaped(value);
        else if (key == QStringLiteral("Exec"))
            entry.exec = unescaped(value);
        else if (key == QStringLiteral("TryExec"))
            entry.tryExec = unescaped(value);
        else if (key == QStringLiteral("Icon"))
            entry.icon = unescaped(value);
        else if (key == QStringLiteral("Categories"))
            entry.categories = unescaped(value).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (key == QStringLiteral("Actions"))
            entry.actions = unescaped(value).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (key == QStringLiteral("NoDisplay"))
            entry.noDisplay = value == QStringLiteral("true");
        else if (key == QStringLiteral("Hidden"))
            entry.hidden = value == QStringLiteral("true");
    }
    if (!sawEntry) return std::nullopt;
    entry.name = !forLocale.isEmpty() ? forLocale : !forLanguage.isEmpty() ? forLanguage : plain;
    return entry;
}

QList<Entry> all(const QStringList& where) {
    const QStringList roots = where.isEmpty() ? folders() : where;
    // The files as found, with what tells a changed one: listing and stat'ing them is cheap,
    // reading and parsing every entry is not, and this runs at each conversation's start.
    struct Found {
        QString root;
        QString path;
        qint64 size = 0;
        qint64 modified = 0;
        bool operator==(const Found&) const = default;
    };
    QList<Found> found;
    for (const QString& root : roots) {
        if (!QDir(root).exists()) continue;
        // Sorted so that the same folders always give the same order.
        QStringList paths;
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            paths.append(it.next());
        paths.sort();
        for (const QString& path : paths) {
            const QFileInfo info(path);
            found.append({root, path, info.size(), info.lastModified().toMSecsSinceEpoch()});
        }
    }

    struct Cached {
        QList<Found> found;
        QList<Entry> entries;
    };
    static std::mutex lock;
    static QHash<QString, Cached> cache;
    const QString key = roots.join(QLatin1Char('\n')) + QLatin1Char('\n') + QLocale().name();
    {
        std::lock_guard guard(lock);
        const auto hit = cache.constFind(key);
        if (hit != cache.constEnd() && hit->found == found) return hit->entries;
    }

    QList<Entry> entries;
    QSet<QString> seen;
    for (const Found& file : found) {
        const QString id =
            QDir(file.root).relativeFilePath(file.path).replace(QLatin1Char('/'), QLatin1Char('-'));
        if (seen.contains(id)) continue;
        std::optional<Entry> entry = read(file.path);
        if (!entry) continue;
        seen.insert(id);
        entry->id = id;
        entries.append(std::move(*entry));
    }
    std::lock_guard guard(lock);
    cache.insert(key, Cached{found, entries});
    return entries;
}

std::optional<Entry> entryForWindow(const QString& windowClass, const QString& instanceName,
                                    const QList<Entry>& entries) {
    if (windowClass.isEmpty() && instanceName.isEmpty()) return std::nullopt;
    const Entry* byFileName = nullptr;
    for (const Entry& entry : entries) {
        if (entry.hidden || entry.name.isEmpty()) continue;
        if (!entry.wmClass.isEmpty() && !windowClass.isEmpty() &&
            entry.wmClass.compare(windowClass, Qt::CaseInsensitive) == 0)
            return entry;
        if (byFileName) continue;
        const QString base = entry.baseName();
        if ((!windowClass.isEmpty() && base.compare(windowClass, Qt::CaseInsensitive) == 0) ||
            (!instanceName.isEmpty() && base.compare(instanceName, Qt::CaseInsensitive) == 0))
            byFileName = &entry;
    }
    if (!byFileName) return std::nullopt;
    return *byFileName;
}

std::optional<QString> nameForWindow(const QString& windowClass, const QString& instanceName,
                                     const QList<Entry>& entries) {
    const std::optional<Entry> entry = entryForWindow(windowClass, instanceName, entries);
    if (!entry) return std::nullopt;
    return entry->name;
}

bool matchesFileName(const Entry& entry, const QString& name) {
    QString wanted = name;
    if (wanted.endsWith(suffix, Qt::CaseInsensitive)) wanted.chop(suffix.size());
    if (wanted.isEmpty()) return false;
    const QString base = entry.baseName();
    if (base.compare(wanted, Qt::CaseInsensitive) == 0) return true;
    // Reverse-domain ids ("org.gnome.Nautilus") are known by their last part.
    const QString last = base.section(QLatin1Char('.'), -1);
    return last != base && last.compare(wanted, Qt::CaseInsensitive) == 0;
}

std::optional<Entry> findApplication(const QString& name, const QList<Entry>& entries) {
    if (name.trimmed().isEmpty()) return std::nullopt;
    const auto launchable = [](const Entry& e) {
        return e.type == QStringLiteral("Application") && !e.hidden && !e.exec.trimmed().isEmpty();
    };
    const std::function<bool(const Entry&)> ranks[] = {
        [&](const Entry& e) { return e.name == name; },
        [&](const Entry& e) { return !e.name.isEmpty() && Text::equalsIgnoringCase(e.name, name); },
        [&](const Entry& e) { return matchesFileName(e, name); },
    };
    for (const auto& matches : ranks) {
        const Entry* hiddenFromMenus = nullptr;
        for (const Entry& entry : entries) {
            if (!launchable(entry) || !matches(entry)) continue;
            if (!entry.noDisplay) return entry;
            if (!hiddenFromMenus) hiddenFromMenus = &entry;
        }
        if (hiddenFromMenus) return *hiddenFromMenus;
    }
    return std::nullopt;
}

QStringList commandLine(const Entry& entry) {
    // Split into arguments first: spaces separate them outside double quotes; inside, a
    // backslash escapes '"', '`', '$' and '\\'.
    QStringList words;
    QList<bool> quotedWords;
    QString word;
    bool inWord = false, quoted = false, wasQuoted = false;
    const QString& exec = entry.exec;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                word.append(exec.at(++i));
            } else {
                word.append(c);
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) {
                words.append(word);
                quotedWords.append(wasQuoted);
            }
            word.clear();
            inWord = wasQuoted = false;
        } else if (c == QLatin1Char('"')) {
            quoted = inWord = wasQuoted = true;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    if (quoted) return {};
    if (inWord) {
        words.append(word);
        quotedWords.append(wasQuoted);
    }

    QStringList argv;
    for (qsizetype w = 0; w < words.size(); ++w) {
        const QString& text = words.at(w);
        if (!quotedWords.at(w) && text == QStringLiteral("%i")) {
            if (!entry.icon.isEmpty()) argv << QStringLiteral("--icon") << entry.icon;
            continue;
        }
        QString out;
        bool hadFileCode = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) != QLatin1Char('%') || i + 1 == text.size()) {
                out.append(text.at(i));
                continue;
            }
            const QChar code = text.at(++i);
            switch (code.unicode()) {
            case '%':
                out.append(QLatin1Char('%'));
                break;
            case 'c':
                out.append(entry.name);
                break;
            case 'k':
                out.append(entry.path);
                break;
            default:
                hadFileCode = true;
                break; // %f %F %u %U and the deprecated ones
            }
        }
        // An argument that was only a file code disappears with it.
        if (hadFileCode && out.isEmpty()) continue;
        argv.append(out);
    }
    if (argv.isEmpty() || argv.first().isEmpty()) return {};
    return argv;
}

namespace {

// Programs that start another one: never the identity of the application they start.
bool isLauncher(const QString& name) {
    static const QSet<QString> launchers{
        QStringLiteral("env"),  QStringLiteral("sh"),         QStringLiteral("bash"),
        QStringLiteral("dash"), QStringLiteral("zsh"),        QStringLiteral("flatpak"),
        QStringLiteral("snap"), QStringLiteral("gtk-launch"), QStringLiteral("xdg-open")};
    return launchers.contains(name);
}

void addName(QStringList& names, const QString& name) {
    if (name.isEmpty() || isLauncher(name) || names.contains(name)) return;
    names.append(name);
}

// A flatpak application id: dotted letters, digits, "_" and "-", nothing that walks folders.
bool isFlatpakId(const QString& id) {
    if (id.isEmpty() || id.size() > 255 || id.startsWith(QLatin1Char('.')) ||
        id.contains(QLatin1String("..")))
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('.') ||
               c == QLatin1Char('_') || c == QLatin1Char('-');
    });
}

// The command of an installed flatpak application ("command=" of its metadata's
// [Application] group); empty when neither installation has it.
QString flatpakCommand(const QString& id) {
    if (!isFlatpakId(id)) return {};
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QStringList roots;
    if (!user.isEmpty()) roots << user + QStringLiteral("/flatpak");
    roots << QStringLiteral("/var/lib/flatpak");
    for (const QString& root : roots) {
        // A metadata file is a few hundred bytes; anything far larger is not one. "current" and
        // "active" are links.
        std::optional<QByteArray> metadata = FileIO::readRegularFile(
            root + QStringLiteral("/app/") + id + QStringLiteral("/current/active/metadata"),
            64 * 1024, FileIO::Links::Followed);
        if (!metadata) continue;
        bool inApplication = false;
        QTextStream in(&*metadata);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                inApplication = line == QStringLiteral("[Application]");
                continue;
            }
            if (inApplication && line.startsWith(QStringLiteral("command=")))
                return line.mid(8).trimmed();
        }
    }
    return {};
}

// The program as written and, where it is found, the file its links lead to: a process shows
// the file it runs, so /usr/bin/element-desktop → /opt/Element/element-desktop counts as both.
void addProgram(QStringList& names, const QString& program) {
    if (program.isEmpty()) return;
    if (program.startsWith(QStringLiteral("/snap/bin/"))) {
        // "/snap/bin/NAME.APP" runs the application APP of the snap NAME; a link to snap itself.
        const QString name = program.mid(10);
        addName(names, name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), 1) : name);
        return;
    }
    addName(names, QFileInfo(program).fileName());
    const QString path = program.startsWith(QLatin1Char('/')) ? program
                         : program.contains(QLatin1Char('/'))
                             ? QString()
                             : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return;
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty()) addName(names, QFileInfo(real).fileName());
}

} // namespace

QStringList programNames(const Entry& entry) {
    QStringList names;
    const QStringList argv = commandLine(entry);
    qsizetype at = 0;
    if (at < argv.size() && QFileInfo(argv.at(at)).fileName() == QStringLiteral("env")) {
        // env's options and the variables it sets come before the program.
        for (++at; at < argv.size(); ++at) {
            const QString& word = argv.at(at);
            if (word == QStringLiteral("-u") || word == QStringLiteral("--unset"))
                ++at;
            else if (!word.startsWith(QLatin1Char('-')) && !word.contains(QLatin1Char('=')))
                break;
        }
    }
    if (at < argv.size()) {
        const QString& program = argv.at(at);
        if (QFileInfo(program).fileName() == QStringLiteral("flatpak")) {
            const qsizetype run = argv.indexOf(QStringLiteral("run"), at + 1);
            QString command, id;
            for (qsizetype i = run < 0 ? argv.size() : run + 1; i < argv.size(); ++i) {
                const QString& word = argv.at(i);
                if (word.startsWith(QStringLiteral("--command="))) {
                    command = word.mid(10);
                } else if (!word.startsWith(QLatin1Char('-'))) {
                    id = word;
                    break;
                }
            }
            if (command.isEmpty() && !id.isEmpty()) command = flatpakCommand(id);
            // The path is the sandbox's own: only its file name means anything here.
            addName(names, QFileInfo(command).fileName());
        } else {
            addProgram(names, program);
        }
    }
    addProgram(names, entry.tryExec.trimmed());
    return names;
}

QStringList applicationNames(const QList<Entry>& entries) {
    QStringList names;
    QSet<QString> seen;
    for (const Entry& entry : entries) {
        if (!entry.isVisibleApplication() || seen.contains(entry.name)) continue;
        seen.insert(entry.name);
        names.append(entry.name);
    }
    return names;
}

QStringList runningApplications(const QList<Entry>& entries, const QByteArray& displayName) {
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    if (name.isEmpty()) return {};
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name.constData()));
    if (!display) return {};
    // A window that closes while we ask makes a BadWindow error, which must not end the process.
    XErrorTrap trap(display.get());
    QStringList names;
    for (const Window window : clientList(display.get())) {
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(display.get(), window, &hint)) continue;
        const QString instance = hint.res_name ? QString::fromLocal8Bit(hint.res_name) : QString();
        const QString windowClass =
            hint.res_class ? QString::fromLocal8Bit(hint.res_class) : QString();
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        const std::optional<QString> app = nameForWindow(windowClass, instance, entries);
        if (app && !names.contains(*app)) names.append(*app);
    }
    trap.sync();
    trap.release();
    return names;
}

} // namespace ixo::DesktopEntries
