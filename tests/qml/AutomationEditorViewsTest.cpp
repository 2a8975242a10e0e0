// The schedule picker, the new-automation composer and the instruction box rendered offscreen:
// clicks on the kinds and the weekday chips, keys typed into the time and day fields, the
// summary's warnings, the composer's examples and Create over the real automation centre, and
// the instruction box growing with the lines typed. New York, Saturday 7 March 2026, 10:00 EST.
#include "base/AppPaths.h"
#include "knowledge/FileWorkflowStore.h"
#include "pages/AutomationComposerModel.h"
#include "pages/SchedulePickerModel.h"
#include "qml/WindowTypes.h"
#include "routines/AutomationCenter.h"
#include "support/EventLoop.h"
#include "support/FakeAppearance.h"
#include "support/LogFolder.h"
#include "support/NewYork.h"
#include "support/QmlScene.h"
#include "support/VirtualClock.h"
#include "window/Theme.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ixo {
namespace {

using Kind = AutomationSchedule::Kind;
using Scheme = Appearance::Scheme;

using test::newYork;
using test::ny;

const CalendarContext newYorkBritish{QStringLiteral("America/New_York"), QStringLiteral("en_GB")};

class AutomationEditorViewsTest : public ::testing::Test {
protected:
    AutomationEditorViewsTest() { qml::ThemeForeign::setInstance(&theme); }
    ~AutomationEditorViewsTest() override { qml::ThemeForeign::setInstance(nullptr); }

    static QQuickItem* item(test::QmlScene& scene, const QString& name) {
        auto* found = scene.find<QQuickItem>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    static void click(test::QmlScene& scene, const QString& name) {
        QQuickItem* target = item(scene, name);
        if (!target) return;
        scene.click(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)));
    }

    // Clicks segment `index` of the date field `field`.
    static void clickPart(test::QmlScene& scene, const QString& field, int index) {
        QQuickItem* holder = item(scene, field);
        if (!holder) return;
        auto* part = qobject_cast<QQuickItem*>(
            test::findInItems(holder, QStringLiteral("part") + QString::number(index)));
        ASSERT_NE(part, nullptr) << field.toStdString() << " " << index;
        scene.click(part->mapToScene(QPointF(part->width() / 2, part->height() / 2)));
    }

    static void type(test::QmlScene& scene, const QString& text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(&scene.window(), &press);
        }
    }

    static void key(test::QmlScene& scene, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene.window(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene.window(), &release);
    }

    test::VirtualClock clock{ny(3, 7, 10)};
    test::FakeAppearance appearance{Scheme::Light};
    Theme theme{appearance};
};

// ---- Schedule picker ---------------------------------------------------------------------------

class SchedulePickerViewTest : public AutomationEditorViewsTest {
protected:
    bool load(test::QmlScene& scene, SchedulePickerModel& picker) {
        const bool loaded = scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property SchedulePickerModel picker
                color: Theme.card
                Column {
                    x: 20; y: 20; width: parent.width - 40; spacing: 12
                    SchedulePicker { picker: parent.parent.picker }
                    ScheduleSummary { picker: parent.parent.picker }
                }
            }
        )",
                                       {{QStringLiteral("picker"), QVariant::fromValue(&picker)}});
        EXPECT_TRUE(loaded) << scene.errors().toStdString();
        if (loaded) scene.show();
        return loaded;
    }

    static AutomationSchedule weeklyWithoutDays() {
        AutomationSchedule schedule = AutomationSchedule::standard();
        schedule.weekdays.clear();
        return schedule;
    }
};

