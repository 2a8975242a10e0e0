// The routines card of the privacy pane rendered offscreen over a preview routine centre and a
// desktop folder of the test's own: off, and on with chips, a browser and the review open, in
// both schemes against their pictures; the review's two heights; the chips, the chooser and the
// delete confirmation driven through the view.
#include "pages/ActivityReview.h"
#include "pages/DesktopFolder.h"
#include "pages/IgnoredApps.h"
#include "pages/RoutinesPrivacyCard.h"
#include "qml/WindowTypes.h"
#include "routines/RoutineCenter.h"
#include "settings/Settings.h"
#include "support/Dates.h"
#include "support/EventLoop.h"
#include "support/FakeAppearance.h"
#include "support/Golden.h"
#include "support/NewYork.h"
#include "support/QmlScene.h"
#include "support/RecordingDesktopOpener.h"

#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;
using StatusKind = RoutineCenter::Status::Kind;

const char* const sceneText = R"(
import QtQuick
import Ixo

Rectangle {
    required property RoutinesPrivacyCardModel card
    required property IgnoredAppsModel ignoredApps
    required property ActivityReviewModel review
    color: Theme.canvas
    RoutinesPrivacyCard {
        objectName: "privacyCard"
        x: 20; y: 20
        width: parent.width - 40
        card: parent.card
        ignoredApps: parent.ignoredApps
        review: parent.review
    }
}
)";

QList<ActivityEvent> someEvents() {
    QList<ActivityEvent> events;
    const QDateTime start = test::utc("2026-03-02T20:05:00Z");
    const char* labels[] = {"Export", "Send", "Archive", "Reply", "Print"};
    for (int i = 0; i < 14; ++i) {
        ActivityEvent event;
        event.at = start.addSecs(-i * 617);
        event.kind = i % 3 == 0 ? ActivityEvent::Kind::App : ActivityEvent::Kind::Click;
        event.app = QStringLiteral("Firefox");
        event.bundle = QStringLiteral("firefox");
        event.window = QStringLiteral("Quarterly report");
        event.role = QStringLiteral("button");
        event.label = QString::fromLatin1(labels[i % 5]);
        events.append(event);
    }
    // A long one wraps within its column.
    events[1].kind = ActivityEvent::Kind::Page;
    events[1].url = QStringLiteral(
        "intranet.example.com/finance/reports/2026/quarterly/overview/regional/north-east/"
        "summary-and-appendices");
    events[1].window = QStringLiteral("Regional overview of the quarterly figures");
    return events;
}

class RoutinesPrivacyCardViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsFolder.isValid());
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            settingsFolder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        desktop.icon(QStringLiteral("ixo-keys"), QColor(46, 125, 50));
        desktop.icon(QStringLiteral("ixo-chat"), QColor(33, 100, 220));
        desktop.entry(QStringLiteral("org.keepassxc.KeePassXC.desktop"),
                      QStringLiteral("KeePassXC"), QStringLiteral("ixo-keys"));
        desktop.entry(QStringLiteral("signal.desktop"), QStringLiteral("Signal"),
                      QStringLiteral("ixo-chat"));
        desktop.entry(QStringLiteral("element.desktop"), QStringLiteral("Element"));
        desktop.entry(QStringLiteral("files.desktop"), QStringLiteral("Files"));
        settings->setIgnoredApps(
            {QStringLiteral("signal.desktop"), QStringLiteral("com.apple.MobileSMS"),
             QStringLiteral("org.keepassxc.KeePassXC.desktop"), QStringLiteral("element.desktop")});
    }

    void make(bool noticing, QList<ActivityEvent> events) {
        settings->setNoticeRoutines(noticing);
        centre = RoutineCenter::preview(
            {}, {StatusKind::Watching, {}}, 1234, 3, std::move(events),
            {{QStringLiteral("chromium"), QStringLiteral("Chromium"), false}}, {});
        card =
            std::make_unique<RoutinesPrivacyCardModel>(*centre, *settings, opener, test::newYork);
        apps = std::make_unique<IgnoredAppsModel>(*settings, desktop.folders(),
                                                  QLocale(QStringLiteral("en_US")));
        review = std::make_unique<ActivityReviewModel>(*centre, test::newYork);
    }

    bool load(test::QmlScene& scene) {
        const bool loaded =
            scene.load(sceneText, {{QStringLiteral("card"), QVariant::fromValue(card.get())},
                                   {QStringLiteral("ignoredApps"), QVariant::fromValue(apps.get())},
                                   {QStringLiteral("review"), QVariant::fromValue(review.get())}});
        EXPECT_TRUE(loaded) << scene.errors().toStdString();
        if (loaded) scene.show();
        return loaded;
    }

    // Lets fades and eased colours come to rest: two pictures in a row are the same.
    static QImage settled(test::QmlScene& scene) {
        QImage last = scene.grab();
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const QImage now = scene.grab();
                const bool same = now == last;
                last = now;
                return same;
            },
            5000));
        return last;
    }

    static QRectF sceneRect(QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    void clickOn(test::QmlScene& scene, const QString& name) {
        auto* item = scene.find<QQuickItem>(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        ASSERT_TRUE(item->isVisible()) << name.toStdString();
        scene.click(sceneRect(item).center());
    }

    test::DesktopFolder desktop;
    QTemporaryDir settingsFolder;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<test::RecordingDesktopOpener> opener =
        std::make_shared<test::RecordingDesktopOpener>();
    std::unique_ptr<RoutineCenter> centre;
    std::unique_ptr<RoutinesPrivacyCardModel> card;
    std::unique_ptr<IgnoredAppsModel> apps;
    std::unique_ptr<ActivityReviewModel> review;
};

TEST_F(RoutinesPrivacyCardViewTest, OffAndOnWithTheReviewOpenInBothSchemes) {
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        const QString suffix =
            scheme == Scheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(suffix.toStdString());
        test::FakeAppearance appearance(scheme);
        Theme theme(appearance);
        qml::ThemeForeign::setInstance(&theme);
        {
            make(false, someEvents());
            test::QmlScene scene(QSize(600, 260));
            ASSERT_TRUE(load(scene));
            EXPECT_FALSE(scene.find<QQuickItem>(QStringLiteral("noticingRows"))->isVisible());
            const QImage picture = settled(scene);
            scene.writePng(QStringLiteral("routines-privacy-off-") + suffix +
                           QStringLiteral(".png"));
            EXPECT_TRUE(
                test::matchesGolden(picture, QStringLiteral("routines-privacy-off-") + suffix));
        }
        {
            make(true, someEvents());
            card->toggleReview();
            test::QmlScene scene(QSize(600, 1000));
            ASSERT_TRUE(load(scene));
            const QImage picture = settled(scene);
            scene.writePng(QStringLiteral("routines-privacy-review-") + suffix +
                           QStringLiteral(".png"));
            EXPECT_TRUE(
                test::matchesGolden(picture, QStringLiteral("routines-privacy-review-") + suffix));
        }
        qml::ThemeForeign::setInstance(nullptr);
    }
}

TEST_F(RoutinesPrivacyCardViewTest, TheReviewIs260HighWithEventsAndItsNaturalHeightWithout) {
    test::FakeAppearance appearance(Scheme::Light);
    Theme theme(appearance);
    qml::ThemeForeign::setInstance(&theme);
    for (bool withEvents : {false, true}) {
        SCOPED_TRACE(withEvents);
        QList<ActivityEvent> events;
        if (withEvents) events = someEvents().mid(0, 1);
        make(true, events);
        card->toggleReview();
        test::QmlScene scene(QSize(600, 1000));
        ASSERT_TRUE(load(scene));
        auto* view = scene.find<QQuickItem>(QStringLiteral("activityReview"));
        ASSERT_NE(view, nullptr);
        auto* list = scene.find<QQuickItem>(QStringLiteral("reviewList"));
        ASSERT_NE(list, nullptr);
        if (withEvents) {
            EXPECT_EQ(view->height(), 260);
            EXPECT_TRUE(list->isVisible());
            EXPECT_EQ(list->property("count").toInt(), 1);
        } else {
            EXPECT_FALSE(list->isVisible());
            // "Nothing yet." with 14 around it: one line of 13 pt text.
            EXPECT_GT(view->height(), 28);
            EXPECT_LT(view->height(), 60);
        }
    }
    qml::ThemeForeign::setInstance(nullptr);
}

