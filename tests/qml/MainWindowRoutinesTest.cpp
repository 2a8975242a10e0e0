// The main window as a user meets routine noticing and its pages, offscreen, over the real
// routine centre whose suggestions file is seeded in the support folder: the home card's
// "See all" opens the Workflows page, whose routines card lists every waiting suggestion with
// the status row and brings a passed one back through the centre; the four points that say
// what noticing records come before it can be turned on, on the Workflows page and in the Data
// and privacy pane; and a page or a pane opens at its top, wherever the one before was
// scrolled to.
#include "knowledge/FileMemoryStore.h"
#include "qml/window/SettingsWindowController.h"
#include "routines/RoutineCenter.h"
#include "routines/RoutineCentreFixture.h"
#include "support/EventLoop.h"
#include "support/MainWindowContent.h"
#include "support/MainWindowServices.h"
#include "support/QmlScene.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <algorithm>

namespace ixo {
namespace {

using Status = RoutineSuggestion::Status;

void collectShown(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name && item->isVisible()) found << item;
    for (QQuickItem* child : item->childItems())
        collectShown(child, name, found);
}

class MainWindowRoutinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        ASSERT_TRUE(services.folder.isValid());
        services.startSignedIn(QStringLiteral("routines-access"));
        ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
        // Every grant, so the home page asks for nothing and noticing is not held up.
        services.probes->set(true, true, true, true);
        QCoro::Task<void> refreshing = services.permissions.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return services.permissions.allGranted(); }));
    }

    QString suggestionsFile() const {
        return QDir(services.folder.filePath(QStringLiteral("support")))
            .filePath(RoutineCenter::relativePath);
    }

    // The suggestions an earlier run left in the support folder: three waiting, one the user
    // asked not to be suggested again.
    void seed() {
        RoutineSuggestion skipped = test::suggestion(
            QStringLiteral("c3"), QStringLiteral("Sort the inbox"), 7, 85, Status::Dismissed);
        const QList<RoutineSuggestion> list = {
            test::suggestion(QStringLiteral("a1"), QStringLiteral("File the payout report"), 5,
                             110),
            test::suggestion(QStringLiteral("b2"), QStringLiteral("Copy new leads"), 4, 260),
            test::suggestion(QStringLiteral("d4"), QStringLiteral("Rename the receipts"), 3, 60),
            skipped};
        ASSERT_TRUE(QDir().mkpath(QFileInfo(suggestionsFile()).absolutePath()));
        QFile out(suggestionsFile());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(RoutineSuggestion::toFile(list));
    }

    // The persisting centre over the support folder, as the composition root makes it (its
    // tick and watcher are not started), and the window over it at the default size.
    void open(bool noticing) {
        services.settings->setNoticeRoutines(noticing);
        RoutineCenter::Parts given;
        given.support = services.folder.filePath(QStringLiteral("support"));
        given.settings = services.settings.get();
        given.permissions = &services.permissions;
        centre = std::make_unique<RoutineCenter>(std::move(given));
        centre->refresh();
        MainWindowParts parts = services.parts();
        parts.memory = &memory;
        parts.routines = centre.get();
        window = std::make_unique<SettingsWindowController>(parts);
        ASSERT_TRUE(test::waitForContent(*window)) << window->errors().toStdString();
        window->window().resize(QSize(1060, 720));
        window->present();
        ASSERT_TRUE(test::waitUntil([&] { return window->window().isExposed(); }));
    }

    QQuickItem* item(const char* name) const {
        return qobject_cast<QQuickItem*>(
            test::findInItems(window->content(), QString::fromLatin1(name)));
    }
    // Waits for a shown item of that name: a new page or pane is made between frames as the old
    // one goes, and laid out before the next.
    QQuickItem* shown(const char* name, QQuickItem* under = nullptr) {
        QQuickItem* found = nullptr;
        test::waitUntil(
            [&] {
                const QList<QQuickItem*> all = every(name, under);
                found = all.value(0);
                return found != nullptr && test::loadersSettled(window->window().contentItem());
            },
            5000);
        return found;
    }
    QList<QQuickItem*> every(const char* name, QQuickItem* under = nullptr) const {
        QList<QQuickItem*> found;
        collectShown(under ? under : window->content(), QString::fromLatin1(name), found);
        return found;
    }

    // The scroll area a page or pane is shown in.
    static QQuickItem* scrollerOf(QQuickItem* item) {
        QQuickItem* at = item;
        while (at && !at->inherits("QQuickFlickable"))
            at = at->parentItem();
        return at;
    }
    // Scrolls the page or pane so that `target` is in view, as a user would before clicking.
    static void reveal(QQuickItem* target) {
        QQuickItem* scroller = scrollerOf(target);
        if (!scroller) return;
        auto* content = scroller->property("contentItem").value<QQuickItem*>();
        const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
        const qreal most =
            std::max<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
        scroller->setProperty("contentY", std::clamp<qreal>(top - scroller->height() / 3, 0, most));
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        reveal(target);
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        test::sendMouse(window->window(), QEvent::MouseButtonPress, at, Qt::LeftButton,
                        Qt::LeftButton);
        test::sendMouse(window->window(), QEvent::MouseButtonRelease, at, Qt::LeftButton,
                        Qt::NoButton);
    }

    static QString text(QQuickItem* item, const char* property = "text") {
        return item ? item->property(property).toString() : QString();
    }

    test::MainWindowServices services;
    FileMemoryStore memory{QString()};
    std::unique_ptr<RoutineCenter> centre;
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(MainWindowRoutinesTest,
       SeeAllOnTheHomeCardShowsEverySuggestionAndSuggestItReachesTheCentre) {
    seed();
    if (HasFatalFailure()) return;
    open(true);
    if (HasFatalFailure()) return;

    // Home shows the suggestion that costs the most time, and a link to all three.
    QQuickItem* seeAll = shown("seeAll");
    ASSERT_NE(seeAll, nullptr);
    EXPECT_EQ(text(seeAll), QStringLiteral("See all 3"));
    click(seeAll);
    EXPECT_EQ(services.router->page(), MainPage::Workflows);

    // The Workflows page holds the routines card with every waiting suggestion, the biggest
    // saving first, and the state of noticing with its controls.
    QQuickItem* card = shown("suggestionsCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(text(card, "title"), QStringLiteral("Ixo noticed \u00b7 3"));
    QStringList names;
    for (QQuickItem* row : every("suggestionRow", card))
        names << text(every("name", row).value(0));
    EXPECT_EQ(names,
              (QStringList{"Copy new leads", "File the payout report", "Rename the receipts"}));
    QQuickItem* status = shown("status", card);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(text(status, "title"), QStringLiteral("Noticing your routines"));
    for (const char* control : {"pause", "privacy"})
        EXPECT_NE(shown(control, status), nullptr) << control;

    // "Privacy…" opens the Data and privacy pane over the page.
    click(shown("privacy", status));
    EXPECT_EQ(services.router->pane(), SettingsPane::Privacy);
    services.router->setPane(std::nullopt);

    // The passed card unfolds; "Suggest it" puts the suggestion back among the waiting ones,
    // in the centre and in its file.
    click(shown("passedHeader"));
    QQuickItem* passed = shown("passedRow");
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(text(passed, "title"), QStringLiteral("Sort the inbox"));
    click(shown("suggestAgain", passed));
    EXPECT_EQ(centre->waiting().size(), 4);
    EXPECT_TRUE(centre->passed().isEmpty());
    QFile file(suggestionsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray saved = QJsonDocument::fromJson(file.readAll()).array();
    QStringList statuses;
    for (const QJsonValue& entry : saved)
        statuses << entry.toObject().value(QStringLiteral("status")).toString();
    EXPECT_EQ(statuses, QStringList(4, QStringLiteral("new")));
    EXPECT_TRUE(test::waitUntil([&] { return every("suggestionRow").size() == 4; }, 5000));
    EXPECT_EQ(text(shown("suggestionsCard"), "title"), QStringLiteral("Ixo noticed \u00b7 4"));
}

// The four points of the explanation, as a user reads them before turning noticing on.
void expectPromise(const QList<QQuickItem*>& points) {
    struct Point {
        const char* title;
        const char* says;
    };
    const Point expected[] = {
        {"What Ixo notes", "the web pages you visit"},
        {"What it never records", "What you type, passwords, screenshots or sound."},
        {"Where it's kept", "deleted after 7 days"},
        {"What leaves your computer", "the steps that repeated"},
    };
    ASSERT_EQ(points.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QStringList texts;
        for (QQuickItem* child : points.at(i)->findChildren<QQuickItem*>())
            if (child->inherits("QQuickText")) texts << child->property("text").toString();
        ASSERT_EQ(texts.size(), 2) << i;
        EXPECT_EQ(texts.at(0), QString::fromUtf8(expected[i].title));
        EXPECT_TRUE(texts.at(1).contains(QString::fromUtf8(expected[i].says)))
            << texts.at(1).toStdString();
    }
    // The browsers whose private windows are promised to stay out are those the program tells
    // apart (PrivateBrowsingTest holds a private window of each), and no other.
    QStringList texts;
    for (QQuickItem* child : points.at(1)->findChildren<QQuickItem*>())
        if (child->inherits("QQuickText")) texts << child->property("text").toString();
    const QString promise = texts.value(1);
    const qsizetype from = promise.indexOf(QStringLiteral("private windows in "));
    ASSERT_GE(from, 0) << promise.toStdString();
    QString named = promise.mid(from + 19);
    named.chop(1); // the full stop
    named.replace(QStringLiteral(" and "), QStringLiteral(", "));
    EXPECT_EQ(named.split(QStringLiteral(", ")),
              (QStringList{"Firefox", "Chrome", "Chromium", "Edge", "Brave", "GNOME Web"}));
}

TEST_F(MainWindowRoutinesTest, WhatNoticingRecordsIsExplainedBeforeEveryWayToTurnItOn) {
    struct Place {
        const char* name;
        // Shows the place and asks to turn noticing on; the explanation opens below.
        std::function<void()> ask;
    };
    const QList<Place> places = {
        {"the Workflows page's card",
         [&] {
             services.router->setPage(MainPage::Workflows);
             click(shown("turnOnEllipsis"));
         }},
        {"the Data and privacy pane",
         [&] {
             services.router->setPane(SettingsPane::Privacy);
             click(shown("noticeSwitch"));
         }},
    };
    open(false);
    if (HasFatalFailure()) return;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        services.settings->setNoticeRoutines(false);
        place.ask();
        ASSERT_NE(shown("promisePoint"), nullptr);
        expectPromise(every("promisePoint"));
        // "Not now" leaves noticing off and closes the explanation.
        click(shown("notNow"));
        EXPECT_FALSE(services.settings->noticeRoutines());
        EXPECT_TRUE(test::waitUntil([&] { return every("promisePoint").isEmpty(); }, 5000));
        // Asked again, "Turn on" turns it on.
        place.ask();
        click(shown("turnOn"));
        EXPECT_TRUE(services.settings->noticeRoutines());
        services.router->setPane(std::nullopt);
        services.router->setPage(MainPage::Home);
    }
}

TEST_F(MainWindowRoutinesTest, APageOrAPaneOpensAtItsTop) {
    seed();
    if (HasFatalFailure()) return;
    // Enough facts that the Memory page runs far below the window.
    QList<MemoryFact> facts;
    for (int i = 0; i < 40; ++i)
        facts << MemoryFact{QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')),
                            QStringLiteral("Fact number %1 about the user.").arg(i),
                            QDateTime::currentDateTimeUtc()};
    memory.setData(MemoryData{QString(), facts, {}});
    open(true);
    if (HasFatalFailure()) return;

    struct Step {
        const char* name;
        std::function<void()> show;
        // An item that the shown page or pane holds, whose scroll area is measured.
        const char* holds;
    };
    const QList<Step> steps = {
        {"the Workflows page", [&] { services.router->setPage(MainPage::Workflows); },
         "suggestionsCard"},
        {"the Memory page", [&] { services.router->setPage(MainPage::Memory); }, "aboutCard"},
        {"the Workflows page again", [&] { services.router->setPage(MainPage::Workflows); },
         "suggestionsCard"},
        {"the Data and privacy pane", [&] { services.router->setPane(SettingsPane::Privacy); },
         "leavingCard"},
        {"the General pane", [&] { services.router->setPane(SettingsPane::General); },
         "ixo.paneSlot.general"},
        {"the Data and privacy pane again",
         [&] { services.router->setPane(SettingsPane::Privacy); }, "leavingCard"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.show();
        QQuickItem* held = shown(step.holds);
        ASSERT_NE(held, nullptr);
        QQuickItem* scroller = scrollerOf(held);
        ASSERT_NE(scroller, nullptr);
        EXPECT_EQ(scroller->property("contentY").toReal(), 0.0);
        // The user reads on, far down, before going elsewhere.
        const qreal most = scroller->property("contentHeight").toReal() - scroller->height();
        ASSERT_GT(most, 300);
        scroller->setProperty("contentY", most);
    }
}

} // namespace
} // namespace ixo
