// The main window's pages and panes by raw value, their texts, and the router that holds
// where the window is, with the sidebar's state kept in the user settings file.
#include "window/Navigation.h"
#include "settings/Settings.h"
#include "support/SettingsOnDisk.h"
#include "window/SettingsRouter.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

TEST(NavigationTest, RawValuesMatchExactlyAndRoundTrip) {
    struct Case {
        const char* raw;
        std::optional<MainPage> page;
        std::optional<SettingsPane> pane;
    };
    const Case cases[] = {
        {"home", MainPage::Home, std::nullopt},
        {"workflows", MainPage::Workflows, std::nullopt},
        {"automations", MainPage::Automations, std::nullopt},
        {"memory", MainPage::Memory, std::nullopt},
        {"general", std::nullopt, SettingsPane::General},
        {"models", std::nullopt, SettingsPane::Models},
        {"permissions", std::nullopt, SettingsPane::Permissions},
        {"account", std::nullopt, SettingsPane::Account},
        {"privacy", std::nullopt, SettingsPane::Privacy},
        // Titles, other letter cases, spaces and the empty text name nothing.
        {"Home", std::nullopt, std::nullopt},
        {"HOME", std::nullopt, std::nullopt},
        {"Data and privacy", std::nullopt, std::nullopt},
        {"Privacy", std::nullopt, std::nullopt},
        {" privacy", std::nullopt, std::nullopt},
        {"privacy ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString raw = QString::fromLatin1(c.raw);
        EXPECT_EQ(Pages::fromRawValue(raw), c.page) << c.raw;
        EXPECT_EQ(Panes::fromRawValue(raw), c.pane) << c.raw;
        if (c.page) {
            EXPECT_EQ(Pages::rawValue(*c.page), raw);
        }
        if (c.pane) {
            EXPECT_EQ(Panes::rawValue(*c.pane), raw);
        }
    }
}

TEST(NavigationTest, PagesListInSidebarOrderWithTheirTexts) {
    struct Row {
        MainPage page;
        const char* title;
        const char* icon;
        const char* subtitle;
    };
    const Row rows[] = {
        {MainPage::Home, "Home", "house", nullptr},
        {MainPage::Workflows, "Workflows", "point.3.connected.trianglepath.dotted",
         "Teach Ixo a task once. After that, one sentence is enough."},
        {MainPage::Automations, "Automations", "clock.arrow.circlepath",
         "Tell Ixo what to do and when. It does it by itself, on time, while you get on with "
         "your day."},
        {MainPage::Memory, "Memory", "brain.head.profile",
         "Ixo learns about you as you talk, so it gets more helpful over time."},
    };
    QList<MainPage> order;
    for (const Row& r : rows) {
        order.append(r.page);
        EXPECT_EQ(Pages::title(r.page), QString::fromLatin1(r.title));
        EXPECT_EQ(Pages::icon(r.page), QString::fromLatin1(r.icon));
        const std::optional<QString> subtitle =
            r.subtitle ? std::optional(QString::fromLatin1(r.subtitle)) : std::nullopt;
        EXPECT_EQ(Pages::subtitle(r.page), subtitle) << r.title;
    }
    EXPECT_EQ(Pages::all(), order);
}

TEST(NavigationTest, PanesListInOrderWithTheirTextsAndGroups) {
    struct Row {
        SettingsPane pane;
        const char* title;
        const char* subtitle;
        const char* icon;
    };
    const Row rows[] = {
        {SettingsPane::General, "General", "How you start Ixo and how it behaves.",
         "slider.horizontal.3"},
        {SettingsPane::Models, "Models", "The OpenAI models behind Ixo's voice and hands.", "cpu"},
        {SettingsPane::Permissions, "Permissions",
         "Ixo needs these to hear you, see your screen and use your mouse and keyboard.",
         "lock.shield"},
        {SettingsPane::Account, "Account", "The account you sign in to Ixo with.",
         "person.crop.circle"},
        {SettingsPane::Privacy, "Data and privacy",
         "What Ixo sends to OpenAI, and what stays on your computer.", "hand.raised"},
    };
    QList<SettingsPane> order;
    for (const Row& r : rows) {
        order.append(r.pane);
        EXPECT_EQ(Panes::title(r.pane), QString::fromLatin1(r.title));
        EXPECT_EQ(Panes::subtitle(r.pane), QString::fromLatin1(r.subtitle));
        EXPECT_EQ(Panes::icon(r.pane), QString::fromLatin1(r.icon));
    }
    EXPECT_EQ(Panes::all(), order);

    const auto& groups = Panes::groups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].title, QStringLiteral("Settings"));
    EXPECT_EQ(groups[0].panes, (QList<SettingsPane>{SettingsPane::General, SettingsPane::Models,
                                                    SettingsPane::Permissions}));
    EXPECT_EQ(groups[1].title, QStringLiteral("Account"));
    EXPECT_EQ(groups[1].panes, (QList<SettingsPane>{SettingsPane::Account, SettingsPane::Privacy}));
}

class SettingsRouterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString file() const { return dir.filePath(QStringLiteral("Ixo.conf")); }

    // The settings file as a launch finds it: `stored` under "sidebarCollapsed", or no key.
    void store(const std::optional<QVariant>& stored) {
        QSettings raw(file(), QSettings::IniFormat);
        if (stored)
            raw.setValue(QStringLiteral("sidebarCollapsed"), *stored);
        else
            raw.remove(QStringLiteral("sidebarCollapsed"));
    }

    std::unique_ptr<Settings> open() {
        Settings::Environment environment{[] { return QString(); },
                                          LoginItem(dir.filePath(QStringLiteral("autostart")))};
        return std::make_unique<Settings>(std::make_unique<QSettings>(file(), QSettings::IniFormat),
                                          std::move(environment));
    }

    // What the file holds, as the next launch reads it.
    QVariant onDisk() { return test::settingOnDisk(file(), QStringLiteral("sidebarCollapsed")); }

    QTemporaryDir dir;
};

TEST_F(SettingsRouterTest, StartsAtHomeWithTheSheetClosedAndTheStoredSidebar) {
    struct Case {
        const char* what;
        std::optional<QVariant> stored;
        bool collapsed;
    };
    const Case cases[] = {
        {"absent", std::nullopt, false},
        {"true", QVariant(true), true},
        {"false", QVariant(false), false},
        {"text", QVariant(QStringLiteral("banana")), false},
        {"number", QVariant(1), false},
        {"list", QVariant(QStringList{QStringLiteral("true")}), false},
    };
    for (const Case& c : cases) {
        store(c.stored);
        const auto settings = open();
        const SettingsRouter router(*settings);
        EXPECT_EQ(router.sidebarCollapsed(), c.collapsed) << c.what;
        EXPECT_EQ(router.page(), MainPage::Home) << c.what;
        EXPECT_EQ(router.pane(), std::nullopt) << c.what;
        // Reading wrote nothing: a wrong-typed value stays as it was stored.
        const QVariant disk = onDisk();
        EXPECT_EQ(disk.isValid(), c.stored.has_value()) << c.what;
        if (c.stored && c.stored->typeId() == QMetaType::QString) {
            EXPECT_EQ(disk, *c.stored) << c.what;
        }
    }
}

TEST_F(SettingsRouterTest, ToggleTwiceReturnsAndTheFileFollowsEachTime) {
    for (const bool initial : {false, true}) {
        store(QVariant(initial));
        const auto settings = open();
        SettingsRouter router(*settings);
        int changed = 0;
        QObject::connect(&router, &SettingsRouter::sidebarCollapsedChanged,
                         [&changed] { ++changed; });

        router.toggleSidebar();
        EXPECT_EQ(router.sidebarCollapsed(), !initial);
        EXPECT_EQ(onDisk().toString(), !initial ? "true" : "false");
        router.toggleSidebar();
        EXPECT_EQ(router.sidebarCollapsed(), initial);
        EXPECT_EQ(onDisk().toString(), initial ? "true" : "false");
        EXPECT_EQ(changed, 2);

        // The next launch starts the way this one left it.
        router.toggleSidebar();
        const auto next = open();
        EXPECT_EQ(SettingsRouter(*next).sidebarCollapsed(), !initial);
    }
}

TEST_F(SettingsRouterTest, AWrongTypedValueIsReplacedOnlyByAWrite) {
    store(QVariant(QStringLiteral("banana")));
    const auto settings = open();
    SettingsRouter router(*settings);
    EXPECT_EQ(onDisk(), QVariant(QStringLiteral("banana")));
    router.setSidebarCollapsed(false);
    EXPECT_EQ(onDisk().toString(), QStringLiteral("false"));
}

TEST_F(SettingsRouterTest, ShowingAPageClosesTheSheetBeforeThePageChanges) {
    const auto settings = open();
    SettingsRouter router(*settings);
    router.setPane(SettingsPane::Account);
    QList<std::optional<SettingsPane>> paneWhenPageChanged;
    QStringList order;
    QObject::connect(&router, &SettingsRouter::paneChanged, [&] { order.append("pane"); });
    QObject::connect(&router, &SettingsRouter::pageChanged, [&] {
        order.append("page");
        paneWhenPageChanged.append(router.pane());
    });

    router.showPage(MainPage::Memory);
    EXPECT_EQ(order, (QStringList{"pane", "page"}));
    EXPECT_EQ(paneWhenPageChanged, (QList<std::optional<SettingsPane>>{std::nullopt}));
    EXPECT_EQ(router.page(), MainPage::Memory);
    EXPECT_EQ(router.pane(), std::nullopt);

    // Neither page nor pane is stored.
    router.setPane(SettingsPane::Privacy);
    const auto next = open();
    const SettingsRouter relaunched(*next);
    EXPECT_EQ(relaunched.page(), MainPage::Home);
    EXPECT_EQ(relaunched.pane(), std::nullopt);
}

} // namespace
} // namespace ixo
