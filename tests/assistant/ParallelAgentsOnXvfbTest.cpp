// Agents side by side on a real X server under a real window manager (CTest:
// ParallelAgentsOnXvfb, launched by with-xvfb and with-window-manager): scripted agents click
// windows of another "application", the windows become theirs and move into their columns
// (read back from the X server), the agents take turns on the screen gate, and the dividers
// stand between the columns while they work and are gone afterwards. A window of another
// program that is slow to draw itself at a new size (ixo_slow_painter) is seen drawn there.
#include "assistant/ParallelRunner.h"

#include "agent/ComputerController.h"
#include "agent/LocalTools.h"
#include "agent/ScreenCapture.h"
#include "agent/ScriptedSession.h"
#include "assistant/SerialGate.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "overlay/DividerWindows.h"
#include "platform/DesktopEntries.h"
#include "platform/DesktopWindows.h"
#include "platform/OverlaySprites.h"
#include "platform/PostedEventLedger.h"
#include "platform/WindowRedraws.h"
#include "platform/WindowSystem.h"
#include "platform/X11InputPoster.h"
#include "platform/X11ScreenGrabber.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/LogFolder.h"
#include "support/XWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace ixo;
using namespace ixo::test;

namespace {

bool near(const QRect& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
           std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
}

class ParallelAgentsOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs tests/support/with-xvfb";
        if (qEnvironmentVariableIsEmpty("IXO_WINDOW_MANAGER"))
            GTEST_SKIP() << "needs tests/support/with-window-manager";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("support")));
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            folder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        poster = makeDesktopInputPoster(std::make_shared<PostedEventLedger>());
        grabber = std::make_shared<X11ScreenGrabber>();
        windows = makeDesktopWindows();
        redraws = makeWindowRedraws();
        sprites = makeDesktopOverlaySprites();
        screens = makeDesktopWindowSystem();
        ASSERT_TRUE(poster && windows && redraws && sprites && screens);
        dividers = std::make_shared<DividerWindows>(sprites);
    }

    // Another application's window (it claims a process that is not this one), once the
    // manager has framed it.
    std::unique_ptr<XRecordingWindow> open(const QRect& area, QColor colour) {
        auto window = std::make_unique<XRecordingWindow>(area, colour, QByteArray(),
                                                         QCoreApplication::applicationPid() + 1,
                                                         QStringLiteral("Agent's window"));
        EXPECT_TRUE(pollUntil([&] {
            return window->viewable() &&
                   look.values(window->id(), "_NET_FRAME_EXTENTS").size() == 4 &&
                   windows->isOpen(DesktopWindow{0, window->id()});
        })) << "the window manager manages the window";
        return window;
    }

    // Runs one scripted agent per window: each clicks the middle of its window, in the
    // coordinates of its own column's screenshot, and then says it is done.
    QJsonObject run(const QList<XRecordingWindow*>& targets) {
        QList<std::uint32_t> ids;
        for (const XRecordingWindow* target : targets)
            ids << target->id();
        return runOn(ids);
    }
    QJsonObject runOn(const QList<std::uint32_t>& targets) {
        const QRectF area = screens->screens().first().available;
        const QList<QRectF> regions = ParallelRunner::columns(area, int(targets.size()));
        QList<QList<ScriptedSession::Step>> scripts;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            const QPoint middle =
                look.onRoot(targets[i]) +
                QPoint(look.size(targets[i]).width() / 2, look.size(targets[i]).height() / 2);
            const QPointF inColumn = QPointF(middle) - regions[i].topLeft();
            scripts << QList<ScriptedSession::Step>{
                {AgentTurn{
                     {AgentCall::act(QStringLiteral("a"), {QJsonObject{{"type", "click"},
                                                                       {"x", inColumn.x()},
                                                                       {"y", inColumn.y()}}})},
                     {},
                     {}},
                 std::nullopt},
                {AgentTurn{{}, QStringLiteral("Done with ") + QString::number(i + 1), {}},
                 std::nullopt}};
        }
        return runScripts(scripts);
    }

    // Runs one agent per script, with `tools` for open_app (none: it answers an error).
    QJsonObject runScripts(const QList<QList<ScriptedSession::Step>>& scripts,
                           std::shared_ptr<LocalTools> tools = nullptr) {
        const QRectF area = screens->screens().first().available;
        sessions.clear();
        QList<ParallelRunner::Job> jobs;
        for (qsizetype i = 0; i < scripts.size(); ++i) {
            sessions << std::make_shared<ScriptedSession>(scripts[i]);
            jobs << ParallelRunner::Job{QStringLiteral("Job ") + QString::number(i + 1), {}};
        }

        ParallelRunner::Services services;
        services.settings = settings.get();
        services.gate = &gate;
        qsizetype made = 0;
        services.sessions = [&](const QString&, const QString&, const QJsonArray&) {
            return std::static_pointer_cast<ComputerSession>(sessions[made++]);
        };
        services.controllers = [this](QRectF column) {
            return std::make_unique<ComputerController>(
                poster, column, nullptr, std::make_unique<ScreenCapture>(column, grabber));
        };
        services.windows = windows;
        services.tools = std::move(tools);
        services.redraws = redraws;
        services.dividers = dividers;
        services.workArea = [area] { return std::optional<QRectF>(area); };

        auto runner = std::make_shared<ParallelRunner>(
            services, [] { return false; },
            [this](bool on) {
                depth += on ? 1 : -1;
                deepest = std::max(deepest, depth);
            });
        std::optional<QString> answer;
        auto running = [](std::shared_ptr<ParallelRunner> runner, QList<ParallelRunner::Job> jobs,
                          std::optional<QString>& out) -> QCoro::Task<void> {
            out = co_await runner->run(std::move(jobs));
        }(runner, jobs, answer);
        // While the agents work, what the server shows of the dividers.
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const OverlaySprites::Id id : dividers->shown())
                    if (const auto state = sprites->state(id); state && state->shown)
                        seen[id] = state->geometry;
                return answer.has_value();
            },
            60000))
            << "the agents finish";
        if (!answer) return {};
        return Json::parseObject(answer->toUtf8()).value_or(QJsonObject());
    }

    void expectPlacedAndDividersGone(const QList<XRecordingWindow*>& targets,
                                     const QJsonObject& answer) {
        const QRectF area = screens->screens().first().available;
        const QList<QRectF> regions = ParallelRunner::columns(area, int(targets.size()));
        ASSERT_EQ(answer.value(QStringLiteral("ok")), true);
        const QJsonArray results = answer.value(QStringLiteral("results")).toArray();
        ASSERT_EQ(results.size(), targets.size());
        for (qsizetype i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(results[i].toObject().value(QStringLiteral("status")).toString(),
                      QStringLiteral("done"));
            // The window manager may take a moment to carry the move out.
            EXPECT_TRUE(pollUntil([&] { return near(look.frame(targets[i]->id()), regions[i]); }))
                << "window " << i + 1 << " fills its column: " << look.frame(targets[i]->id()).x()
                << "," << look.frame(targets[i]->id()).y() << " "
                << look.frame(targets[i]->id()).width() << "x"
                << look.frame(targets[i]->id()).height();
        }
        EXPECT_EQ(deepest, 1) << "one agent on the screen at a time";
        EXPECT_EQ(depth, 0);

        // One divider in each gap while the agents worked, 8 pixels wide and as tall as the
        // columns.
        const QList<QRectF> expected = ParallelRunner::dividerRects(regions);
        ASSERT_EQ(seen.size(), std::size_t(expected.size()));
        QList<QRectF> shown;
        for (const auto& [id, geometry] : seen)
            shown << geometry;
        std::sort(shown.begin(), shown.end(),
                  [](const QRectF& a, const QRectF& b) { return a.x() < b.x(); });
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(near(shown[i].toRect(), expected[i]))
                << "divider " << i + 1 << " at " << shown[i].x() << " width " << shown[i].width();
        // Gone once the run is over and their fade has ended.
        EXPECT_TRUE(pollUntil([&] { return dividers->onScreen().empty(); }));
        for (const auto& [id, geometry] : seen)
            EXPECT_FALSE(sprites->state(id)) << "divider sprite " << id << " is gone";
    }

    void TearDown() override {
        for (const std::unique_ptr<QProcess>& program : programs) {
            program->kill();
            program->waitForFinished();
        }
    }

    // The desktop's tools, with an applications folder of entries for `programs` (name and
    // command line) that start them as this test's own children.
    std::shared_ptr<LocalTools> toolsStarting(const QList<std::pair<QString, QString>>& entries) {
        const QString applications = folder.filePath(QStringLiteral("applications"));
        EXPECT_TRUE(QDir().mkpath(applications));
        for (const auto& [name, command] : entries) {
            QFile entry(applications + QLatin1Char('/') + name + QStringLiteral(".desktop"));
            EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n")
                            .arg(name, command)
                            .toUtf8());
        }
        LocalTools::Desktop desktop;
        desktop.applicationFolders = {applications};
        desktop.launchApplication =
            [this](DesktopEntries::Entry entry) -> QCoro::Task<LocalTools::ShellOutput> {
            const QStringList argv = DesktopEntries::commandLine(entry);
            LocalTools::ShellOutput out;
            if (argv.isEmpty()) co_return out;
            auto program = std::make_unique<QProcess>();
            program->start(argv.first(), argv.mid(1));
            if (program->waitForStarted()) out.status = 0;
            programs.push_back(std::move(program));
            co_return out;
        };
        return std::make_shared<LocalTools>(desktop);
    }

    // The managed window of WM_CLASS `windowClass`; 0 while there is none. (Not every program
    // says its process on its window.)
    std::uint32_t windowOf(const QString& windowClass) const {
        const std::vector<ListedWindow> listed = windows->windowsOfClass({windowClass});
        return listed.empty() ? 0 : listed.front().window.id;
    }

    test::LogFolder folder;
    // The programs the agents' open_app started.
    std::vector<std::unique_ptr<QProcess>> programs;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<InputPoster> poster;
    std::shared_ptr<X11ScreenGrabber> grabber;
    std::shared_ptr<DesktopWindows> windows;
    std::shared_ptr<WindowRedraws> redraws;
    std::shared_ptr<OverlaySprites> sprites;
    std::shared_ptr<WindowSystem> screens;
    std::shared_ptr<DividerWindows> dividers;
    SerialGate gate;
    XLook look;
    int depth = 0;
    int deepest = 0;
    std::map<OverlaySprites::Id, QRectF> seen;
    // The agents' sessions of the latest run, with what they were sent.
    QList<std::shared_ptr<ScriptedSession>> sessions;
};

} // namespace

