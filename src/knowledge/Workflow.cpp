#include "knowledge/Workflow.h"

#include "base/Json.h"
#include "base/Text.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

namespace ixo {

namespace {

// ---- The guide and the index line --------------------------------------------------------------

QString targetPart(const WorkflowTarget& target) {
    QStringList parts;
    if (!target.label.isEmpty())
        parts.append((target.role.isEmpty() ? QStringLiteral("control") : target.role) +
                     QLatin1Char(' ') + Text::quoted(target.label));
    if (!target.window.isEmpty())
        parts.append(QStringLiteral("window ") + Text::quoted(target.window));
    if (!target.hint.isEmpty()) parts.append(target.hint);
    if (parts.isEmpty()) return {};
    return QStringLiteral(" [") + parts.join(QStringLiteral("; ")) + QLatin1Char(']');
}

// ---- Strict reading ----------------------------------------------------------------------------

// Collects the first reason a record fails; every reader below answers none on failure.
struct Reader {
    QString* why;

    bool fail(const QString& path, const QString& what) const {
        if (why && why->isEmpty()) *why = QLatin1Char('"') + path + QStringLiteral("\" ") + what;
        return false;
    }

    bool text(const QJsonObject& o, const QString& key, const QString& path, QString& out) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return fail(path + key, QStringLiteral("is missing"));
        if (!v.isString()) return fail(path + key, QStringLiteral("is not a text"));
        out = v.toString();
        return true;
    }

    bool flag(const QJsonObject& o, const QString& key, const QString& path, bool& out) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return fail(path + key, QStringLiteral("is missing"));
        if (!v.isBool()) return fail(path + key, QStringLiteral("is not true or false"));
        out = v.toBool();
        return true;
    }

    bool whole(const QJsonObject& o, const QString& key, const QString& path,
               std::int64_t& out) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return fail(path + key, QStringLiteral("is missing"));
        const std::optional<std::int64_t> n = Json::integer(v);
        if (!n) return fail(path + key, QStringLiteral("is not a whole number"));
        out = *n;
        return true;
    }

    bool texts(const QJsonObject& o, const QString& key, const QString& path,
               QStringList& out) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return fail(path + key, QStringLiteral("is missing"));
        const std::optional<QStringList> list = Json::stringList(v);
        if (!list) return fail(path + key, QStringLiteral("is not a list of texts"));
        out = *list;
        return true;
    }

    bool dateValue(const QJsonValue& v, const QString& path, QDateTime& out) const {
        // The files hold whole seconds in UTC and nothing else: Json::parseIsoDate would also
        // take fractions and offsets.
        static const QRegularExpression shape(
            QStringLiteral(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$)"));
        if (!v.isString() || !shape.match(v.toString()).hasMatch())
            return fail(path, QStringLiteral("is not a date of the form YYYY-MM-DDTHH:MM:SSZ"));
        const std::optional<QDateTime> parsed = Json::parseIsoDate(v.toString());
        if (!parsed) return fail(path, QStringLiteral("is not a valid date"));
        out = *parsed;
        return true;
    }

    bool date(const QJsonObject& o, const QString& key, const QString& path, QDateTime& out) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return fail(path + key, QStringLiteral("is missing"));
        return dateValue(v, path + key, out);
    }

    // Absent or null: no value. Present with another type: the record fails.
    bool optionalText(const QJsonObject& o, const QString& key, const QString& path,
                      std::optional<QString>& out) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return true;
        }
        if (!v.isString()) return fail(path + key, QStringLiteral("is not a text"));
        out = v.toString();
        return true;
    }

    bool optionalDate(const QJsonObject& o, const QString& key, const QString& path,
                      std::optional<QDateTime>& out) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return true;
        }
        QDateTime d;
        if (!dateValue(v, path + key, d)) return false;
        out = d;
        return true;
    }

    // The objects of an array field, each read by `one`.
    template <typename T, typename Read>
    bool objects(const QJsonObject& o, const QString& key, const QString& path, QList<T>& out,
                 Read one) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return fail(path + key, QStringLiteral("is missing"));
        if (!v.isArray()) return fail(path + key, QStringLiteral("is not a list"));
        const QJsonArray array = v.toArray();
        out.clear();
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString at =
                path + key + QLatin1Char('[') + QString::number(i) + QStringLiteral("].");
            if (!array.at(i).isObject())
                return fail(at.chopped(1), QStringLiteral("is not an object"));
            T item;
            if (!one(array.at(i).toObject(), at, item)) return false;
            out.append(std::move(item));
        }
        return true;
    }

    bool input(const QJsonObject& o, const QString& path, WorkflowInput& out) const {
        return text(o, QStringLiteral("name"), path, out.name) &&
               text(o, QStringLiteral("description"), path, out.description) &&
               text(o, QStringLiteral("example"), path, out.example) &&
               flag(o, QStringLiteral("required"), path, out.required);
    }

    bool target(const QJsonObject& o, const QString& path, WorkflowTarget& out) const {
        return text(o, QStringLiteral("app"), path, out.app) &&
               text(o, QStringLiteral("window"), path, out.window) &&
               text(o, QStringLiteral("role"), path, out.role) &&
               text(o, QStringLiteral("label"), path, out.label) &&
               text(o, QStringLiteral("url"), path, out.url) &&
               text(o, QStringLiteral("hint"), path, out.hint);
    }

    bool step(const QJsonObject& o, const QString& path, WorkflowStep& out) const {
        if (!text(o, QStringLiteral("id"), path, out.id) ||
            !text(o, QStringLiteral("instruction"), path, out.instruction))
            return false;
        const QJsonValue t = o.value(QStringLiteral("target"));
        if (t.isUndefined())
            return fail(path + QStringLiteral("target"), QStringLiteral("is missing"));
        if (!t.isObject())
            return fail(path + QStringLiteral("target"), QStringLiteral("is not an object"));
        return target(t.toObject(), path + QStringLiteral("target."), out.target) &&
               text(o, QStringLiteral("input"), path, out.input) &&
               text(o, QStringLiteral("expect"), path, out.expect) &&
               flag(o, QStringLiteral("confirm"), path, out.confirm);
    }
};

