// The routines card and the home routines card rendered offscreen in both schemes against their
// golden pictures, with what the views show found by name: the dividers between rows, the
// status row's buttons, the explanation, the passed card folding, the home card's states and
// the progress bar's clamped fill.
#include "pages/HomeRoutinesCardModel.h"
#include "pages/RoutinesCardFixture.h"
#include "qml/WindowTypes.h"
#include "routines/RoutineCenter.h"
#include "settings/Settings.h"
#include "support/Dates.h"
#include "support/FakeAppearance.h"
#include "support/Golden.h"
#include "support/QmlScene.h"
#include "support/SchemeName.h"
#include "support/VirtualClock.h"

#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;
using StatusKind = RoutineCenter::Status::Kind;
using Status = RoutineSuggestion::Status;
using test::schemeName;
using test::utc;

// App names no machine has installed, so every icon is the views' own stand-in.
RoutineSuggestion suggestion(const QString& id, const QString& name, qint64 occurrences,
                             qint64 seconds, Status status = Status::New) {
    RoutineSuggestion made;
    made.id = id;
    made.name = name;
    made.summary = QStringLiteral("You open the Ledgerly export, rename the file by its date "
                                  "and move it into the month's folder.");
    made.request = QStringLiteral("File this month's export");
    made.apps = {QStringLiteral("Ledgerly"), QStringLiteral("Filetrove")};
    made.occurrences = occurrences;
    made.days = 3;
    made.typicalSeconds = seconds;
    made.lastSeen = utc("2026-03-09T15:00:00Z");
    made.status = status;
    return made;
}

// Each takes a minute and a half.
RoutinePattern pattern(const QString& id, qint64 occurrences, qint64 days, QStringList apps,
                       QStringList steps) {
    return test::routinePattern(id, occurrences, days, std::move(apps), std::move(steps), 95);
}

class RoutinesCardViewTest : public test::RoutinesCardFixture {
protected:
    RoutinesCardViewTest() { qml::ThemeForeign::setInstance(&theme); }
    ~RoutinesCardViewTest() override { qml::ThemeForeign::setInstance(nullptr); }

    // The card at 720 points wide on the window's canvas.
    void showCard(RoutinesCardModel& model, int height) {
        scene = std::make_unique<test::QmlScene>(QSize(760, height));
        const bool loaded = scene->load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property RoutinesCardModel model
                color: Theme.canvas
                RoutinesCard { x: 20; y: 20; width: 720; card: parent.model }
            }
        )",
                                        {{QStringLiteral("model"), QVariant::fromValue(&model)}});
        ASSERT_TRUE(loaded) << scene->errors().toStdString();
        scene->show();
    }

    void showHome(HomeRoutinesCardModel& model, int height) {
        scene = std::make_unique<test::QmlScene>(QSize(760, height));
        const bool loaded = scene->load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property HomeRoutinesCardModel model
                color: Theme.canvas
                HomeRoutinesCard { objectName: "home"; x: 20; y: 20; width: 720; home: parent.model }
            }
        )",
                                        {{QStringLiteral("model"), QVariant::fromValue(&model)}});
        ASSERT_TRUE(loaded) << scene->errors().toStdString();
        scene->show();
    }

    QQuickItem* item(const char* name) const {
        auto* found = scene->find<QQuickItem>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The visible items of that name in the scene's item tree (a Repeater's delegates too).
    int visibleCount(const char* name) const {
        const QString wanted = QString::fromLatin1(name);
        int count = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible()) return;
            if (at->objectName() == wanted) ++count;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(scene->window().contentItem());
        return count;
    }

    bool shown(const char* name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }

    void expectGolden(const QString& name) {
        EXPECT_TRUE(test::matchesGolden(scene->grab(), name));
    }

    test::FakeAppearance appearance{Scheme::Light};
    Theme theme{appearance};
    std::unique_ptr<test::QmlScene> scene;
};

