#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace ixo {

// Whether the desktop wants light or dark colours, and when that changes. Main thread only.
class Appearance : public QObject {
    Q_OBJECT

public:
    enum class Scheme { Light, Dark };
    Q_ENUM(Scheme)

    using QObject::QObject;

    virtual Scheme scheme() const = 0;

Q_SIGNALS:
    // scheme() now gives the other value.
    void schemeChanged();
};

// The desktop portal's colour scheme ("org.freedesktop.appearance" "color-scheme"): asked
// once when made, without waiting for the answer, then followed through the portal's
// SettingChanged signal. Light until an answer says dark; no portal, an error or a value other
// than "prefers dark" reads as light.
class PortalAppearance : public Appearance {
    Q_OBJECT

public:
    explicit PortalAppearance(QDBusConnection bus, QObject* parent = nullptr);

    Scheme scheme() const override { return current; }

    // A "color-scheme" value as the portal sends it, variants within variants unwrapped:
    // the unsigned 1 is dark, anything else light.
    static Scheme schemeOf(const QVariant& value);

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void set(Scheme scheme);

    QDBusConnection bus;
    Scheme current = Scheme::Light;
    // A change signal came before the first answer, which is then out of date.
    bool heardChange = false;
};

} // namespace ixo
