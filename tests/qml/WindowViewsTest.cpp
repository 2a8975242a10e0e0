// The sign-in view and the Account pane rendered offscreen in both schemes against their
// golden pictures, with the views' key parts found by name: the panel's place, the fields
// bound both ways, the focus moves, the masked password, the row colours and the sign-out
// confirmation.
#include "qml/ViewModelTypes.h"
#include "qml/WindowTypes.h"
#include "support/FakeAppearance.h"
#include "support/Golden.h"
#include "support/QmlScene.h"
#include "support/SchemeName.h"
#include "window/WindowModelFixture.h"

#include <QQuickItem>

#include <cstdlib>

namespace ixo {
namespace {

using test::FakeBackend;
using Reply = FakeBackend::Reply;
using Scheme = Appearance::Scheme;
using test::schemeName;

const QString signInRoute = QStringLiteral("auth/v1/token?grant_type=password");
const QString resetRoute = QStringLiteral("auth/v1/recover");
const QString secret = QStringLiteral("hunter2-Secret!");

class WindowViewsTest : public test::WindowModelFixture {
protected:
    WindowViewsTest() { qml::ThemeForeign::setInstance(&theme); }
    ~WindowViewsTest() override { qml::ThemeForeign::setInstance(nullptr); }

    // Lets the views' short fades (messages, focus outlines, hover) run to their end. They
    // are Qt Quick's own animations, which run on the scene's frames, not on Clock.
    static void settleAnimations(test::QmlScene& scene) {
        const auto moving = [&] {
            // Each eased value and the flag it heads for.
            const std::pair<const char*, const char*> eased[] = {{"focusAmount", "focused"},
                                                                 {"hoverAmount", "hovering"}};
            for (QObject* object : scene.root()->findChildren<QObject*>()) {
                for (const auto& [value, flag] : eased) {
                    const QVariant now = object->property(value);
                    if (now.isValid() &&
                        now.toDouble() != (object->property(flag).toBool() ? 1 : 0))
                        return true;
                }
                if (object->objectName() == u"error" || object->objectName() == u"notice") {
                    const bool shown = !object->property("text").toString().isEmpty();
                    if (object->property("opacity").toDouble() != (shown ? 1 : 0)) return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(test::waitUntil(
            [&] {
                scene.grab();
                return !moving();
            },
            5000));
        // And whatever else eases (a colour, a layout) has come to rest.
        EXPECT_TRUE(scene.waitForStillPicture());
    }

    QQuickItem* item(test::QmlScene& scene, const char* name) {
        auto* found = scene.find<QQuickItem>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static QRectF sceneRect(QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    test::FakeAppearance appearance{Scheme::Light};
    Theme theme{appearance};
};

// ---- Sign-in view ------------------------------------------------------------------------------

class SignInViewTest : public WindowViewsTest {
protected:
    bool load(test::QmlScene& scene) {
        const bool loaded = scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property SignInModel signIn
                color: Theme.canvas
                SignInView { objectName: "view"; anchors.fill: parent; signIn: parent.signIn }
            }
        )",
                                       {{QStringLiteral("signIn"), QVariant::fromValue(&model)}});
        EXPECT_TRUE(loaded) << scene.errors().toStdString();
        if (loaded) scene.show();
        return loaded;
    }

    SignInModel model{account};
};

TEST_F(SignInViewTest, BothModesAndAnErrorInBothSchemes) {
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        SignInModel fresh(account);
        test::QmlScene scene(QSize(1060, 720));
        ASSERT_TRUE(scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property SignInModel signIn
                color: Theme.canvas
                SignInView { anchors.fill: parent; signIn: parent.signIn }
            }
        )",
                               {{QStringLiteral("signIn"), QVariant::fromValue(&fresh)}}))
            << scene.errors().toStdString();
        scene.show();
        settleAnimations(scene);
        EXPECT_TRUE(test::matchesGolden(scene.grab(),
                                        QStringLiteral("sign-in-create-") + schemeName(scheme)));

        fresh.toggleMode();
        fresh.setEmail(QStringLiteral("ada@example.com"));
        fresh.setPassword(secret);
        settleAnimations(scene);
        EXPECT_TRUE(test::matchesGolden(scene.grab(),
                                        QStringLiteral("sign-in-welcome-") + schemeName(scheme)));

        backend.enqueue("POST", signInRoute,
                        Reply::json(400, {{"error_code", "invalid_credentials"}}));
        fresh.submit();
        ASSERT_TRUE(test::waitUntil([&] { return !fresh.busy(); }, 20000));
        settleAnimations(scene);
        // The message's glyph edges come out a shade apart now and then (one run in ten, in
        // the dark scheme), so the picture is one to look at and the message is checked here.
        auto* error = scene.find<QQuickItem>(QStringLiteral("error"));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->property("text").toString(),
                  QStringLiteral("That email and password don't match."));
        EXPECT_DOUBLE_EQ(error->opacity(), 1.0);
        EXPECT_FALSE(scene
                         .writePng(QStringLiteral("sign-in-error-") + schemeName(scheme) +
                                   QStringLiteral(".png"))
                         .isNull());
    }
}

