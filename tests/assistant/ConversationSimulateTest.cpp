// Simulated speech through the conversation: the synthesised audio reaches the live
// transport as microphone audio does, a simulation opens a conversation when none is open,
// and the end of the conversation stops the feed.
#include "ConversationFixture.h"

#include "support/LogFile.h"
#include "support/ScriptedTransport.h"
#include "support/Settle.h"

using namespace ixo;
using namespace ixo::test;

namespace {

class ConversationSimulateTest : public ConversationFixture {
protected:
    // Every simulation of this test speaks `seconds` of quiet audio.
    void speaks(double seconds) {
        const QByteArray audio(qsizetype(seconds * 48000), '\0');
        assistant->synthesizeSpeech = [this, audio](QString text) {
            spokenTexts.append(text);
            return test::answered(std::optional<QByteArray>(audio));
        };
    }

    std::shared_ptr<ScriptedTransport> openScripted() {
        auto transport = std::make_shared<ScriptedTransport>();
        assistant->beginForTest(transport);
        transport->deliver(event(QStringLiteral("session.started")));
        settle(0.3);
        return transport;
    }

    static qsizetype bytesOf(const QList<QByteArray>& chunks) {
        qsizetype total = 0;
        for (const QByteArray& c : chunks)
            total += c.size();
        return total;
    }

    QStringList spokenTexts;
};

} // namespace

TEST_F(ConversationSimulateTest, TheOpenConversationHearsTheSpeechAsMicrophoneAudio) {
    const auto transport = openScripted();
    speaks(0.5);
    assistant->simulateSpeech(QStringLiteral("turn the volume up"));
    settle(1);
    EXPECT_EQ(spokenTexts, QStringList{QStringLiteral("turn the volume up")});
    ASSERT_EQ(transport->audio().size(), 10);
    EXPECT_EQ(bytesOf(transport->audio()), 24000);
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Simulating 0.5s of speech: ") +
                                         Log::userWords(QStringLiteral("turn the volume up"))));
}

TEST_F(ConversationSimulateTest, ASimulationOpensAConversationAndWaitsForItsSession) {
    signIn();
    auto transport = std::make_shared<ScriptedTransport>();
    sockets->recording = transport;
    speaks(0.25);
    assistant->simulateSpeech(QStringLiteral("what time is it"));
    ASSERT_TRUE(waitUntil([&] { return assistant->isOpen() && !assistant->isOpening(); }));
    settle(2);
    EXPECT_TRUE(spokenTexts.isEmpty()) << "nothing is spoken before the session starts";
    transport->deliver(event(QStringLiteral("session.started")));
    settle(1);
    EXPECT_EQ(spokenTexts.size(), 1);
    EXPECT_EQ(bytesOf(transport->audio()), 12000);
    assistant->end(QStringLiteral("test"));
    settle(1);
}

TEST_F(ConversationSimulateTest, EndingTheConversationStopsTheFeed) {
    const auto transport = openScripted();
    speaks(2);
    assistant->simulateSpeech(QStringLiteral("a long request"));
    settle(0.22); // chunks at 0, 50, 100, 150 and 200 ms
    ASSERT_EQ(transport->audio().size(), 5);
    assistant->end(QStringLiteral("toggle"));
    settle(2);
    EXPECT_EQ(transport->audio().size(), 5);
}

TEST_F(ConversationSimulateTest, WithoutASessionTheSimulationFailsAfterEightSeconds) {
    // Not signed in: the conversation the simulation asks for never opens.
    speaks(1);
    assistant->simulateSpeech(QStringLiteral("never heard"));
    settle(8.1);
    EXPECT_TRUE(spokenTexts.isEmpty());
    EXPECT_FALSE(assistant->isOpen());
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Speech simulation failed")));
}
