// A noticed routine made a workflow: its example run as a teaching recording, written up by a
// model in the background; the conversation's two routine tools and the models' blocks.
#include "routines/RoutineCenter.h"

#include "assistant/Phrases.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/ModelResponses.h"
#include "knowledge/StoreFile.h"
#include "knowledge/WorkflowCoordinator.h"
#include "knowledge/WorkflowWriteUp.h"
#include "settings/Settings.h"

#include <QDir>

namespace ixo {

namespace {

// The first character (code point) lower-cased.
QString lowerFirst(const QString& text) {
    if (text.isEmpty()) return text;
    const qsizetype first =
        (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()) ? 2 : 1;
    return text.left(first).toLower() + text.mid(first);
}

QString settingUpTell() {
    return QStringLiteral(
        "Tell the user in one short sentence that you're setting it up now and will say when "
        "it's ready.");
}

} // namespace

// ---- The teaching recording ----

QString RoutineCenter::recordingName(const RoutineSuggestion& suggestion) {
    // An id read from the file names nothing on disk until it is known to be one of ours.
    const QString id =
        RoutineSuggestion::isSafeId(suggestion.id) ? suggestion.id : StoreFile::newId();
    return QStringLiteral("routine-") + id;
}

Recording RoutineCenter::recording(const RoutineSuggestion& suggestion) {
    const qint64 last = suggestion.example.empty() ? 0 : suggestion.example.back().offset;
    const QDateTime start = suggestion.lastSeen.addSecs(-last);
    Recording made;
    made.id = recordingName(suggestion);
    made.title = suggestion.name;
    made.startedAt = start;
    made.endedAt = start.addSecs(last + 1);

    RecordedEvent note;
    note.at = start;
    note.source = RecordedEvent::Source::speech;
    note.text = QStringLiteral("Ixo's note: Ixo noticed this routine by itself rather than being "
                               "taught it (") +
                suggestion.frequency() +
                QStringLiteral("), so this is one time it was done, as Ixo saw it. ") +
                suggestion.summary +
                QStringLiteral(" Typed text and screenshots weren't recorded, and steps that "
                               "\u201Cvary\u201D changed from one time to the next: make those, "
                               "and what was typed, into inputs. The user will ask for it with "
                               "something like \u201C") +
                suggestion.request + QStringLiteral("\u201D.");
    made.events.push_back(note);

    for (const RoutineStep& step : suggestion.example) {
        RecordedEvent event;
        event.at = start.addSecs(step.offset);
        const bool seen =
            step.kind == ActivityEvent::Kind::App || step.kind == ActivityEvent::Kind::Page;
        event.source = seen ? RecordedEvent::Source::context : RecordedEvent::Source::user;
        event.text = seen ? step.text : QStringLiteral("User ") + lowerFirst(step.text);
        made.events.push_back(event);
    }
    return made;
}

// ---- Set-up ----

bool RoutineCenter::isSettingUp(const RoutineSuggestion& suggestion) const {
    return parts.store && parts.store->drafting().contains(suggestion.name);
}

void RoutineCenter::showIxo(const QString& id) {
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    const RoutineSuggestion found = list[index];
    snooze(id);
    if (teach) teach(found);
}

void RoutineCenter::setUp(const QString& id, bool spoken) {
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    const RoutineSuggestion suggestion = list[index];
    if (suggestion.status != RoutineSuggestion::Status::New || isSettingUp(suggestion)) return;
    if (suggestion.example.empty()) {
        showIxo(id);
        return;
    }
    if (!parts.store || !parts.account) {
        Log::info(QStringLiteral("Routines: nothing here can write up "),
                  Log::Private(Phrases::quoted(suggestion.name)));
        return;
    }
    parts.store->setDrafting(parts.store->drafting() << suggestion.name);
    parts.store->setLastError(std::nullopt);
    Log::info(QStringLiteral("Setting up routine "), Log::Private(Phrases::quoted(suggestion.name)),
              QStringLiteral(" from ") + QString::number(suggestion.example.size()) +
                  QStringLiteral(" steps"));
    writeUp(QPointer<RoutineCenter>(this), suggestion, spoken);
}

QCoro::Task<void> RoutineCenter::writeUp(QPointer<RoutineCenter> self, RoutineSuggestion suggestion,
                                         bool spoken) {
    const Recording taught = recording(suggestion);
    // Neither made nor filled: the recording has no frames.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("ixo-") + taught.id);
    const QString first = self->parts.settings ? self->parts.settings->workflowModel() : QString();
    // The second is tried when the first fails, also when both are the same.
    const QStringList models{first.isEmpty() ? secondModel : first, secondModel};
    std::optional<Workflow> made;
    std::optional<QString> failure;
    for (const QString& model : models) {
        if (made) break;
        if (!self || !self->parts.account || !self->parts.store) co_return;
        std::optional<Workflow> existing;
        for (const Workflow& saved : self->parts.store->workflows())
            if (Text::equalsIgnoringCase(saved.name, suggestion.name)) {
                existing = saved;
                break;
            }
        IxoAccount& account = *self->parts.account;
        std::shared_ptr<Worker> files = self->parts.files;
        try {
            QCoro::Task<Workflow> asking =
                WorkflowWriteUp::distill(account, taught, folder, existing, model, files);
            Workflow workflow = co_await std::move(asking);
            made = std::move(workflow);
        } catch (...) {
            failure = ModelResponses::describe(std::current_exception());
            Log::error(QStringLiteral("Routine write-up with ") + model +
                           QStringLiteral(" failed: "),
                       Log::Private(*failure));
        }
    }
    if (!self || !self->parts.store) co_return;
    // Still listed as drafting while its file is written: the same routine is not set up twice.
    bool saved = false;
    if (made) {
        QCoro::Task<FileIO::WriteResult> saving = self->parts.store->save(*made);
        const FileIO::WriteResult written = co_await std::move(saving);
        saved = bool(written);
        if (!self || !self->parts.store) co_return;
    }
    self->finishSetUp(suggestion, made, saved, failure, spoken);
}

void RoutineCenter::finishSetUp(const RoutineSuggestion& suggestion,
                                const std::optional<Workflow>& made, bool saved,
                                const std::optional<QString>& failure, bool spoken) {
    QStringList drafting = parts.store->drafting();
    drafting.removeAll(suggestion.name);
    parts.store->setDrafting(drafting);

    std::optional<QString> why = failure;
    if (made) {
        // The store logs a failed write; the user must not be told it is ready.
        if (saved) {
            const QString workflowId = made->id;
            update(suggestion.id, [&](RoutineSuggestion& s) {
                s.status = RoutineSuggestion::Status::Adopted;
                s.workflowID = workflowId;
                s.example.clear();
            });
            const QString phrase =
                made->phrases.isEmpty() ? suggestion.request : made->phrases.first();
            Log::info(QStringLiteral("Routine "), Log::Private(Phrases::quoted(suggestion.name)),
                      QStringLiteral(" is now the workflow "),
                      Log::Private(Phrases::quoted(made->name)));
            if (spoken && isConversationOpen && isConversationOpen()) {
                if (say)
                    say(QStringLiteral("Done. From now on, just say \u201C") + phrase +
                        QStringLiteral("\u201D and I'll do it."));
            } else {
                post(QStringLiteral("Ixo can do this for you now"),
                     made->name + QStringLiteral(". Just say \u201C") + phrase +
                         QStringLiteral("\u201D."),
                     suggestion.id, false);
            }
            return;
        }
        why = QStringLiteral("The workflow couldn't be saved.");
    }
    const QString reason = why.value_or(QStringLiteral("unknown error"));
    parts.store->setLastError(QStringLiteral("Couldn't set up ") +
                              Phrases::quoted(suggestion.name) + QStringLiteral(": ") + reason);
    if (spoken && say) say(QStringLiteral("Sorry, I couldn't set that up. ") + reason);
}

// ---- The conversation's tools ----

const QSet<QString>& RoutineCenter::tools() {
    static const QSet<QString> names{QStringLiteral("set_up_routine"),
                                     QStringLiteral("dismiss_routine")};
    return names;
}

std::optional<QString> RoutineCenter::answer(const QString& name, const QJsonObject& args) {
    if (!tools().contains(name)) return std::nullopt;
    const QJsonValue given = args.value(QStringLiteral("id"));
    const QString id = given.isString() ? given.toString() : QString();
    const RoutineSuggestion* found = nullptr;
    // An empty id names nothing, whatever a damaged record holds.
    if (!id.isEmpty())
        for (const RoutineSuggestion& suggestion : list)
            if (suggestion.id == id || Text::equalsIgnoringCase(suggestion.name, id)) {
                found = &suggestion;
                break;
            }
    if (!found)
        return WorkflowCoordinator::error(QStringLiteral("No noticed routine has the id \u201C") +
                                          Text::clip(id, 64, 256) + QStringLiteral("\u201D."));
    const RoutineSuggestion suggestion = *found;

    if (name == QLatin1String("dismiss_routine")) {
        dismiss(suggestion.id);
        return WorkflowCoordinator::result(
            {{QStringLiteral("dismissed"), suggestion.name},
             {QStringLiteral("tell_user"),
              QStringLiteral("Say briefly that Ixo won't suggest it again.")}});
    }

    using Status = RoutineSuggestion::Status;
    if (suggestion.status != Status::New) {
        const QString state = suggestion.status == Status::Adopted     ? QStringLiteral("set up")
                              : suggestion.status == Status::Dismissed ? QStringLiteral("dismissed")
                                                                       : QStringLiteral("skipped");
        return WorkflowCoordinator::error(Phrases::quoted(suggestion.name) +
                                          QStringLiteral(" is already ") + state +
                                          QLatin1Char('.'));
    }
    setUp(suggestion.id, true);
    if (suggestion.example.empty())
        // Nothing to write up: the teaching flow takes over, and the user should hear so.
        return WorkflowCoordinator::result(
            {{QStringLiteral("show_ixo"), suggestion.name},
             {QStringLiteral("tell_user"),
              QStringLiteral("Tell the user in one short sentence that Ixo needs to be shown "
                             "this task once before it can take it over.")}});
    return WorkflowCoordinator::result({{QStringLiteral("setting_up"), suggestion.name},
                                        {QStringLiteral("tell_user"), settingUpTell()}});
}

QCoro::Task<std::optional<QString>> RoutineCenter::handle(QString name, QJsonObject args) {
    std::optional<QString> text = answer(name, args);
    co_return text;
}

// ---- The models' blocks ----

QString RoutineCenter::liveBlock(const QString& name) {
    if (!noticing()) return QString();
    const QList<RoutineSuggestion> shown = waiting().mid(0, blockLimit);
    if (shown.isEmpty()) return QString();
    QStringList lines;
    lines << QStringLiteral("Routines Ixo has noticed ") + name +
                 QStringLiteral(" repeating, not set up yet (if ") + name +
                 QStringLiteral(" asks what Ixo has noticed, tell them about these):");
    for (const RoutineSuggestion& s : shown)
        lines << QStringLiteral("- [") + s.id + QStringLiteral("] ") + s.name +
                     QStringLiteral(": ") + s.summary + QStringLiteral(" (") + s.frequency() +
                     QLatin1Char(')');
    for (const RoutineSuggestion& s : shown) {
        if (s.offeredAt) continue;
        lines << QStringLiteral("Once this conversation's requests are done and ") + name +
                     QStringLiteral(" isn't asking for anything else, you may mention \u201C") +
                     s.name +
                     QStringLiteral("\u201D in one short sentence and ask whether Ixo should take "
                                    "it over; then they'd just say something like \u201C") +
                     s.request +
                     QStringLiteral("\u201D. Bring it up only once, and never in the middle of a "
                                    "task.");
        const QDateTime now = StoreFile::wholeSeconds(Clock::now());
        update(s.id, [&](RoutineSuggestion& offered) { offered.offeredAt = now; });
        break;
    }
    lines << QStringLiteral("If ") + name +
                 QStringLiteral(" wants Ixo to take one over, or never to suggest one again, "
                                "generate <|SpawnThinking|>.");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString RoutineCenter::backendBlock(const QString& name) const {
    if (!noticing()) return QString();
    const QList<RoutineSuggestion> shown = waiting().mid(0, blockLimit);
    if (shown.isEmpty()) return QString();
    QStringList lines;
    for (const RoutineSuggestion& s : shown)
        lines << QStringLiteral("- [") + s.id + QStringLiteral("] ") + s.name +
                     QStringLiteral(": ") + s.summary;
    return QStringLiteral("Routines Ixo noticed ") + name +
           QStringLiteral(" repeating (not set up yet):\n") + lines.join(QLatin1Char('\n')) +
           QStringLiteral("\n- When ") + name +
           QStringLiteral(" agrees to let Ixo take one over, call set_up_routine with its id "
                          "(it's written up as a workflow in the background, and Ixo says when "
                          "it's ready). If they don't want it suggested again, call "
                          "dismiss_routine. Don't do the routine itself unless they ask.\n");
}

} // namespace ixo