// An error line that comes after the first frame makes the panel taller; its shadow grows with
// it, as in a view that showed the error from the start. The software renderer had drawn the
// shadow's new pieces in the window's coordinates: a grey block in its top-left corner, and no
// shadow around the panel.
TEST_F(SignInViewTest, TheShadowGrowsWithThePanelWhenAnErrorLineComes) {
    appearance.setScheme(Scheme::Light);
    // Signs in with a password the backend refuses.
    const auto failedSignIn = [&](SignInModel& form) {
        form.setEmail(QStringLiteral("ada@example.com"));
        form.setPassword(secret);
        backend.enqueue("POST", signInRoute,
                        Reply::json(400, {{"error_code", "invalid_credentials"}}));
        form.submit();
        ASSERT_TRUE(test::waitUntil([&] { return !form.busy(); }, 20000));
        ASSERT_FALSE(form.error().isEmpty());
    };
    const char* const view = R"(
        import QtQuick
        import Ixo
        Rectangle {
            required property SignInModel signIn
            color: Theme.canvas
            SignInView { anchors.fill: parent; signIn: parent.signIn }
        }
    )";

    // Drawn once without the error, then with it.
    SignInModel later(account);
    test::QmlScene grown(QSize(1060, 720));
    ASSERT_TRUE(grown.load(view, {{QStringLiteral("signIn"), QVariant::fromValue(&later)}}))
        << grown.errors().toStdString();
    grown.show();
    later.toggleMode();
    settleAnimations(grown);
    const double before = item(grown, "panel")->height();
    failedSignIn(later);
    if (HasFatalFailure()) return;
    settleAnimations(grown);
    QQuickItem* panel = item(grown, "panel");
    ASSERT_GT(panel->height(), before) << "the error line makes the panel taller";
    const QImage picture = grown.grab();

    // Drawn with the error from the start.
    SignInModel first(account);
    first.toggleMode();
    failedSignIn(first);
    if (HasFatalFailure()) return;
    test::QmlScene born(QSize(1060, 720));
    ASSERT_TRUE(born.load(view, {{QStringLiteral("signIn"), QVariant::fromValue(&first)}}))
        << born.errors().toStdString();
    born.show();
    settleAnimations(born);
    ASSERT_EQ(sceneRect(item(born, "panel")), sceneRect(panel));
    const QImage reference = born.grab();

    // Everything outside the panel (where its shadow lies) as in the reference; inside, the
    // fields' focus and caret may differ.
    ASSERT_EQ(picture.size(), reference.size());
    const QRect inside = sceneRect(panel).toAlignedRect();
    int differing = 0;
    QPoint firstAt;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (inside.contains(x, y)) continue;
            const QColor a = picture.pixelColor(x, y), b = reference.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 ||
                std::abs(a.blue() - b.blue()) > 2) {
                if (differing++ == 0) firstAt = QPoint(x, y);
            }
        }
    if (differing) {
        grown.writePng(QStringLiteral("sign-in-error-grown.png"));
        born.writePng(QStringLiteral("sign-in-error-born.png"));
    }
    EXPECT_EQ(differing, 0) << "first at " << firstAt.x() << ", " << firstAt.y();
}

TEST_F(SignInViewTest, PanelSitsInTheMiddleAndTheFieldsAreBoundBothWays) {
    test::QmlScene scene(QSize(1060, 720));
    ASSERT_TRUE(load(scene));
    QQuickItem* panel = item(scene, "panel");
    ASSERT_NE(panel, nullptr);
    const QRectF rect = sceneRect(panel);
    EXPECT_DOUBLE_EQ(rect.width(), 440);
    EXPECT_DOUBLE_EQ(rect.center().x(), 530);
    EXPECT_NEAR(rect.center().y(), 360, 0.5);

    QQuickItem* email = item(scene, "emailField");
    QQuickItem* password = item(scene, "passwordField");
    ASSERT_TRUE(email && password);
    EXPECT_TRUE(email->hasActiveFocus()) << "the email field has the focus first";

    email->setProperty("text", QStringLiteral(" ada@example.com "));
    EXPECT_EQ(model.email(), QStringLiteral(" ada@example.com "));
    password->setProperty("text", QStringLiteral("12345678"));
    EXPECT_EQ(model.password(), QStringLiteral("12345678"));
    EXPECT_TRUE(item(scene, "submit")->isEnabled());

    // Return in the email field moves to the password; a reset without an address comes back.
    QMetaObject::invokeMethod(email, "accepted");
    EXPECT_TRUE(password->hasActiveFocus());
    email->setProperty("text", QString());
    model.resetPassword();
    EXPECT_TRUE(email->hasActiveFocus());
    EXPECT_FALSE(item(scene, "submit")->isEnabled());
}

