// The sign-in prompt check on settings of its own, the sample teaching recording, and the
// workflow write-up run on the fake backend.
#include "selftest/PromptSelfTest.h"

#include "agent/RelayHarness.h"
#include "knowledge/WorkflowReplies.h"
#include "knowledge/WorkflowWriteUp.h"
#include "settings/Settings.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeRelay;

namespace {

struct Printed {
    std::shared_ptr<QStringList> printed = std::make_shared<QStringList>();
    CheckPrinter printer{[printed = printed](const QString& line) { *printed << line; }};
    const QStringList& lines = *printed;
};

} // namespace

TEST(PromptSelfTestTest, SixRulesPassAndTheSettingIsPutBackAsItWas) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        Settings settings(std::make_unique<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                                      QSettings::IniFormat));
        settings.setAutoSignIn(before);
        QList<bool> seen;
        QObject::connect(&settings, &Settings::autoSignInChanged, &settings,
                         [&] { seen << settings.autoSignIn(); });
        Printed out;
        EXPECT_TRUE(PromptSelfTest::checkSignInPrompts(out.printer, settings, nullptr));
        EXPECT_EQ(out.lines, (QStringList{"\u2713 on: the agents sign in with saved logins",
                                          "\u2713 on: they don't hand sign-in back",
                                          "\u2713 on: passwords are only ever autofilled",
                                          "\u2713 on: GPT-Live doesn't ask for a login",
                                          "\u2713 off: the agents ask the user to sign in",
                                          "\u2713 off: GPT-Live isn't told Ixo signs in"}));
        EXPECT_EQ(settings.autoSignIn(), before);
        // On for the first four, off for the last two, then back.
        EXPECT_EQ(seen, before ? (QList<bool>{false, true}) : (QList<bool>{true, false}));
    }
}

TEST(PromptSelfTestTest, TheSampleIsTwentyThreeEventsOfTheRecordersForms) {
    const QDateTime now(QDate(2026, 11, 9), QTime(10, 30), QTimeZone::utc());
    const Recording r = PromptSelfTest::sampleRecording(now);
    EXPECT_EQ(r.id, QStringLiteral("rec-selftest"));
    EXPECT_EQ(r.startedAt, now.addSecs(-90));
    EXPECT_EQ(r.endedAt, now.addSecs(-30));
    ASSERT_EQ(r.events.size(), 23u);
    const QList<int> offsets{1,  4,  5,  8,  10, 11, 14, 15, 17, 19, 22, 26,
                             28, 30, 34, 37, 38, 44, 45, 50, 53, 55, 58};
    QString sources;
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        const RecordedEvent& e = r.events[i];
        EXPECT_EQ(r.startedAt.secsTo(e.at), offsets[qsizetype(i)]) << i;
        EXPECT_FALSE(e.frame) << i;
        sources += RecordedEvent::sourceName(e.source).left(1);
        if (e.control) {
            EXPECT_EQ(e.control->app, QStringLiteral("Google Chrome"));
            EXPECT_EQ(e.control->bundleID, QStringLiteral("com.google.Chrome"));
            EXPECT_FALSE(e.control->secure);
            // The text names the control's label and window as the recorder writes them.
            EXPECT_TRUE(e.text.contains(QStringLiteral("\u201C") + *e.control->label +
                                        QStringLiteral("\u201D in \u201C") + *e.control->window +
                                        QStringLiteral("\u201D (Google Chrome)")))
                << e.text.toStdString();
        }
    }
    // speech, context, user, ixo.
    EXPECT_EQ(sources, QStringLiteral("sccuucusuuusuusiiuusucs"));
    // The first try at the customer: seven lower-case characters, a space in the middle.
    const QRegularExpression firstTry(
        QStringLiteral("^User typed \u201C([a-z]{3} [a-z]{3})\u201D "));
    EXPECT_TRUE(firstTry.match(r.events[6].text).hasMatch()) << r.events[6].text.toStdString();
    EXPECT_FALSE(WorkflowWriteUp::timeline(r).isEmpty());
}

namespace {

QCoro::Task<bool> writeUp(CheckPrinter& out, IxoAccount& account) {
    QCoro::Task<bool> running =
        PromptSelfTest::runWorkflowWriteUp(out, account, QStringLiteral("workflow-m"));
    const bool done = co_await std::move(running);
    co_return done;
}

} // namespace

TEST(PromptSelfTestTest, TheWriteUpIsPrintedWithItsModelAndPhrases) {
    test::LoopbackRelay env;
    ASSERT_TRUE(env.signedIn);
    env.fake.enqueue(FakeRelay::openAI, test::answering(test::draftAnswer()));
    Printed out;
    const auto done = test::finish(writeUp(out.printer, env.account));
    ASSERT_TRUE(done.value);
    EXPECT_TRUE(*done.value);
    ASSERT_EQ(out.lines.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Wrote up in \\d+\\.\\ds with workflow-m\\n$"))
                    .match(out.lines[0])
                    .hasMatch())
        << out.lines[0].toStdString();
    EXPECT_TRUE(out.lines[1].contains(QStringLiteral("Send the weekly report")));
    EXPECT_EQ(out.lines[2], QStringLiteral("\nPhrases: send the weekly report | send the report "
                                           "for week 12"));
    const auto sent = env.fake.requests(FakeRelay::openAI);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json->value("model").toString(), QStringLiteral("workflow-m"));
}

TEST(PromptSelfTestTest, AFailedWriteUpOrNoSessionIsAFailedRun) {
    test::LoopbackRelay env;
    ASSERT_TRUE(env.signedIn);
    env.fake.enqueue(FakeRelay::openAI, test::failing(QStringLiteral("Model overloaded")));
    Printed failing;
    const auto failed = test::finish(writeUp(failing.printer, env.account));
    ASSERT_TRUE(failed.value);
    EXPECT_FALSE(*failed.value);
    ASSERT_EQ(failing.lines.size(), 1);
    EXPECT_TRUE(failing.lines[0].startsWith(QStringLiteral("Write-up failed: ")));
    EXPECT_TRUE(failing.lines[0].contains(QStringLiteral("Model overloaded")));

    IxoAccount signedOut(std::make_shared<Keychain>(std::make_shared<test::MemorySecretStore>()));
    Printed out;
    const auto skipped = test::finish(writeUp(out.printer, signedOut));
    ASSERT_TRUE(skipped.value);
    EXPECT_FALSE(*skipped.value);
    EXPECT_EQ(out.lines,
              QStringList{QStringLiteral("Sign in to Ixo (in the app) to run the self-test")});
}
