#pragma once

#include "service/Updater.h"

#include <QStringList>

namespace ixo::test {

// An updater whose state the test sets, writing down what it is asked to do as short lines:
// "install(--relaunched, trash)", "install(keep)", "openDownload", "check(user)", "check(auto)".
class FakeUpdater : public Updater {
public:
    QStringList calls;

    // `text` is the summary for the new state (none: the usual line of that state).
    void set(State state, const QString& version = {}, const QString& text = {}) {
        current = state;
        release = version;
        line = text;
        Q_EMIT stateChanged();
    }
    void setCanUpdate(bool can) {
        updatable = can;
        Q_EMIT stateChanged();
    }

    State state() const override { return current; }
    QString version() const override { return release; }
    QString currentVersion() const override { return QStringLiteral("1.4.2"); }
    bool canUpdate() const override { return updatable; }
    QString summary() const override {
        if (!line.isEmpty()) return line;
        switch (current) {
        case State::idle:
            return QStringLiteral("Ixo checks for updates by itself.");
        case State::checking:
            return QStringLiteral("Checking for updates…");
        case State::upToDate:
            return QStringLiteral("Up to date · checked 9:41 AM");
        case State::downloading:
            return QStringLiteral("Downloading Ixo %1…").arg(release);
        case State::installing:
            return QStringLiteral("Installing Ixo %1…").arg(release);
        case State::ready:
            return QStringLiteral("Ixo %1 is ready. Restart Ixo to use it.").arg(release);
        case State::manual:
            return QStringLiteral("Ixo %1 is available. Download it from the website.")
                .arg(release);
        case State::failed:
            return QStringLiteral("The update failed.");
        }
        return {};
    }
    void check(bool userInitiated) override {
        calls << (userInitiated ? QStringLiteral("check(user)") : QStringLiteral("check(auto)"));
    }
    void install(QStringList arguments, bool trashOld) override {
        arguments << (trashOld ? QStringLiteral("trash") : QStringLiteral("keep"));
        calls << QStringLiteral("install(%1)").arg(arguments.join(QStringLiteral(", ")));
    }
    void openDownload() override { calls << QStringLiteral("openDownload"); }

private:
    State current = State::idle;
    QString release;
    QString line;
    bool updatable = true;
};

} // namespace ixo::test