TEST_F(ParallelAgentsOnXvfb, TwoAgentsClaimTheirWindowsAndPlaceThemInTheirHalves) {
    auto left = open(QRect(100, 150, 300, 250), Qt::red);
    auto right = open(QRect(800, 150, 300, 250), Qt::blue);
    // Something else is in front when they start.
    auto other = open(QRect(500, 620, 200, 100), Qt::gray);
    other->activate();
    ASSERT_TRUE(pollUntil([&] {
        const auto front = windows->front();
        return front && front->id == other->id();
    }));

    const QJsonObject answer = run({left.get(), right.get()});
    expectPlacedAndDividersGone({left.get(), right.get()}, answer);
    left->poll();
    right->poll();
    EXPECT_EQ(left->presses.size(), 1) << "each agent clicked its own window";
    EXPECT_EQ(right->presses.size(), 1);
    EXPECT_FALSE(near(look.frame(other->id()), QRectF(0, 0, 635, 800)))
        << "a window nobody claimed stays where it was";
}

TEST_F(ParallelAgentsOnXvfb, ThreeAgentsClaimTheirWindowsAndPlaceThemInTheirThirds) {
    auto first = open(QRect(60, 150, 300, 200), Qt::red);
    auto second = open(QRect(480, 150, 300, 200), Qt::green);
    auto third = open(QRect(900, 150, 300, 200), Qt::blue);
    auto other = open(QRect(500, 620, 200, 100), Qt::gray);
    other->activate();
    ASSERT_TRUE(pollUntil([&] {
        const auto front = windows->front();
        return front && front->id == other->id();
    }));

    const QJsonObject answer = run({first.get(), second.get(), third.get()});
    expectPlacedAndDividersGone({first.get(), second.get(), third.get()}, answer);
}

