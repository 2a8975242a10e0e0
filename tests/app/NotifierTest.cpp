// Desktop notifications against a notification server of our own on a private session bus.
// The OnPrivateBus suite runs only inside tests/support/with-session-bus (CTest:
// NotifierPrivateBusTest), never on the bus of whoever runs the tests.
#include "app/Notifier.h"
#include "app/NotifierNotices.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeNotificationServer.h"
#include "support/LogFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

struct Answer {
    QString kind;
    QString action;
    std::optional<QString> itemId;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* os) {
    *os << a.kind.toStdString() << "/" << a.action.toStdString() << "/"
        << (a.itemId ? a.itemId->toStdString() : std::string("(none)"));
}

const QList<Notifier::Button> automationButtons{
    {QStringLiteral("runNow"), QStringLiteral("Run Now")},
    {QStringLiteral("skip"), QStringLiteral("Skip This Time")}};
const QList<Notifier::Button> routineButtons{{QStringLiteral("setUp"), QStringLiteral("Set It Up")},
                                             {QStringLiteral("later"), QStringLiteral("Not Now")}};

class NotifierOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray sandbox = qgetenv("IXO_SESSION_BUS_SANDBOX");
        ASSERT_FALSE(sandbox.isEmpty()) << "run through tests/support/with-session-bus";
        ASSERT_EQ(qgetenv("HOME"), sandbox + "/home") << "not the launcher's sandbox";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        Notifier::setDisabled(false);
        ASSERT_TRUE(server.start()) << "cannot own org.freedesktop.Notifications";
    }
    void TearDown() override { Notifier::setDisabled(false); }

    Notifier::Handler recordAs(const QString& kind) {
        return [this, kind](const QString& action, const std::optional<QString>& itemId) {
            answers.append({kind, action, itemId});
        };
    }

    // The server's record of the next notification posted.
    test::FakeNotificationServer::Call awaitCall() {
        const qsizetype next = server.calls().size();
        [&] { ASSERT_TRUE(test::waitUntil([&] { return server.calls().size() > next; })); }();
        return server.calls().size() > next ? server.calls().at(next)
                                            : test::FakeNotificationServer::Call{};
    }

    // Waits until `count` answers reached the handlers.
    void awaitAnswers(qsizetype count) {
        ASSERT_TRUE(test::waitUntil([&] { return answers.size() >= count; }));
    }

    bool logHas(const QRegularExpression& line) {
        return test::waitUntil([&] {
            Log::flush();
            QFile file(Log::path());
            return file.open(QIODevice::ReadOnly) &&
                   QString::fromUtf8(file.readAll()).contains(line);
        });
    }

    test::LogFolder folder;
    test::FakeNotificationServer server;
    Notifier notifier{QDBusConnection::sessionBus()};
    QList<Answer> answers;
};

} // namespace

