// The toolbar's model: the sidebar and talk buttons by sign-in and the open pane, the sidebar
// shortcut that does nothing while its button is hidden, and the update indicator per state
// of the updater.
#include "window/ToolbarModel.h"
#include "support/FakeUpdater.h"
#include "window/WindowModelFixture.h"

#include <QMetaEnum>

namespace ixo {
namespace {

using State = Updater::State;

class ToolbarModelTest : public test::WindowModelFixture {
protected:
    test::FakeUpdater updater;
    ToolbarModel model{router, account, updater};
};

TEST_F(ToolbarModelTest, SidebarAndTalkButtonsBySignInAndPane) {
    struct Case {
        bool signedIn;
        std::optional<SettingsPane> pane;
        bool sidebarShown, talkShown;
    };
    const Case cases[] = {
        {false, std::nullopt, false, false},
        {false, SettingsPane::General, false, false},
        {true, std::nullopt, true, true},
        {true, SettingsPane::Account, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "signed in " << c.signedIn << ", pane "
                     << (c.pane ? Panes::rawValue(*c.pane).toStdString() : std::string("none")));
        if (c.signedIn)
            account.showPreview(QStringLiteral("ada@example.com"));
        else
            account.clearPreview();
        router.setPane(c.pane);
        EXPECT_EQ(model.sidebarShown(), c.sidebarShown);
        EXPECT_EQ(model.talkShown(), c.talkShown);

        // The button and its shortcut act only while the button shows.
        const bool before = router.sidebarCollapsed();
        model.toggleSidebar();
        EXPECT_EQ(router.sidebarCollapsed(), c.sidebarShown ? !before : before);
    }
}

TEST_F(ToolbarModelTest, SidebarTooltipFollowsTheSidebar) {
    account.showPreview(QStringLiteral("ada@example.com"));
    int changed = 0;
    QObject::connect(&model, &ToolbarModel::changed, [&] { ++changed; });
    router.setSidebarCollapsed(false);
    EXPECT_EQ(model.sidebarTooltip(), QStringLiteral("Hide sidebar (Ctrl+Super+S)"));
    model.toggleSidebar();
    EXPECT_TRUE(router.sidebarCollapsed());
    EXPECT_EQ(model.sidebarTooltip(), QStringLiteral("Show sidebar (Ctrl+Super+S)"));
    EXPECT_EQ(changed, 1);
}

TEST_F(ToolbarModelTest, UpdateIndicatorPerUpdaterState) {
    struct Case {
        State state;
        const char* kind;
        const char* text;
        const char* tooltip;
        const char* click; // what a click asks of the updater; "" for nothing
    };
    const Case cases[] = {
        {State::idle, "none", "", "", ""},
        {State::checking, "none", "", "", ""},
        {State::upToDate, "none", "", "", ""},
        {State::failed, "none", "", "", ""},
        {State::downloading, "progress", "Updating…", "Downloading Ixo 2.1", ""},
        {State::installing, "progress", "Restarting…", "Installing Ixo 2.1", ""},
        {State::ready, "button", "Restart to update",
         "Ixo 2.1 is ready. Ixo restarts into it in a second or two.", "install(trash)"},
        {State::manual, "button", "Update available", "Ixo 2.1 is available on Ixo's website",
         "openDownload"},
    };
    // Signed out: an update still shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(QMetaEnum::fromType<State>().valueToKey(int(c.state)));
        updater.set(c.state, c.state == State::failed ? QString() : QStringLiteral("2.1"));
        EXPECT_EQ(model.updateKind(), QString::fromUtf8(c.kind));
        EXPECT_EQ(model.updateText(), QString::fromUtf8(c.text));
        EXPECT_EQ(model.updateTooltip(), QString::fromUtf8(c.tooltip));
        updater.calls.clear();
        model.updateClicked();
        EXPECT_EQ(updater.calls.join(QLatin1Char(' ')), QString::fromUtf8(c.click));
    }
}

TEST_F(ToolbarModelTest, IndicatorChangesAsSoonAsTheUpdaterDoes) {
    int changed = 0;
    QObject::connect(&model, &ToolbarModel::changed, [&] { ++changed; });
    updater.set(State::checking);
    EXPECT_EQ(changed, 0) << "a check shows nothing";
    updater.set(State::downloading, QStringLiteral("3.0"));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(model.updateKind(), QStringLiteral("progress"));
    updater.set(State::ready, QStringLiteral("3.0"));
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(model.updateKind(), QStringLiteral("button"));
}

} // namespace
} // namespace ixo
