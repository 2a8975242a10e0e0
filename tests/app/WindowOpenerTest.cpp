// The application delegate's side of the main window: where opening it at a page or a pane
// leaves the navigation, that the window is made once and presented each time, and the talk,
// teach and run requests that hide the window and start a conversation a quarter second later.
#include "app/WindowOpener.h"
#include "base/AppPaths.h"
#include "knowledge/Workflow.h"
#include "settings/Settings.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/RecordingMainWindow.h"
#include "support/VirtualClock.h"
#include "window/SettingsRouter.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

class WindowOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        AppPaths::overrideSupport(dir.filePath(QStringLiteral("support")));
        Settings::Environment environment{[] { return QString(); },
                                          LoginItem(dir.filePath(QStringLiteral("autostart")))};
        settings = std::make_unique<Settings>(
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("Ixo.conf")),
                                        QSettings::IniFormat),
            std::move(environment));
        router = std::make_unique<SettingsRouter>(*settings);
        QObject::connect(router.get(), &SettingsRouter::pageChanged, [this] {
            changes << QStringLiteral("page ") + Pages::rawValue(router->page());
        });
        QObject::connect(router.get(), &SettingsRouter::paneChanged, [this] {
            changes << QStringLiteral("pane ") + (router->pane() ? Panes::rawValue(*router->pane())
                                                                 : QStringLiteral("-"));
        });
    }

    std::unique_ptr<WindowOpener> opener(MainWindowFactory factory) {
        MainWindowParts parts;
        parts.settings = settings.get();
        parts.router = router.get();
        parts.site = QUrl(QStringLiteral("https://ixo.example/"));
        return std::make_unique<WindowOpener>(
            std::move(factory), std::move(parts), [this](const std::optional<QString>& typed) {
                begun << (typed ? *typed : QStringLiteral("(none)"));
            });
    }

    test::VirtualClock clock;
    test::LogFolder dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SettingsRouter> router;
    QStringList changes;
    QStringList begun;
    test::RecordingMainWindows windows;
};

