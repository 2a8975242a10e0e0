// The Memory page and the Data and privacy pane rendered offscreen in both schemes against their
// pictures (the page full and empty, the pane in the settings sheet at 1060 by 720), and what
// the views do when used: a blank fact leaves "Add" disabled and the field as typed, hovering a
// fact shows its delete button, which forgets that fact only, and the erase asks first.
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"
#include "pages/MemoryPageModel.h"
#include "pages/PrivacyPaneModel.h"
#include "qml/WindowTypes.h"
#include "qml/window/SettingsWindowController.h"
#include "routines/RoutineCenter.h"
#include "support/Dates.h"
#include "support/EventLoop.h"
#include "support/FakeAppearance.h"
#include "support/Golden.h"
#include "support/MainWindowContent.h"
#include "support/MainWindowServices.h"
#include "support/NewYork.h"
#include "support/QmlScene.h"
#include "support/SchemeName.h"
#include "support/TestOutput.h"
#include "support/VirtualClock.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;
using test::schemeName;

Place page(const char* url, const char* host, const char* title, const QDateTime& seen, int looks) {
    static int next = 0;
    Place place;
    place.id = QStringLiteral("%1").arg(++next, 8, 10, QLatin1Char('0'));
    place.url = QString::fromLatin1(url);
    place.host = QString::fromLatin1(host);
    place.title = QString::fromUtf8(title);
    place.looks = looks;
    place.tasks = 1;
    place.firstSeen = seen;
    place.lastSeen = seen;
    return place;
}

// Fills the stores as a few weeks of use would.
void fill(FileMemoryStore& memory, FilePlaceStore& places, const QDateTime& now) {
    memory.setProfile(QStringLiteral(
        "Ada is a software engineer in Lisbon who works on payment systems. She prefers short "
        "answers, keeps her calendar in the browser and usually books travel on Fridays."));
    for (const char* fact :
         {"Maya is my sister; her number is 555 0142", "Standup is at 9:30 on weekdays",
          "I prefer window seats on flights longer than two hours, and an "
          "aisle seat on anything shorter"})
        memory.add(QString::fromUtf8(fact));
    places.setPlaces(
        {page("https://shop.acme.com/orders", "shop.acme.com", "Orders - Acme", now.addDays(-1), 9),
         page("https://shop.acme.com/cart", "shop.acme.com", "", now.addDays(-1), 3),
         page("https://shop.acme.com/returns", "shop.acme.com", "Returns - Acme", now.addDays(-2),
              2),
         page("https://shop.acme.com/help", "shop.acme.com", "Help - Acme", now.addDays(-2), 1),
         page("https://shop.acme.com/account", "shop.acme.com", "Account - Acme", now.addDays(-9),
              1),
         page("https://mail.example.org/inbox", "mail.example.org", "Inbox | Example Mail",
              now.addDays(-3), 4)});
    places.save();
}

// Lets fades and eased colours come to rest: two pictures in a row are the same.
QImage settled(test::QmlScene& scene) {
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

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

class MemoryPageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        places = std::make_unique<FilePlaceStore>(temp.filePath(QStringLiteral("places.json")));
        memory = std::make_unique<FileMemoryStore>(temp.path(), places.get());
        model = std::make_unique<MemoryPageModel>(memory.get(), places.get(), test::newYork, clock);
    }

    bool load(test::QmlScene& scene) {
        const bool loaded =
            scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property MemoryPageModel page
                color: Theme.canvas
                MemoryPage { x: 40; y: 24; width: parent.width - 80; page: parent.page }
            }
        )",
                       {{QStringLiteral("page"), QVariant::fromValue(model.get())}});
        EXPECT_TRUE(loaded) << scene.errors().toStdString();
        if (loaded) scene.show();
        return loaded;
    }

    QQuickItem* item(test::QmlScene& scene, const QString& name) {
        auto* found = scene.find<QQuickItem>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    test::VirtualClock clock{test::utc("2026-03-02T14:00:00Z")};
    QTemporaryDir temp;
    std::unique_ptr<FilePlaceStore> places;
    std::unique_ptr<FileMemoryStore> memory;
    std::unique_ptr<MemoryPageModel> model;
};