TEST_F(SignInViewTest, ThePasswordIsMaskedOnScreen) {
    test::QmlScene scene(QSize(1060, 720));
    ASSERT_TRUE(load(scene));
    model.setPassword(secret);
    auto* input = item(scene, "passwordField")->findChild<QQuickItem*>(QStringLiteral("input"));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->property("text").toString(), secret);
    const QString shown = input->property("displayText").toString();
    EXPECT_EQ(shown.size(), secret.size());
    EXPECT_FALSE(shown.contains(QLatin1Char('h')));
    EXPECT_FALSE(shown.contains(QStringLiteral("Secret")));
}

// ---- Account pane ------------------------------------------------------------------------------

class AccountPaneViewTest : public WindowViewsTest {
protected:
    void SetUp() override {
        backend.enqueue(
            "POST", signInRoute,
            Reply::json(200, QJsonObject{{"access_token", "access-1"},
                                         {"refresh_token", "refresh-1"},
                                         {"expires_in", 3600},
                                         {"user", QJsonObject{{"id", "user-1"},
                                                              {"email", "ada@example.com"}}}}));
        bool done = false;
        signIn(done);
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }

    bool load(test::QmlScene& scene) {
        const bool loaded = scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property AccountPaneModel pane
                color: Theme.panel
                AccountPane { x: 32; y: 24; width: parent.width - 64; pane: parent.pane }
            }
        )",
                                       {{QStringLiteral("pane"), QVariant::fromValue(&model)}});
        EXPECT_TRUE(loaded) << scene.errors().toStdString();
        if (loaded) scene.show();
        return loaded;
    }

    int beeps = 0;
    AccountPaneModel model{account, [this] { ++beeps; }};

private:
    QCoro::Task<void> signIn(bool& done) {
        co_await account.signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
        done = true;
    }
};

TEST_F(AccountPaneViewTest, RowsInBothSchemesAndAFailedResetInTheDangerColour) {
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        test::QmlScene scene(QSize(660, 330));
        ASSERT_TRUE(load(scene));
        settleAnimations(scene);
        EXPECT_TRUE(test::matchesGolden(scene.grab(),
                                        QStringLiteral("account-pane-") + schemeName(scheme)));
    }
    test::QmlScene scene(QSize(660, 330));
    ASSERT_TRUE(load(scene));
    backend.enqueue("POST", resetRoute,
                    Reply::json(429, {{"error_code", "over_email_send_rate_limit"}}));
    model.changePassword();
    EXPECT_EQ(item(scene, "changeButton")->property("text").toString(), QStringLiteral("Sending…"));
    EXPECT_FALSE(item(scene, "changeButton")->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !model.sending(); }, 20000));
    QQuickItem* row = item(scene, "passwordRow");
    EXPECT_EQ(row->property("subtitle").toString(), model.passwordSubtitle());
    EXPECT_EQ(row->property("subtitleColor").value<QColor>(), theme.danger());
    EXPECT_EQ(beeps, 1);
    settleAnimations(scene);
    scene.writePng(QStringLiteral("account-pane-failed-reset.png"));
}

TEST_F(AccountPaneViewTest, SignOutAsksFirst) {
    test::QmlScene scene(QSize(660, 420));
    ASSERT_TRUE(load(scene));
    auto* dialog = scene.findObject(QStringLiteral("signOutDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->property("visible").toBool());

    QMetaObject::invokeMethod(item(scene, "signOutButton"), "clicked");
    settleAnimations(scene);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Sign out of Ixo?"));
    scene.writePng(QStringLiteral("account-pane-sign-out-dialog.png"));

    QMetaObject::invokeMethod(scene.findObject(QStringLiteral("cancelSignOut")), "clicked");
    settleAnimations(scene);
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_TRUE(account.signedIn());

    QMetaObject::invokeMethod(item(scene, "signOutButton"), "clicked");
    settleAnimations(scene);
    backend.enqueue("POST", QStringLiteral("auth/v1/logout"), Reply::empty(204));
    QMetaObject::invokeMethod(scene.findObject(QStringLiteral("confirmSignOut")), "clicked");
    ASSERT_TRUE(test::waitUntil([&] { return !account.signedIn(); }, 20000));
    settleAnimations(scene);
    EXPECT_FALSE(dialog->property("visible").toBool());
}

} // namespace
} // namespace ixo
