#include "platform/DesktopEntries.h"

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

std::optional<Entry> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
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
    QTextStream in(&file);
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
        else if (key == QStringLiteral("Icon"))
            entry.icon = unescaped(value);
        else if (key == QStringLiteral("Categories"))
            entry.categories = unescaped(value).split(QLatin1Char(';'), Qt::SkipEmptyParts);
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
