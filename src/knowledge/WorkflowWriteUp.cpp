#include "knowledge/WorkflowWriteUp.h"

#include "accessibility/AX.h"
#include "base/Clock.h"
#include "base/Text.h"
#include "base/Worker.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/ModelResponses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace ixo::WorkflowWriteUp {

namespace {

using ModelResponses::APIError;

// A centre coordinate as the timeline writes it: truncated toward zero; none when it is not a
// finite number an integer can hold.
std::optional<qint64> whole(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double cut = std::trunc(value);
    if (std::fabs(cut) > 1e15) return std::nullopt;
    return static_cast<qint64>(cut);
}

// " {button at 64,41}" for an event that is not speech and whose control has a whole frame.
QString controlSuffix(const RecordedEvent& event) {
    if (event.source == RecordedEvent::Source::speech || !event.control) return {};
    const AXInfo& control = *event.control;
    if (!control.x || !control.y || !control.width || !control.height) return {};
    const auto cx = whole(*control.x + *control.width / 2);
    const auto cy = whole(*control.y + *control.height / 2);
    if (!cx || !cy) return {};
    return QStringLiteral(" {") + AX::friendlyRole(control.role) + QStringLiteral(" at ") +
           QString::number(*cx) + QLatin1Char(',') + QString::number(*cy) + QLatin1Char('}');
}

// ---- The schema ----

QJsonObject object(const QJsonObject& properties) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                       {QStringLiteral("additionalProperties"), false},
                       {QStringLiteral("required"), QJsonArray::fromStringList(properties.keys())},
                       {QStringLiteral("properties"), properties}};
}

QJsonObject leaf(const char* type) {
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}};
}

QJsonObject listOf(const QJsonObject& items) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                       {QStringLiteral("items"), items}};
}

QJsonObject buildSchema() {
    const QJsonObject text = leaf("string");
    const QJsonObject flag = leaf("boolean");
    const QJsonObject target = object({{QStringLiteral("app"), text},
                                       {QStringLiteral("window"), text},
                                       {QStringLiteral("role"), text},
                                       {QStringLiteral("label"), text},
                                       {QStringLiteral("url"), text},
                                       {QStringLiteral("hint"), text}});
    const QJsonObject input = object({{QStringLiteral("name"), text},
                                      {QStringLiteral("description"), text},
                                      {QStringLiteral("example"), text},
                                      {QStringLiteral("required"), flag}});
    const QJsonObject step = object({{QStringLiteral("instruction"), text},
                                     {QStringLiteral("target"), target},
                                     {QStringLiteral("input"), text},
                                     {QStringLiteral("expect"), text},
                                     {QStringLiteral("confirm"), flag}});
    return object({{QStringLiteral("name"), text},
                   {QStringLiteral("summary"), text},
                   {QStringLiteral("app"), text},
                   {QStringLiteral("start_url"), text},
                   {QStringLiteral("success_check"), text},
                   {QStringLiteral("inputs"), listOf(input)},
                   {QStringLiteral("steps"), listOf(step)},
                   {QStringLiteral("phrases"), listOf(text)},
                   {QStringLiteral("notes"), listOf(text)}});
}

// ---- Reading the answer: every key at every depth, with its type ----

[[noreturn]] void wrong(const QString& at, const char* type) {
    throw APIError(QStringLiteral("The answer's \"") + at +
                   QStringLiteral("\" is missing or not ") + QLatin1String(type));
}

QString path(const QString& at, const char* key) {
    return at.isEmpty() ? QString::fromLatin1(key) : at + QLatin1Char('.') + QLatin1String(key);
}

QString textAt(const QJsonObject& from, const QString& at, const char* key) {
    const QJsonValue value = from.value(QLatin1String(key));
    if (!value.isString()) wrong(path(at, key), "a text");
    return value.toString();
}

bool flagAt(const QJsonObject& from, const QString& at, const char* key) {
    const QJsonValue value = from.value(QLatin1String(key));
    if (!value.isBool()) wrong(path(at, key), "true or false");
    return value.toBool();
}

