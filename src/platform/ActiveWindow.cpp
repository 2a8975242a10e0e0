#include "platform/ActiveWindow.h"

#include "platform/XInputConnection.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace ixo::ActiveWindow {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

std::optional<Window> activeWindow(Display* display) {
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (active == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data);
    std::optional<Window> window;
    if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data)
        window = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    if (window && *window == None) return std::nullopt;
    return window;
}

// What a desktop entry's [Desktop Entry] group says; the name in the user's language when
// the entry has it.
struct DesktopEntry {
    QString name;
    QString wmClass;
    bool hidden = false;
};

DesktopEntry readEntry(const QString& path) {
    DesktopEntry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entry;
    const QLocale locale;
    const QString full = locale.name();                      // "de_DE"
    const QString language = full.section(QLatin1Char('_'), 0, 0); // "de"
    QString plain, forLanguage, forLocale;
    bool inEntry = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Name")) plain = value;
        else if (key == QStringLiteral("Name[%1]").arg(full)) forLocale = value;
        else if (key == QStringLiteral("Name[%1]").arg(language)) forLanguage = value;
        else if (key == QStringLiteral("StartupWMClass")) entry.wmClass = value;
        else if (key == QStringLiteral("Hidden")) entry.hidden = value == QStringLiteral("true");
    }
    entry.name = !forLocale.isEmpty() ? forLocale : !forLanguage.isEmpty() ? forLanguage : plain;
    return entry;
}

} // namespace

std::optional<QString> desktopEntryName(const QString& windowClass, const QString& instanceName,
                                        const QStringList& folders) {
    if (windowClass.isEmpty() && instanceName.isEmpty()) return std::nullopt;
    const QStringList where =
        folders.isEmpty() ? QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation) : folders;
    std::optional<QString> byFileName;
    for (const QString& folder : where) {
        const QDir dir(folder);
        for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable)) {
            const QString base = info.completeBaseName();
            const bool namedAfter = (!windowClass.isEmpty() && base.compare(windowClass, Qt::CaseInsensitive) == 0) ||
                (!instanceName.isEmpty() && base.compare(instanceName, Qt::CaseInsensitive) == 0);
            const DesktopEntry entry = readEntry(info.filePath());
            if (entry.hidden || entry.name.isEmpty()) continue;
            if (!entry.wmClass.isEmpty() && !windowClass.isEmpty() &&
                entry.wmClass.compare(windowClass, Qt::CaseInsensitive) == 0)
                return entry.name;
            if (namedAfter && !byFileName) byFileName = entry.name;
        }
    }
    return byFileName;
}

std::optional<QString> applicationName(const QByteArray& displayName) {
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    if (name.isEmpty()) return std::nullopt;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name.constData()));
    if (!display) return std::nullopt;
    // A window that closes between two requests makes a BadWindow error, which must not end
    // the process.
    XErrorTrap trap(display.get());
    std::optional<QString> result;
    if (const std::optional<Window> window = activeWindow(display.get())) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(display.get(), *window, &hint)) {
            const QString instance = hint.res_name ? QString::fromLocal8Bit(hint.res_name) : QString();
            const QString windowClass = hint.res_class ? QString::fromLocal8Bit(hint.res_class) : QString();
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            result = desktopEntryName(windowClass, instance);
            if (!result && !windowClass.isEmpty()) result = windowClass;
        }
    }
    trap.sync();
    trap.release();
    return result;
}

} // namespace ixo::ActiveWindow
