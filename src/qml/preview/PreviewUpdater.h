#pragma once

#include "service/IdleUpdater.h"
#include "service/Updater.h"

#include <QString>

namespace ixo {

// The updater the window's pictures show: this copy's own idle state, or a release of a
// given version being downloaded or ready, as the releases' updater words them. Nothing is
// checked, fetched or installed.
class PreviewUpdater : public Updater {
    Q_OBJECT

public:
    explicit PreviewUpdater(QObject* parent = nullptr) : Updater(parent), idle(nullptr, QUrl()) {}

    // Shows `state` for the release `version` (ignored when idle).
    void show(State state, const QString& version = {}) {
        current = state;
        release = version;
        Q_EMIT stateChanged();
    }

    State state() const override { return current; }
    QString version() const override { return current == State::idle ? QString() : release; }
    QString currentVersion() const override { return idle.currentVersion(); }
    bool canUpdate() const override { return current != State::idle || idle.canUpdate(); }
    QString summary() const override {
        switch (current) {
        case State::downloading:
            return QStringLiteral("Downloading Ixo ") + release + QStringLiteral("…");
        case State::ready:
            return QStringLiteral("Ixo ") + release +
                   QStringLiteral(" is ready. Restart Ixo to use it.");
        default:
            return idle.summary();
        }
    }
    void check(bool) override {}
    void install(QStringList, bool) override {}
    void openDownload() override {}

private:
    IdleUpdater idle;
    State current = State::idle;
    QString release;
};

} // namespace ixo