QJsonObject objectAt(const QJsonObject& from, const QString& at, const char* key) {
    const QJsonValue value = from.value(QLatin1String(key));
    if (!value.isObject()) wrong(path(at, key), "an object");
    return value.toObject();
}

QJsonArray listAt(const QJsonObject& from, const char* key) {
    const QJsonValue value = from.value(QLatin1String(key));
    if (!value.isArray()) wrong(QLatin1String(key), "a list");
    return value.toArray();
}

QString item(const char* key, qsizetype index) {
    return QString::fromLatin1(key) + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

QStringList textsAt(const QJsonObject& from, const char* key) {
    QStringList texts;
    const QJsonArray list = listAt(from, key);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i].isString()) wrong(item(key, i), "a text");
        texts.append(list[i].toString());
    }
    return texts;
}

QJsonObject objectIn(const QJsonArray& list, const char* key, qsizetype index) {
    if (!list[index].isObject()) wrong(item(key, index), "an object");
    return list[index].toObject();
}

} // namespace

QString stamp(const QDateTime& at, const QDateTime& start) {
    const qint64 whole = std::max<qint64>(0, start.msecsTo(at) / 1000);
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString timeline(const Recording& recording) {
    QStringList lines{QStringLiteral("Teaching session: ") + Text::quoted(recording.title),
                      QStringLiteral("Timeline (mm:ss from the start):")};
    for (const RecordedEvent& event : recording.events)
        lines.append(QLatin1Char('[') + stamp(event.at, recording.startedAt) +
                     QStringLiteral("] ") + event.text + controlSuffix(event));
    return lines.join(QLatin1Char('\n'));
}

std::vector<RecordedEvent> keyFrames(const Recording& recording) {
    std::vector<const RecordedEvent*> clicks;
    std::vector<const RecordedEvent*> others;
    for (const RecordedEvent& event : recording.events) {
        if (!event.frame) continue;
        (event.source == RecordedEvent::Source::user ? clicks : others).push_back(&event);
    }
    std::vector<const RecordedEvent*> picked;
    const std::size_t skipped =
        clicks.size() > std::size_t(maxClickFrames) ? clicks.size() - maxClickFrames : 0;
    picked.assign(clicks.begin() + static_cast<std::ptrdiff_t>(skipped), clicks.end());
    const std::size_t room = maxKeyFrames - picked.size();
    if (!others.empty()) {
        const std::size_t n = others.size();
        const std::size_t stride = room <= n ? n / room : 1;
        std::size_t taken = 0;
        for (std::size_t at = 0; at < n && taken < room; at += stride, ++taken)
            picked.push_back(others[at]);
    }
    // Stable: at equal times the clicks, appended first, stay first.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const RecordedEvent* a, const RecordedEvent* b) { return a->at < b->at; });
    std::vector<RecordedEvent> frames;
    frames.reserve(picked.size());
    for (const RecordedEvent* event : picked)
        frames.push_back(*event);
    return frames;
}

bool isFrameName(const QString& name) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("frame-[0-9]{3,}\\.jpg")));
    return pattern.match(name).hasMatch();
}

std::optional<QByteArray> readFrame(const QString& folder, const QString& name) {
    if (!isFrameName(name)) return std::nullopt;
    const QString inside = QFileInfo(folder).canonicalFilePath();
    if (inside.isEmpty()) return std::nullopt;
    const QString resolved = QFileInfo(QDir(folder).filePath(name)).canonicalFilePath();
    if (resolved.isEmpty()) return std::nullopt;
    const QFileInfo target(resolved);
    // A regular file (no folder, pipe or device) right inside the folder.
    if (target.path() != inside || !target.isFile() || target.size() > maxFrameBytes)
        return std::nullopt;
    QFile file(resolved);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.read(maxFrameBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maxFrameBytes) return std::nullopt;
    return bytes;
}

