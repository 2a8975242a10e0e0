// What a running task hears of the user's newer words.
#include "assistant/Phrases.h"
#include "assistant/TaskCentre.h"
#include "assistant/Transcript.h"

#include "assistant/AppState.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"

namespace ixo {

// ---- Transcript updates -----------------------------------------------------------------------

void TaskCentre::sendTranscriptUpdate(const std::shared_ptr<Delegation>& task) {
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
    conv.covered = words;

    QString text;
    QString how;
    if (aside) {
        text =
            QStringLiteral("Live transcript update: while you've been working, the user said: ") +
            Phrases::quoted(words) +
            QStringLiteral(". They may just be talking with the voice assistant, which answers "
                           "them itself. Act "
                           "on it only if it changes or adds to your task; otherwise carry on.");
        how = QStringLiteral("aside");
    } else if (speaking) {
        text = QStringLiteral(
                   "Live transcript update: the user is still speaking. So far they've said: ") +
               Phrases::quoted(words) + QStringLiteral(".");
        how = QStringLiteral("still speaking");
    } else {
        text = QStringLiteral(
                   "Live transcript update: the user has finished speaking. Their full request: ") +
               Phrases::quoted(words) + QStringLiteral(". Complete it now.");
        how = QStringLiteral("finished");
    }
    live.send(Realtime::userMessage(text));
    Log::info(QStringLiteral("Sent transcript update to task ") + Phrases::shortId(task->id) +
                  QStringLiteral(" (") + how + QStringLiteral("): "),
              Log::Private(words));
}

} // namespace ixo
