#pragma once

#include "platform/Appearance.h"

namespace ixo::test {

// An appearance a test switches by hand; counts how often it told its listeners.
class FakeAppearance : public Appearance {
    Q_OBJECT

public:
    explicit FakeAppearance(Scheme scheme = Scheme::Light) : current(scheme) {}

    Scheme scheme() const override { return current; }
    void setScheme(Scheme scheme) {
        if (current == scheme) return;
        current = scheme;
        ++changes;
        Q_EMIT schemeChanged();
    }

    int changes = 0;

private:
    Scheme current;
};

} // namespace ixo::test