QJsonObject inputJson(const WorkflowInput& input) {
    return QJsonObject{{QStringLiteral("name"), input.name},
                       {QStringLiteral("description"), input.description},
                       {QStringLiteral("example"), input.example},
                       {QStringLiteral("required"), input.required}};
}

QJsonObject stepJson(const WorkflowStep& step) {
    const WorkflowTarget& t = step.target;
    const QJsonObject target{{QStringLiteral("app"), t.app},   {QStringLiteral("window"), t.window},
                             {QStringLiteral("role"), t.role}, {QStringLiteral("label"), t.label},
                             {QStringLiteral("url"), t.url},   {QStringLiteral("hint"), t.hint}};
    return QJsonObject{
        {QStringLiteral("id"), step.id},         {QStringLiteral("instruction"), step.instruction},
        {QStringLiteral("target"), target},      {QStringLiteral("input"), step.input},
        {QStringLiteral("expect"), step.expect}, {QStringLiteral("confirm"), step.confirm}};
}

} // namespace

// ---- Derived texts -----------------------------------------------------------------------------

QString Workflow::guide() const {
    QStringList lines;
    lines.append(QStringLiteral("Saved workflow ") + Text::quoted(name) + QStringLiteral(" (id ") +
                 id + QStringLiteral(", version ") + QString::number(version) + QLatin1Char(')'));
    lines.append(QStringLiteral("Goal: ") + summary);
    if (!inputs.isEmpty()) {
        lines.append(QStringLiteral("Inputs:"));
        for (const WorkflowInput& input : inputs) {
            QString line = QStringLiteral("- {") + input.name + QLatin1Char('}');
            if (!input.required) line += QStringLiteral(" (optional)");
            line += QStringLiteral(": ") + input.description;
            if (!input.example.isEmpty())
                line += QStringLiteral(", e.g. ") + Text::quoted(input.example);
            lines.append(line);
        }
    }
    if (!startURL.isEmpty()) {
        lines.append(QStringLiteral("Start: open ") + startURL +
                     (app.isEmpty() ? QString() : QStringLiteral(" in ") + app) +
                     QStringLiteral(" (use open_url)."));
    } else if (!app.isEmpty()) {
        lines.append(QStringLiteral("Start: open or focus ") + app +
                     QStringLiteral(" (use open_app)."));
    }
    lines.append(QStringLiteral("Steps:"));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const WorkflowStep& step = steps.at(i);
        QString line = QString::number(i + 1) + QStringLiteral(". ");
        if (step.confirm) line += QStringLiteral("[confirm with the user first] ");
        line += step.instruction + targetPart(step.target);
        if (!step.expect.isEmpty()) line += QStringLiteral(" \u2192 expect: ") + step.expect;
        lines.append(line);
    }
    if (!successCheck.isEmpty()) lines.append(QStringLiteral("Done when: ") + successCheck);
    if (!notes.isEmpty()) {
        lines.append(QStringLiteral("Notes:"));
        for (const QString& note : notes)
            lines.append(QStringLiteral("- ") + note);
    }
    return lines.join(QLatin1Char('\n'));
}

