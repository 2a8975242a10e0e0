// A new automation written in the main window on a real X server, with real input: our own
// XTEST poster clicks "New…", types the instruction, picks the days and types the time, and
// "Create automation" hands it to the real automation centre over a temporary support folder,
// whose file then holds it. The window's calendar is the centre's, British English here, so
// the time field reads hours and minutes. Runs only inside tests/support/with-xvfb with
// QT_QPA_PLATFORM=xcb (CTest: AutomationComposerOnXvfb).
#include "platform/PostedEventLedger.h"
#include "platform/X11InputPoster.h"
#include "qml/window/SettingsWindowController.h"
#include "routines/AutomationCenter.h"
#include "routines/AutomationFile.h"
#include "support/EventLoop.h"
#include "support/MainWindowContent.h"
#include "support/MainWindowServices.h"
#include "support/QmlScene.h"
#include "support/WriteOutcome.h"
#include "support/XWindows.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace ixo {
namespace {

using Kind = AutomationSchedule::Kind;

class AutomationComposerOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = test::whyNoXvfbWindows(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(services.folder.isValid());
        services.probes->set(true, true, true, true);
        AutomationCenter::Parts parts;
        parts.support = support();
        parts.calendar = [] {
            return CalendarContext{QStringLiteral("Europe/London"), QStringLiteral("en_GB")};
        };
        centre = std::make_unique<AutomationCenter>(std::move(parts));
    }

    void TearDown() override { window.reset(); }

    QString support() const { return services.folder.filePath(QStringLiteral("automations")); }

    void open() {
        MainWindowParts parts = services.parts();
        parts.automations = centre.get();
        window = std::make_unique<SettingsWindowController>(std::move(parts));
        ASSERT_TRUE(test::waitForContent(*window)) << window->errors().toStdString();
        window->present();
        ASSERT_TRUE(test::waitUntil([&] { return window->window().isExposed(); }));
        ASSERT_TRUE(test::waitUntil([&] { return window->window().isActive(); }));
    }

