#include "knowledge/Recording.h"

#include "base/Json.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace ixo {

namespace {

const QString atKey = QStringLiteral("at");
const QString sourceKey = QStringLiteral("source");
const QString textKey = QStringLiteral("text");
const QString controlKey = QStringLiteral("control");
const QString frameKey = QStringLiteral("frame");
const QString idKey = QStringLiteral("id");
const QString titleKey = QStringLiteral("title");
const QString startedAtKey = QStringLiteral("startedAt");
const QString endedAtKey = QStringLiteral("endedAt");
const QString eventsKey = QStringLiteral("events");

bool absent(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    return value.isUndefined() || value.isNull();
}

std::optional<QDateTime> dateField(const QJsonObject& json, const QString& key) {
    const auto text = Json::string(json, key);
    if (!text) return std::nullopt;
    return Recording::parseDate(*text);
}

} // namespace

QString RecordedEvent::sourceName(Source source) {
    switch (source) {
    case Source::user:
        return QStringLiteral("user");
    case Source::ixo:
        return QStringLiteral("ixo");
    case Source::speech:
        return QStringLiteral("speech");
    case Source::context:
        break;
    }
    return QStringLiteral("context");
}

std::optional<RecordedEvent::Source> RecordedEvent::sourceNamed(const QString& name) {
    for (const Source source : {Source::user, Source::ixo, Source::speech, Source::context})
        if (sourceName(source) == name) return source;
    return std::nullopt;
}

QJsonObject RecordedEvent::toJson() const {
    QJsonObject json;
    json.insert(atKey, Recording::dateText(at));
    json.insert(sourceKey, sourceName(source));
    json.insert(textKey, text);
    if (control) json.insert(controlKey, control->toJson());
    if (frame) json.insert(frameKey, *frame);
    return json;
}

std::optional<RecordedEvent> RecordedEvent::fromJson(const QJsonObject& json) {
    RecordedEvent event;
    const auto at = dateField(json, atKey);
    const auto source = Json::string(json, sourceKey);
    const auto text = Json::string(json, textKey);
    if (!at || !source || !text) return std::nullopt;
    const auto named = sourceNamed(*source);
    if (!named) return std::nullopt;
    event.at = *at;
    event.source = *named;
    event.text = *text;
    if (!absent(json, controlKey)) {
        const auto object = Json::object(json, controlKey);
        if (!object) return std::nullopt;
        event.control = AXInfo::fromJson(*object);
        if (!event.control) return std::nullopt;
    }
    if (!absent(json, frameKey)) {
        event.frame = Json::string(json, frameKey);
        if (!event.frame) return std::nullopt;
    }
    return event;
}

void Recording::sortEvents() {
    std::stable_sort(events.begin(), events.end(),
                     [](const RecordedEvent& a, const RecordedEvent& b) { return a.at < b.at; });
}

QJsonObject Recording::toJson() const {
    QJsonObject json;
    json.insert(idKey, id);
    json.insert(titleKey, title);
    json.insert(startedAtKey, dateText(startedAt));
    if (endedAt) json.insert(endedAtKey, dateText(*endedAt));
    QJsonArray list;
    for (const RecordedEvent& event : events)
        list.append(event.toJson());
    json.insert(eventsKey, list);
    return json;
}

QByteArray Recording::toFile() const {
    return Json::pretty(toJson());
}

std::optional<Recording> Recording::fromJson(const QJsonObject& json) {
    Recording recording;
    const auto id = Json::string(json, idKey);
    const auto title = Json::string(json, titleKey);
    const auto startedAt = dateField(json, startedAtKey);
    const auto list = Json::array(json, eventsKey);
    if (!id || !title || !startedAt || !list) return std::nullopt;
    recording.id = *id;
    recording.title = *title;
    recording.startedAt = *startedAt;
    if (!absent(json, endedAtKey)) {
        recording.endedAt = dateField(json, endedAtKey);
        if (!recording.endedAt) return std::nullopt;
    }
    recording.events.reserve(std::size_t(list->size()));
    for (const QJsonValue& value : *list) {
        const auto object = Json::object(value);
        if (!object) return std::nullopt;
        auto event = RecordedEvent::fromJson(*object);
        if (!event) return std::nullopt;
        recording.events.push_back(std::move(*event));
    }
    return recording;
}

std::optional<Recording> Recording::fromFile(const QByteArray& bytes) {
    const auto json = Json::parseObject(bytes);
    if (!json) return std::nullopt;
    return fromJson(*json);
}

QString Recording::dateText(const QDateTime& at) {
    return Json::isoDate(at);
}

std::optional<QDateTime> Recording::parseDate(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (!match.hasCaptured(7)) {
        const int hours = number(9), minutes = number(10);
        if (hours > 23 || minutes > 59) return std::nullopt;
        offset = (hours * 60 + minutes) * 60;
        if (match.capturedView(8) == QLatin1String("-")) offset = -offset;
    }
    const QDateTime at = QDateTime(date, time, Qt::UTC).addSecs(-offset);
    if (!at.isValid()) return std::nullopt;
    return at;
}

} // namespace ixo
