#pragma once

#include <QByteArray>

#include <deque>
#include <functional>
#include <mutex>

namespace ixo {

// The buffer between every source of microphone audio and the realtime transport, one per
// conversation. Until the live session has started it holds the newest 6 s of audio; then
// it passes the held audio on, oldest first, and lets later audio straight through.
//
// Chunks are 24 kHz mono 16-bit PCM of any length (the conversation's microphone sends
// 960-byte chunks of 20 ms, the wake phrase its own size); the gate never looks inside them.
//
// The microphone's queue, the wake phrase's queue and the main thread all call in, so every
// operation holds the lock for its whole run, the call to the sender included: the sender
// must not call back into the gate (lock order: gate first, then the transport's own).
class MicGate {
public:
    using Sender = std::function<void(const QByteArray& chunk)>;

    // 6 s of 24 kHz mono 16-bit PCM (48000 bytes a second): what a session that is slow to
    // start may cost in memory, and the most it sends when it opens.
    static constexpr qsizetype maxBufferedBytes = 288000;

    MicGate() = default;
    MicGate(const MicGate&) = delete;
    MicGate& operator=(const MicGate&) = delete;

    // The current transport's audio sender (none until a transport is attached). Audio that
    // should go out while there is none is dropped.
    void setSend(Sender send);

    // One chunk from the conversation's own microphone. The first one closes the pre-roll
    // window for good; while simulating, the chunk is dropped.
    void push(const QByteArray& chunk);
    // One chunk of pre-roll audio from the wake phrase. False when it was refused because
    // the conversation's own microphone has started: the caller then stops feeding.
    bool pushEarly(const QByteArray& chunk);
    // One chunk of synthetic speech from the spoken self-test: sent when live, never held.
    void pushSimulated(const QByteArray& chunk);
    // While simulating, the real microphone's chunks are dropped.
    void setSimulating(bool simulating);
    bool isSimulating() const;
    // Opens the gate once the live session has started: sends the held audio, oldest first.
    void goLive();

    bool isLive() const;
    // What is held while the gate is closed.
    qsizetype bufferedBytes() const;
    qsizetype bufferedChunks() const;

private:
    // Caller holds the lock.
    void hold(const QByteArray& chunk);
    void forward(const QByteArray& chunk);

    mutable std::mutex mutex;
    bool live = false;
    bool simulating = false;
    bool micStarted = false;
    std::deque<QByteArray> buffer; // oldest first
    qsizetype buffered = 0;
    Sender send;
};

} // namespace ixo