TEST_F(RoutinesCardViewTest, InvitationAndExplanationInBothSchemes) {
    auto routines = RoutineCenter::preview({}, {StatusKind::Off, {}}, 0, 0, {}, {}, {});
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        auto model = card(*routines);
        showCard(*model, 220);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(shown("turnOnEllipsis"));
        EXPECT_FALSE(shown("explanation"));
        EXPECT_FALSE(shown("suggestionsCard"));
        expectGolden("routines-card-off-" + schemeName(scheme));

        model->explain();
        scene = nullptr;
        showCard(*model, 640);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(shown("turnOnEllipsis"));
        EXPECT_TRUE(shown("explanation"));
        EXPECT_EQ(visibleCount("promisePoint"), 4);
        expectGolden("routines-card-explaining-" + schemeName(scheme));

        // "Not now" in the view closes it without turning noticing on.
        scene->click(item("notNow")->mapToScene(QPointF(10, 10)));
        EXPECT_FALSE(model->explaining());
        EXPECT_FALSE(settings->noticeRoutines());
        EXPECT_TRUE(shown("turnOnEllipsis"));
        // The scene goes before the model it binds to.
        scene = nullptr;
    }
}

TEST_F(RoutinesCardViewTest, NoticingWithSuggestionsPatternsBrowsersAndPassedInBothSchemes) {
    settings->setNoticeRoutines(true);
    RoutineSuggestion passed = suggestion("c3", "Rename screenshots", 4, 30, Status::Dismissed);
    auto routines = RoutineCenter::preview(
        {suggestion("a1", "File the monthly export", 5, 240),
         suggestion("b2", "Send the timesheet", 3, 120), passed},
        {StatusKind::Watching, {}}, 1234, 3, {},
        {{QStringLiteral("firefox"), QStringLiteral("Firefox"), false}},
        {pattern("p1", 2, 1, {"Ledgerly"}, {"Open Ledgerly", "Click \u201cExport\u201d"}),
         pattern("p2", 4, 2, {"Filetrove", "Ledgerly"}, {}),
         pattern("p3", 5, 1, {}, {"Press Ctrl+S"})});
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        auto model = card(*routines);
        showCard(*model, 1540);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(visibleCount("suggestionRow"), 2);
        EXPECT_EQ(visibleCount("suggestionDivider"), 1);
        EXPECT_TRUE(shown("statusDivider"));
        EXPECT_EQ(visibleCount("browserDivider"), 1);
        EXPECT_EQ(visibleCount("patternDivider"), 2);
        EXPECT_TRUE(shown("lookNow"));
        EXPECT_TRUE(shown("pause"));
        EXPECT_FALSE(shown("resume"));
        EXPECT_EQ(visibleCount("passedRow"), 0);
        expectGolden("routines-card-noticing-" + schemeName(scheme));

        // The passed card opens on its header and turns its chevron.
        scene->click(item("passedHeader")->mapToScene(QPointF(20, 10)));
        EXPECT_TRUE(model->passedOpen());
        EXPECT_EQ(visibleCount("passedRow"), 1);
        EXPECT_DOUBLE_EQ(item("chevron")->rotation(), 180);
        scene = nullptr;
    }
}

TEST_F(RoutinesCardViewTest, PausedAndNeedingAccessibilityInBothSchemes) {
    settings->setNoticeRoutines(true);
    const struct {
        const char* name;
        RoutineCenter::Status status;
        const char* button;
    } cases[] = {
        {"paused", {StatusKind::Paused, utc("2026-03-11T11:00:00Z")}, "resume"},
        {"accessibility", {StatusKind::NeedsAccessibility, {}}, "allow"},
    };
    for (const auto& c : cases) {
        auto routines = RoutineCenter::preview({}, c.status, 12, 1, {}, {}, {});
        for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
            SCOPED_TRACE(std::string(c.name) + " " + schemeName(scheme).toStdString());
            appearance.setScheme(scheme);
            auto model = card(*routines);
            showCard(*model, 200);
            ASSERT_FALSE(HasFatalFailure());
            // No suggestion: titled "Routines", no divider before the status row.
            EXPECT_FALSE(shown("statusDivider"));
            EXPECT_EQ(visibleCount("suggestionRow"), 0);
            EXPECT_TRUE(shown(c.button));
            EXPECT_FALSE(shown("pause"));
            expectGolden(QStringLiteral("routines-card-") + c.name + "-" + schemeName(scheme));
            scene = nullptr;
        }
    }
}