TEST_F(MemoryPageViewTest, FullAndEmptyInBothSchemes) {
    for (const bool full : {true, false}) {
        if (full)
            fill(*memory, *places, clock.wallNow());
        else
            memory->wipe();
        for (const Scheme scheme : {Scheme::Light, Scheme::Dark}) {
            const QString name = QStringLiteral("memory-page-%1-%2")
                                     .arg(full ? QStringLiteral("full") : QStringLiteral("empty"),
                                          schemeName(scheme));
            SCOPED_TRACE(name.toStdString());
            test::FakeAppearance appearance(scheme);
            Theme theme(appearance);
            qml::ThemeForeign::setInstance(&theme);
            test::QmlScene scene(QSize(760, full ? 1000 : 640));
            ASSERT_TRUE(load(scene));
            const QImage picture = settled(scene);
            scene.writePng(name + QStringLiteral(".png"));
            EXPECT_TRUE(test::matchesGolden(picture, name));
            qml::ThemeForeign::setInstance(nullptr);
        }
    }
}

TEST_F(MemoryPageViewTest, ABlankFactKeepsAddDisabledAndTheFieldAsTyped) {
    test::FakeAppearance appearance(Scheme::Light);
    Theme theme(appearance);
    qml::ThemeForeign::setInstance(&theme);
    {
        test::QmlScene scene(QSize(760, 640));
        ASSERT_TRUE(load(scene));
        QQuickItem* field = item(scene, QStringLiteral("newFact"));
        QQuickItem* add = item(scene, QStringLiteral("addFact"));
        ASSERT_TRUE(field && add);
        field->setProperty("text", QStringLiteral(" \t "));
        EXPECT_EQ(model->newFact(), QStringLiteral(" \t "));
        EXPECT_FALSE(add->isEnabled());
        QMetaObject::invokeMethod(field, "accepted");
        EXPECT_EQ(field->property("text").toString(), QStringLiteral(" \t "));
        EXPECT_TRUE(memory->data().facts.isEmpty());

        field->setProperty("text", QStringLiteral("  Maya is my sister  "));
        EXPECT_TRUE(add->isEnabled());
        scene.click(sceneRect(add).center());
        EXPECT_EQ(field->property("text").toString(), QString()) << "the field empties";
        ASSERT_EQ(memory->data().facts.size(), 1);
        EXPECT_EQ(memory->data().facts[0].text, QStringLiteral("Maya is my sister"));
    }
    qml::ThemeForeign::setInstance(nullptr);
}

