#pragma once

#include "service/Updater.h"

#include <QStringList>

namespace ixo::test {

// An updater whose state the test sets, writing down what it is asked to do as short lines:
// "install(--relaunched, trash)", "install(keep)", "openDownload".
class FakeUpdater : public Updater {
public:
    QStringList calls;

    void set(State state, const QString& version = {}) {
        current = state;
        release = version;
        Q_EMIT stateChanged();
    }

    State state() const override { return current; }
    QString version() const override { return release; }
    void install(QStringList arguments, bool trashOld) override {
        arguments << (trashOld ? QStringLiteral("trash") : QStringLiteral("keep"));
        calls << QStringLiteral("install(%1)").arg(arguments.join(QStringLiteral(", ")));
    }
    void openDownload() override { calls << QStringLiteral("openDownload"); }

private:
    State current = State::idle;
    QString release;
};

} // namespace ixo::test
