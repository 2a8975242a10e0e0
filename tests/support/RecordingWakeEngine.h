#pragma once

#include "voice/WakeEngine.h"

#include <QList>

namespace ixo::test {

// A wake engine that records what it is told and lets the test speak for it: the phrase, the
// release, a failure, a level. Main thread, like the callbacks it stands in for.
class RecordingWakeEngine : public WakeEngineControl {
public:
    void setCallbacks(Callbacks given) override {
        callbacks = std::move(given);
        ++callbacksSet;
    }
    void setActive(bool active) override { activations.append(active); }
    bool hasRecognizer() const override { return recognizer; }
    QString language() const override {
        return recognizer ? QStringLiteral("en-US") : QStringLiteral("none");
    }

    // Whether the last setActive() asked for listening (false before any).
    bool active() const { return !activations.isEmpty() && activations.last(); }

    bool recognizer = true;
    // Every setActive() so far, in order.
    QList<bool> activations;
    int callbacksSet = 0;
    Callbacks callbacks;
};

} // namespace ixo::test
