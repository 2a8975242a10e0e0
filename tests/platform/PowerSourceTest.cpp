// Battery power as UPower announces it, on a private bus where the test plays UPower.
#include "platform/PowerSource.h"

#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace ixo {
namespace {

// UPower's daemon object: "OnBattery" answered through the bus's standard Properties.Get,
// and PropertiesChanged sent when the test says.
class FakeUPower : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
    Q_PROPERTY(bool OnBattery READ onBattery)

public:
    explicit FakeUPower(QDBusConnection connection) : connection(std::move(connection)) {}

    bool start() {
        return connection.registerObject(PowerSource::path, this,
                                         QDBusConnection::ExportAllProperties) &&
               connection.registerService(PowerSource::service);
    }
    bool onBattery() const { return battery; }

    // Sets the value and announces `changed` as is (the new value, another property, a value
    // that is not a boolean, or nothing but the name as invalidated).
    void announce(const QVariantMap& changed, const QStringList& invalidated = {},
                  const QString& interface = PowerSource::interface) {
        QDBusMessage message = QDBusMessage::createSignal(
            PowerSource::path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        message << interface << changed << invalidated;
        connection.send(message);
    }
    void set(bool value, bool announced = true) {
        battery = value;
        if (announced) announce({{QStringLiteral("OnBattery"), value}});
    }

    QDBusConnection connection;
    bool battery = false;
};

// A signal of the test's own through the bus, after whatever was sent before it: once the
// listening connection has delivered it, everything the bus passed on earlier has been
// delivered too.
class Sentinel : public QObject {
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void heard() { ++count; }
};

class PowerSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon is missing";
        ASSERT_TRUE(listener.connect(QString(), QStringLiteral("/ixo/test"),
                                     QStringLiteral("org.ixo.Test"), QStringLiteral("Sentinel"),
                                     &sentinel, SLOT(heard())));
        ASSERT_TRUE(test::PrivateBus::roundTrip(listener));
    }

    // Waits until everything sent so far from the daemon's side has been delivered.
    void settle() {
        const int before = sentinel.count;
        daemonSide.send(QDBusMessage::createSignal(QStringLiteral("/ixo/test"),
                                                   QStringLiteral("org.ixo.Test"),
                                                   QStringLiteral("Sentinel")));
        ASSERT_TRUE(test::waitUntil([&] { return sentinel.count > before; }));
    }

    Sentinel sentinel;
    test::PrivateBus bus;
    QDBusConnection listener = bus.connect(QStringLiteral("listener"));
    QDBusConnection daemonSide = bus.connect(QStringLiteral("upower"));
};

TEST_F(PowerSourceTest, ReadsTheBatteryAtStartAndFollowsUPowerAlone) {
    FakeUPower upower(daemonSide);
    upower.battery = true;
    ASSERT_TRUE(upower.start());
    PowerSource power(listener);
    ASSERT_TRUE(power.isAvailable());
    QList<bool> heard;
    QObject::connect(&power, &PowerSource::changed, [&](bool battery) { heard.append(battery); });
    ASSERT_TRUE(test::waitUntil([&] { return power.onBattery(); }));
    EXPECT_EQ(heard, QList<bool>{true});

    // None of these is a change of the battery: another interface, another property, a value
    // that is not a boolean, the same value again, a stranger's signal.
    upower.announce({{QStringLiteral("OnBattery"), false}}, {},
                    QStringLiteral("org.freedesktop.UPower.Device"));
    upower.announce({{QStringLiteral("LidIsClosed"), false}});
    upower.announce({{QStringLiteral("OnBattery"), QStringLiteral("no")}});
    upower.set(true);
    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
    QDBusMessage fake = QDBusMessage::createSignal(
        PowerSource::path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    fake << PowerSource::interface << QVariantMap{{QStringLiteral("OnBattery"), false}}
         << QStringList();
    stranger.send(fake);
    ASSERT_TRUE(test::PrivateBus::roundTrip(stranger));
    settle();
    EXPECT_EQ(heard, QList<bool>{true});
    EXPECT_TRUE(power.onBattery());

    // Plugged in; then unplugged, announced without the value: read again.
    upower.set(false);
    settle();
    EXPECT_EQ(heard, (QList<bool>{true, false}));
    upower.set(true, false);
    upower.announce({}, {QStringLiteral("OnBattery")});
    ASSERT_TRUE(test::waitUntil([&] { return heard.size() >= 3; }));
    EXPECT_EQ(heard, (QList<bool>{true, false, true}));
    EXPECT_TRUE(power.onBattery());
}

TEST_F(PowerSourceTest, WithoutUPowerOrABusItCountsAsPluggedIn) {
    PowerSource noDaemon(listener);
    bool changed = false;
    QObject::connect(&noDaemon, &PowerSource::changed, [&] { changed = true; });
    // The bus answers the read at once, with an error.
    settle();
    ASSERT_TRUE(test::PrivateBus::roundTrip(listener));
    QCoreApplication::processEvents();
    EXPECT_FALSE(noDaemon.onBattery());
    EXPECT_FALSE(changed);

    const PowerSource noBus(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(noBus.isAvailable());
    EXPECT_FALSE(noBus.onBattery());
}

} // namespace
} // namespace ixo

#include "PowerSourceTest.moc"