TEST_F(SchedulePickerViewTest, KindsAndChipsWriteTheScheduleAndTheSummaryWarns) {
    SchedulePickerModel picker(newYork, weeklyWithoutDays(), clock);
    test::QmlScene scene(QSize(640, 200));
    ASSERT_TRUE(load(scene, picker));
    QQuickItem* summary = item(scene, QStringLiteral("summary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->property("text").toString(), QStringLiteral("Pick at least one day"));
    EXPECT_EQ(summary->property("color").value<QColor>(), theme.warning());

    click(scene, QStringLiteral("chip6"));
    click(scene, QStringLiteral("chip2"));
    EXPECT_EQ(picker.schedule().weekdays, QList<int>({6, 2}));
    EXPECT_EQ(summary->property("color").value<QColor>(), theme.accent());
    EXPECT_TRUE(summary->property("text").toString().contains(QStringLiteral("first run")));
    // A chip that is on takes its day away.
    click(scene, QStringLiteral("chip6"));
    EXPECT_EQ(picker.schedule().weekdays, QList<int>({2}));

    // Monthly: the day-of-month dropdown and "at"; every day: no chips and "At".
    click(scene, QStringLiteral("segment4"));
    EXPECT_EQ(picker.schedule().kind, Kind::Monthly);
    EXPECT_TRUE(item(scene, QStringLiteral("monthDay"))->isVisible());
    EXPECT_FALSE(item(scene, QStringLiteral("chip2"))->isVisible());
    EXPECT_EQ(item(scene, QStringLiteral("timeLead"))->property("text").toString(),
              QStringLiteral("at"));
    click(scene, QStringLiteral("segment1"));
    EXPECT_EQ(picker.schedule().kind, Kind::Daily);
    EXPECT_FALSE(item(scene, QStringLiteral("monthDay"))->isVisible());
    EXPECT_EQ(item(scene, QStringLiteral("timeLead"))->property("text").toString(),
              QStringLiteral("At"));
    // Weekly again keeps the Monday it had.
    click(scene, QStringLiteral("segment3"));
    EXPECT_EQ(picker.schedule().weekdays, QList<int>({2}));

    // A once schedule whose moment has passed.
    AutomationSchedule passed = AutomationSchedule::standard();
    passed.kind = Kind::Once;
    passed.date = ny(3, 7, 0);
    picker.setSchedule(passed);
    EXPECT_TRUE(item(scene, QStringLiteral("dayField"))->isVisible());
    EXPECT_EQ(summary->property("text").toString(),
              QStringLiteral("That time has passed. Pick a later one."));
    EXPECT_EQ(summary->property("color").value<QColor>(), theme.warning());
}

TEST_F(SchedulePickerViewTest, TheFieldsTakeDigitsAndArrowsAndRefuseAPastDay) {
    AutomationSchedule once = AutomationSchedule::standard();
    once.kind = Kind::Once;
    once.date = ny(3, 12, 0);
    SchedulePickerModel picker(newYorkBritish, once, clock);
    test::QmlScene scene(QSize(640, 200));
    ASSERT_TRUE(load(scene, picker));

    // "HH:mm" in British English: the hour, then the minute.
    clickPart(scene, QStringLiteral("timeField"), 0);
    type(scene, QStringLiteral("1745"));
    EXPECT_EQ(picker.schedule().hour, 17);
    EXPECT_EQ(picker.schedule().minute, 45);
    EXPECT_EQ(picker.schedule().date, ny(3, 12, 0));
    key(scene, Qt::Key_Up);
    EXPECT_EQ(picker.schedule().minute, 46);
    key(scene, Qt::Key_Left);
    key(scene, Qt::Key_Down);
    EXPECT_EQ(picker.schedule().hour, 16);

    // "dd/MM/y": a day typed before today is refused and the field keeps its day.
    clickPart(scene, QStringLiteral("dayField"), 0);
    type(scene, QStringLiteral("06"));
    EXPECT_EQ(picker.schedule().date, ny(3, 12, 0));
    EXPECT_TRUE(picker.dayField()->text().startsWith(QStringLiteral("12/03/")))
        << picker.dayField()->text().toStdString();
    clickPart(scene, QStringLiteral("dayField"), 0);
    type(scene, QStringLiteral("20"));
    EXPECT_EQ(picker.schedule().date, ny(3, 20, 0));
    EXPECT_EQ(picker.schedule().hour, 16);
}

// ---- Composer ----------------------------------------------------------------------------------

class ComposerViewTest : public AutomationEditorViewsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("log")));
        AutomationCenter::Parts parts;
        parts.support = folder.filePath(QStringLiteral("support"));
        parts.calendar = [] { return newYork; };
        center = std::make_unique<AutomationCenter>(std::move(parts));
        workflows = std::make_unique<FileWorkflowStore>(folder.filePath(QStringLiteral("support")));
    }

    bool load(test::QmlScene& scene, AutomationComposerModel& model) {
        const bool loaded = scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property AutomationComposerModel composer
                color: Theme.canvas
                AutomationComposer {
                    x: 24; y: 20; width: parent.width - 48
                    model: parent.composer
                }
            }
        )",
                                       {{QStringLiteral("composer"), QVariant::fromValue(&model)}});
        EXPECT_TRUE(loaded) << scene.errors().toStdString();
        if (loaded) scene.show();
        return loaded;
    }

    test::LogFolder folder;
    std::unique_ptr<AutomationCenter> center;
    std::unique_ptr<FileWorkflowStore> workflows;
};