QJsonArray content(const Recording& recording, const QString& folder) {
    QJsonArray items{QJsonObject{{QStringLiteral("type"), QStringLiteral("input_text")},
                                 {QStringLiteral("text"), timeline(recording)}}};
    int number = 0;
    for (const RecordedEvent& frame : keyFrames(recording)) {
        ++number;
        const std::optional<QByteArray> bytes = readFrame(folder, frame.frame.value_or(QString()));
        if (!bytes) continue;
        items.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("input_text")},
            {QStringLiteral("text"),
             QStringLiteral("Screenshot ") + QString::number(number) + QStringLiteral(" at ") +
                 stamp(frame.at, recording.startedAt) + QStringLiteral(": ") + frame.text}});
        items.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("input_image")},
                        {QStringLiteral("image_url"), QStringLiteral("data:image/jpeg;base64,") +
                                                          QString::fromLatin1(bytes->toBase64())},
                        {QStringLiteral("detail"), QStringLiteral("auto")}});
    }
    return items;
}

QString instructions() {
    return QStringList{
        QStringLiteral("You turn a recorded teaching session into a reusable workflow for Ixo, a "
                       "voice assistant that operates the user's computer with a computer-use "
                       "model."),
        QString(),
        QStringLiteral("The recording is a timeline of what the user said, what the user did "
                       "themselves (clicks, typing and shortcuts, with the accessibility label of "
                       "what they clicked), and what Ixo did on the user's instructions, plus "
                       "screenshots where a red ring marks the user's click."),
        QString(),
        QStringLiteral("Write the workflow so Ixo can do the whole task next time from one short "
                       "request, with no explanation:"),
        QStringLiteral("- steps: imperative and specific, in order. Quote the exact on-screen "
                       "label of each control and say where it is, e.g. Click \u201CNew Work "
                       "Order\u201D in the toolbar at the top right. Include keyboard shortcuts "
                       "that were used. Combine trivial sub-actions (click a field, then type) "
                       "into one step."),
        QStringLiteral("- inputs: generalise whatever would change from run to run (names, dates, "
                       "amounts, item descriptions, message text) into inputs with snake_case "
                       "names, and refer to them in steps as {input_name}. Keep fixed values "
                       "(menus, categories, default options) literal. Mark an input required "
                       "unless the task can sensibly go ahead without it or it has a clear "
                       "default (then describe the default)."),
        QStringLiteral("- Drop mistakes, detours, retries and anything that was undone. If the "
                       "user corrected Ixo, keep only the corrected way."),
        QStringLiteral("- start_url: the web address where the task begins if it happens in a "
                       "browser (take it from the timeline). app: the main app, e.g. Firefox or "
                       "Thunderbird."),
        QStringLiteral("- target: for each step, what you know about the control (app, window, "
                       "role such as button, link, field, menu item or tab, label, url, location "
                       "hint). Leave unknown fields as empty strings."),
        QStringLiteral("- expect: what should be visible after the step, so Ixo can check it "
                       "worked."),
        QStringLiteral("- confirm: true for steps that commit something hard to undo (save, "
                       "submit, send, pay, delete, post)."),
        QStringLiteral("- phrases: 4 to 8 natural ways the user might ask for this, including "
                       "some with example inputs."),
        QStringLiteral("- success_check: how to tell the whole task is finished."),
        QStringLiteral("- notes: tips or exceptions the user mentioned, otherwise empty."),
        QStringLiteral("- name: short and specific, like \u201C"
                       "Create a work order in Lightspeed\u201D. summary: one sentence."),
        QStringLiteral("Never include passwords, one-time codes or payment card numbers. Write a "
                       "sign-in step as signing in with the saved login (browser autofill), never "
                       "with the password."),
    }
        .join(QLatin1Char('\n'));
}

const QJsonObject& schema() {
    static const QJsonObject built = buildSchema();
    return built;
}

QJsonObject body(const QString& model, const QJsonArray& content) {
    const QJsonArray input{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                       {QStringLiteral("content"), content}}};
    return ModelResponses::structuredBody(model, instructions(), input, QStringLiteral("medium"),
                                          QStringLiteral("workflow"), schema());
}