TEST_F(RoutinesPrivacyCardViewTest, ChipsChooserAndDeleteConfirmationThroughTheView) {
    test::FakeAppearance appearance(Scheme::Light);
    Theme theme(appearance);
    qml::ThemeForeign::setInstance(&theme);
    make(true, {});
    test::QmlScene scene(QSize(600, 1000));
    ASSERT_TRUE(load(scene));

    // Chips in name order, for the installed ids only.
    qreal left = -1;
    for (const char* id :
         {"element.desktop", "org.keepassxc.KeePassXC.desktop", "signal.desktop"}) {
        auto* chip = scene.find<QQuickItem>(QStringLiteral("chip:") + QString::fromLatin1(id));
        ASSERT_NE(chip, nullptr) << id;
        EXPECT_GT(sceneRect(chip).x(), left) << id;
        left = sceneRect(chip).x();
    }
    EXPECT_EQ(scene.find<QQuickItem>(QStringLiteral("chip:com.apple.MobileSMS")), nullptr);

    // The cross takes Signal off; the uninstalled id stays.
    auto* signalChip = scene.find<QQuickItem>(QStringLiteral("chip:signal.desktop"));
    auto* cross = signalChip->findChild<QQuickItem*>(QStringLiteral("removeButton"));
    ASSERT_NE(cross, nullptr);
    scene.click(sceneRect(cross).center());
    EXPECT_EQ(settings->ignoredApps(),
              QStringList({QStringLiteral("com.apple.MobileSMS"),
                           QStringLiteral("org.keepassxc.KeePassXC.desktop"),
                           QStringLiteral("element.desktop")}));

    // The chooser: tick Files and Signal, "Never Watch" appends them in the list's order.
    clickOn(scene, QStringLiteral("addAppButton"));
    auto* chooser = scene.find<QObject>(QStringLiteral("ignoredAppsChooser"));
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return chooser->property("opened").toBool(); }, 3000));
    ASSERT_TRUE(scene.find<QQuickItem>(QStringLiteral("neverWatch")));
    EXPECT_FALSE(scene.find<QQuickItem>(QStringLiteral("neverWatch"))->isEnabled());
    clickOn(scene, QStringLiteral("choice:signal.desktop"));
    clickOn(scene, QStringLiteral("choice:files.desktop"));
    clickOn(scene, QStringLiteral("choice:element.desktop")); // already listed
    clickOn(scene, QStringLiteral("neverWatch"));
    ASSERT_TRUE(test::waitUntil([&] { return !chooser->property("visible").toBool(); }, 3000));
    EXPECT_EQ(settings->ignoredApps(),
              QStringList({QStringLiteral("com.apple.MobileSMS"),
                           QStringLiteral("org.keepassxc.KeePassXC.desktop"),
                           QStringLiteral("element.desktop"), QStringLiteral("files.desktop"),
                           QStringLiteral("signal.desktop")}));

    // Delete asks first; Cancel keeps the flag and everything else as it was.
    clickOn(scene, QStringLiteral("deleteButton"));
    auto* dialog = scene.find<QObject>(QStringLiteral("deleteDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }, 3000));
    EXPECT_TRUE(card->confirmingDelete());
    clickOn(scene, QStringLiteral("cancelDelete"));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }, 3000));
    EXPECT_FALSE(card->confirmingDelete());

    // "Show in Files" goes to the opener (a preview has no folder: nothing to open).
    clickOn(scene, QStringLiteral("showFolderButton"));
    EXPECT_TRUE(opener->opened.isEmpty());

    // The switch: off hides every row but the first at once.
    clickOn(scene, QStringLiteral("noticeSwitch"));
    EXPECT_FALSE(settings->noticeRoutines());
    EXPECT_FALSE(scene.find<QQuickItem>(QStringLiteral("noticingRows"))->isVisible());
    // On again: the explanation opens, the setting waits for "Turn on".
    clickOn(scene, QStringLiteral("noticeSwitch"));
    EXPECT_FALSE(settings->noticeRoutines());
    EXPECT_TRUE(scene.find<QQuickItem>(QStringLiteral("explanationSlot"))->isVisible());
    clickOn(scene, QStringLiteral("turnOn"));
    EXPECT_TRUE(settings->noticeRoutines());
    EXPECT_FALSE(scene.find<QQuickItem>(QStringLiteral("explanationSlot"))->isVisible());
    qml::ThemeForeign::setInstance(nullptr);
}

} // namespace
} // namespace ixo