TEST_F(ComposerViewTest, AnExampleChipFillsTheBoxAndCreateAddsIt) {
    AutomationComposerModel model(*center, workflows.get(), newYork, clock);
    int dones = 0;
    QObject::connect(&model, &AutomationComposerModel::done, [&] { ++dones; });
    test::QmlScene scene(QSize(680, 860));
    ASSERT_TRUE(load(scene, model));
    // No saved workflows: no picker row. Nothing to do yet: Create is off.
    EXPECT_FALSE(item(scene, QStringLiteral("workflowRow"))->isVisible());
    EXPECT_FALSE(item(scene, QStringLiteral("cancel"))->isVisible());
    EXPECT_FALSE(item(scene, QStringLiteral("create"))->isEnabled());
    click(scene, QStringLiteral("create"));
    EXPECT_TRUE(center->automations().isEmpty());

    click(scene, QStringLiteral("example1"));
    const QString triage = AutomationComposerModel::examples().at(1).instruction;
    auto* area = scene.find<QObject>(QStringLiteral("area"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->property("text").toString(), triage);
    EXPECT_EQ(model.schedule().kind, Kind::Weekdays);
    EXPECT_TRUE(item(scene, QStringLiteral("create"))->isEnabled());

    // Typing goes into the model at once.
    area->setProperty("text", triage + QStringLiteral(" Skip Fridays."));
    EXPECT_EQ(model.instruction(), triage + QStringLiteral(" Skip Fridays."));

    click(scene, QStringLiteral("allowRisky"));
    EXPECT_TRUE(model.allowRisky());
    click(scene, QStringLiteral("create"));
    ASSERT_EQ(center->automations().size(), 1);
    const Automation made = center->automations().first();
    EXPECT_EQ(made.name, QStringLiteral("Go through my unread email in Mail,…"));
    EXPECT_TRUE(made.allowRisky);
    EXPECT_EQ(made.schedule.kind, Kind::Weekdays);
    EXPECT_EQ(dones, 1);
    // The view is back at the start.
    EXPECT_EQ(area->property("text").toString(), QString());
    EXPECT_TRUE(scene.waitForStillPicture());
    EXPECT_TRUE(item(scene, QStringLiteral("examples"))->isVisible());
}

} // namespace
} // namespace ixo

namespace ixo {
namespace {

// ---- The instruction box -----------------------------------------------------------------------

TEST_F(AutomationEditorViewsTest, TheInstructionBoxGrowsFromThreeToEightLinesThenScrolls) {
    test::QmlScene scene(QSize(480, 400));
    ASSERT_TRUE(scene.load(R"(
        import QtQuick
        import Ixo
        Rectangle {
            color: Theme.card
            property string typed: box.text
            AutomationTextBox {
                id: box
                objectName: "box"
                x: 20; y: 20; width: 420
                minHeight: 60
                placeholder: "What should Ixo do?"
            }
        }
    )")) << scene.errors().toStdString();
    scene.show();
    QQuickItem* box = item(scene, QStringLiteral("box"));
    auto* area = scene.find<QQuickItem>(QStringLiteral("area"));
    auto* scroll = scene.find<QQuickItem>(QStringLiteral("scroll"));
    ASSERT_TRUE(box && area && scroll);
    click(scene, QStringLiteral("box"));
    ASSERT_TRUE(area->hasActiveFocus());

    // The height of the box with 1 to 11 lines typed, one key at a time.
    std::vector<qreal> heights;
    for (int line = 1; line <= 11; ++line) {
        if (line > 1) key(scene, Qt::Key_Return);
        type(scene, QStringLiteral("step %1").arg(line));
        scene.grab();
        heights.push_back(box->height());
    }
    EXPECT_EQ(scene.root()->property("typed").toString().count(QLatin1Char('\n')), 10);
    const qreal line = area->property("contentHeight").toReal() / 11;
    ASSERT_GT(line, 10);

    // Up to 3 lines the box keeps the height of 3, above its 60-point minimum.
    EXPECT_EQ(heights[0], heights[1]);
    EXPECT_EQ(heights[1], heights[2]);
    EXPECT_GT(heights[2], 60);
    // From 3 to 8 lines it grows by a line per line.
    for (int i = 3; i < 8; ++i)
        EXPECT_NEAR(heights[i] - heights[i - 1], line, 1.0) << i + 1 << " lines";
    // Beyond 8 it stays, and the text scrolls inside it to the caret.
    for (int i = 8; i < 11; ++i)
        EXPECT_EQ(heights[i], heights[7]) << i + 1 << " lines";
    EXPECT_LT(scroll->height(), area->property("contentHeight").toReal());
    QQuickItem* flickable = nullptr;
    for (QQuickItem* child : scroll->childItems())
        if (child->inherits("QQuickFlickable")) flickable = child;
    ASSERT_NE(flickable, nullptr);
    EXPECT_GT(flickable->property("contentY").toReal(), line);
}

} // namespace
} // namespace ixo
