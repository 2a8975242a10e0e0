#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace ixo {

// What the wake-phrase listener needs of the engine that listens for the phrase: turn it on
// and off, know whether it can recognise speech at all, and hear what it has to say. The
// listener owns one; its tests use a recording stand-in.
//
// Every callback runs on the main thread.
class WakeEngineControl {
public:
    // One chunk of the user's audio for the conversation: 24 kHz mono 16-bit PCM. False once
    // the conversation's own microphone has started; the engine then stops feeding.
    using Feed = std::function<bool(const QByteArray& chunk)>;

    struct Callbacks {
        // The phrase was heard: the audio from just before it, in 2400-byte chunks. Returns
        // where the rest of what the user says goes, or an empty Feed when no conversation
        // took it.
        std::function<Feed(const QList<QByteArray>& preRoll)> phrase;
        // A hand-off that had a Feed has ended: the microphone is the conversation's now.
        std::function<void()> released;
        // The engine stopped listening; the message is for the user.
        std::function<void(const QString& message)> failure;
        // The level (0...1) of each buffer passed on during a hand-off. Called on the
        // engine's own queue, not the main thread.
        std::function<void(float level)> level;
    };

    virtual ~WakeEngineControl() = default;

    // Set once, before the first setActive.
    virtual void setCallbacks(Callbacks callbacks) = 0;
    // Listen (open the microphone) or stop. During a hand-off the wish is kept and acted on
    // when the hand-off ends.
    virtual void setActive(bool active) = 0;
    // Whether an on-device recogniser could be made; without one the engine never hears the
    // phrase.
    virtual bool hasRecognizer() const = 0;
    // The recogniser's language ("en-US"), or "none".
    virtual QString language() const = 0;
};

} // namespace ixo