TEST_F(WindowOpenerTest, OpeningWritesTheNavigationThenPresents) {
    struct Case {
        const char* name;
        MainPage startPage;
        std::optional<SettingsPane> startPane;
        std::optional<MainPage> page;
        std::optional<SettingsPane> pane;
        QStringList changes;
        MainPage endPage;
        std::optional<SettingsPane> endPane;
    };
    const QList<Case> cases = {
        {"a page closes the sheet before the page changes",
         MainPage::Home,
         SettingsPane::Account,
         MainPage::Memory,
         std::nullopt,
         {"pane -", "page memory"},
         MainPage::Memory,
         std::nullopt},
        {"the page already shown with no sheet changes nothing",
         MainPage::Workflows,
         std::nullopt,
         MainPage::Workflows,
         std::nullopt,
         {},
         MainPage::Workflows,
         std::nullopt},
        {"a pane opens over the page shown",
         MainPage::Automations,
         std::nullopt,
         std::nullopt,
         SettingsPane::Permissions,
         {"pane permissions"},
         MainPage::Automations,
         SettingsPane::Permissions},
        {"a pane replaces another",
         MainPage::Home,
         SettingsPane::General,
         std::nullopt,
         SettingsPane::Privacy,
         {"pane privacy"},
         MainPage::Home,
         SettingsPane::Privacy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto open = opener(windows.factory());
        router->setPage(c.startPage);
        router->setPane(c.startPane);
        changes.clear();
        windows.calls.clear();
        open->open(c.page, c.pane);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(router->page(), c.endPage);
        EXPECT_EQ(router->pane(), c.endPane);
        EXPECT_EQ(windows.calls, QStringList{QStringLiteral("present")});
    }
}

TEST_F(WindowOpenerTest, TheWindowIsMadeOnceWithTheSharedPartsAndPresentedEachTime) {
    auto open = opener(windows.factory());
    EXPECT_EQ(open->window(), nullptr);
    open->open(MainPage::Home, std::nullopt);
    open->open(std::nullopt, SettingsPane::Account);
    open->open(MainPage::Workflows, std::nullopt);
    EXPECT_EQ(windows.made, 1);
    EXPECT_EQ(windows.calls, QStringList({"present", "present", "present"}));
    ASSERT_NE(windows.last, nullptr);
    EXPECT_EQ(open->window(), windows.last);
    const MainWindowParts& parts = windows.last->parts;
    EXPECT_EQ(parts.settings, settings.get());
    EXPECT_EQ(parts.router, router.get());
    EXPECT_EQ(parts.site, QUrl(QStringLiteral("https://ixo.example/")));
    EXPECT_TRUE(parts.onTalk && parts.onTeach && parts.onRunWorkflow);
}

TEST_F(WindowOpenerTest, WithoutAFactoryNothingIsShownOrWrittenAndTheRequestIsLogged) {
    auto open = opener({});
    router->setPane(SettingsPane::General);
    changes.clear();
    open->open(MainPage::Memory, std::nullopt);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(open->window(), nullptr);
    EXPECT_TRUE(
        test::logText().contains(QStringLiteral("Not available in this build: the main window")));
}

TEST_F(WindowOpenerTest, TalkTeachAndRunHideTheWindowThenBeginAQuarterSecondLater) {
    Workflow workflow;
    workflow.id = QStringLiteral("w1");
    workflow.name = QStringLiteral("Weekly report");
    struct Case {
        const char* name;
        std::function<void(WindowOpener&, const MainWindowParts&)> press;
        QString begins;
    };
    const QList<Case> cases = {
        {"talk", [](WindowOpener&, const MainWindowParts& p) { p.onTalk(); },
         QStringLiteral("(none)")},
        {"teach", [](WindowOpener&, const MainWindowParts& p) { p.onTeach(); },
         QStringLiteral("I want to teach you a new workflow.")},
        {"run", [&](WindowOpener&, const MainWindowParts& p) { p.onRunWorkflow(workflow); },
         QStringLiteral("Run my saved workflow \u201CWeekly report\u201D.")},
        // A routine Ixo noticed, handed over from its notice or its page.
        {"teach a noticed routine",
         [](WindowOpener& open, const MainWindowParts&) {
             open.startFromSettings(WindowOpener::teachRequest(QStringLiteral("Payout report")));
         },
         QStringLiteral("I want to teach you a new workflow called \u201CPayout report\u201D.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto open = opener(windows.factory());
        open->open(MainPage::Home, std::nullopt);
        windows.calls.clear();
        begun.clear();
        c.press(*open, windows.last->parts);
        EXPECT_EQ(windows.calls, QStringList{QStringLiteral("hide")});
        EXPECT_FALSE(windows.last->isShown());
        clock.advance(seconds(0.249));
        EXPECT_TRUE(begun.isEmpty()) << "not before a quarter second";
        clock.advance(seconds(0.001));
        EXPECT_EQ(begun, QStringList{c.begins});
        clock.advance(seconds(5));
        EXPECT_EQ(begun.size(), 1);
    }
}

TEST_F(WindowOpenerTest, NothingBeginsOnceTheOpenerIsGone) {
    auto open = opener(windows.factory());
    open->open(MainPage::Home, std::nullopt);
    const MainWindowParts parts = windows.last->parts;

    // Gone while the conversation waits for its quarter second.
    parts.onTalk();
    open.reset();
    clock.advance(seconds(1));
    EXPECT_TRUE(begun.isEmpty());

    // A closure the window still holds, called afterwards.
    Workflow workflow;
    workflow.name = QStringLiteral("Late");
    parts.onTeach();
    parts.onRunWorkflow(workflow);
    clock.advance(seconds(1));
    EXPECT_TRUE(begun.isEmpty());
}

} // namespace
} // namespace ixo