    QQuickItem* item(const QString& name) const {
        return qobject_cast<QQuickItem*>(test::findInItems(window->window().contentItem(), name));
    }
    QQuickItem* itemIn(const QString& holder, const QString& name) const {
        QQuickItem* outer = item(holder);
        return outer ? qobject_cast<QQuickItem*>(test::findInItems(outer, name)) : nullptr;
    }
    // Shown where the user sees it: pages are made between frames and laid out before the next.
    bool shows(const QQuickItem* found) const {
        return found && found->isVisible() && found->opacity() > 0.99 &&
               test::loadersSettled(window->window().contentItem());
    }
    void clickOn(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF at = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2));
        poster.button(InputPoster::leftButton, true, at, {});
        poster.button(InputPoster::leftButton, false, at, {});
    }
    // Whether the middle of `target` lies inside the window, away from its bottom edge.
    bool inView(QQuickItem* target) const {
        const QPointF middle =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        return middle.y() > 0 && middle.y() < window->window().height() - 20;
    }
    // Whether the page holding `target` has stopped: a turn of the wheel flicks it on for a
    // moment, and a click meanwhile lands where the target no longer is.
    static bool atRest(const QQuickItem* target) {
        for (const QQuickItem* at = target; at; at = at->parentItem())
            if (at->inherits("QQuickFlickable") && at->property("moving").toBool()) return false;
        return true;
    }
    // Clicks `name` in the composer once it is on screen and at rest, scrolling the page with
    // the wheel until it is in view.
    void click(const QString& name) {
        ASSERT_TRUE(test::waitUntil(
            [&] { return shows(itemIn(QStringLiteral("composerSlot"), name)); }, 10000))
            << name.toStdString();
        QQuickItem* target = itemIn(QStringLiteral("composerSlot"), name);
        const QPointF over = window->window().mapToGlobal(
            QPointF(window->window().width() / 2, window->window().height() / 2));
        for (int step = 0; step < 20 && !inView(target); ++step) {
            poster.move(over, {});
            poster.scroll(0, 150, {});
            test::waitUntil([&] { return inView(target) && atRest(target); }, 300);
        }
        ASSERT_TRUE(test::waitUntil([&] { return atRest(target); })) << name.toStdString();
        ASSERT_TRUE(inView(target)) << name.toStdString();
        clickOn(target);
    }

    // What the composer holds and shows, for a failure's message.
    QString composerState() const {
        QString state;
        if (QQuickItem* create = itemIn(QStringLiteral("composerSlot"), QStringLiteral("create"))) {
            const QPointF middle =
                create->mapToScene(QPointF(create->width() / 2, create->height() / 2));
            state += QStringLiteral("create: enabled %1, busy %2, middle at %3,%4 in the window; ")
                         .arg(create->isEnabled())
                         .arg(create->property("busy").toBool())
                         .arg(middle.x())
                         .arg(middle.y());
        }
        auto* slot = qobject_cast<QQuickItem*>(item(QStringLiteral("composerSlot")));
        QQuickItem* composer = slot ? slot->property("item").value<QQuickItem*>() : nullptr;
        if (auto* model = composer ? composer->property("model").value<QObject*>() : nullptr)
            state += QStringLiteral("valid %1, saving %2, error \"%3\", instruction \"%4\"")
                         .arg(model->property("valid").toBool())
                         .arg(model->property("saving").toBool())
                         .arg(model->property("saveError").toString(),
                              model->property("instruction").toString());
        return state;
    }

    test::MainWindowServices services;
    std::unique_ptr<AutomationCenter> centre;
    X11InputPoster poster{std::make_shared<PostedEventLedger>(), qgetenv("IXO_XVFB_DISPLAY")};
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(AutomationComposerOnXvfb, NewWeeklyOnFridayAndMondayAtQuarterToSixIsKeptAndListed) {
    services.startSignedIn(QStringLiteral("xvfb-access"));
    ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
    // One automation already: the page shows "New…" rather than the composer.
    AutomationSchedule daily = AutomationSchedule::standard();
    daily.kind = Kind::Daily;
    Automation first = Automation::make(QStringLiteral("Backup photos"),
                                        QStringLiteral("Back up my photos."), daily);
    first.id = QStringLiteral("0badc0de");
    ASSERT_TRUE(test::outcome(centre->add(first)));
    services.router->showPage(MainPage::Automations);
    open();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(test::waitUntil([&] { return shows(item(QStringLiteral("newButton"))); }));
    clickOn(item(QStringLiteral("newButton")));
    ASSERT_TRUE(test::waitUntil([&] { return shows(item(QStringLiteral("composerSlot"))); }));

    click(QStringLiteral("area"));
    const QString instruction = QStringLiteral("Send the team the week's sales figures.");
    poster.text(instruction, {});
    auto* area = itemIn(QStringLiteral("composerSlot"), QStringLiteral("area"));
    ASSERT_TRUE(test::waitUntil([&] { return area->property("text").toString() == instruction; }))
        << area->property("text").toString().toStdString();

    // Every day, then Weekly: the composer starts on Mondays, which a click takes away first.
    click(QStringLiteral("segment1"));
    click(QStringLiteral("segment3"));
    click(QStringLiteral("chip2"));
    click(QStringLiteral("chip6"));
    click(QStringLiteral("chip2"));

    // "HH:mm": hour and minute typed into the time field, from its first segment.
    ASSERT_TRUE(test::waitUntil(
        [&] { return shows(itemIn(QStringLiteral("timeField"), QStringLiteral("part0"))); }));
    clickOn(itemIn(QStringLiteral("timeField"), QStringLiteral("part0")));
    poster.text(QStringLiteral("1745"), {});
    auto* time = item(QStringLiteral("timeField"))->property("model").value<QObject*>();
    ASSERT_NE(time, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return time->property("text").toString() == u"17:45"; }))
        << time->property("text").toString().toStdString();

    click(QStringLiteral("create"));
    ASSERT_TRUE(test::waitUntil([&] { return centre->automations().size() == 2; }, 10000))
        << composerState().toStdString();
    const std::optional<Automation> found = [&]() -> std::optional<Automation> {
        for (const Automation& automation : centre->automations())
            if (automation.id != first.id) return automation;
        return std::nullopt;
    }();
    ASSERT_TRUE(found);
    const Automation& made = *found;
    EXPECT_EQ(made.instruction, instruction);
    EXPECT_EQ(made.schedule.kind, Kind::Weekly);
    EXPECT_EQ(made.schedule.weekdays, QList<int>({6, 2}));
    EXPECT_EQ(made.schedule.hour, 17);
    EXPECT_EQ(made.schedule.minute, 45);
    EXPECT_TRUE(made.enabled);
    EXPECT_TRUE(made.waitUntilIdle);
    EXPECT_FALSE(made.allowRisky);

    // Kept on disk as the centre holds it, and listed on the page.
    const QList<Automation> stored = AutomationFile(support()).load();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored, centre->automations());
    EXPECT_TRUE(test::waitUntil([&] { return shows(item(QStringLiteral("row.") + made.id)); }));
    EXPECT_TRUE(
        test::waitUntil([&] { return !shows(item(QStringLiteral("composerSlot"))); }, 5000));
    EXPECT_TRUE(shows(item(QStringLiteral("newButton"))));
}

} // namespace
} // namespace ixo
