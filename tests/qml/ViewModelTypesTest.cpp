// The window's view models as QML sees them: typed properties a view binds to, which follow
// the model, and types QML cannot make itself.
#include "qml/ViewModelTypes.h"
#include "support/FakeUpdater.h"
#include "support/QmlScene.h"
#include "support/RecordingDesktopOpener.h"
#include "window/WindowModelFixture.h"

#include <QQuickItem>

namespace ixo {
namespace {

class ViewModelTypesTest : public test::WindowModelFixture {};

TEST_F(ViewModelTypesTest, ViewsBindToTheModelsTheyAreHanded) {
    test::FakeUpdater updater;
    test::RecordingDesktopOpener opener;
    SignInModel signIn(account);
    AccountPaneModel pane(account, {});
    ToolbarModel toolbar(router, account, updater);
    MainViewModel main(router, permissions, account, opener, QUrl());
    test::QmlScene scene(QSize(100, 100));
    ASSERT_TRUE(scene.load(R"(
        import QtQuick
        import Ixo
        Item {
            required property SignInModel signIn
            required property AccountPaneModel pane
            required property ToolbarModel toolbar
            required property MainViewModel main
            objectName: [signIn.title, pane.changeTitle, toolbar.updateKind,
                         main.signedIn, main.sheetPanelSize(900, 620).width].join("|")
        }
    )",
                           {{QStringLiteral("signIn"), QVariant::fromValue(&signIn)},
                            {QStringLiteral("pane"), QVariant::fromValue(&pane)},
                            {QStringLiteral("toolbar"), QVariant::fromValue(&toolbar)},
                            {QStringLiteral("main"), QVariant::fromValue(&main)}}))
        << scene.errors().toStdString();
    EXPECT_EQ(scene.root()->objectName(),
              QStringLiteral("Create your Ixo account|Change…|none|false|836"));
    signIn.toggleMode();
    updater.set(Updater::State::manual, QStringLiteral("2.0"));
    EXPECT_EQ(scene.root()->objectName(), QStringLiteral("Welcome back|Change…|button|false|836"));
}

TEST_F(ViewModelTypesTest, QmlCannotMakeAModelOfItsOwn) {
    for (const char* type : {"SignInModel", "AccountPaneModel", "ToolbarModel", "MainViewModel"}) {
        SCOPED_TRACE(type);
        test::QmlScene scene(QSize(10, 10));
        const QByteArray qml =
            QByteArray("import QtQuick\nimport Ixo\nItem { property var m: ") + type + " {} }";
        EXPECT_FALSE(scene.load(qml));
        EXPECT_TRUE(scene.errors().contains(QStringLiteral("makes")))
            << scene.errors().toStdString();
    }
}

} // namespace
} // namespace ixo
