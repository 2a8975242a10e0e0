// The main view's model: the sign-in view or the pages, the settings sheet only while signed
// in, the Settings entry's badge and pane by the grants, Help through the desktop's opener,
// the version line and the sheet's size.
#include "window/MainViewModel.h"
#include "support/RecordingDesktopOpener.h"
#include "window/WindowModelFixture.h"

#include <QCoreApplication>

namespace ixo {
namespace {

class MainViewModelTest : public test::WindowModelFixture {
protected:
    std::unique_ptr<MainViewModel> make() {
        return std::make_unique<MainViewModel>(router, permissions, account, opener, site);
    }

    test::RecordingDesktopOpener opener;
    const QUrl site{QStringLiteral("https://ixo.example/")};
};

TEST_F(MainViewModelTest, TheSheetShowsOnlyWhileSignedInAndAPaneIsChosen) {
    auto model = make();
    int changed = 0;
    QObject::connect(model.get(), &MainViewModel::changed, [&] { ++changed; });
    EXPECT_FALSE(model->signedIn());

    // A pane chosen while signed out (the delegate opening the window at a pane) waits.
    router.setPane(SettingsPane::Account);
    EXPECT_FALSE(model->sheetShown());
    EXPECT_EQ(changed, 0);

    account.showPreview(QStringLiteral("ada@example.com"));
    EXPECT_TRUE(model->signedIn());
    EXPECT_TRUE(model->sheetShown());
    EXPECT_EQ(changed, 1);

    model->closeSheet();
    EXPECT_FALSE(model->sheetShown());
    EXPECT_EQ(router.pane(), std::nullopt);

    model->showPane(SettingsPane::Privacy);
    EXPECT_TRUE(model->sheetShown());
    EXPECT_EQ(router.pane(), SettingsPane::Privacy);

    // Choosing a page closes the sheet.
    model->showPage(MainPage::Memory);
    EXPECT_EQ(router.page(), MainPage::Memory);
    EXPECT_FALSE(model->sheetShown());

    model->showPane(SettingsPane::General);
    account.clearPreview();
    EXPECT_FALSE(model->signedIn());
    EXPECT_FALSE(model->sheetShown());
    EXPECT_EQ(changed, 6);
}

TEST_F(MainViewModelTest, SettingsOpensGeneralOnlyWithAllGrantsAndShowsTheBadgeOtherwise) {
    struct Case {
        bool microphone, accessibility, screenRecording;
        bool badge;
        SettingsPane pane;
    };
    const Case cases[] = {
        {false, false, false, true, SettingsPane::Permissions},
        {true, true, false, true, SettingsPane::Permissions},
        {true, false, true, true, SettingsPane::Permissions},
        {false, true, true, true, SettingsPane::Permissions},
        {true, true, true, false, SettingsPane::General},
    };
    account.showPreview(QStringLiteral("ada@example.com"));
    auto model = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.microphone << c.accessibility << c.screenRecording);
        grant(c.microphone, c.accessibility, c.screenRecording);
        EXPECT_EQ(model->settingsBadge(), c.badge);
        model->closeSheet();
        model->openSettings();
        EXPECT_EQ(router.pane(), c.pane);
    }
    // The badge follows a grant taken away while the window is open.
    int changed = 0;
    QObject::connect(model.get(), &MainViewModel::changed, [&] { ++changed; });
    grant(true, false, true);
    EXPECT_TRUE(model->settingsBadge());
    EXPECT_EQ(changed, 1);
}

TEST_F(MainViewModelTest, HelpOpensTheSiteThroughTheDesktop) {
    auto model = make();
    model->openHelp();
    EXPECT_EQ(opener.opened, QList<QUrl>{site});
}

TEST_F(MainViewModelTest, VersionLineReadsTheApplicationsVersionOrOneZeroZero) {
    const QString before = QCoreApplication::applicationVersion();
    const std::pair<const char*, const char*> cases[] = {
        {"2.4.1", "Ixo 2.4.1"}, {"", "Ixo 1.0.0"}, {"  ", "Ixo 1.0.0"}};
    for (const auto& [version, text] : cases) {
        QCoreApplication::setApplicationVersion(QString::fromUtf8(version));
        EXPECT_EQ(make()->versionText(), QString::fromUtf8(text)) << version;
    }
    QCoreApplication::setApplicationVersion(before);
}

TEST_F(MainViewModelTest, SheetPanelKeepsItsMarginsAndStopsAtItsLargestSize) {
    struct Case {
        QSizeF window, panel;
    };
    const Case cases[] = {
        {{1060, 720}, {920, 660}},
        {{900, 620}, {836, 572}},
        {{1600, 1000}, {920, 660}},
        {{950, 700}, {886, 652}},
    };
    auto model = make();
    for (const Case& c : cases)
        EXPECT_EQ(model->sheetPanelSize(c.window.width(), c.window.height()), c.panel)
            << c.window.width() << " x " << c.window.height();
}

} // namespace
} // namespace ixo
