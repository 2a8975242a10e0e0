// The island's safety question as a screen reader meets it: the real island windows, shown by a
// child process of the test binary on a private X server, read through the accessibility
// service on a private accessibility bus. The question's words, Allow and Stop are there with
// their roles, and a press through the service answers as a click does. Runs only inside
// tests/support/with-atspi (CTest: IslandQuestionOnAtspi).
#include "accessibility/AX.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "assistant/ConfirmationRequest.h"
#include "base/Worker.h"
#include "overlay/IslandController.h"
#include "overlay/IslandViewModel.h"
#include "platform/AtspiBackend.h"
#include "platform/WindowSystem.h"
#include "qml/island/IslandWindows.h"
#include "support/EventLoop.h"
#include "support/QmlScene.h"
#include "support/Sandboxes.h"
#include "support/Settle.h"
#include "tour/Onboarding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace ixo {
namespace {

const QString questionApp = QStringLiteral("ixo-island-question");
const QString question = QStringLiteral("Send the email to Dana with the contract attached?");
const QByteArray questionSwitch = "IXO_ISLAND_QUESTION_WINDOW";

} // namespace

// Not a test: the island IslandQuestionOnPrivateBus reads, shown by a child process so that
// the service's calls into it never wait on the test's own event loop. It prints "ready" once
// the question shows, "answered yes" or "answered no" when it is answered, and ends when its
// input closes.
TEST(IslandQuestionWindowOnPrivateBus, Show) {
    if (qgetenv(questionSwitch) != "1") GTEST_SKIP() << "the island for IslandQuestionOnPrivateBus";
    QCoreApplication::setApplicationName(questionApp);
    AppState state;
    UserTakeover takeover{nullptr};
    Onboarding tour;
    IslandController::Parts parts;
    parts.state = &state;
    parts.takeover = &takeover;
    parts.tour = &tour;
    parts.windows = makeDesktopWindowSystem();
    ASSERT_TRUE(parts.windows);
    parts.factory = islandWindowFactory();
    IslandController island(std::move(parts));
    state.setConfirmation(ConfirmationRequest(question, [&](bool yes) {
        std::fputs(yes ? "answered yes\n" : "answered no\n", stdout);
        std::fflush(stdout);
        state.setConfirmation(std::nullopt);
    }));
    state.setVisible(true);
    ASSERT_NE(island.panel(), nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* window = qobject_cast<IslandQuickWindow*>(island.panel());
            return window && window->isExposed() && window->content() &&
                   test::findInItems(window->content(),
                                     QStringLiteral("ixo.island.confirm.message"));
        },
        30000));

    bool inputClosed = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            inputClosed = true;
            input.setEnabled(false);
        }
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Never outlives a test run that lost track of it.
    test::waitUntil([&] { return inputClosed; }, 180000);
}

namespace {

class IslandQuestionOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Never the desktop of whoever runs the tests: only the launcher's sandbox will do.
        if (!test::inAtspiSandbox()) GTEST_SKIP() << "needs tests/support/with-atspi";
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(worker));
    }

    void TearDown() override {
        if (child.state() == QProcess::NotRunning) return;
        child.closeWriteChannel();
        if (!child.waitForFinished(10000)) {
            child.kill();
            child.waitForFinished(5000);
        }
    }

    void startIsland() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(questionSwitch), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=IslandQuestionWindowOnPrivateBus.Show")});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(
            test::waitUntil([&] { return output().contains(QStringLiteral("ready\n")); }, 60000))
            << output().toStdString() << child.readAllStandardError().toStdString();
        // The toolkit registers with the bus on its own time.
        QElapsedTimer waited;
        waited.start();
        while (!app && waited.elapsed() < 30000) {
            const auto found = test::settle(ax->targetAppAsync(questionApp));
            if (found && *found && (*found)->pid == child.processId())
                app = **found;
            else
                test::waitUntil([] { return false; }, 200);
        }
        ASSERT_TRUE(app) << "the island never showed up on the accessibility bus";
    }

    QString output() {
        seen += QString::fromUtf8(child.readAllStandardOutput());
        return seen;
    }

    // The best match for `label` among the island's elements, if any.
    std::optional<AX::Match> find(const QString& label) {
        const auto matches = test::settle(ax->findAsync(label, std::nullopt, *app, 5));
        if (!matches || matches->empty()) return std::nullopt;
        return matches->front();
    }

    // Outlives the reader, as the composition root's does.
    std::shared_ptr<Worker> worker = std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    std::shared_ptr<AX> ax;
    QProcess child;
    QString seen;
    std::optional<AX::Application> app;
};

} // namespace

// Someone who can't see the island hears the question, finds its two answers as buttons, and
// answers with the screen reader's own press.
TEST_F(IslandQuestionOnPrivateBus, AScreenReaderReadsTheQuestionAndPressesItsAnswers) {
    startIsland();
    if (HasFatalFailure()) return;

    const std::optional<AX::Match> words = find(question);
    ASSERT_TRUE(words) << "the question is not on the accessibility bus";
    EXPECT_EQ(words->info.role, QStringLiteral("AXStaticText"));
    EXPECT_EQ(words->score, 100) << "its words whole, as they were asked";

    const std::optional<AX::Match> allow = find(QStringLiteral("Allow"));
    ASSERT_TRUE(allow) << "Allow is not on the accessibility bus";
    EXPECT_EQ(allow->info.role, QStringLiteral("AXButton"));
    EXPECT_EQ(allow->info.label, QStringLiteral("Allow"));
    const std::optional<AX::Match> stop = find(QStringLiteral("Stop"));
    ASSERT_TRUE(stop) << "Stop is not on the accessibility bus";
    EXPECT_EQ(stop->info.role, QStringLiteral("AXButton"));
    EXPECT_EQ(stop->info.label, QStringLiteral("Stop"));
    EXPECT_TRUE(stop->info.width && stop->info.height && *stop->info.width > 0 &&
                *stop->info.height > 0)
        << "where it is on screen";

    // Stop needs no proof of whose hand it was: the service's press answers at once.
    const std::optional<bool> pressed = test::settle(ax->pressAsync(stop->element));
    ASSERT_EQ(pressed, std::optional<bool>(true));
    EXPECT_TRUE(
        test::waitUntil([&] { return output().contains(QStringLiteral("answered no\n")); }, 10000))
        << output().toStdString();
    EXPECT_FALSE(output().contains(QStringLiteral("answered yes")));
}

} // namespace ixo