TEST_F(RoutinesCardViewTest, ThreeSuggestionsHaveTwoDividersAndOneMoreBeforeTheStatus) {
    settings->setNoticeRoutines(true);
    auto routines =
        RoutineCenter::preview({suggestion("a", "One", 3, 60), suggestion("b", "Two", 4, 60),
                                suggestion("c", "Three", 5, 60)},
                               {StatusKind::Watching, {}}, 20, 1, {}, {}, {});
    auto model = card(*routines);
    showCard(*model, 1200);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(visibleCount("suggestionRow"), 3);
    EXPECT_EQ(visibleCount("suggestionDivider"), 2);
    EXPECT_TRUE(shown("statusDivider"));
    // One day of activity: no "Look now".
    EXPECT_FALSE(shown("lookNow"));

    // "Never suggest" in the first row takes it off the list.
    QQuickItem* never = scene->find<QQuickItem>(QStringLiteral("never"));
    ASSERT_NE(never, nullptr);
    scene->click(never->mapToScene(QPointF(5, 5)));
    EXPECT_EQ(routines->waiting().size(), 2);
    EXPECT_EQ(visibleCount("suggestionRow"), 2);
    scene = nullptr;
}

TEST_F(RoutinesCardViewTest, HomeCardStatesInBothSchemes) {
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        settings->setNoticeRoutines(false);
        settings->setStoredValue(HomeRoutinesCardModel::hiddenKey, QVariant());
        auto none = RoutineCenter::preview({}, {StatusKind::Off, {}}, 0, 0, {}, {}, {});
        HomeRoutinesCardModel invitation(*none, *settings, store.get(), {});
        showHome(invitation, 130);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(shown("learnMore"));
        expectGolden("home-routines-invitation-" + schemeName(scheme));

        // The close button removes the card, and it takes no room.
        scene->click(item("hide")->mapToScene(QPointF(13, 13)));
        EXPECT_EQ(settings->storedValue(HomeRoutinesCardModel::hiddenKey).toString(),
                  QStringLiteral("true"));
        EXPECT_FALSE(shown("home"));
        EXPECT_DOUBLE_EQ(item("home")->height(), 0);

        settings->setNoticeRoutines(true);
        auto routines = RoutineCenter::preview({suggestion("a", "Send the timesheet", 3, 120),
                                                suggestion("b", "File the monthly export", 5, 240),
                                                suggestion("c", "Rename screenshots", 2, 30)},
                                               {StatusKind::Watching, {}}, 30, 2, {}, {}, {});
        HomeRoutinesCardModel home(*routines, *settings, store.get(), {});
        showHome(home, 300);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(shown("seeAll"));
        EXPECT_EQ(item("seeAll")->property("text").toString(), QStringLiteral("See all 3"));
        expectGolden("home-routines-suggestion-" + schemeName(scheme));
        scene = nullptr;
    }
}

TEST_F(RoutinesCardViewTest, ProgressBarFillIsClampedAndNeverBelowTheStub) {
    const struct {
        double fraction, width;
    } cases[] = {{-0.5, 6}, {0, 6}, {0.05, 6}, {0.5, 36}, {0.8, 57.6}, {1, 72}, {1.7, 72}};
    scene = std::make_unique<test::QmlScene>(QSize(100, 20));
    ASSERT_TRUE(scene->load(R"(
        import QtQuick
        import Ixo
        Rectangle {
            color: Theme.canvas
            RoutineProgressBar { objectName: "bar"; x: 10; y: 7; width: 72 }
        }
    )")) << scene->errors().toStdString();
    scene->show();
    QQuickItem* bar = item("bar");
    ASSERT_NE(bar, nullptr);
    QQuickItem* fill = bar->findChild<QQuickItem*>(QStringLiteral("fill"));
    ASSERT_NE(fill, nullptr);
    for (const auto& c : cases) {
        bar->setProperty("fraction", c.fraction);
        EXPECT_DOUBLE_EQ(fill->width(), c.width) << c.fraction;
    }
}

} // namespace
} // namespace ixo
