#include "pages/AppIcons.h"

#include <QFileInfo>

#include <algorithm>

namespace ixo {

namespace {

bool isTrimmable(QChar c) {
    // White space, but not the line breaks.
    return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar(0x2028) &&
           c != QChar(0x2029) && c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85);
}

void useThemes() {
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
    if (QIcon::fallbackThemeName().isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

} // namespace

AppIcons::AppIcons(Entries entries) : entries(std::move(entries)) {
    if (!this->entries) this->entries = [] { return DesktopEntries::all(); };
}

AppIcons& AppIcons::shared() {
    static AppIcons icons;
    return icons;
}

QString AppIcons::trimmed(const QString& name) {
    qsizetype start = 0, end = name.size();
    while (start < end && isTrimmable(name.at(start)))
        ++start;
    while (end > start && isTrimmable(name.at(end - 1)))
        --end;
    return name.mid(start, end - start);
}

std::optional<QIcon> AppIcons::icon(const QString& name) {
    const QString key = trimmed(name);
    if (key.isEmpty() || key.contains(QLatin1Char('/')) || key.contains(QLatin1String("..")))
        return std::nullopt;
    if (const auto cached = found.constFind(key); cached != found.constEnd()) return *cached;
    std::optional<QIcon> icon = find(key);
    if (icon) found.insert(key, *icon);
    return icon;
}

std::optional<QIcon> AppIcons::iconForId(const QString& id) {
    if (id.trimmed().isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1String("..")))
        return std::nullopt;
    if (const auto cached = foundById.constFind(id); cached != foundById.constEnd()) return *cached;
    const QList<DesktopEntries::Entry> all = entries();
    const auto entry = std::find_if(all.begin(), all.end(), [&](const DesktopEntries::Entry& e) {
        return e.id == id && e.type == QStringLiteral("Application") && !e.hidden;
    });
    if (entry == all.end()) return std::nullopt;
    std::optional<QIcon> icon = iconOf(*entry);
    if (icon) foundById.insert(id, *icon);
    return icon;
}

std::optional<QIcon> AppIcons::find(const QString& name) const {
    const std::optional<DesktopEntries::Entry> entry =
        DesktopEntries::findApplication(name, entries());
    if (!entry) return std::nullopt;
    return iconOf(*entry);
}

std::optional<QIcon> AppIcons::iconOf(const DesktopEntries::Entry& entry) {
    const QString icon = entry.icon.trimmed();
    if (icon.isEmpty()) return std::nullopt;
    if (icon.startsWith(QLatin1Char('/'))) {
        // A file the entry names; its own path, not one made from the name.
        if (!QFileInfo(icon).isFile()) return std::nullopt;
        QIcon file(icon);
        if (file.pixmap(QSize(34, 34)).isNull()) return std::nullopt;
        return file;
    }
    // Any other path is not a theme's icon name.
    if (icon.contains(QLatin1Char('/'))) return std::nullopt;
    useThemes();
    QIcon themed = QIcon::fromTheme(icon);
    if (themed.isNull()) return std::nullopt;
    return themed;
}

} // namespace ixo
