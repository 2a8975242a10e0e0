// Early work on the user's unfinished words: opening what the request will need while the user
// is still speaking, starting a saved workflow before the sentence is over, carrying a task on
// when the user says more, and the program's own kick-offs.
#include "assistant/EarlyWork.h"

#include "assistant/Phrases.h"
#include "assistant/TaskCentre.h"
#include "assistant/Transcript.h"
#include "knowledge/Workflow.h"

#include "agent/LocalTools.h"
#include "assistant/AppState.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/ConversationWorkflows.h"

#include <QPointer>
#include <QUrl>

namespace ixo {

namespace {

// A preparation's task indicator goes off this long after its work, unless a task followed.
constexpr double preparationHoldSeconds = 8;
// A saved workflow starts before the sentence is over from this readiness on.
constexpr double earlyStartReady = 0.7;
// No follow-up this soon after the last kick-off.
constexpr double followUpAfterKickoffSeconds = 3;
// After the sentence, one new word is followed up once the user has been quiet this long.
constexpr double followUpSilenceSeconds = 1.2;

// An address that an application can open: well formed and absolute.
std::optional<QUrl> openableAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    if ((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<void> openApplication(std::shared_ptr<LocalTools> tools, QString name) {
    if (!tools) co_return;
    // The outcome is of no use here: the voice model was already told it is open.
    const QJsonObject args{{QStringLiteral("name"), name}};
    const QString tool = QStringLiteral("open_app");
    co_await tools->run(tool, args, nullptr);
}

QCoro::Task<void> openAddressWork(std::shared_ptr<LocalTools> tools, QUrl url) {
    EarlyWork::openAddress(tools.get(), url);
    co_return;
}

// The lower-case runs of letters and digits in `text` that are not filler words.
QStringList newRealTokens(const QString& text) {
    const QSet<QString>& fillers = Phrases::fillerWords();
    QStringList tokens;
    QString current;
    const auto flush = [&] {
        if (!current.isEmpty() && !fillers.contains(current)) tokens.append(current);
        current.clear();
    };
    const QList<uint> points = text.toLower().toUcs4();
    for (const uint point : points) {
        if (QChar::isLetterOrNumber(char32_t(point))) {
            current += QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1);
        } else {
            flush();
        }
    }
    flush();
    return tokens;
}

} // namespace

EarlyWork::EarlyWork(ConversationState& conversation, const Transcript& spoken, LiveChannel& live,
                     AppState& state, TaskCentre& centre, ConversationWorkflows* workflows,
                     std::shared_ptr<LocalTools> tools, QObject* parent)
    : QObject(parent), conv(conversation), spoken(spoken), live(live), state(state), centre(centre),
      workflows(workflows), tools(std::move(tools)) {}

// ---- Preparing mid-sentence -------------------------------------------------------------------

void EarlyWork::prepare(const QString& title, std::function<QCoro::Task<void>()> action) {
    Log::info(QStringLiteral("Preparing "), Log::Private(title), QStringLiteral(" mid-sentence"));
    conv.preparedTarget = title;
    state.setTaskActive(true);
    if (live.isLive()) {
        live.send(Realtime::thinkingAppend(
            std::nullopt,
            QStringLiteral("While the user was still speaking, Ixo already opened ") + title +
                QStringLiteral(" and brought it to the front. Don't open it again.")));
    }
    finishPreparation(title, std::move(action), conv.number, conv.scope.child());
}

bool EarlyWork::openAddress(LocalTools* tools, const QUrl& url) {
    const bool opened =
        tools && tools->parts().openUrlWithDefaultApp && tools->parts().openUrlWithDefaultApp(url);
    if (!opened)
        Log::info(QStringLiteral("Couldn't hand "), Log::Private(url.toString()),
                  QStringLiteral(" to its default application"));
    return opened;
}

QCoro::Task<void> EarlyWork::finishPreparation(QString title,
                                               std::function<QCoro::Task<void>()> action,
                                               quint64 forConversation, CancellationToken token) {
    QPointer<EarlyWork> self(this);
    if (action) {
        // Opening ahead of time is a favour: a failure only means the task opens it itself.
        try {
            QCoro::Task<void> work = action();
            co_await work;
        } catch (const std::exception& error) {
            Log::error(QStringLiteral("Preparing "), Log::Private(title),
                       QStringLiteral(" failed: "), Log::Private(QString::fromUtf8(error.what())));
        } catch (...) {
            Log::error(QStringLiteral("Preparing "), Log::Private(title),
                       QStringLiteral(" failed: unknown error"));
        }
    }
    if (!self) co_return;
    // A conversation that ended meanwhile has put its indicator away already.
    if (token.isCancelled() || forConversation != conv.number || !live.isLive()) co_return;
    centre.releaseIndicatorAfter(preparationHoldSeconds);
}

// ---- Saved workflows ---------------------------------------------------------------------------

void EarlyWork::runSavedWorkflowEarly(const Workflow& workflow, double ready, bool busy) {
    conv.noteUtterance(spoken.utteranceBeganAt());
    if (!conv.preparedThisUtterance && !busy) {
        conv.preparedThisUtterance = true;
        const std::optional<QUrl> address =
            workflow.startURL.isEmpty() ? std::nullopt : openableAddress(workflow.startURL);
        if (address) {
            const QUrl url = *address;
            prepare(QStringLiteral("the start page for \u201C") + workflow.name +
                        QStringLiteral("\u201D (") + workflow.startURL + QStringLiteral(")"),
                    [tools = tools, url] { return openAddressWork(tools, url); });
        } else if (!workflow.app.isEmpty()) {
            const QString app = workflow.app;
            prepare(app, [tools = tools, app] { return openApplication(tools, app); });
        }
    }

    // A workflow without steps gives the task nothing to follow: the request then takes its
    // normal road.
    if (workflow.steps.isEmpty()) return;
    if (conv.kickedOffThisUtterance || !centre.empty() || ready < earlyStartReady) return;
    conv.kickedOffThisUtterance = true;
    conv.earlyWorkflowID = workflow.id;
    const QString words = spoken.words();
    startEarlyTask(
        QStringLiteral("Live transcript: the user is still speaking. So far they've said: ") +
        Phrases::quoted(words) +
        QStringLiteral(".\nThis is their saved workflow, so you don't need get_workflow. Fill its "
                       "inputs from their words. Do the steps that don't need missing inputs "
                       "straight away; if you need an input they haven't said yet, use the wait "
                       "action until the transcript update arrives.\n\n") +
        workflow.guide());
    Log::info(QStringLiteral("Early start of workflow \u201C"), Log::Private(workflow.name),
              QStringLiteral("\u201D from: "), Log::Private(words));
}

// ---- Tick checks
// ---------------------------------------------------------------------------------

void EarlyWork::followUpIfNeeded() {
    conv.noteUtterance(spoken.utteranceBeganAt());
    if (!conv.sessionStarted || conv.severalThisUtterance) return;
    if (conv.covered.isEmpty()) return;
    if (!centre.empty() || conv.actionsInFlight != 0) return;
    if (workflows && workflows->isRecording()) return;
    if (conv.kickoffSentAt && secondsSince(*conv.kickoffSentAt) < followUpAfterKickoffSeconds)
        return;

    const QString words = spoken.words();
    if (words.size() <= conv.covered.size() || !words.startsWith(conv.covered)) return;
    const QStringList tokens = newRealTokens(words.mid(conv.covered.size()));

    QString note;
    QString mode;
    if (state.userSpeaking()) {
        if (tokens.size() < 2) return;
        note =
            QStringLiteral("Live transcript: the user is still speaking. So far they've said: ") +
            Phrases::quoted(words) +
            QStringLiteral(
                ". The earlier part is already done; do the new steps that are already clear, from "
                "the current screen. Use the wait action only when there's nothing more you can "
                "safely do yet; the rest of their words arrive as transcript updates.");
        mode = QStringLiteral("mid-sentence");
    } else {
        if (tokens.isEmpty() || secondsSince(spoken.lastUserWords()) < followUpSilenceSeconds)
            return;
        note = QStringLiteral(
                   "Live transcript update: the user said more after the last task finished. Their "
                   "full request: ") +
               Phrases::quoted(words) +
               QStringLiteral(". Carry on from the current screen without repeating steps that are "
                              "already done.");
        mode = QStringLiteral("after the sentence");
    }
    startEarlyTask(note);
    Log::info(QStringLiteral("Following ") + mode + QStringLiteral(" with: "),
              Log::Private(tokens.join(QLatin1Char(' '))));
}

// ---- Kick-offs ---------------------------------------------------------------------------------

void EarlyWork::startEarlyTask(const QString& note) {
    ++conv.kickoffCount;
    conv.instantHandledThisUtterance = true;
    conv.covered = spoken.words();
    if (conv.clientMode) {
        if (centre.toClient)
            centre.toClient(
                ClientStart{QStringLiteral("ixo_early_") + QString::number(conv.kickoffCount), note,
                            true, std::nullopt});
        return;
    }
    const QDateTime now = Clock::now();
    conv.kickoffSentAt = now;
    conv.lastKickoffAt = now;
    conv.kickoffRetried = false;
    if (!live.isLive()) {
        conv.earlyKickoffID.reset();
        return;
    }
    live.send(Realtime::userMessage(note));
    conv.earlyKickoffID = live.send(Realtime::earlyResponseCreate(conv.kickoffCount));
}

} // namespace ixo
