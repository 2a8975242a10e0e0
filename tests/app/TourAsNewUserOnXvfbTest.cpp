// The welcome tour as a new user meets it in the real binary: fresh settings and support
// folders, signed in (the session in a private Secret Service), on a private X server with an
// accessibility bus and a private sound server, against the fake backend. The tour's buttons
// are clicked with XTest where the accessibility service says they are, and the status item's
// menu is opened as a panel opens it (StatusNotifierItem and dbusmenu). Runs only inside
// tests/support/with-pulseaudio and tests/support/with-atspi --secret-service (CTest:
// TourAsNewUserOnXvfb).
#include "accessibility/AX.h"
#include "account/Keychain.h"
#include "base/Worker.h"
#include "platform/AccessibilitySwitch.h"
#include "platform/AtspiBackend.h"
#include "platform/InputPoster.h"
#include "platform/SecretStore.h"
#include "platform/X11InputPoster.h"
#include "support/ChildEnvironment.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakeStatusHost.h"
#include "support/FileContents.h"
#include "support/Settle.h"
#include "support/SignedIn.h"
#include "support/TestServices.h"
#include "support/XWindows.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;

namespace {

class TourAsNewUserOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("IXO_ATSPI_SANDBOX"))
            GTEST_SKIP() << "needs tests/support/with-atspi";
        if (!test::inSecretServiceSandbox())
            GTEST_SKIP() << "needs tests/support/with-atspi --secret-service";
        if (qEnvironmentVariableIsEmpty("IXO_PULSEAUDIO_SANDBOX"))
            GTEST_SKIP() << "needs tests/support/with-pulseaudio";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("data"))));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("config/Ixo"))));
        pulse = QStringLiteral("unix:") + qEnvironmentVariable("IXO_PULSEAUDIO_SANDBOX") +
                QStringLiteral("/runtime/pulse/native");
        // Reading other applications needs the desktop's accessibility switched on, as a
        // desktop's settings would switch it on.
        ASSERT_EQ(AccessibilitySwitch::switchOn(QDBusConnection::sessionBus(), 5000), QString());
        ASSERT_TRUE(statusArea.start()) << "the status area could not take its name";
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(worker));
        poster = std::make_shared<X11InputPoster>(nullptr, qgetenv("DISPLAY"));
        // The child's files and windows are read, not signalled: a steady tick lets the waits
        // look again.
        poll.setInterval(50);
        poll.start();
    }

    void TearDown() override {
        if (ixo.state() != QProcess::NotRunning) {
            ixo.kill();
            ixo.waitForFinished(10000);
        }
    }

    QString conf() const { return folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")); }
    QString log() const {
        return test::fileText(folder.filePath(QStringLiteral("data/Ixo/ixo.log")));
    }
    QString storedStep() const {
        return QSettings(conf(), QSettings::IniFormat)
            .value(QStringLiteral("onboardingStep"))
            .toString();
    }

    void launch() {
        auto env =
            test::childEnvironment(test::childFoldersIn(folder.path(), QStringLiteral("xcb")));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("PULSE_SERVER"), pulse);
        ixo.setProcessEnvironment(env);
        ixo.start(QStringLiteral(IXO_BINARY), {});
        ASSERT_TRUE(ixo.waitForStarted(30000));
    }

    std::string diagnostics() {
        return ("log:\n" + log() + "\nstderr:\n" +
                QString::fromLocal8Bit(ixo.readAllStandardError()))
            .toStdString();
    }

    bool islandShown() {
        return !test::xViewableNamed(QStringLiteral("Ixo island"), ixo.processId()).isEmpty();
    }
    bool mainWindowShown() {
        return !test::xViewableNamed(QStringLiteral("Ixo"), ixo.processId()).isEmpty();
    }

    // Where the accessibility service shows the text `label` in Ixo's windows now: a walk of
    // every window of Ixo's (the island's panel is not always among the first few), on the
    // accessibility thread.
    std::optional<QRectF> whereIs(const QString& label) {
        using Attribute = AccessibilityBackend::Attribute;
        std::function<std::optional<QRectF>()> look =
            [ax = ax, pid = ixo.processId(),
             wanted = AX::normalize(label)]() -> std::optional<QRectF> {
            const std::optional<AX::Application> app = ax->targetApp(QStringLiteral("ixo"));
            if (!app || app->pid != pid) return std::nullopt;
            std::vector<AX::Element> walk =
                ax->elements(app->element, Attribute::Windows).value_or(std::vector<AX::Element>{});
            for (std::size_t next = 0; next < walk.size() && next < 5000; ++next) {
                const AX::Element element = walk[next];
                const std::optional<QString> title = ax->string(element, Attribute::Title);
                if (title && AX::normalize(*title) == wanted) {
                    const std::optional<QRectF> frame = ax->frame(element);
                    if (frame && frame->width() > 0 && frame->height() > 0) return frame;
                }
                for (const AX::Element& child : ax->elements(element, Attribute::Children)
                                                    .value_or(std::vector<AX::Element>{}))
                    walk.push_back(child);
            }
            return std::nullopt;
        };
        return test::settle(worker->run<std::optional<QRectF>>(std::move(look)))
            .value_or(std::nullopt);
    }
    bool shows(const QString& label) { return whereIs(label).has_value(); }

    // What the checks above see now, for a failure's message: the windows and Ixo's elements
    // on the accessibility bus with their roles and names.
    std::string seen() {
        QString text = QStringLiteral("island shown: %1, main window shown: %2; ")
                           .arg(islandShown())
                           .arg(mainWindowShown());
        const auto app = test::settle(ax->targetAppAsync(QStringLiteral("ixo")));
        if (!app || !*app)
            return (text + QStringLiteral("no Ixo on the accessibility bus")).toStdString();
        text +=
            QStringLiteral("Ixo on the bus as \"%1\", pid %2; ").arg((*app)->name).arg((*app)->pid);
        using Attribute = AccessibilityBackend::Attribute;
        {
            std::function<QString()> dump = [ax = ax, element = (*app)->element]() {
                QString out;
                std::vector<std::pair<AX::Element, int>> walk;
                for (const AX::Element& w :
                     ax->elements(element, Attribute::Windows).value_or(std::vector<AX::Element>{}))
                    walk.push_back({w, 0});
                for (std::size_t next = 0; next < walk.size() && next < 300; ++next) {
                    out += QString(walk[next].second * 2, QLatin1Char(' ')) +
                           ax->string(walk[next].first, Attribute::Role)
                               .value_or(QStringLiteral("?")) +
                           QStringLiteral(" \"") +
                           ax->string(walk[next].first, Attribute::Title).value_or(QString()) +
                           QStringLiteral("\"\n");
                    for (const AX::Element& child :
                         ax->elements(walk[next].first, Attribute::Children)
                             .value_or(std::vector<AX::Element>{}))
                        walk.push_back({child, walk[next].second + 1});
                }
                return out;
            };
            text += QStringLiteral("\n") +
                    test::settle(worker->run<QString>(std::move(dump))).value_or(QString());
        }
        return text.toStdString();
    }

    // A click in the middle of `label` as the user's mouse makes it, once the label stands still
    // (pages slide in and the panel springs to its size).
    ::testing::AssertionResult click(const QString& label) {
        std::optional<QRectF> place;
        std::optional<QRectF> before;
        test::pollUntil(
            [&] {
                before = place;
                place = whereIs(label);
                return place.has_value() && place == before;
            },
            30000, 250);
        if (!place || place != before)
            return ::testing::AssertionFailure() << "no " << label.toStdString() << " that stays";
        const QPointF at = place->center();
        poster->move(at, {});
        poster->button(1, true, at, {});
        poster->button(1, false, at, {});
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult chooseInMenu(const QString& label) {
        if (statusArea.items().isEmpty()) return ::testing::AssertionFailure() << "no status item";
        const std::optional<QString> failed = statusArea.choose(statusArea.items().last(), label);
        if (failed) return ::testing::AssertionFailure() << failed->toStdString();
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir folder;
    QString pulse;
    test::FakeStatusHost statusArea;
    std::shared_ptr<Worker> worker = std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    std::shared_ptr<AX> ax;
    std::shared_ptr<InputPoster> poster;
    QTimer poll;
    QProcess ixo;
};

} // namespace