QString Workflow::indexLine() const {
    QString line =
        QLatin1Char('[') + id + QStringLiteral("] ") + name + QStringLiteral(": ") + summary;
    if (inputs.isEmpty()) return line;
    QStringList names;
    for (const WorkflowInput& input : inputs)
        names.append(input.required ? input.name : input.name + QStringLiteral(" (optional)"));
    return line + QStringLiteral(" Needs: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QList<WorkflowInput> Workflow::requiredInputs() const {
    QList<WorkflowInput> required;
    for (const WorkflowInput& input : inputs)
        if (input.required) required.append(input);
    return required;
}

// ---- The file ----------------------------------------------------------------------------------

std::optional<QJsonObject> Workflow::toJson() const {
    if (!createdAt.isValid() || !updatedAt.isValid() || (lastRunAt && !lastRunAt->isValid()))
        return std::nullopt;
    QJsonArray inputArray;
    for (const WorkflowInput& input : inputs)
        inputArray.append(inputJson(input));
    QJsonArray stepArray;
    for (const WorkflowStep& step : steps)
        stepArray.append(stepJson(step));
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("app"), app},
                       {QStringLiteral("startURL"), startURL},
                       {QStringLiteral("inputs"), inputArray},
                       {QStringLiteral("steps"), stepArray},
                       {QStringLiteral("successCheck"), successCheck},
                       {QStringLiteral("phrases"), QJsonArray::fromStringList(phrases)},
                       {QStringLiteral("notes"), QJsonArray::fromStringList(notes)},
                       {QStringLiteral("createdAt"), Json::isoDate(createdAt)},
                       {QStringLiteral("updatedAt"), Json::isoDate(updatedAt)},
                       {QStringLiteral("version"), qint64(version)},
                       {QStringLiteral("runCount"), qint64(runCount)}};
    if (lastRunAt) object.insert(QStringLiteral("lastRunAt"), Json::isoDate(*lastRunAt));
    if (lastRunResult) object.insert(QStringLiteral("lastRunResult"), *lastRunResult);
    if (recordingID) object.insert(QStringLiteral("recordingID"), *recordingID);
    return object;
}

std::optional<QByteArray> Workflow::fileData() const {
    const std::optional<QJsonObject> object = toJson();
    if (!object) return std::nullopt;
    return Json::pretty(*object);
}

std::optional<Workflow> Workflow::fromJson(const QJsonObject& o, QString* why) {
    if (why) why->clear();
    const Reader r{why};
    const QString top;
    Workflow w;
    const bool ok = r.text(o, QStringLiteral("id"), top, w.id) &&
                    r.text(o, QStringLiteral("name"), top, w.name) &&
                    r.text(o, QStringLiteral("summary"), top, w.summary) &&
                    r.text(o, QStringLiteral("app"), top, w.app) &&
                    r.text(o, QStringLiteral("startURL"), top, w.startURL) &&
                    r.objects(o, QStringLiteral("inputs"), top, w.inputs,
                              [&r](const QJsonObject& item, const QString& at, WorkflowInput& out) {
                                  return r.input(item, at, out);
                              }) &&
                    r.objects(o, QStringLiteral("steps"), top, w.steps,
                              [&r](const QJsonObject& item, const QString& at, WorkflowStep& out) {
                                  return r.step(item, at, out);
                              }) &&
                    r.text(o, QStringLiteral("successCheck"), top, w.successCheck) &&
                    r.texts(o, QStringLiteral("phrases"), top, w.phrases) &&
                    r.texts(o, QStringLiteral("notes"), top, w.notes) &&
                    r.date(o, QStringLiteral("createdAt"), top, w.createdAt) &&
                    r.date(o, QStringLiteral("updatedAt"), top, w.updatedAt) &&
                    r.whole(o, QStringLiteral("version"), top, w.version) &&
                    r.whole(o, QStringLiteral("runCount"), top, w.runCount) &&
                    r.optionalDate(o, QStringLiteral("lastRunAt"), top, w.lastRunAt) &&
                    r.optionalText(o, QStringLiteral("lastRunResult"), top, w.lastRunResult) &&
                    r.optionalText(o, QStringLiteral("recordingID"), top, w.recordingID);
    if (!ok) return std::nullopt;
    return w;
}

std::optional<Workflow> Workflow::fromFileData(const QByteArray& data, QString* why) {
    const std::optional<QJsonObject> object = Json::parseObject(data);
    if (!object) {
        if (why) *why = QStringLiteral("not a JSON object in UTF-8");
        return std::nullopt;
    }
    return fromJson(*object, why);
}

// ---- Identifiers -------------------------------------------------------------------------------

bool Workflow::isSafeID(const QString& id) {
    if (id.isEmpty() || id.toUtf8().size() > maxIDBytes) return false;
    // An unpaired surrogate comes out as U+FFFD, which is no letter.
    for (const char32_t c : id.toUcs4()) {
        if (c == U'-') continue;
        if (!QChar::isLetterOrNumber(c) && !QChar::isMark(c)) return false;
    }
    return true;
}

} // namespace ixo
