#include "knowledge/WorkflowCoordinator.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Worker.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/ModelResponses.h"
#include "knowledge/WorkflowWriteUp.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <exception>

namespace ixo {

namespace {

const QString notTeaching = QStringLiteral("Not teaching right now.");
const QString nothingRecorded =
    QStringLiteral("Nothing was recorded, so there's nothing to save. Ask the user to show you "
                   "the steps.");
const QString alreadyRecording =
    QStringLiteral("You're already recording. Carry on with the user's next step.");
const QString recordingNow = QStringLiteral(
    "You're recording. Tell the user, in one short sentence, that you're watching and they can "
    "either do it themselves or tell you each step, and to say \u201Cthat's it\u201D when "
    "they're done.");
const QString writingUp =
    QStringLiteral("Tell the user in one short sentence that you're writing the workflow up now "
                   "and will confirm in a few seconds.");
// What a failed save says in place of a model's error.
const QString notWritten = QStringLiteral("The workflow's file could not be written.");

// Saved workflows named after a failed fetch.
constexpr int namesListed = 20;
constexpr int searchLimit = 5;

// An argument that is missing or not a text counts as `fallback`.
QString textArgument(const QJsonObject& args, const char* key, const QString& fallback = {}) {
    const QJsonValue value = args.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

bool onlySpacesAndTabs(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

QString teachingNote(const QString& title) {
    return QStringLiteral("Teaching mode is on: the user is showing Ixo how to \u201C") + title +
           QStringLiteral(
               "\u201D. Ixo is recording.\nThey may do steps themselves while describing them "
               "(\u201Cnow I click\u2026\u201D); then just acknowledge briefly and don't "
               "delegate. When they ask Ixo to do a step (\u201Cclick\u2026\u201D, \u201Cgo "
               "to\u2026\u201D, \u201Ctype\u2026\u201D), generate <|SpawnThinking|> as usual. "
               "When they say they're done (\u201Cthat's it\u201D, \u201Csave it\u201D), "
               "generate <|SpawnThinking|> so it can be saved.");
}

// "Saved the workflow “…” with N steps.", then the required inputs and the first phrase.
QString confirmation(const Workflow& workflow) {
    QString text = QStringLiteral("Saved the workflow ") + Text::quoted(workflow.name) +
                   QStringLiteral(" with ") + QString::number(workflow.steps.size()) +
                   QStringLiteral(" steps.");
    const QList<WorkflowInput> required = workflow.requiredInputs();
    if (!required.isEmpty()) {
        QStringList descriptions;
        for (const WorkflowInput& input : required)
            descriptions.append(input.description);
        text += QStringLiteral(" Each time I'll need: ") + descriptions.join(QStringLiteral(", ")) +
                QLatin1Char('.');
    }
    if (!workflow.phrases.isEmpty())
        text += QStringLiteral(" Next time just say something like ") +
                Text::quoted(workflow.phrases.first()) + QLatin1Char('.');
    return text;
}

} // namespace

struct WorkflowCoordinator::Job {
    Recording recording;
    QString folder;
    std::optional<Workflow> existing;
    QString model;
    QString title;
    bool spoken = false;
};

WorkflowCoordinator::WorkflowCoordinator(Parts given, QObject* parent)
    : QObject(parent), parts(std::move(given)) {
    Q_ASSERT(parts.store && parts.account);
    files = parts.recorder.files ? parts.recorder.files
                                 : std::make_shared<Worker>(QStringLiteral("ixo.recorder"));
    WorkflowRecorder::Parts recorderParts = parts.recorder;
    recorderParts.files = files;
    teaching = std::make_unique<WorkflowRecorder>(std::move(recorderParts));
    parts.recorder = {};
}

WorkflowCoordinator::~WorkflowCoordinator() = default;

// ---- The conversation's side
// ---------------------------------------------------------------------

bool WorkflowCoordinator::isBusy() const {
    return teaching->isRecording() || isWritingUp();
}

bool WorkflowCoordinator::isWritingUp() const {
    return !parts.store->drafting().isEmpty();
}

bool WorkflowCoordinator::isRecording() const {
    return teaching->isRecording();
}

void WorkflowCoordinator::noteIxo(const QString& text, const std::optional<AXInfo>& control) {
    teaching->noteIxo(text, control);
}

void WorkflowCoordinator::noteIxoScreen(const QByteArray& jpegBase64) {
    teaching->noteIxoScreen(jpegBase64);
}

void WorkflowCoordinator::sessionEnded() {
    if (teaching->isRecording()) finishTeaching(std::nullopt, false);
}

QCoro::Task<std::optional<QString>> WorkflowCoordinator::handle(QString name, QJsonObject args) {
    QPointer<WorkflowCoordinator> self(this);
    const std::vector<ToolCall> tools = parts.tools;
    for (const ToolCall& tool : tools) {
        if (!tool) continue;
        QCoro::Task<std::optional<QString>> asking = tool(name, args);
        std::optional<QString> text = co_await std::move(asking);
        if (text) co_return text;
        if (!self) co_return std::nullopt;
    }
    // A note is answered once it is on disk.
    if (name == QLatin1String("note_workflow")) {
        QCoro::Task<QString> noting =
            self->noteWorkflow(textArgument(args, "id"), textArgument(args, "note"));
        QString noted = co_await std::move(noting);
        co_return noted;
    }
    std::optional<QString> own = answer(name, args);
    co_return own;
}

std::optional<QString> WorkflowCoordinator::answer(const QString& name, const QJsonObject& args) {
    if (name == QLatin1String("start_teaching"))
        return startTeaching(textArgument(args, "name", defaultTitle));
    if (name == QLatin1String("finish_teaching")) {
        const QString given = textArgument(args, "name");
        return finishTeaching(onlySpacesAndTabs(given) ? std::nullopt : std::optional(given), true);
    }
    if (name == QLatin1String("cancel_teaching")) return cancelTeaching();
    if (name == QLatin1String("get_workflow")) return getWorkflow(textArgument(args, "id"));
    if (name == QLatin1String("find_workflows")) return findWorkflows(textArgument(args, "query"));
    return std::nullopt;
}

// ---- Teaching
// ------------------------------------------------------------------------------------

QString WorkflowCoordinator::startTeaching(const QString& title) {
    if (teaching->isRecording()) {
        if (!title.isEmpty() && title != defaultTitle) teaching->rename(title);
        return result({{QStringLiteral("recording"), true},
                       {QStringLiteral("title"), teaching->current()->title},
                       {QStringLiteral("tell_user"), alreadyRecording}});
    }
    teaching->start(title, parts.store->recordingsDirectory());
    if (teachingChanged) teachingChanged(true);
    if (tellLive) tellLive(teachingNote(title));
    return result({{QStringLiteral("recording"), true},
                   {QStringLiteral("title"), title},
                   {QStringLiteral("tell_user"), recordingNow}});
}

QString WorkflowCoordinator::finishTeaching(const std::optional<QString>& name, bool spoken) {
    std::optional<WorkflowRecorder::Stopped> stopped = teaching->stop();
    if (!stopped) return error(notTeaching);
    if (teachingChanged) teachingChanged(false);

    // Merged in memory only: the recording's file stays as the recorder wrote it.
    Recording recording = std::move(stopped->recording);
    if (transcriptSince) WorkflowRecorder::merge(transcriptSince(recording.startedAt), recording);

    const bool acted = std::any_of(recording.events.begin(), recording.events.end(),
                                   [](const RecordedEvent& event) {
                                       return event.source == RecordedEvent::Source::user ||
                                              event.source == RecordedEvent::Source::ixo;
                                   });
    if (!acted) {
        teaching->discard(stopped->folder);
        return error(nothingRecorded);
    }

    if (name) recording.title = *name;
    const QString title = recording.title;
    std::optional<Workflow> existing;
    for (const Workflow& saved : parts.store->workflows())
        if (Text::equalsIgnoringCase(saved.name, title)) {
            existing = saved;
            break;
        }
    const QString model = parts.model ? parts.model() : WorkflowWriteUp::fallbackModel;

    parts.store->setDrafting(parts.store->drafting() << title);
    parts.store->setLastError(std::nullopt);
    Log::info(QStringLiteral("Writing up workflow "), Log::Private(Text::quoted(title)),
              QStringLiteral(" from ") + QString::number(recording.events.size()) +
                  QStringLiteral(" events with ") + model);

    Job job{std::move(recording), stopped->folder, std::move(existing), model, title, spoken};
    // Runs on by itself; its first wait is for the frames, so it never ends before this does.
    writeUp(QPointer<WorkflowCoordinator>(this), std::move(job));

    return result({{QStringLiteral("saving"), title}, {QStringLiteral("tell_user"), writingUp}});
}

QString WorkflowCoordinator::cancelTeaching() {
    if (!teaching->isRecording()) return error(notTeaching);
    teaching->cancel();
    if (teachingChanged) teachingChanged(false);
    return result({{QStringLiteral("cancelled"), true}});
}

// ---- The write-up
// --------------------------------------------------------------------------------

QCoro::Task<void> WorkflowCoordinator::writeUp(QPointer<WorkflowCoordinator> self, Job job) {
    const Clock::Duration started = Clock::instance().monotonicNow();
    const QStringList models{job.model, WorkflowWriteUp::fallbackModel};
    std::optional<Workflow> made;
    std::optional<QString> failure;
    // The fallback is tried even when it is the model that just failed.
    for (qsizetype i = 0; i < models.size() && !made; ++i) {
        if (!self) co_return;
        const QString model = models.at(i);
        IxoAccount* account = self->parts.account;
        std::shared_ptr<Worker> files = self->files;
        try {
            QCoro::Task<Workflow> asking = WorkflowWriteUp::distill(
                *account, job.recording, job.folder, job.existing, model, files);
            Workflow workflow = co_await std::move(asking);
            made = std::move(workflow);
        } catch (...) {
            failure = ModelResponses::describe(std::current_exception());
            Log::error(QStringLiteral("Workflow write-up with ") + model +
                           QStringLiteral(" failed: "),
                       Log::Private(*failure));
        }
    }
    if (!self) co_return;
    const double seconds =
        std::chrono::duration<double>(Clock::instance().monotonicNow() - started).count();
    // The title stays in the drafting list until the file is written: the user hears that it
    // is saved only then, and the teaching stays busy.
    bool saved = false;
    if (made) {
        QCoro::Task<FileIO::WriteResult> saving = self->parts.store->save(*made);
        const FileIO::WriteResult written = co_await std::move(saving);
        saved = bool(written);
        if (!self) co_return;
    }
    self->finishWriteUp(job, made, saved, failure, seconds);
}

void WorkflowCoordinator::discardDrafting(const QString& title) {
    QStringList drafting = parts.store->drafting();
    drafting.removeAll(title);
    parts.store->setDrafting(drafting);
}

void WorkflowCoordinator::finishWriteUp(const Job& job, const std::optional<Workflow>& made,
                                        bool saved, const std::optional<QString>& failure,
                                        double seconds) {
    discardDrafting(job.title);
    std::optional<QString> why = failure;
    if (made) {
        // The store logs a write that failed; the user must not hear that it was saved.
        if (saved) {
            Log::info(
                QStringLiteral("Saved workflow \u201C"), Log::Private(made->name),
                QStringLiteral("\u201D (%1 steps) in %2s")
                    .arg(QString::number(made->steps.size()), QString::number(seconds, 'f', 1)));
            if (job.spoken && say) say(confirmation(*made));
            Q_EMIT writeUpEnded(job.title, true);
            return;
        }
        why = notWritten;
    }
    parts.store->setLastError(QStringLiteral("Couldn't write up ") + Text::quoted(job.title) +
                              QStringLiteral(": ") + why.value_or(QStringLiteral("unknown error")));
    if (job.spoken && say)
        say(QStringLiteral("Sorry, I couldn't save that workflow. ") + why.value_or(QString()));
    Q_EMIT writeUpEnded(job.title, false);
}

// ---- The workflow tools
// --------------------------------------------------------------------------

QString WorkflowCoordinator::getWorkflow(const QString& id) const {
    const QList<Workflow> saved = parts.store->workflows();
    std::optional<Workflow> found;
    for (const Workflow& workflow : saved)
        if (workflow.id == id) {
            found = workflow;
            break;
        }
    if (!found)
        for (const Workflow& workflow : saved)
            if (Text::equalsIgnoringCase(workflow.name, id)) {
                found = workflow;
                break;
            }
    if (!found) {
        const QList<Workflow> matches = parts.store->search(id, 1);
        if (!matches.isEmpty()) found = matches.first();
    }
    if (found)
        return result(
            {{QStringLiteral("id"), found->id}, {QStringLiteral("guide"), found->guide()}});

    QStringList names;
    for (qsizetype i = 0; i < saved.size() && i < namesListed; ++i)
        names.append(saved.at(i).name);
    return error(QStringLiteral("No saved workflow matches ") + Text::quoted(id) +
                 QStringLiteral(". Saved: ") + names.join(QStringLiteral("; ")));
}

QString WorkflowCoordinator::findWorkflows(const QString& query) const {
    QJsonArray matches;
    for (const Workflow& workflow : parts.store->search(query, searchLimit)) {
        QJsonArray inputs;
        for (const WorkflowInput& input : workflow.inputs)
            inputs.append(input.name);
        matches.append(QJsonObject{{QStringLiteral("id"), workflow.id},
                                   {QStringLiteral("name"), workflow.name},
                                   {QStringLiteral("summary"), workflow.summary},
                                   {QStringLiteral("inputs"), inputs}});
    }
    return result({{QStringLiteral("matches"), matches}});
}

QCoro::Task<QString> WorkflowCoordinator::noteWorkflow(QString id, QString note) {
    if (!parts.store->find(id))
        co_return error(QStringLiteral("Unknown workflow id ") + id + QLatin1Char('.'));
    // The store logs a write that failed; the model hears it, so the user is not told that
    // the note is kept. Nothing of the coordinator is touched after the wait.
    QCoro::Task<FileIO::WriteResult> noting = parts.store->addNote(id, note);
    const FileIO::WriteResult written = co_await std::move(noting);
    if (!written)
        co_return error(QStringLiteral("Not saved: the workflow's file could not be written (") +
                        written.reason +
                        QStringLiteral("). The note is kept only until Ixo quits."));
    co_return result({{QStringLiteral("noted"), note}});
}

// ---- Result texts
// --------------------------------------------------------------------------------

QString WorkflowCoordinator::result(QJsonObject fields) {
    fields.insert(QStringLiteral("ok"), true);
    return QString::fromUtf8(Json::compact(fields));
}

QString WorkflowCoordinator::error(const QString& message) {
    return QString::fromUtf8(Json::compact(
        QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}}));
}

} // namespace ixo