TEST_F(NotifierOnPrivateBus, PostsOneNotifyCallWithTheKindsButtonsWhenAsked) {
    notifier.registerKind(QStringLiteral("automation"), automationButtons,
                          recordAs(QStringLiteral("automation")));
    notifier.registerKind(QStringLiteral("digest"), {}, recordAs(QStringLiteral("digest")));

    notifier.post(QStringLiteral("automation"), QStringLiteral("abc"),
                  QStringLiteral("Backup is due"),
                  QStringLiteral("Your weekly backup runs at 9:00."), true);
    const auto call = awaitCall();
    EXPECT_EQ(call.appName, QStringLiteral("Ixo"));
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.appIcon, QString());
    EXPECT_EQ(call.summary, QStringLiteral("Backup is due"));
    EXPECT_EQ(call.body, QStringLiteral("Your weekly backup runs at 9:00."));
    EXPECT_EQ(call.actions,
              (QStringList{QStringLiteral("default"), QStringLiteral("Open"),
                           QStringLiteral("runNow"), QStringLiteral("Run Now"),
                           QStringLiteral("skip"), QStringLiteral("Skip This Time")}));
    EXPECT_EQ(call.hints, (QVariantMap{{QStringLiteral("x-ixo-kind"), QStringLiteral("automation")},
                                       {QStringLiteral("x-ixo-id"), QStringLiteral("abc")}}));
    EXPECT_EQ(call.expireTimeout, -1);

    // Without buttons only the click on the notification itself is offered, and only where a
    // handler hears it: "Open" that does nothing is no button to show. A kind never
    // registered, one whose handler was taken away and one whose click does nothing (a
    // question only its buttons answer) offer no click; the last still shows its buttons.
    notifier.registerKind(QStringLiteral("gone"), {}, recordAs(QStringLiteral("gone")));
    notifier.registerKind(QStringLiteral("gone"), {}, nullptr);
    notifier.registerKind(QStringLiteral("question"), routineButtons,
                          recordAs(QStringLiteral("question")), Notifier::Click::Nothing);
    const QStringList clickOnly{QStringLiteral("default"), QStringLiteral("Open")};
    const struct {
        const char* kind;
        bool withButtons;
        QStringList actions;
    } cases[] = {
        {"automation", false, clickOnly},
        {"digest", false, clickOnly},
        {"digest", true, clickOnly},
        {"unknown", false, {}},
        {"unknown", true, {}},
        {"gone", false, {}},
        {"question", false, {}},
        {"question",
         true,
         {QStringLiteral("setUp"), QStringLiteral("Set It Up"), QStringLiteral("later"),
          QStringLiteral("Not Now")}},
    };
    for (const auto& c : cases) {
        notifier.post(QString::fromLatin1(c.kind), QStringLiteral("x"), QStringLiteral("t"),
                      QStringLiteral("b"), c.withButtons);
        EXPECT_EQ(awaitCall().actions, c.actions) << c.kind << " buttons " << c.withButtons;
    }
}