TEST_F(MemoryPageViewTest, HoveringAFactShowsItsDeleteButtonWhichForgetsThatFactOnly) {
    test::FakeAppearance appearance(Scheme::Light);
    Theme theme(appearance);
    qml::ThemeForeign::setInstance(&theme);
    {
        memory->add(QStringLiteral("Standup is at 9:30"));
        memory->add(QStringLiteral("Maya is my sister"));
        const QString kept = memory->data().facts[0].id;
        const QString forgotten = memory->data().facts[1].id;
        test::QmlScene scene(QSize(760, 640));
        ASSERT_TRUE(load(scene));
        QQuickItem* row = item(scene, QStringLiteral("fact:") + forgotten);
        ASSERT_NE(row, nullptr);
        auto* button = row->findChild<QQuickItem*>(QStringLiteral("forgetFact"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->opacity(), 0);
        scene.moveMouse(sceneRect(row).center());
        ASSERT_TRUE(test::waitUntil([&] {
            scene.grab();
            return button->opacity() == 1;
        }));
        scene.click(sceneRect(button).center());
        ASSERT_EQ(memory->data().facts.size(), 1);
        EXPECT_EQ(memory->data().facts[0].id, kept);
    }
    qml::ThemeForeign::setInstance(nullptr);
}

TEST_F(MemoryPageViewTest, TheEraseAsksFirstAndCancelKeepsEverything) {
    test::FakeAppearance appearance(Scheme::Light);
    Theme theme(appearance);
    qml::ThemeForeign::setInstance(&theme);
    {
        fill(*memory, *places, clock.wallNow());
        const MemoryData before = memory->data();
        test::QmlScene scene(QSize(760, 1000));
        ASSERT_TRUE(load(scene));
        for (const bool confirm : {false, true}) {
            SCOPED_TRACE(confirm);
            scene.click(sceneRect(item(scene, QStringLiteral("forgetEverything"))).center());
            ASSERT_TRUE(model->confirmingErase());
            QQuickItem* message = nullptr;
            ASSERT_TRUE(test::waitUntil([&] {
                message = scene.find<QQuickItem>(QStringLiteral("eraseMessage"));
                return message && message->isVisible();
            }));
            EXPECT_EQ(message->property("text").toString(), EraseTexts::message);
            const QString choice = confirm ? "confirmErase" : "cancelErase";
            scene.click(sceneRect(item(scene, choice)).center());
            ASSERT_TRUE(test::waitUntil([&] { return !model->confirmingErase(); }));
            if (!confirm) {
                EXPECT_EQ(memory->data(), before);
                EXPECT_FALSE(places->places().isEmpty());
            }
        }
        EXPECT_EQ(memory->data(), MemoryData{});
        EXPECT_TRUE(places->places().isEmpty());
        EXPECT_EQ(model->placesTitle(), QStringLiteral("Places Ixo knows \u00B7 0"));
    }
    qml::ThemeForeign::setInstance(nullptr);
}

// ---- The Data and privacy pane in the settings sheet ---------------------------------------

class PrivacyPaneViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        ASSERT_TRUE(services.folder.isValid());
        places = std::make_unique<FilePlaceStore>(
            services.folder.filePath(QStringLiteral("support/places.json")));
        memory = std::make_unique<FileMemoryStore>(
            services.folder.filePath(QStringLiteral("support")), places.get());
        routines =
            RoutineCenter::preview({}, {RoutineCenter::Status::Kind::Off, {}}, 0, 0, {}, {}, {});
    }

    void open(QSize size) {
        MainWindowParts parts = services.parts();
        parts.memory = memory.get();
        parts.places = places.get();
        parts.routines = routines.get();
        window = std::make_unique<SettingsWindowController>(parts);
        ASSERT_TRUE(test::waitForContent(*window)) << window->errors().toStdString();
        window->window().resize(size);
        window->present();
        ASSERT_TRUE(test::waitUntil([&] { return window->window().isExposed(); }));
        // The sheet and its pane are made between frames.
        ASSERT_TRUE(
            test::waitUntil([&] { return test::loadersSettled(window->window().contentItem()); }));
    }

    QQuickItem* item(const QString& name) const {
        return qobject_cast<QQuickItem*>(test::findInItems(window->content(), name));
    }

    test::MainWindowServices services;
    std::unique_ptr<FilePlaceStore> places;
    std::unique_ptr<FileMemoryStore> memory;
    std::unique_ptr<RoutineCenter> routines;
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(PrivacyPaneViewTest, ThePaneInTheSheetInBothSchemes) {
    services.startSignedIn(QStringLiteral("view-access"));
    ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
    services.router->setPane(SettingsPane::Privacy);
    for (const Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        const QString name = QStringLiteral("sheet-privacy-") + schemeName(scheme);
        SCOPED_TRACE(name.toStdString());
        services.appearance.setScheme(scheme);
        open(QSize(1060, 720));
        if (HasFatalFailure()) return;
        ASSERT_NE(item(QStringLiteral("reportsSwitch")), nullptr);
        ASSERT_NE(item(QStringLiteral("routinesCardSlot")), nullptr);
        // Let the sheet's fade-in finish.
        QImage last;
        EXPECT_TRUE(test::waitUntil([&] {
            const QImage now = window->window().grabWindow();
            const bool same = now == last;
            last = now;
            return same;
        }));
        last.save(test::outputPath(name + QStringLiteral(".png")));
        EXPECT_TRUE(test::matchesGolden(last, name));
        window.reset();
    }
}

TEST_F(PrivacyPaneViewTest, TheReportsSwitchWritesTheSettingAndRewritesItsSubtitle) {
    services.startSignedIn(QStringLiteral("view-access"));
    ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
    services.router->setPane(SettingsPane::Privacy);
    open(QSize(1060, 720));
    if (HasFatalFailure()) return;
    QQuickItem* toggle = item(QStringLiteral("reportsSwitch"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(services.settings->sendReports());
    QMetaObject::invokeMethod(toggle, "flip");
    EXPECT_FALSE(services.settings->sendReports());
    QQuickItem* row = item(QStringLiteral("leaving:7"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("subtitle").toString(), PrivacyTexts::reportsSubtitle(false));
    EXPECT_FALSE(toggle->property("checked").toBool());
}

} // namespace
} // namespace ixo
