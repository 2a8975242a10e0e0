// The desktop's colour scheme through the desktop portal. The OnPrivateBus suite runs only
// inside tests/support/with-session-bus (CTest: AppearancePrivateBusTest), against a portal of
// our own, never on the bus of whoever runs the tests.
#include "platform/Appearance.h"
#include "support/EventLoop.h"
#include "support/FakePortalSettings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;

QVariant nested(const QVariant& value, int depth) {
    QVariant v = value;
    for (int i = 0; i < depth; ++i)
        v = QVariant::fromValue(QDBusVariant(v));
    return v;
}

TEST(PortalAppearanceTest, OnlyTheUnsignedOneIsDarkAtAnyDepthOfVariants) {
    struct Case {
        const char* what;
        QVariant value;
        Scheme expected;
    };
    const Case cases[] = {
        {"no preference", QVariant(uint(0)), Scheme::Light},
        {"prefers dark", QVariant(uint(1)), Scheme::Dark},
        {"prefers light", QVariant(uint(2)), Scheme::Light},
        {"unknown number", QVariant(uint(7)), Scheme::Light},
        {"signed one", QVariant(int(1)), Scheme::Light},
        {"text", QVariant(QStringLiteral("dark")), Scheme::Light},
        {"nothing", QVariant(), Scheme::Light},
    };
    for (const Case& c : cases)
        for (const int depth : {0, 1, 2})
            EXPECT_EQ(PortalAppearance::schemeOf(nested(c.value, depth)), c.expected)
                << c.what << " in " << depth << " variants";
}

TEST(PortalAppearanceTest, WithoutABusItIsLight) {
    const PortalAppearance appearance(QDBusConnection(QStringLiteral("no-such-connection")));
    EXPECT_EQ(appearance.scheme(), Scheme::Light);
}

class AppearanceOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray sandbox = qgetenv("IXO_SESSION_BUS_SANDBOX");
        ASSERT_FALSE(sandbox.isEmpty()) << "run through tests/support/with-session-bus";
        ASSERT_EQ(qgetenv("HOME"), sandbox + "/home") << "not the launcher's sandbox";
    }

    // Waits until every answer the portal (or the bus, for a portal that is not there) sent
    // to this process so far has been handled: the bus keeps the order of one sender's
    // messages, so the answer to a ping sent now comes after them.
    static void awaitAnswers() {
        QDBusPendingCall ping =
            QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        QDBusPendingCallWatcher watcher(ping);
        bool answered = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished,
                         [&answered] { answered = true; });
        ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    }

    void awaitRead(const test::FakePortalSettings& portal) {
        ASSERT_TRUE(test::waitUntil([&] { return portal.reads > 0; }));
        awaitAnswers();
    }
};

TEST_F(AppearanceOnPrivateBus, ReadsTheSchemeAtStart) {
    struct Case {
        const char* what;
        QVariant value;
        bool nestedAnswer;
        Scheme expected;
    };
    const Case cases[] = {
        {"dark", QVariant(uint(1)), false, Scheme::Dark},
        {"dark, nested", QVariant(uint(1)), true, Scheme::Dark},
        {"light", QVariant(uint(2)), false, Scheme::Light},
        {"no preference", QVariant(uint(0)), true, Scheme::Light},
        {"unknown", QVariant(uint(9)), false, Scheme::Light},
        {"error", QVariant(), false, Scheme::Light},
    };
    for (const Case& c : cases) {
        test::FakePortalSettings portal;
        ASSERT_TRUE(portal.start()) << "cannot own org.freedesktop.portal.Desktop";
        portal.setScheme(c.value, c.nestedAnswer);
        PortalAppearance appearance(QDBusConnection::sessionBus());
        int changed = 0;
        QObject::connect(&appearance, &Appearance::schemeChanged, [&changed] { ++changed; });
        if (c.expected == Scheme::Dark)
            ASSERT_TRUE(test::waitUntil([&] { return appearance.scheme() == Scheme::Dark; }))
                << c.what;
        else
            awaitRead(portal);
        EXPECT_EQ(appearance.scheme(), c.expected) << c.what;
        EXPECT_EQ(changed, c.expected == Scheme::Dark ? 1 : 0) << c.what;
        EXPECT_EQ(portal.reads, 1) << c.what;
    }
}

TEST_F(AppearanceOnPrivateBus, FollowsTheSettingChangedSignal) {
    test::FakePortalSettings portal;
    ASSERT_TRUE(portal.start()) << "cannot own org.freedesktop.portal.Desktop";
    portal.setScheme(QVariant(uint(0)));
    PortalAppearance appearance(QDBusConnection::sessionBus());
    awaitRead(portal);
    int changed = 0;
    QObject::connect(&appearance, &Appearance::schemeChanged, [&changed] { ++changed; });

    portal.change(QVariant(uint(1)));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.scheme() == Scheme::Dark; }));
    EXPECT_EQ(changed, 1);

    // Other settings pass by; a nested value counts as the value.
    portal.change(QVariant(uint(2)), QStringLiteral("org.freedesktop.appearance"),
                  QStringLiteral("accent-color"));
    portal.change(QVariant(uint(2)), QStringLiteral("org.gnome.desktop.interface"),
                  QStringLiteral("color-scheme"));
    portal.change(nested(QVariant(uint(1)), 1));
    portal.change(QVariant(uint(2)));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.scheme() == Scheme::Light; }));
    EXPECT_EQ(changed, 2) << "only the switch back to light was a change";

    portal.change(QVariant(QStringLiteral("dark")));
    portal.change(QVariant(uint(1)));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.scheme() == Scheme::Dark; }));
    EXPECT_EQ(changed, 3);
}

TEST_F(AppearanceOnPrivateBus, AChangeBeforeTheFirstAnswerOutranksThatAnswer) {
    test::FakePortalSettings portal;
    ASSERT_TRUE(portal.start()) << "cannot own org.freedesktop.portal.Desktop";
    portal.setScheme(QVariant(uint(2)));
    portal.holdReads();
    PortalAppearance appearance(QDBusConnection::sessionBus());
    ASSERT_TRUE(test::waitUntil([&] { return portal.reads > 0; }));

    portal.change(QVariant(uint(1)));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.scheme() == Scheme::Dark; }));
    portal.releaseReads();
    awaitAnswers();
    EXPECT_EQ(appearance.scheme(), Scheme::Dark) << "the older answer said light";
}

TEST_F(AppearanceOnPrivateBus, WithNoPortalItStaysLight) {
    PortalAppearance appearance(QDBusConnection::sessionBus());
    int changed = 0;
    QObject::connect(&appearance, &Appearance::schemeChanged, [&changed] { ++changed; });
    awaitAnswers();
    EXPECT_EQ(appearance.scheme(), Scheme::Light);
    EXPECT_EQ(changed, 0);
}

} // namespace
} // namespace ixo
