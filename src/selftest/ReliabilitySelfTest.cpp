#include "selftest/ReliabilitySelfTest.h"

#include "assistant/AppState.h"
#include "assistant/ComputerCalls.h"
#include "assistant/Conversation.h"
#include "assistant/Phrases.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"

#include <QJsonArray>

namespace ixo::ReliabilitySelfTest {

namespace {

const QString typeKey = QStringLiteral("type");
const QString responseCreate = QStringLiteral("response.create");

QJsonObject event(const QString& type, QJsonObject members = {}) {
    members.insert(typeKey, type);
    return members;
}

QJsonObject sessionStarted(const QString& id) {
    return event(QStringLiteral("session.started"),
                 {{QStringLiteral("session"), QJsonObject{{QStringLiteral("id"), id}}}});
}

QJsonObject delegationCreated(const QString& id,
                              const std::optional<QString>& clientEventId = std::nullopt) {
    QJsonObject created =
        event(QStringLiteral("session.delegation.created"),
              {{QStringLiteral("delegation"),
                QJsonObject{{QStringLiteral("id"), id},
                            {QStringLiteral("target"), QStringLiteral("responses")}}}});
    if (clientEventId) created.insert(QStringLiteral("client_event_id"), *clientEventId);
    return created;
}

QJsonObject responseCreated() {
    return event(QStringLiteral("response.created"));
}

QJsonObject responseCompleted() {
    return event(QStringLiteral("response.completed"));
}

QJsonObject message(const QString& answer) {
    const QJsonArray content{
        QJsonObject{{typeKey, QStringLiteral("output_text")}, {QStringLiteral("text"), answer}}};
    return event(QStringLiteral("response.output_item.done"),
                 {{QStringLiteral("item"), QJsonObject{{typeKey, QStringLiteral("message")},
                                                       {QStringLiteral("content"), content}}}});
}

QJsonObject userWords(const QString& words, const QString& id) {
    return event(QStringLiteral("session.input_transcript.delta"),
                 {{QStringLiteral("delta"), words}, {QStringLiteral("event_id"), id}});
}

QJsonObject modelWords(const QString& words) {
    return event(QStringLiteral("session.output_transcript.delta"),
                 {{QStringLiteral("delta"), words}});
}

QJsonObject refusal() {
    return event(QStringLiteral("error"),
                 {{QStringLiteral("error"),
                   QJsonObject{{QStringLiteral("code"), QStringLiteral("tool_outputs_required")},
                               {QStringLiteral("message"),
                                QStringLiteral("Submit the pending tool results")}}}});
}

QJsonObject sessionClosed() {
    return event(QStringLiteral("session.closed"),
                 {{QStringLiteral("reason"), QStringLiteral("close_requested")}});
}

QJsonObject screenshot() {
    return {{typeKey, QStringLiteral("screenshot")}};
}

QJsonObject moveTo(int x, int y) {
    return {{typeKey, QStringLiteral("move")}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
}

// Where the scenario's events go: through the test's hook when there is one.
struct Player {
    Play hook;

    void operator()(ScriptedLive& transport, const QJsonObject& e) const {
        if (hook)
            hook(transport, e);
        else
            transport.play(e);
    }
    void backend(ScriptedLive& transport, const QString& task, const QJsonObject& inner) const {
        (*this)(transport,
                event(QStringLiteral("response.event"),
                      {{QStringLiteral("delegation_id"), task}, {QStringLiteral("event"), inner}}));
    }
};

bool blankScreenshotIsJpeg() {
    const QByteArray jpeg = QByteArray::fromBase64(ComputerCalls::blankScreenshot());
    return jpeg.size() >= 2 && quint8(jpeg[0]) == 0xFF && quint8(jpeg[1]) == 0xD8;
}

} // namespace

QCoro::Task<void> settle(double s) {
    // Nothing cancels the wait: it ends when the time has passed.
    const bool slept = co_await sleepFor(ixo::seconds(s));
    Q_UNUSED(slept);
}

namespace {

// Waits until `done` holds, looking every 50 ms, for at most `limit` seconds: whether it then
// holds. A step with a screenshot takes as long as the machine needs; the checks after it are
// timed from its end, not from a guess of it.
QCoro::Task<bool> until(std::function<bool()> done, double limit) {
    const QDateTime end = Clock::now().addMSecs(qint64(limit * 1000));
    while (!done()) {
        if (Clock::now() >= end) co_return false;
        co_await settle(0.05);
    }
    co_return true;
}

} // namespace

QString timing(const QDateTime& asked, const std::optional<QDateTime>& answered) {
    if (!answered) return QStringLiteral("no answer");
    return QString::number(asked.msecsTo(*answered)) + QStringLiteral(" ms");
}

QString summary(int failures) {
    if (failures <= 0) return QStringLiteral("All reliability checks passed");
    return QString::number(failures) + QStringLiteral(" reliability check") +
           (failures == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" failed");
}

void checkPhrases(CheckPrinter& printer) {
    using namespace Phrases;
    const QString goBack = QStringLiteral("No, go back");
    printer.check(!soundsLikeStop(goBack) && !isStopRequest(goBack),
                  QStringLiteral("“No, go back” corrects the task, it doesn't stop it"));
    printer.check(!soundsLikeStop(QStringLiteral("No, don't. You gotta screenshot them from the "
                                                 "Google Chrome. You can't open them")),
                  QStringLiteral("nor does “No, don't, you gotta screenshot them…”"));
    printer.check(!soundsLikeStop(QStringLiteral("stop opening new tabs and just use this one")),
                  QStringLiteral("nor “stop opening new tabs and just use this one”"));
    printer.check(isStopRequest(QStringLiteral("Okay, that's enough")) &&
                      soundsLikeStop(QStringLiteral("cut it")) &&
                      soundsLikeStop(QStringLiteral("And get out of this")),
                  QStringLiteral("“that's enough”, “cut it” and “get out of this” stop it"));
    printer.check(isCarryOnRequest(QStringLiteral("Uh, carry on. Carry on")) &&
                      isCarryOnRequest(QStringLiteral("Um, yeah, carry on")) &&
                      !isCarryOnRequest(QStringLiteral("don't carry on yet")),
                  QStringLiteral("“uh, carry on, carry on” hands back; “don't carry on yet” "
                                 "doesn't"));
    printer.check(isHoldRequest(QStringLiteral("hold on")) &&
                      isHoldRequest(QStringLiteral("give me a sec")) &&
                      !isHoldRequest(QStringLiteral("carry on")),
                  QStringLiteral("“hold on” and “give me a sec” keep Ixo waiting"));
    printer.check(blankScreenshotIsJpeg(), QStringLiteral("a blank screenshot is at hand for "
                                                          "answering a call with no screen to "
                                                          "show"));
}

QCoro::Task<void> scenario(Conversation& assistant, CheckPrinter& printer, const Play& hook) {
    const Player play{hook};
    const QString taskOne = QStringLiteral("task_one");
    const QString taskTwo = QStringLiteral("task_two");
    const QString taskThree = QStringLiteral("task_three");
    const QString taskFour = QStringLiteral("task_four");

    // The first conversation, on A.
    const auto a = std::make_shared<ScriptedLive>();
    assistant.beginForTest(a);
    play(*a, sessionStarted(QStringLiteral("selftest")));
    co_await settle(0.3);

    // 1. A task's step runs, is answered, and the next one is asked for.
    play(*a, delegationCreated(taskOne));
    play.backend(*a, taskOne, responseCreated());
    play.backend(*a, taskOne, call(QStringLiteral("c1"), screenshot()));
    printer.check(co_await until(
                      [&] {
                          return a->outputIndex(QStringLiteral("c1")).has_value() &&
                                 a->sentAfter(QStringLiteral("c1"), responseCreate);
                      },
                      10.0),
                  QStringLiteral("a task's step is run, answered, and the next one asked for"));

    // 2. Stopped by voice, a late call of the task is answered at once without being run.
    assistant.stopTasks(true);
    play.backend(*a, taskOne, responseCreated());
    QDateTime asked = Clock::now();
    play.backend(*a, taskOne, call(QStringLiteral("c2"), moveTo(400, 300)));
    co_await settle(0.15);
    {
        const std::optional<QDateTime> answered = a->answeredAt(QStringLiteral("c2"));
        printer.check(answered && asked.msecsTo(*answered) < 80,
                      QStringLiteral("a late step from the stopped task is answered at once, "
                                     "without running it (") +
                          timing(asked, answered) + QStringLiteral(")"));
    }

    // 3. ...and the stopped task is not asked for more.
    co_await settle(1.0);
    printer.check(!a->sentAfter(QStringLiteral("c2"), responseCreate),
                  QStringLiteral("and the stopped task isn't asked for more"));

    // 4. New words with a ready decision start exactly one request.
    const int n0 = a->count(responseCreate);
    play(*a, userWords(QStringLiteral("Go back to the reports page"), QStringLiteral("words_1")));
    play(*a, read(QStringLiteral("words_1"), 0.95, QStringLiteral("Safari"), 0.86));
    co_await settle(0.4);
    printer.check(a->count(responseCreate) == n0 + 1,
                  QStringLiteral("Ixo starts the new request itself"));

    // 5. The stopped task's delegation takes the new request up and runs its step.
    play.backend(*a, taskOne, responseCreated());
    asked = Clock::now();
    play.backend(*a, taskOne, call(QStringLiteral("c3"), moveTo(520, 360)));
    co_await settle(2.0);
    {
        const std::optional<QDateTime> answered = a->answeredAt(QStringLiteral("c3"));
        printer.check(answered && asked.msecsTo(*answered) >= 100,
                      QStringLiteral("the stopped task's conversation takes up the new request "
                                     "and runs its step (") +
                          timing(asked, answered) + QStringLiteral(")"));
    }

    // 6. ...and asks for the next one.
    printer.check(a->outputIndex(QStringLiteral("c3")).has_value() &&
                      a->sentAfter(QStringLiteral("c3"), responseCreate),
                  QStringLiteral("and asks for the next one"));

    // 7. Everything stops again.
    assistant.stopTasks(true);
    co_await settle(0.5);
    co_await settle(1.7);

    // 8. Another request starts...
    const int n1 = a->count(responseCreate);
    play(*a, userWords(QStringLiteral("Now open my calendar"), QStringLiteral("words_2")));
    play(*a, read(QStringLiteral("words_2"), 0.95, QStringLiteral("Safari"), 0.86));
    co_await settle(0.5);
    printer.check(a->count(responseCreate) == n1 + 1, QStringLiteral("Ixo starts another request"));

    // 9. ...is asked again when it has not begun after 4 s. The watchdogs look once a second, so
    // the ask may come up to a second late: the check gives it until 5.3 s.
    co_await settle(4.8);
    printer.check(a->count(responseCreate) == n1 + 2,
                  QStringLiteral("when it hasn't begun after 4 s, Ixo asks again"));

    // 10. ...and given up after 9 s, which the voice model is told.
    co_await settle(5.0);
    printer.check(a->saidToLive(QStringLiteral("didn't begin")),
                  QStringLiteral("after 9 s Ixo gives up and tells GPT-Live nothing is running"));

    // 11. The next words remind the voice model that nothing runs.
    play(*a, userWords(QStringLiteral("What are you doing?"), QStringLiteral("words_3")));
    co_await settle(0.2);
    printer.check(a->saidToLive(QStringLiteral("No computer task is running")),
                  QStringLiteral("when the user speaks next, GPT-Live is reminded nothing is "
                                 "running"));

    // 12. A second task asks for its next step.
    play(*a, delegationCreated(taskTwo));
    play.backend(*a, taskTwo, responseCreated());
    play.backend(*a, taskTwo, call(QStringLiteral("c4"), screenshot()));
    const bool asksAgain = co_await until(
        [&] {
            return a->outputIndex(QStringLiteral("c4")).has_value() &&
                   a->sentAfter(QStringLiteral("c4"), responseCreate);
        },
        10.0);
    const int n2 = a->count(responseCreate);
    printer.check(asksAgain, QStringLiteral("a second task asks for its next step"));

    // 13. A step that has not begun after 10 s is asked for again. The 10 s run from the ask,
    // which follows the screenshot, and the watchdogs look once a second: the check gives it
    // 11.7 s from the ask.
    co_await settle(11.7);
    printer.check(a->count(responseCreate) == n2 + 1,
                  QStringLiteral("when that step hasn't begun after 10 s, Ixo asks again"));

    // 14. ...once only.
    co_await settle(2.0);
    printer.check(a->count(responseCreate) == n2 + 1, QStringLiteral("only once"));

    // 15. A refusal for missing tool outputs asks again for the waiting task...
    play(*a, refusal());
    co_await settle(1.2);
    printer.check(a->count(responseCreate) == n2 + 2,
                  QStringLiteral("a refused request is asked again for the waiting task"));

    // 16. ...but not for a stopped one.
    assistant.stopTasks(true);
    const int n3 = a->count(responseCreate);
    play(*a, refusal());
    co_await settle(1.2);
    printer.check(a->count(responseCreate) == n3, QStringLiteral("but not for a stopped one"));

    // 17. The first conversation ends.
    assistant.end(QStringLiteral("selftest"));
    co_await settle(0.7);

    // 18. A second conversation on B; the old transport's late start and close reach nothing.
    const auto b = std::make_shared<ScriptedLive>();
    assistant.beginForTest(b);
    play(*a, sessionStarted(QStringLiteral("old")));
    play(*a, sessionClosed());
    co_await settle(0.5);
    printer.check(assistant.liveTransport() != nullptr,
                  QStringLiteral("an old connection's “session.closed” doesn't end the new "
                                 "conversation"));

    // 19. ...and the new conversation works.
    play(*b, sessionStarted(QStringLiteral("new")));
    play(*b, delegationCreated(taskThree));
    play.backend(*b, taskThree, responseCreated());
    play.backend(*b, taskThree, call(QStringLiteral("c5"), screenshot()));
    co_await settle(2.0);
    printer.check(b->outputIndex(QStringLiteral("c5")).has_value(),
                  QStringLiteral("and the new conversation works"));

    // 20. The third task finishes.
    play.backend(*b, taskThree, responseCreated());
    play.backend(*b, taskThree, message(QStringLiteral("Done.")));
    play.backend(*b, taskThree, responseCompleted());
    co_await settle(1.7);

    // 21. Words that nothing answers: the voice model gets 6 s...
    const int n4 = b->count(responseCreate);
    play(*b, userWords(QStringLiteral("Who's my DM from?"), QStringLiteral("words_4")));
    co_await settle(5.0);
    printer.check(b->count(responseCreate) == n4,
                  QStringLiteral("Ixo gives GPT-Live 6 s to answer a request or hand it over"));

    // 22. ...then the request starts as a task of Ixo's own.
    co_await settle(2.0);
    const std::optional<QJsonObject> early = b->lastSent(responseCreate);
    const QJsonValue earlyId = early ? early->value(QStringLiteral("event_id")) : QJsonValue();
    const QString kickoff = earlyId.isString() ? earlyId.toString() : QString();
    printer.check(b->count(responseCreate) == n4 + 1 &&
                      kickoff.startsWith(QStringLiteral("ixo_early")),
                  QStringLiteral("when nothing has answered it by then, Ixo starts the request "
                                 "as a task itself"));

    // 23. The backend takes the kick-off up as a fourth task, which answers and finishes.
    play(*b, delegationCreated(taskFour, kickoff));
    play.backend(*b, taskFour, responseCreated());
    play.backend(*b, taskFour, message(QStringLiteral("It's from Sam.")));
    play.backend(*b, taskFour, responseCompleted());
    co_await settle(1.7);

    // 24. A question the voice model answers, and a filler after it, start nothing.
    const int n5 = b->count(responseCreate);
    play(*b, userWords(QStringLiteral("What's the time in London?"), QStringLiteral("words_5")));
    co_await settle(1.0);
    play(*b, modelWords(QStringLiteral("It's ten past nine.")));
    co_await settle(7.0);
    play(*b, userWords(QStringLiteral("Um, okay."), QStringLiteral("words_6")));
    co_await settle(7.0);
    printer.check(b->count(responseCreate) == n5,
                  QStringLiteral("a question GPT-Live answers, and “um, okay”, are left alone"));

    // 25. The second conversation ends.
    assistant.end(QStringLiteral("selftest"));
    co_await settle(0.7);
}

QCoro::Task<bool> check(Conversation& assistant, CheckPrinter& printer, const Play& play) {
    checkPhrases(printer);
    Log::info(QStringLiteral("Reliability self-test: the conversation scenario begins"));
    co_await scenario(assistant, printer, play);
    const int failures = printer.failures();
    printer.say(summary(failures));
    co_return failures == 0;
}

QString withoutAccessibilityNote() {
    return QStringLiteral("The desktop hasn't given this copy of Ixo Accessibility, so the task "
                          "steps that move the pointer or click are refused and their checks "
                          "fail. Turn on assistive technologies and run the test again.");
}

QCoro::Task<bool> run(Make make, CheckPrinter::Print print, CanControl canControl) {
    CheckPrinter printer(std::move(print));
    if (canControl && !co_await canControl()) printer.say(withoutAccessibilityNote());
    AppState state;
    std::unique_ptr<Conversation> assistant = make ? make(state) : nullptr;
    if (!assistant) {
        printer.check(false, QStringLiteral("Ixo's conversation can be started for the test"));
        printer.say(summary(printer.failures()));
        co_return false;
    }
    const Play plain;
    const bool passed = co_await check(*assistant, printer, plain);
    co_return passed;
}

} // namespace ixo::ReliabilitySelfTest