// A server may send the click on a notification that did not offer it: a kind whose click does
// nothing never hears it, its buttons still answer.
TEST_F(NotifierOnPrivateBus, AClickThatWasNotOfferedReachesNoHandler) {
    notifier.registerKind(QStringLiteral("question"), routineButtons,
                          recordAs(QStringLiteral("question")), Notifier::Click::Nothing);
    notifier.post(QStringLiteral("question"), QStringLiteral("q1"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    const uint question = awaitCall().id;
    server.invoke(question, Notifier::defaultAction);
    server.invoke(question, QStringLiteral("later"));
    awaitAnswers(1);
    // Answers arrive in order: once the button's is in, the click was seen and dropped.
    EXPECT_EQ(answers, (QList<Answer>{{QStringLiteral("question"), QStringLiteral("later"),
                                       QStringLiteral("q1")}}));
}

TEST_F(NotifierOnPrivateBus, RoutesButtonsAndClicksToTheHandlerOfTheNotificationsKind) {
    notifier.registerKind(QStringLiteral("automation"), automationButtons,
                          recordAs(QStringLiteral("automation")));
    notifier.registerKind(QStringLiteral("routine"), routineButtons,
                          recordAs(QStringLiteral("routine")));

    notifier.post(QStringLiteral("automation"), QStringLiteral("abc"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    const uint automation = awaitCall().id;
    notifier.post(QStringLiteral("routine"), QStringLiteral("r7"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    const uint routine = awaitCall().id;

    server.invoke(routine, QStringLiteral("setUp"));
    server.invoke(automation, QStringLiteral("skip"));
    server.invoke(automation, QStringLiteral("default"));
    awaitAnswers(3);
    EXPECT_EQ(answers,
              (QList<Answer>{
                  {QStringLiteral("routine"), QStringLiteral("setUp"), QStringLiteral("r7")},
                  {QStringLiteral("automation"), QStringLiteral("skip"), QStringLiteral("abc")},
                  {QStringLiteral("automation"), Notifier::defaultAction, QStringLiteral("abc")}}));
}

TEST_F(NotifierOnPrivateBus, IgnoresAnswersToNotificationsItDidNotPostOrThatAreClosed) {
    notifier.registerKind(QStringLiteral("automation"), automationButtons,
                          recordAs(QStringLiteral("automation")));
    notifier.post(QStringLiteral("automation"), QStringLiteral("gone"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    const uint closed = awaitCall().id;

    server.invoke(server.showForeign(), QStringLiteral("runNow"));
    server.close(closed);
    server.invoke(closed, QStringLiteral("runNow"));
    // Answers arrive in order, so once this one is in, the ones above were seen and dropped.
    notifier.post(QStringLiteral("automation"), QStringLiteral("kept"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    server.invoke(awaitCall().id, QStringLiteral("skip"));
    awaitAnswers(1);
    EXPECT_EQ(answers, (QList<Answer>{{QStringLiteral("automation"), QStringLiteral("skip"),
                                       QStringLiteral("kept")}}));
}

TEST_F(NotifierOnPrivateBus, RegisteringAKindAgainReplacesItsHandlerAndButtonsOnly) {
    notifier.registerKind(QStringLiteral("automation"), automationButtons,
                          recordAs(QStringLiteral("first")));
    notifier.registerKind(QStringLiteral("routine"), routineButtons,
                          recordAs(QStringLiteral("routine")));
    notifier.registerKind(QStringLiteral("automation"),
                          {{QStringLiteral("runNow"), QStringLiteral("Run")}},
                          recordAs(QStringLiteral("second")));

    notifier.post(QStringLiteral("automation"), QStringLiteral("a"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    const auto automation = awaitCall();
    EXPECT_EQ(automation.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open"),
                                               QStringLiteral("runNow"), QStringLiteral("Run")}));
    notifier.post(QStringLiteral("routine"), QStringLiteral("r"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    EXPECT_EQ(awaitCall().actions,
              (QStringList{QStringLiteral("default"), QStringLiteral("Open"),
                           QStringLiteral("setUp"), QStringLiteral("Set It Up"),
                           QStringLiteral("later"), QStringLiteral("Not Now")}));

    server.invoke(automation.id, QStringLiteral("runNow"));
    awaitAnswers(1);
    EXPECT_EQ(answers, (QList<Answer>{{QStringLiteral("second"), QStringLiteral("runNow"),
                                       QStringLiteral("a")}}));
}

TEST_F(NotifierOnPrivateBus, TheSameItemPostedTwiceShowsTwoNotifications) {
    notifier.registerKind(QStringLiteral("automation"), automationButtons,
                          recordAs(QStringLiteral("automation")));
    notifier.post(QStringLiteral("automation"), QStringLiteral("abc"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    const uint first = awaitCall().id;
    notifier.post(QStringLiteral("automation"), QStringLiteral("abc"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    const auto second = awaitCall();
    EXPECT_EQ(second.replacesId, 0u);
    EXPECT_NE(second.id, first);

    server.invoke(first, QStringLiteral("runNow"));
    server.invoke(second.id, QStringLiteral("skip"));
    awaitAnswers(2);
    EXPECT_EQ(answers,
              (QList<Answer>{
                  {QStringLiteral("automation"), QStringLiteral("runNow"), QStringLiteral("abc")},
                  {QStringLiteral("automation"), QStringLiteral("skip"), QStringLiteral("abc")}}));

    const QString a = Notifier::identifierFor(QStringLiteral("automation"), QStringLiteral("abc"));
    const QString b = Notifier::identifierFor(QStringLiteral("automation"), QStringLiteral("abc"));
    const QRegularExpression form(QStringLiteral("^automation-abc-[0-9A-F]{6}$"));
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
}

TEST_F(NotifierOnPrivateBus, SwitchedOffItPostsAndAsksNothingButKeepsWhatWasRegistered) {
    Notifier::setDisabled(true);
    EXPECT_FALSE(notifier.available());
    notifier.registerKind(QStringLiteral("automation"), automationButtons,
                          recordAs(QStringLiteral("automation")));
    notifier.post(QStringLiteral("automation"), QStringLiteral("off"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    notifier.requestPermission(QStringLiteral("automations"));

    Notifier::setDisabled(false);
    notifier.post(QStringLiteral("automation"), QStringLiteral("on"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    const auto call = awaitCall();
    EXPECT_EQ(server.calls().size(), 1) << "a notification went out while switched off";
    EXPECT_EQ(call.actions.size(), 6);
    server.invoke(call.id, QStringLiteral("runNow"));
    awaitAnswers(1);
    EXPECT_EQ(answers, (QList<Answer>{{QStringLiteral("automation"), QStringLiteral("runNow"),
                                       QStringLiteral("on")}}));

    Log::flush();
    QFile log(Log::path());
    const QString written =
        log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_FALSE(written.contains(QStringLiteral("Notifications for automations")));
}

TEST_F(NotifierOnPrivateBus, LogsWhetherTheServerAnswersAndWhatItRefused) {
    notifier.requestPermission(QStringLiteral("automations"));
    EXPECT_TRUE(
        logHas(QRegularExpression(QStringLiteral("\\d Notifications for automations allowed\n"))));

    server.stop();
    notifier.requestPermission(QStringLiteral("routines"));
    EXPECT_TRUE(
        logHas(QRegularExpression(QStringLiteral("\\d Notifications for routines not allowed\n"))));
    notifier.post(QStringLiteral("routine"), QStringLiteral("r1"), QStringLiteral("t"),
                  QStringLiteral("b"), true);
    EXPECT_TRUE(logHas(
        QRegularExpression(QStringLiteral("\\d Notification routine-r1-[0-9A-F]{6} not shown: "))));
}

// A launch that ends right after telling the user something waits until the server has the
// notification, and hears whether it was shown.
TEST_F(NotifierOnPrivateBus, TellWaitsForTheServerAndOffersNoButtons) {
    Notifier notifier(QDBusConnection::sessionBus());
    EXPECT_TRUE(QCoro::waitFor(notifier.tell(QStringLiteral("Title"), QStringLiteral("Body"))));
    // Already there when the wait is over, without turning the event loop again.
    ASSERT_EQ(server.calls().size(), 1);
    const test::FakeNotificationServer::Call call = server.calls().first();
    EXPECT_EQ(call.appName, QStringLiteral("Ixo"));
    EXPECT_EQ(call.summary, QStringLiteral("Title"));
    EXPECT_EQ(call.body, QStringLiteral("Body"));
    EXPECT_TRUE(call.actions.isEmpty());

    server.stop();
    EXPECT_FALSE(QCoro::waitFor(notifier.tell(QStringLiteral("Title"), QStringLiteral("Body"))));
    Notifier::setDisabled(true);
    EXPECT_FALSE(QCoro::waitFor(notifier.tell(QStringLiteral("Title"), QStringLiteral("Body"))));
}

TEST_F(NotifierOnPrivateBus, ABrowserWhosePagesCannotBeReadIsNotifiedOnceAndLoggedPrivately) {
    // Firefox started before the switch: not on the accessibility bus.
    auto tree = std::make_shared<test::FakeAccessibilityTree>();
    tree->assistiveTechnologies = true;
    const auto ax = std::make_shared<AX>(tree);
    const QString firefox = QStringLiteral("/usr/lib/firefox-esr/firefox-esr");
    const auto notice = std::make_shared<BrowserPage::UnreadableNotice>(
        unreadableBrowserNotices(notifier), [firefox] {
            return std::optional<BrowserPage::FrontWindow>({7002, firefox, true});
        });
    // Checked where the reads run: on the accessibility thread.
    for (int read = 0; read < 2; ++read)
        tree->dispatch([ax, notice] { notice->check(*ax, 7002); });
    tree->drain();
    const auto call = awaitCall();
    EXPECT_EQ(call.summary, QStringLiteral("Ixo can't read the browser's pages"));
    EXPECT_EQ(call.body, BrowserPage::unreadableSentence(firefox, true));
    // It has nothing to open: no click is offered.
    EXPECT_EQ(call.actions, QStringList());

    // The next notification is another's: the second read told nothing.
    notifier.post(QStringLiteral("digest"), QStringLiteral("x"), QStringLiteral("marker"),
                  QStringLiteral("b"), false);
    EXPECT_EQ(awaitCall().summary, QStringLiteral("marker"));
    EXPECT_TRUE(logHas(QRegularExpression(
        QStringLiteral("Browser pages: ") + Log::userWordsStart + QStringLiteral("Firefox ESR") +
        Log::userWordsEnd + QStringLiteral(" \\(pid 7002\\) is not on the accessibility bus"))));
}