Workflow workflowFrom(const QString& answer, const Recording& recording,
                      const std::optional<Workflow>& existing) {
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &parsed);
    if (parsed.error != QJsonParseError::NoError)
        throw APIError(QStringLiteral("The answer is not JSON (") + parsed.errorString() +
                       QLatin1Char(')'));
    if (!document.isObject()) throw APIError(QStringLiteral("The answer is not a JSON object"));
    const QJsonObject draft = document.object();
    const QString root;

    Workflow made;
    made.name = textAt(draft, root, "name");
    made.summary = textAt(draft, root, "summary");
    made.app = textAt(draft, root, "app");
    made.startURL = textAt(draft, root, "start_url");
    made.successCheck = textAt(draft, root, "success_check");

    const QJsonArray inputs = listAt(draft, "inputs");
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QJsonObject input = objectIn(inputs, "inputs", i);
        const QString at = item("inputs", i);
        made.inputs.append(
            WorkflowInput{textAt(input, at, "name"), textAt(input, at, "description"),
                          textAt(input, at, "example"), flagAt(input, at, "required")});
    }
    const QJsonArray steps = listAt(draft, "steps");
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QJsonObject step = objectIn(steps, "steps", i);
        const QString at = item("steps", i);
        const QJsonObject target = objectAt(step, at, "target");
        const QString targetAt = path(at, "target");
        WorkflowStep entry;
        entry.id = QStringLiteral("s") + QString::number(i + 1);
        entry.instruction = textAt(step, at, "instruction");
        entry.target =
            WorkflowTarget{textAt(target, targetAt, "app"),  textAt(target, targetAt, "window"),
                           textAt(target, targetAt, "role"), textAt(target, targetAt, "label"),
                           textAt(target, targetAt, "url"),  textAt(target, targetAt, "hint")};
        entry.input = textAt(step, at, "input");
        entry.expect = textAt(step, at, "expect");
        entry.confirm = flagAt(step, at, "confirm");
        made.steps.append(entry);
    }
    made.phrases = textsAt(draft, "phrases");
    made.notes = textsAt(draft, "notes");

    // The draft was read whole: only now does it become a workflow.
    Workflow workflow;
    if (existing) {
        workflow = *existing;
        if (workflow.version < std::numeric_limits<std::int64_t>::max()) ++workflow.version;
    } else {
        workflow.id = FileWorkflowStore::makeID(made.name);
        workflow.createdAt = Clock::now();
        workflow.updatedAt = workflow.createdAt;
        workflow.version = 1;
        workflow.runCount = 0;
        workflow.lastRunAt.reset();
        workflow.lastRunResult.reset();
    }
    workflow.name = made.name;
    workflow.summary = made.summary;
    workflow.app = made.app;
    workflow.startURL = made.startURL;
    workflow.inputs = made.inputs;
    workflow.steps = made.steps;
    workflow.successCheck = made.successCheck;
    workflow.phrases = made.phrases;
    workflow.notes = made.notes;
    workflow.recordingID = recording.id;
    return workflow;
}

QCoro::Task<Workflow> distill(IxoAccount& account, Recording recording, QString folder,
                              std::optional<Workflow> existing, QString model,
                              std::shared_ptr<Worker> files) {
    QJsonArray items;
    if (files) {
        std::function<QJsonArray()> job = [recording, folder] {
            return content(recording, folder);
        };
        QCoro::Task<QJsonArray> reading = files->run(std::move(job));
        items = co_await std::move(reading);
    } else {
        items = content(recording, folder);
    }
    QJsonObject request = body(model, items);
    QCoro::Task<QString> asking =
        ModelResponses::responseText(account, std::move(request), timeoutSeconds);
    const QString answer = co_await std::move(asking);
    Workflow workflow = workflowFrom(answer, recording, existing);
    co_return workflow;
}

} // namespace ixo::WorkflowWriteUp