TEST_F(TourAsNewUserOnXvfb, TheFirstLaunchShowsTheTourWhichResumesFromTheMenuAndEndsForGood) {
    FakeBackend backend;
    auto keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
    ASSERT_TRUE(
        test::storeSession(*keychain, test::sessionForAnHour(QStringLiteral("tour-access"),
                                                             QStringLiteral("tour-refresh"))));
    ASSERT_TRUE(test::writeBackendSettings(conf(), backend, backend.url(QStringLiteral("backend/")),
                                           {{QStringLiteral("wakeWord"), false}}));

    // The first launch: the tour in the island, and no main window.
    launch();
    const bool welcomed = test::waitUntil(
        [&] {
            return ixo.state() != QProcess::Running ||
                   (islandShown() && shows(QStringLiteral("Let's go")));
        },
        90000);
    ASSERT_TRUE(welcomed && ixo.state() == QProcess::Running) << seen() << diagnostics();
    EXPECT_FALSE(mainWindowShown());
    EXPECT_TRUE(log().contains(QStringLiteral("Welcome tour shown at welcome"))) << diagnostics();

    // Launched again while the tour is on screen: the second launch hands over and the tour
    // stays where it is, with no conversation begun.
    const QString stepBefore = storedStep();
    QProcess again;
    again.setProcessEnvironment(ixo.processEnvironment());
    again.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(again.waitForStarted(30000));
    ASSERT_TRUE(test::waitUntil([&] { return again.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil(
        [&] { return log().contains(QStringLiteral("Another launch handed over to this Ixo")); },
        30000))
        << diagnostics();
    const bool disturbed = test::pollUntil(
        [&] {
            return storedStep() != stepBefore || log().contains(QStringLiteral("Session begin"));
        },
        3000, 100);
    EXPECT_FALSE(disturbed) << storedStep().toStdString() << diagnostics();
    EXPECT_TRUE(shows(QStringLiteral("Let's go"))) << seen();

    // Signed in, and every grant but the microphone's: "Let's go" leads to the microphone, and
    // "Not now" there puts the tour away where it was.
    ASSERT_TRUE(click(QStringLiteral("Let's go")));
    ASSERT_TRUE(test::waitUntil([&] { return storedStep() == u"microphone"; }, 30000))
        << storedStep().toStdString() << diagnostics();
    ASSERT_TRUE(click(QStringLiteral("Not now")));
    ASSERT_TRUE(test::waitUntil([&] { return !islandShown(); }, 30000)) << diagnostics();
    EXPECT_EQ(storedStep(), QStringLiteral("microphone"));
    EXPECT_TRUE(log().contains(QStringLiteral("Welcome tour put away at microphone")))
        << diagnostics();
    EXPECT_FALSE(mainWindowShown());

    // "Finish Setting Up Ixo…" from the status area brings it back at the microphone.
    ASSERT_TRUE(test::waitUntil([&] { return !statusArea.items().isEmpty(); }, 30000));
    ASSERT_TRUE(chooseInMenu(QStringLiteral("Finish Setting Up Ixo…")));
    const bool resumed =
        test::waitUntil([&] { return islandShown() && shows(QStringLiteral("Not now")); }, 30000);
    ASSERT_TRUE(resumed) << seen() << diagnostics();
    EXPECT_FALSE(shows(QStringLiteral("Let's go")));
    EXPECT_EQ(storedStep(), QStringLiteral("microphone"));

    // A microphone comes: the tour moves on by itself, past the grants it has, to the double
    // tap, whose way out leads to the end.
    QProcess pactl;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), pulse);
    pactl.setProcessEnvironment(env);
    pactl.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("pactl load-module module-remap-source master=ixo_test.monitor "
                        "source_name=ixo_mic >/dev/null && pactl set-default-source ixo_mic")});
    ASSERT_TRUE(pactl.waitForFinished(30000));
    ASSERT_EQ(pactl.exitCode(), 0) << pactl.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return storedStep() == u"shortcut"; }, 60000))
        << storedStep().toStdString() << diagnostics();
    ASSERT_TRUE(click(QStringLiteral("Skip the tutorial")));
    ASSERT_TRUE(test::waitUntil([&] { return storedStep() == u"done"; }, 30000))
        << storedStep().toStdString() << diagnostics();
    ASSERT_TRUE(click(QStringLiteral("Start using Ixo")));
    const bool finished = test::waitUntil(
        [&] {
            return QSettings(conf(), QSettings::IniFormat)
                       .value(QStringLiteral("onboarded"))
                       .toBool() &&
                   !islandShown();
        },
        30000);
    ASSERT_TRUE(finished) << diagnostics();
    EXPECT_FALSE(mainWindowShown());
    EXPECT_TRUE(storedStep().isEmpty());
    EXPECT_TRUE(log().contains(QStringLiteral("Welcome tour finished"))) << diagnostics();

    ixo.terminate();
    ASSERT_TRUE(test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 30000));

    // The next launch shows neither: its menu offers the tour again instead of resuming it.
    const int itemsBefore = int(statusArea.items().size());
    launch();
    const bool up = test::waitUntil(
        [&] { return ixo.state() != QProcess::Running || statusArea.items().size() > itemsBefore; },
        90000);
    ASSERT_TRUE(up && ixo.state() == QProcess::Running) << diagnostics();
    // The menu answers from the main thread, so the launch's decision has been taken by now.
    const QStringList labels = statusArea.labels(statusArea.items().last());
    EXPECT_TRUE(labels.contains(QStringLiteral("Welcome Tour…")))
        << labels.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("Finish Setting Up Ixo…")));
    // Nothing maps in the moments after it either.
    const bool appeared =
        test::pollUntil([&] { return islandShown() || mainWindowShown(); }, 3000, 100);
    EXPECT_FALSE(appeared) << diagnostics();

    // Teaching a workflow from the menu opens a conversation whose first words are typed.
    backend.startLiveSessions(QStringLiteral("backend/v1/live/sessions"),
                              QStringLiteral("sess_teach"));
    ASSERT_TRUE(chooseInMenu(QStringLiteral("Teach a Workflow…")));
    const auto typed = [&] {
        for (const test::FakeWebSocket* socket : backend.sockets())
            for (const test::FakeWebSocket::Message& message : socket->messages())
                if (message.text().contains(QStringLiteral("I want to teach you a new workflow.")))
                    return true;
        return false;
    };
    EXPECT_TRUE(test::waitUntil(typed, 30000)) << diagnostics();
}
