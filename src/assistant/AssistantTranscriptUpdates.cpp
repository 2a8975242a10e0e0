// What a running task hears of the user's newer words, and the notes that the program's own
// steps leave in a teaching recording.
#include "assistant/Assistant.h"

#include "agent/ComputerController.h"
#include "accessibility/AX.h"
#include "assistant/AppState.h"
#include "base/Log.h"
#include "base/Json.h"
#include "base/Text.h"
#include "knowledge/ConversationWorkflows.h"

namespace ixo {

namespace {

QString quoted(const QString& words) {
    return QStringLiteral("\u201C") + words + QStringLiteral("\u201D");
}

} // namespace

// ---- Transcript updates -----------------------------------------------------------------------

void Assistant::sendTranscriptUpdate(const std::shared_ptr<Delegation>& task) {
    const QString words = spoken.words();
    const bool speaking = state.userSpeaking();
    if (words.isEmpty()) return;

    bool aside = task->inAside;
    if (words == task->sentUtterance) {
        // Nothing new, unless the same words are now finished.
        if (speaking || task->heardEnd) return;
    } else if (!task->inAside) {
        if (task->heardEnd) {
            // After the request ended, words that don't carry it on may be talk with the voice
            // assistant; that is only clear once the user has finished them.
            const bool extends = words.startsWith(task->sentUtterance);
            if (!extends && speaking) return;
            aside = !extends;
        } else {
            aside = false;
        }
    } else {
        if (speaking) return;
        aside = true;
    }

    task->inAside = aside;
    task->sentUtterance = words;
    task->heardEnd = !speaking;
    covered = words;

    QString text;
    QString how;
    if (aside) {
        text =
            QStringLiteral("Live transcript update: while you've been working, the user said: ") +
            quoted(words) +
            QStringLiteral(". They may just be talking with the voice assistant, which answers "
                           "them itself. Act "
                           "on it only if it changes or adds to your task; otherwise carry on.");
        how = QStringLiteral("aside");
    } else if (speaking) {
        text = QStringLiteral(
                   "Live transcript update: the user is still speaking. So far they've said: ") +
               quoted(words) + QStringLiteral(".");
        how = QStringLiteral("still speaking");
    } else {
        text = QStringLiteral(
                   "Live transcript update: the user has finished speaking. Their full request: ") +
               quoted(words) + QStringLiteral(". Complete it now.");
        how = QStringLiteral("finished");
    }
    sendOnLive(Realtime::userMessage(text));
    Log::info(QStringLiteral("Sent transcript update to task ") + Phrases::shortId(task->id) +
              QStringLiteral(" (") + how + QStringLiteral("): ") + words);
}

// ---- Recording notes --------------------------------------------------------------------------

QString Assistant::RecordingStep::note() const {
    if (type == QLatin1String("type")) {
        // A password typed by the program never goes into a recording.
        const QString what =
            found && found->secure ? QStringLiteral("a password (not recorded)") : quoted(typed);
        QString text = QStringLiteral("typed ") + what;
        if (found) text += QStringLiteral(" into ") + found->summary();
        return text;
    }
    if (control == Control::AtPoint && found) {
        const QString verb = type == QLatin1String("double_click")
                                 ? QStringLiteral("double-clicked")
                                 : QStringLiteral("clicked");
        return verb + QStringLiteral(" ") + found->summary();
    }
    return plain;
}

void Assistant::noteForRecording(const QJsonObject& action) {
    ConversationWorkflows* workflows = services.workflows;
    if (!workflows || !workflows->isRecording()) return;

    RecordingStep step;
    step.type = Json::string(action, QStringLiteral("type")).value_or(QString());
    if (step.type == QLatin1String("click") || step.type == QLatin1String("double_click")) {
        const auto x = Json::number(action, QStringLiteral("x"));
        const auto y = Json::number(action, QStringLiteral("y"));
        if (!x || !y) return;
        // Read where the action will land now: a later screenshot changes the mapping.
        step.control = RecordingStep::Control::AtPoint;
        step.point = computer().globalPoint(*x, *y);
        step.plain = (step.type == QLatin1String("double_click") ? QStringLiteral("double-clicked")
                                                                 : QStringLiteral("clicked")) +
                     QStringLiteral(" at ") + QString::number(qint64(*x)) + QStringLiteral(", ") +
                     QString::number(qint64(*y));
    } else if (step.type == QLatin1String("type")) {
        step.control = RecordingStep::Control::Focused;
        step.typed = Json::string(action, QStringLiteral("text")).value_or(QString());
    } else if (step.type == QLatin1String("keypress")) {
        const QStringList keys =
            Json::stringList(action, QStringLiteral("keys")).value_or(QStringList());
        step.plain = QStringLiteral("pressed ") + keys.join(QLatin1Char('+'));
    } else if (step.type == QLatin1String("scroll")) {
        const auto dy = Json::number(action, QStringLiteral("scroll_y"));
        step.plain =
            dy && *dy < 0 ? QStringLiteral("scrolled up") : QStringLiteral("scrolled down");
    } else if (step.type == QLatin1String("drag")) {
        step.plain = QStringLiteral("dragged");
    } else {
        return;
    }

    auto queued = std::make_shared<RecordingStep>(step);
    recordingSteps.append(queued);
    lookUpForRecording(queued);
}

QCoro::Task<void> Assistant::lookUpForRecording(std::shared_ptr<RecordingStep> step) {
    QPointer<Assistant> self(this);
    // The look-up goes out now, before the step acts; the accessibility service answers in
    // the order it was asked.
    if (step->control == RecordingStep::Control::AtPoint) {
        const QPointF point = step->point;
        step->found = co_await services.accessibility->infoAtAsync(point);
    } else if (step->control == RecordingStep::Control::Focused) {
        step->found = co_await services.accessibility->focusedInfoAsync();
    }
    if (!self) co_return;
    step->lookedUp = true;
    while (!recordingSteps.isEmpty() && recordingSteps.first()->lookedUp) {
        const std::shared_ptr<RecordingStep> ready = recordingSteps.takeFirst();
        if (ConversationWorkflows* workflows = services.workflows)
            workflows->noteIxo(ready->note(), ready->found);
    }
}

} // namespace ixo