// Another program's window that paints itself 150 ms after each change of its size: red until
// then, green with a blue band along its edges after. The screenshot that follows the click
// which made it the agent's own, and moved it into the agent's column, shows it drawn anew at
// its new size: blue along every edge of the window as it now stands, green inside. Also when
// the window has a background colour, which the server paints at once over what the resize
// exposed, long before the program draws.
TEST_F(ParallelAgentsOnXvfb, TheFrameAfterAWindowMovesShowsItDrawnAtItsNewSize) {
    for (const QString& background : {QString(), QStringLiteral("808080")}) {
        SCOPED_TRACE(background.isEmpty() ? "no background" : "a grey background");
        QStringList arguments{QStringLiteral("60"), QStringLiteral("180"), QStringLiteral("320"),
                              QStringLiteral("260"), QStringLiteral("150")};
        if (!background.isEmpty()) arguments << background;
        QProcess painter;
        painter.start(QStringLiteral(IXO_SLOW_PAINTER), arguments);
        QByteArray said;
        ASSERT_TRUE(pollUntil([&] {
            said += painter.readAllStandardOutput();
            return said.contains('\n') || painter.state() == QProcess::NotRunning;
        })) << "the painter drew its first contents";
        bool read = false;
        const std::uint32_t slow = said.trimmed().split(' ').value(1).toUInt(&read);
        ASSERT_TRUE(read && slow) << said.toStdString();
        ASSERT_TRUE(pollUntil([&] {
            return look.values(slow, "_NET_FRAME_EXTENTS").size() == 4 &&
                   windows->isOpen(DesktopWindow{0, slow});
        })) << "the window manager manages the painter's window";
        auto other = open(QRect(800, 150, 300, 250), Qt::gray);

        const QJsonObject answer = runOn({slow, other->id()});
        ASSERT_EQ(answer.value(QStringLiteral("ok")), true);
        const QRectF column =
            ParallelRunner::columns(screens->screens().first().available, 2).first();
        ASSERT_TRUE(pollUntil([&] { return near(look.frame(slow), column); }))
            << "the painter's window went into the left column: " << look.frame(slow).x() << ","
            << look.frame(slow).y() << " " << look.frame(slow).width() << "x"
            << look.frame(slow).height() << " "
            << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();

        ASSERT_GE(sessions[0]->sent.size(), 2);
        const std::optional<ScreenFrame> frame = sessions[0]->sent[1].results.value(0).frame;
        ASSERT_TRUE(frame) << "the agent saw the screen after its click";
        const QImage shot = QImage::fromData(QByteArray::fromBase64(frame->jpegBase64), "JPEG")
                                .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull());
        // The window where it stands now, in the screenshot's pixels.
        const QRectF window(QPointF(look.onRoot(slow)), QSizeF(look.size(slow)));
        const auto at = [&](double x, double y) {
            const QPointF pixel = (QPointF(x, y) - frame->displayBounds.topLeft()) / frame->scale;
            return QColor(shot.pixel(std::clamp(int(pixel.x()), 0, shot.width() - 1),
                                     std::clamp(int(pixel.y()), 0, shot.height() - 1)));
        };
        const auto isBlue = [](QColor c) {
            return c.blue() > 160 && c.red() < 90 && c.green() < 90;
        };
        const auto isGreen = [](QColor c) {
            return c.green() > 120 && c.red() < 90 && c.blue() < 90;
        };
        const double inBand = 8;
        struct Spot {
            const char* where;
            QPointF point;
            bool blue;
        };
        const QList<Spot> spots = {
            {"middle", window.center(), false},
            {"left edge", QPointF(window.left() + inBand, window.center().y()), true},
            {"right edge", QPointF(window.right() - inBand, window.center().y()), true},
            {"top edge", QPointF(window.center().x(), window.top() + inBand), true},
            {"bottom edge", QPointF(window.center().x(), window.bottom() - inBand), true},
            {"bottom right, inside", window.bottomRight() - QPointF(40, 40), false},
        };
        for (const Spot& spot : spots) {
            const QColor seen = at(spot.point.x(), spot.point.y());
            EXPECT_TRUE(spot.blue ? isBlue(seen) : isGreen(seen))
                << spot.where << " of the window at " << window.x() << "," << window.y() << " "
                << window.width() << "x" << window.height() << " is " << seen.name().toStdString();
        }
        painter.kill();
        painter.waitForFinished();
    }
}

