// The microphone gate: what it holds before the live session starts, what it passes on and
// in which order, and that concurrent sources never lose or reorder their own chunks.
#include "assistant/MicGate.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <latch>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace ixo;

namespace {

constexpr int chunkBytes = 960; // 20 ms of 24 kHz mono 16-bit PCM

// A 20 ms chunk that carries its source and sequence number in its first bytes.
QByteArray numbered(int source, int seq) {
    QByteArray chunk(chunkBytes, '\0');
    chunk[0] = char(source);
    qToLittleEndian<qint32>(seq, chunk.data() + 1);
    return chunk;
}
int sourceOf(const QByteArray& chunk) {
    return int(chunk.at(0));
}
int seqOf(const QByteArray& chunk) {
    return qFromLittleEndian<qint32>(chunk.constData() + 1);
}

} // namespace

TEST(MicGateTest, KeepsTheNewestSixSecondsThenSendsThemInOrderAndPassesLaterAudioThrough) {
    MicGate gate;
    std::vector<QByteArray> sent;
    gate.setSend([&](const QByteArray& chunk) { sent.push_back(chunk); });

    // 7 s of microphone audio before the session starts.
    for (int i = 0; i < 350; ++i)
        gate.push(numbered(1, i));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(gate.bufferedChunks(), 300);
    EXPECT_EQ(gate.bufferedBytes(), MicGate::maxBufferedBytes);

    gate.goLive();
    ASSERT_EQ(sent.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(seqOf(sent[i]), 50 + i) << "at " << i;
        ASSERT_EQ(sent[i].size(), chunkBytes);
    }
    EXPECT_EQ(gate.bufferedChunks(), 0);
    EXPECT_EQ(gate.bufferedBytes(), 0);

    gate.push(numbered(1, 350));
    ASSERT_EQ(sent.size(), 301u);
    EXPECT_EQ(seqOf(sent.back()), 350);
    EXPECT_EQ(gate.bufferedBytes(), 0);
}

namespace {

// One call into the gate. Chunks are filled with their tag letter, so what was sent reads as
// a string of tags.
struct Step {
    enum Op { push, early, simulated, simulating, live } op;
    char tag = 0;
    int size = chunkBytes;
    // early: the answer expected; simulating: the value set.
    bool flag = false;
};
Step push(char tag, int size = chunkBytes) {
    return {Step::push, tag, size};
}
Step early(char tag, bool accepted) {
    return {Step::early, tag, chunkBytes, accepted};
}
Step simulated(char tag) {
    return {Step::simulated, tag};
}
Step simulating(bool on) {
    return {Step::simulating, 0, 0, on};
}
Step live() {
    return {Step::live};
}

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::string sent;
    qsizetype heldBytes = 0;
    bool withSender = true;
};

} // namespace

TEST(MicGateTest, ScenariosOfHoldingPreRollSimulationAndMissingSender) {
    const std::vector<Scenario> scenarios{
        {"held audio goes out first, then later audio straight through",
         {push('a'), push('b'), live(), push('c')},
         "abc"},
        {"going live with nothing held only opens the gate", {live(), push('a')}, "a"},
        {"one chunk over the cap empties the buffer, itself included",
         {push('a'), push('b'), push('X', MicGate::maxBufferedBytes + 1)},
         "",
         0},
        {"a chunk of exactly the cap is kept", {push('X', MicGate::maxBufferedBytes), live()}, "X"},
        {"after a chunk over the cap, later audio is held again",
         {push('a'), push('X', MicGate::maxBufferedBytes + 1), push('b')},
         "",
         chunkBytes},
        {"pre-roll is taken until the microphone's first chunk, then refused for good",
         {early('a', true), early('b', true), push('c'), early('d', false), live(),
          early('e', false), push('f')},
         "abcf"},
        {"pre-roll after going live goes straight out",
         {live(), early('a', true), push('b')},
         "ab"},
        {"while simulating the microphone is dropped but still closes the pre-roll window",
         {simulating(true), push('a'), early('b', false), simulated('c'), live(), simulated('d'),
          push('e'), simulating(false), push('f')},
         "df"},
        {"synthetic speech is never held", {simulated('a'), simulated('b'), live()}, ""},
        {"without a sender everything is dropped, nothing kept",
         {push('a'), live(), push('b'), early('c', false)},
         "",
         0,
         false},
    };

    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        MicGate gate;
        std::string sent;
        if (scenario.withSender)
            gate.setSend([&](const QByteArray& chunk) { sent += chunk.at(0); });
        for (const Step& step : scenario.steps) {
            const QByteArray chunk(step.size, step.tag);
            switch (step.op) {
            case Step::push:
                gate.push(chunk);
                break;
            case Step::early:
                EXPECT_EQ(gate.pushEarly(chunk), step.flag) << step.tag;
                break;
            case Step::simulated:
                gate.pushSimulated(chunk);
                break;
            case Step::simulating:
                gate.setSimulating(step.flag);
                break;
            case Step::live:
                gate.goLive();
                break;
            }
        }
        EXPECT_EQ(sent, scenario.sent);
        EXPECT_EQ(gate.bufferedBytes(), scenario.heldBytes);
    }
}

TEST(MicGateTest, ConcurrentSourcesKeepEveryChunkOfTheirOwnInOrder) {
    // Three microphone threads, a wake-phrase thread feeding pre-roll and the main thread
    // opening the gate mid-stream and then feeding synthetic speech. At most 280 chunks
    // can arrive before the gate opens, under the 300-chunk cap, so nothing may be lost.
    constexpr int micThreads = 3, micChunks = 500, beforeLive = 60, wakeLimit = 100;
    constexpr int wakeSource = 7, simulatedSource = 9;

    MicGate gate;
    // Deliberately unlocked: the gate calls its sender under its own lock, so concurrent
    // sends would corrupt this list.
    std::vector<QByteArray> sent;
    gate.setSend([&](const QByteArray& chunk) { sent.push_back(chunk); });

    std::latch start(micThreads + 2);
    std::latch opened(1);
    std::vector<std::thread> threads;
    for (int source = 0; source < micThreads; ++source) {
        threads.emplace_back([&, source] {
            start.arrive_and_wait();
            for (int i = 0; i < micChunks; ++i) {
                if (i == beforeLive) opened.wait();
                gate.push(numbered(source, i));
            }
        });
    }
    int wakeAccepted = 0;
    threads.emplace_back([&] {
        start.arrive_and_wait();
        while (wakeAccepted < wakeLimit && gate.pushEarly(numbered(wakeSource, wakeAccepted)))
            ++wakeAccepted;
    });

    start.arrive_and_wait();
    gate.goLive();
    opened.count_down();
    for (int i = 0; i < 100; ++i)
        gate.pushSimulated(numbered(simulatedSource, i));
    for (auto& thread : threads)
        thread.join();

    std::map<int, std::vector<int>> bySource;
    for (const QByteArray& chunk : sent) {
        ASSERT_EQ(chunk.size(), chunkBytes);
        bySource[sourceOf(chunk)].push_back(seqOf(chunk));
    }
    auto expectRun = [&](int source, int count) {
        std::vector<int> expected(count);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(bySource[source], expected) << "source " << source;
    };
    for (int source = 0; source < micThreads; ++source)
        expectRun(source, micChunks);
    expectRun(wakeSource, wakeAccepted);
    expectRun(simulatedSource, 100);
    EXPECT_EQ(sent.size(), std::size_t(micThreads * micChunks + wakeAccepted + 100));
    EXPECT_EQ(gate.bufferedBytes(), 0);
}
