#include "assistant/MicGate.h"

namespace ixo {

void MicGate::setSend(Sender sender) {
    std::lock_guard lock(mutex);
    send = std::move(sender);
}

void MicGate::push(const QByteArray& chunk) {
    std::lock_guard lock(mutex);
    micStarted = true;
    if (simulating) return;
    if (live)
        forward(chunk);
    else
        hold(chunk);
}

bool MicGate::pushEarly(const QByteArray& chunk) {
    std::lock_guard lock(mutex);
    if (micStarted) return false;
    if (live)
        forward(chunk);
    else
        hold(chunk);
    return true;
}

void MicGate::pushSimulated(const QByteArray& chunk) {
    std::lock_guard lock(mutex);
    if (live) forward(chunk);
}

void MicGate::setSimulating(bool value) {
    std::lock_guard lock(mutex);
    simulating = value;
}

bool MicGate::isSimulating() const {
    std::lock_guard lock(mutex);
    return simulating;
}

void MicGate::goLive() {
    std::lock_guard lock(mutex);
    live = true;
    for (const QByteArray& chunk : buffer)
        forward(chunk);
    buffer.clear();
    buffered = 0;
}

bool MicGate::isLive() const {
    std::lock_guard lock(mutex);
    return live;
}

qsizetype MicGate::bufferedBytes() const {
    std::lock_guard lock(mutex);
    return buffered;
}

qsizetype MicGate::bufferedChunks() const {
    std::lock_guard lock(mutex);
    return qsizetype(buffer.size());
}

void MicGate::hold(const QByteArray& chunk) {
    buffer.push_back(chunk);
    buffered += chunk.size();
    // Oldest audio goes first; a single chunk over the cap ends up dropped itself.
    while (buffered > maxBufferedBytes && !buffer.empty()) {
        buffered -= buffer.front().size();
        buffer.pop_front();
    }
}

void MicGate::forward(const QByteArray& chunk) {
    if (send) send(chunk);
}

} // namespace ixo