// Programs whose windows never take the keyboard, a clock and a pair of eyes: the window
// manager never makes them the active window, and the keyboard stays with another program's
// window throughout. The window each agent's open_app brings up all the same becomes its own,
// moves into its column, and is what its next screenshot shows: far more of the column is
// white (the clock's face, the eyes) than before. Both start in the right half, away from
// where they belong.
TEST_F(ParallelAgentsOnXvfb, WindowsThatNeverTakeTheKeyboardAreClaimedLikeAnyOther) {
    for (const char* program : {"xclock", "xeyes"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed (Debian's x11-apps)";
    auto other = open(QRect(400, 600, 200, 100), Qt::gray);
    other->activate();
    ASSERT_TRUE(pollUntil([&] {
        const auto front = windows->front();
        return front && front->id == other->id();
    }));
    const std::shared_ptr<LocalTools> tools = toolsStarting(
        {{QStringLiteral("xclock"), QStringLiteral("xclock -geometry 220x220+700+40")},
         {QStringLiteral("xeyes"), QStringLiteral("xeyes -geometry 200x160+1000+420")}});
    const auto opens = [](const char* name) {
        return QList<ScriptedSession::Step>{
            {AgentTurn{{AgentCall::function(QStringLiteral("f"), QStringLiteral("open_app"),
                                            QJsonObject{{"name", QString::fromLatin1(name)}})},
                       {},
                       {}},
             std::nullopt},
            {AgentTurn{{}, QStringLiteral("Opened"), {}}, std::nullopt}};
    };
    const QJsonObject answer = runScripts({opens("xclock"), opens("xeyes")}, tools);
    ASSERT_EQ(answer.value(QStringLiteral("ok")), true);
    for (const QJsonValue& result : answer.value(QStringLiteral("results")).toArray())
        EXPECT_EQ(result.toObject().value(QStringLiteral("status")).toString(),
                  QStringLiteral("done"));
    ASSERT_EQ(programs.size(), 2u) << "both programs were started";

    const QList<QRectF> regions = ParallelRunner::columns(screens->screens().first().available, 2);
    // The white share of a screenshot: the clock's face and the eyes are white, the rest of
    // the screen is not.
    const auto white = [](const std::optional<ScreenFrame>& frame) {
        if (!frame) return -1.0;
        const QImage shot = QImage::fromData(QByteArray::fromBase64(frame->jpegBase64), "JPEG")
                                .convertToFormat(QImage::Format_RGB32);
        if (shot.isNull()) return -1.0;
        qint64 count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c(shot.pixel(x, y));
                if (c.red() > 215 && c.green() > 215 && c.blue() > 215) ++count;
            }
        return double(count) / (double(shot.width()) * shot.height());
    };
    const QString classes[] = {QStringLiteral("XClock"), QStringLiteral("XEyes")};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(classes[i].toStdString());
        std::uint32_t id = 0;
        ASSERT_TRUE(pollUntil([&] { return (id = windowOf(classes[i])) != 0; }));
        EXPECT_TRUE(pollUntil([&] { return near(look.frame(id), regions[int(i)]); }))
            << "its window fills its column: " << look.frame(id).x() << "," << look.frame(id).y()
            << " " << look.frame(id).width() << "x" << look.frame(id).height();
        const auto front = windows->front();
        EXPECT_TRUE(front && front->id == other->id()) << "it never had the keyboard";

        ASSERT_GE(sessions[int(i)]->sent.size(), 2);
        const double before = white(sessions[int(i)]->sent[0].frame);
        const double after = white(sessions[int(i)]->sent[1].results.value(0).frame);
        ASSERT_GE(before, 0) << "the agent saw its column at its start";
        ASSERT_GE(after, 0) << "the agent saw its column after open_app";
        EXPECT_GT(after - before, 0.3) << "white before " << before << ", after " << after;
    }
}
