// The settings guide: where the card stands beside the settings window (right, left, inside,
// level with our row, kept on the screen), the search for our row in the settings list, and the
// guide following the window on virtual time over a window list, a desktop and an accessibility
// tree of the test's own: the ring once the row is found, the thank-you and the hide 1.4 s
// later, and a hung settings program that never stops the card.
#include "tour/SettingsGuide.h"

#include "base/AppPaths.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeDesktopWindows.h"
#include "support/FakeWindowSystem.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"
#include "tour/SettingsGuideModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace ixo;
using Attribute = AccessibilityBackend::Attribute;
using Step = Onboarding::Step;
using test::FakeAccessibilityTree;
using test::FakeWindowSystem;
using NodePtr = FakeAccessibilityTree::NodePtr;

namespace {

const QRectF screen(0, 0, 1600, 1000);
// Below a 32-high top panel.
const QRectF freeArea(0, 32, 1600, 968);

QString describe(const QRectF& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

TEST(SettingsGuidePlacementTest, TheCardStandsBesideTheWindowAndStaysOnScreen) {
    const double w = SettingsGuide::cardWidth;
    const double h = SettingsGuide::cardHeight;
    const struct {
        const char* what;
        QRectF window;
        std::optional<QRectF> row;
        QRectF card;
    } cases[] = {
        {"to the right, 40 below the window's middle", QRectF(200, 200, 700, 500), std::nullopt,
         QRectF(914, 450 - h / 2 + 40, w, h)},
        {"level with the row", QRectF(200, 200, 700, 500), QRectF(220, 300, 600, 40),
         QRectF(914, 320 - h / 2, w, h)},
        {"on the right edge: to the left", QRectF(1000, 200, 590, 500), std::nullopt,
         QRectF(1000 - 14 - w, 450 - h / 2 + 40, w, h)},
        {"on the right edge, level with the row", QRectF(1000, 200, 590, 500),
         QRectF(1020, 600, 500, 30), QRectF(1000 - 14 - w, 615 - h / 2, w, h)},
        {"too wide for either side: inside the lower right corner", QRectF(100, 100, 1450, 800),
         QRectF(120, 300, 600, 40), QRectF(1550 - w - 18, 900 - 18 - h, w, h)},
        {"a row near the top: kept 8 below the free area's top", QRectF(200, 40, 700, 500),
         QRectF(220, 45, 600, 30), QRectF(914, 32 + 8, w, h)},
        {"a window low on the screen: kept 8 above the bottom", QRectF(200, 800, 700, 190),
         std::nullopt, QRectF(914, 1000 - 8 - h, w, h)},
    };
    for (const auto& c : cases) {
        const QRectF card = SettingsGuide::cardBeside(c.window, freeArea, c.row);
        EXPECT_EQ(card, c.card) << c.what << ": " << describe(card).toStdString();
    }

    // On its own: centred 12 under the island, or at the top without one, within the screen.
    EXPECT_EQ(SettingsGuide::cardAlone(QRectF(700, 0, 200, 180), freeArea),
              QRectF(800 - w / 2, 192, w, h));
    EXPECT_EQ(SettingsGuide::cardAlone(std::nullopt, freeArea), QRectF(800 - w / 2, 40, w, h));
    EXPECT_EQ(SettingsGuide::cardAlone(QRectF(1500, 0, 200, 950), freeArea),
              QRectF(1600 - 8 - w, 1000 - 8 - h, w, h));
    EXPECT_EQ(SettingsGuide::ringAround(QRectF(100, 100, 300, 40)), QRectF(94, 95, 312, 50));
}

TEST(SettingsGuidePlacementTest, TheSettingsWindowIsTheFrontmostLargeShownOne) {
    const auto listed = [](std::uint32_t id, QRectF frame, bool hidden = false) {
        ListedWindow window;
        window.window.id = id;
        window.frame = frame;
        window.hidden = hidden;
        return window;
    };
    const struct {
        const char* what;
        std::vector<ListedWindow> windows;
        std::uint32_t chosen; // 0: none
    } cases[] = {
        {"the front one",
         {listed(1, QRectF(0, 0, 800, 600)), listed(2, QRectF(0, 0, 800, 600))},
         1},
        {"a minimized one is passed over",
         {listed(1, QRectF(0, 0, 800, 600), true), listed(2, QRectF(0, 0, 800, 600))},
         2},
        {"a dialog of 300 x 200 is not the window",
         {listed(1, QRectF(0, 0, 300, 400)), listed(2, QRectF(0, 0, 400, 200)),
          listed(3, QRectF(0, 0, 301, 201))},
         3},
        {"none", {}, 0},
    };
    for (const auto& c : cases) {
        const std::optional<ListedWindow> chosen = SettingsGuide::settingsWindow(c.windows);
        EXPECT_EQ(chosen ? chosen->window.id : 0u, c.chosen) << c.what;
    }
    EXPECT_EQ(SettingsGuide::windowClassesFor(QStringLiteral("gnome-control-center")),
              (QStringList{QStringLiteral("gnome-control-center"),
                           QStringLiteral("org.gnome.Settings")}));
    EXPECT_EQ(SettingsGuide::windowClassesFor(QStringLiteral("pavucontrol")),
              QStringList{QStringLiteral("pavucontrol")});
    EXPECT_TRUE(SettingsGuide::windowClassesFor({}).isEmpty());
}

// A settings list with our row in it: a window, a list, rows of a label and a switch.
class SettingsRowTest : public ::testing::Test {
public:
    void SetUp() override {
        tree = std::make_shared<FakeAccessibilityTree>();
        ax = std::make_shared<AX>(tree);
        app = tree->addApplication(QStringLiteral("Settings"), 900);
        window = tree->add(app, QStringLiteral("AXWindow"), QStringLiteral("Sound"));
        FakeAccessibilityTree::setFrame(window, QRectF(100, 100, 800, 600));
        list = tree->add(window, QStringLiteral("AXList"));
        FakeAccessibilityTree::setFrame(list, QRectF(120, 150, 760, 500));
        for (const char* name : {"Firefox", "Ixo", "Terminal"}) {
            const NodePtr row = tree->add(list, QStringLiteral("AXRow"));
            const double y = 160 + 50 * double(list->children.size() - 1);
            FakeAccessibilityTree::setFrame(row, QRectF(120, y, 760, 40));
            const NodePtr label = tree->add(row, QStringLiteral("AXStaticText"));
            FakeAccessibilityTree::set(label, Attribute::Value, QString::fromUtf8(name));
            FakeAccessibilityTree::setFrame(label, QRectF(140, y + 10, 60, 20));
            tree->add(row, QStringLiteral("AXCheckBox"));
            if (QByteArray(name) == "Ixo") {
                ours = row;
                ourLabel = label;
            }
        }
    }
    void TearDown() override { tree->drain(); }

    AX::Element find(const QString& name = QStringLiteral("Ixo")) const {
        return SettingsGuide::findRow(*ax, window, name);
    }

    std::shared_ptr<FakeAccessibilityTree> tree;
    std::shared_ptr<AX> ax;
    NodePtr app, window, list, ours, ourLabel;
};

TEST_F(SettingsRowTest, TheLabelClimbsToTheRowThatHoldsIt) {
    EXPECT_EQ(FakeAccessibilityTree::node(find()), ours);
    // The name must be shown exactly.
    EXPECT_EQ(find(QStringLiteral("ixo")), nullptr);
    EXPECT_EQ(find(QStringLiteral("Ix")), nullptr);

    const struct {
        const char* what;
        QRectF rowFrame;
        bool unreadable;
        bool isRow; // else the ring goes around the label
    } cases[] = {
        {"40 high and four times the label's width", QRectF(120, 210, 240, 40), false, true},
        {"82 high: the climb stops at the label", QRectF(120, 210, 760, 82), false, false},
        {"three times the label's width is not wider", QRectF(120, 210, 180, 40), false, false},
        {"lower than the label", QRectF(120, 210, 760, 15), false, false},
    };
    for (const auto& c : cases) {
        FakeAccessibilityTree::setFrame(ours, c.rowFrame);
        EXPECT_EQ(FakeAccessibilityTree::node(find()), c.isRow ? ours : ourLabel) << c.what;
    }

    // A parent that cannot be measured is passed over, and counts as one of the six.
    FakeAccessibilityTree::setFrame(ours, QRectF(120, 210, 760, 82));
    ours->values.erase(Attribute::Frame);
    FakeAccessibilityTree::setFrame(list, QRectF(120, 150, 760, 50));
    EXPECT_EQ(FakeAccessibilityTree::node(find()), list);
    NodePtr wrapper = ours;
    for (int level = 0; level < 6; ++level)
        wrapper = tree->add(wrapper, QStringLiteral("AXGroup"));
    const NodePtr deepLabel = tree->add(wrapper, QStringLiteral("AXStaticText"));
    FakeAccessibilityTree::set(deepLabel, Attribute::Value, QStringLiteral("Deep"));
    FakeAccessibilityTree::setFrame(deepLabel, QRectF(140, 220, 60, 20));
    EXPECT_EQ(FakeAccessibilityTree::node(find(QStringLiteral("Deep"))), deepLabel)
        << "six unmeasured wrappers end the climb before the list";

    // A label without a frame is no row.
    ourLabel->values.erase(Attribute::Frame);
    EXPECT_EQ(find(), nullptr);
}

TEST_F(SettingsRowTest, TheSearchLooksAtNoMoreThanItsBudget) {
    // 1,600 other elements come first, breadth first.
    list->children.clear();
    for (int i = 0; i < 1600; ++i)
        tree->add(list, QStringLiteral("AXStaticText"));
    const NodePtr last = tree->add(list, QStringLiteral("AXStaticText"));
    FakeAccessibilityTree::set(last, Attribute::Value, QStringLiteral("Ixo"));
    FakeAccessibilityTree::setFrame(last, QRectF(140, 160, 60, 20));
    EXPECT_EQ(find(), nullptr);
    list->children.erase(list->children.begin(), list->children.begin() + 200);
    EXPECT_EQ(FakeAccessibilityTree::node(find()), last);
}

// ---- The guide following a settings window ----

class SettingsGuideTest : public SettingsRowTest {
public:
    void SetUp() override {
        SettingsRowTest::SetUp();
        // One read of the program's element per search: its focused window.
        app->focusedWindow = window;
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        desktop->screenList = {FakeWindowSystem::screen(QStringLiteral("ONE"), screen, freeArea)};
        settingsWindow.window = DesktopWindow{900, 41};
        settingsWindow.instanceName = QStringLiteral("pavucontrol");
        settingsWindow.windowClass = QStringLiteral("Pavucontrol");
        settingsWindow.frame = QRectF(200, 200, 700, 500);
        windows->stacking = {settingsWindow};
    }
    void TearDown() override {
        guide.reset();
        SettingsRowTest::TearDown();
    }

    void make() {
        SettingsGuide::Services services;
        services.windows = windows;
        services.windowSystem = desktop;
        services.ax = ax;
        services.trusted = [this] { return trusted; };
        services.island = [] { return std::optional(QRectF(700, 0, 200, 180)); };
        services.windowFactory.card = [this](SettingsGuideModel&) {
            ++windowsMade;
            return std::make_unique<QWindow>();
        };
        services.windowFactory.ring = [this](SettingsGuideModel&) {
            ++windowsMade;
            return std::make_unique<QWindow>();
        };
        guide = std::make_unique<SettingsGuide>(std::move(services));
    }
    // One follow tick, with the search it started finished.
    void tick() {
        clock.advance(SettingsGuide::followInterval);
        tree->drain();
    }
    void moveWindow(const QRectF& frame) {
        settingsWindow.frame = frame;
        windows->stacking = {settingsWindow};
    }
    static int logged(const QString& what) { return int(test::logText().count(what)); }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<test::FakeDesktopWindows> windows =
        std::make_shared<test::FakeDesktopWindows>();
    std::shared_ptr<FakeWindowSystem> desktop = std::make_shared<FakeWindowSystem>();
    ListedWindow settingsWindow;
    bool trusted = true;
    int windowsMade = 0;
    std::unique_ptr<SettingsGuide> guide;
    const QStringList classes{QStringLiteral("pavucontrol")};
};

TEST_F(SettingsGuideTest, FollowsTheWindowRingsTheRowAndThanksThenGoes) {
    make();
    EXPECT_FALSE(guide->cardFrame());
    guide->show(Step::accessibility, classes);
    EXPECT_EQ(windowsMade, 2);
    // At once beside the window; the row is not known yet.
    ASSERT_TRUE(guide->cardFrame());
    EXPECT_EQ(*guide->cardFrame(), SettingsGuide::cardBeside(settingsWindow.frame, freeArea, {}));
    EXPECT_FALSE(guide->ringFrame());
    EXPECT_EQ(guide->model().title(), QStringLiteral("Let me click for you"));
    // The card speaks of the program it stands beside.
    EXPECT_EQ(guide->model().program(), QStringLiteral("pavucontrol"));

    // The search finished: the ring around the row, the card level with it.
    tree->drain();
    tick();
    const QRectF row(120, 210, 760, 40);
    EXPECT_EQ(guide->ringFrame(), SettingsGuide::ringAround(row));
    EXPECT_EQ(guide->cardFrame(), SettingsGuide::cardBeside(settingsWindow.frame, freeArea, row));
    // The card keeps its words: there is no switch of ours in the list to speak of.
    EXPECT_EQ(guide->model().title(), QStringLiteral("Let me click for you"));

    // The user moves the window: the card follows at the next tick; the ring follows the row.
    moveWindow(QRectF(100, 150, 700, 500));
    FakeAccessibilityTree::setFrame(ours, QRectF(20, 160, 760, 40));
    tick();
    tick();
    EXPECT_EQ(guide->cardFrame(),
              SettingsGuide::cardBeside(settingsWindow.frame, freeArea, QRectF(20, 160, 760, 40)));
    EXPECT_EQ(guide->ringFrame(), SettingsGuide::ringAround(QRectF(20, 160, 760, 40)));
    EXPECT_EQ(logged(QStringLiteral("Settings guide found Ixo's row")), 1)
        << "once per showing of the ring, not at every tick";

    // Minimized: card and ring go; back: they come back.
    settingsWindow.hidden = true;
    windows->stacking = {settingsWindow};
    tick();
    EXPECT_FALSE(guide->cardFrame());
    EXPECT_FALSE(guide->ringFrame());
    settingsWindow.hidden = false;
    windows->stacking = {settingsWindow};
    tick();
    EXPECT_TRUE(guide->cardFrame());

    // Another step's grant changes nothing; this one's thanks, drops the ring at once and
    // hides everything 1.4 s later.
    guide->done(Step::screen);
    EXPECT_FALSE(guide->model().done());
    const std::optional<QRectF> thanking = guide->cardFrame();
    guide->done(Step::accessibility);
    EXPECT_TRUE(guide->model().done());
    EXPECT_FALSE(guide->ringFrame());
    moveWindow(QRectF(300, 300, 700, 500));
    clock.advance(seconds(1.3));
    EXPECT_EQ(guide->cardFrame(), thanking) << "the thank-you stays where it was";
    EXPECT_TRUE(guide->isShowing());
    clock.advance(seconds(0.15));
    EXPECT_FALSE(guide->isShowing());
    EXPECT_FALSE(guide->cardFrame());
    EXPECT_EQ(windowsMade, 2) << "the windows are made once and kept";
}

TEST_F(SettingsGuideTest, AShowWithinTheThanksKeepsTheGuideAndHideEndsItAtOnce) {
    make();
    guide->show(Step::accessibility, classes);
    guide->done(Step::accessibility);
    clock.advance(seconds(1.0));
    guide->show(Step::screen, classes);
    EXPECT_FALSE(guide->model().done());
    EXPECT_EQ(guide->model().step(), Step::screen);
    clock.advance(seconds(3));
    EXPECT_TRUE(guide->isShowing());
    EXPECT_TRUE(guide->cardFrame());

    guide->hide();
    EXPECT_FALSE(guide->isShowing());
    EXPECT_FALSE(guide->cardFrame());
    EXPECT_FALSE(guide->ringFrame());
    EXPECT_EQ(clock.pendingCount(), 0u) << "nothing keeps following";
    EXPECT_EQ(logged(QStringLiteral("Settings guide shown for accessibility")), 1);
    EXPECT_EQ(logged(QStringLiteral("Settings guide shown for screen")), 1);
}

TEST_F(SettingsGuideTest, WithoutSettingsOrTrustTheCardStillShows) {
    make();
    // The desktop opened no settings for this grant: the card stands under the island.
    guide->show(Step::screen, {});
    EXPECT_EQ(guide->cardFrame(), SettingsGuide::cardAlone(QRectF(700, 0, 200, 180), freeArea));
    tick();
    EXPECT_FALSE(guide->ringFrame());

    // Other programs' controls cannot be read: the card follows, with no ring and its first
    // texts.
    trusted = false;
    guide->show(Step::accessibility, classes);
    tree->drain();
    tick();
    tick();
    EXPECT_EQ(guide->cardFrame(), SettingsGuide::cardBeside(settingsWindow.frame, freeArea, {}));
    EXPECT_FALSE(guide->ringFrame());
    EXPECT_EQ(tree->reads.load(), 0);
}

TEST_F(SettingsGuideTest, AHungSettingsProgramNeverHoldsTheCard) {
    make();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The settings program stops answering at the first question of the search (its
    // element's focused window, asked once per search).
    std::atomic<int> searches{0};
    tree->onRead = [&, released](const NodePtr& node) {
        if (node == app && searches.fetch_add(1) == 0) released.wait();
    };
    guide->show(Step::accessibility, classes);
    EXPECT_TRUE(test::waitUntil([&] { return searches.load() > 0; }, 10000));
    // The card keeps following the window at every tick.
    for (const double x : {150.0, 250.0, 350.0}) {
        moveWindow(QRectF(x, 200, 700, 500));
        clock.advance(SettingsGuide::followInterval);
        EXPECT_EQ(guide->cardFrame(),
                  SettingsGuide::cardBeside(settingsWindow.frame, freeArea, {}));
    }
    release.set_value();
    tree->drain();
    tick();
    EXPECT_TRUE(guide->ringFrame());
    tree->drain();
    EXPECT_EQ(searches.load(), 1) << "no search piled up behind the hung one";
    tree->onRead = nullptr;
}

TEST_F(SettingsGuideTest, ARowThatGoesIsSearchedForAgainAtMostOnceASecond) {
    make();
    guide->show(Step::accessibility, classes);
    tree->drain();
    tick();
    ASSERT_TRUE(guide->ringFrame());

    // The list was rebuilt without us: the ring goes, and the searches come a second apart.
    list->children.erase(list->children.begin() + 1);
    ours->gone = true;
    std::atomic<int> searches{0};
    tree->onRead = [&](const NodePtr& node) {
        if (node == app) ++searches;
    };
    for (int i = 0; i < 15; ++i)
        tick();
    tree->drain();
    tree->onRead = nullptr;
    EXPECT_FALSE(guide->ringFrame());
    EXPECT_GE(searches.load(), 2);
    EXPECT_LE(searches.load(), 3) << "3 s of ticks";
}
