#include "routines/ActivityEvent.h"

#include "base/Json.h"

#include <QHashFunctions>

#include <array>
#include <utility>

namespace ixo {

namespace {

using EventKind = ActivityEvent::Kind;

const std::array<std::pair<EventKind, const char*>, 6> eventKindNames{{
    {EventKind::App, "app"},
    {EventKind::Page, "page"},
    {EventKind::Click, "click"},
    {EventKind::Key, "key"},
    {EventKind::Typed, "typed"},
    {EventKind::Submit, "submit"},
}};

const QString openQuote = QStringLiteral("\u201C");
const QString closeQuote = QStringLiteral("\u201D");

// Nothing for an absent or empty text, else the text in typographic quotes.
QString quoted(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return QString();
    return openQuote + *text + closeQuote;
}

// An optional field as the file holds it: absent and null are both "absent"; any other type
// makes the line unreadable.
bool readOptional(const QJsonObject& object, const QString& key, std::optional<QString>& into) {
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull()) return true;
    if (!it->isString()) return false;
    into = it->toString();
    return true;
}

} // namespace

QString ActivityEvent::rawValue(EventKind kind) {
    for (const auto& [k, name] : eventKindNames)
        if (k == kind) return QString::fromLatin1(name);
    return QString();
}

std::optional<EventKind> ActivityEvent::kindFrom(const QString& raw) {
    for (const auto& [k, name] : eventKindNames)
        if (raw == QLatin1String(name)) return k;
    return std::nullopt;
}

QString ActivityEvent::line() const {
    const QString quotedWindow = quoted(window);
    const QString inWindow =
        quotedWindow.isEmpty() ? QString() : QStringLiteral(" in ") + quotedWindow;
    const QString appSuffix = QStringLiteral(" (") + app + QLatin1Char(')');
    switch (kind) {
    case EventKind::App:
        return QStringLiteral("Switched to ") + app +
               (quotedWindow.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + quotedWindow);
    case EventKind::Page: {
        QStringList parts;
        if (!quotedWindow.isEmpty()) parts << quotedWindow;
        if (url) parts << *url;
        QString what = parts.join(QLatin1Char(' '));
        if (what.isEmpty()) what = QStringLiteral("a page");
        return QStringLiteral("Opened ") + what + appSuffix;
    }
    case EventKind::Click: {
        const QString quotedLabel = quoted(label);
        return QStringLiteral("Clicked ") + role.value_or(QStringLiteral("control")) +
               (quotedLabel.isEmpty() ? QString() : QLatin1Char(' ') + quotedLabel) + inWindow +
               appSuffix;
    }
    case EventKind::Key:
        return QStringLiteral("Pressed ") + label.value_or(QStringLiteral("a shortcut")) +
               inWindow + appSuffix;
    case EventKind::Typed: {
        const QString quotedLabel = quoted(label);
        return QStringLiteral("Typed into ") + role.value_or(QStringLiteral("field")) +
               (quotedLabel.isEmpty() ? QString() : QLatin1Char(' ') + quotedLabel) +
               QStringLiteral(" (text not recorded)") + inWindow + appSuffix;
    }
    case EventKind::Submit:
        return QStringLiteral("Pressed Return") + inWindow + appSuffix;
    }
    return QString();
}

QJsonObject ActivityEvent::toJson() const {
    QJsonObject object{
        {QStringLiteral("at"), Json::isoDate(at)},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("app"), app},
        {QStringLiteral("bundle"), bundle},
    };
    if (window) object.insert(QStringLiteral("window"), *window);
    if (role) object.insert(QStringLiteral("role"), *role);
    if (label) object.insert(QStringLiteral("label"), *label);
    if (url) object.insert(QStringLiteral("url"), *url);
    return object;
}

QByteArray ActivityEvent::jsonLine() const {
    if (!at.isValid()) return QByteArray();
    return Json::compact(toJson());
}

std::optional<ActivityEvent> ActivityEvent::fromJson(const QJsonObject& object) {
    const auto at = Json::date(object, QStringLiteral("at"));
    const auto kindText = Json::string(object, QStringLiteral("kind"));
    const auto app = Json::string(object, QStringLiteral("app"));
    const auto bundle = Json::string(object, QStringLiteral("bundle"));
    if (!at || !kindText || !app || !bundle) return std::nullopt;
    const auto kind = kindFrom(*kindText);
    if (!kind) return std::nullopt;
    ActivityEvent event;
    event.at = *at;
    event.kind = *kind;
    event.app = *app;
    event.bundle = *bundle;
    if (!readOptional(object, QStringLiteral("window"), event.window) ||
        !readOptional(object, QStringLiteral("role"), event.role) ||
        !readOptional(object, QStringLiteral("label"), event.label) ||
        !readOptional(object, QStringLiteral("url"), event.url))
        return std::nullopt;
    return event;
}

std::optional<ActivityEvent> ActivityEvent::fromJsonLine(const QByteArray& line) {
    const auto object = Json::parseObject(line);
    if (!object) return std::nullopt;
    return fromJson(*object);
}

size_t qHash(const ActivityEvent& event, size_t seed) {
    const auto optional = [](const std::optional<QString>& text, size_t s) {
        return text ? ::qHash(*text, s) : ::qHash(-1, s);
    };
    seed = qHashMulti(seed, event.at, static_cast<int>(event.kind), event.app, event.bundle);
    seed = optional(event.window, seed);
    seed = optional(event.role, seed);
    seed = optional(event.label, seed);
    return optional(event.url, seed);
}

} // namespace ixo
