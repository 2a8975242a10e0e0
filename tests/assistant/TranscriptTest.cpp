// The transcript of a conversation on virtual time: pieces that merge into lines, utterances
// that a pause separates, the question that waits for an answer, a task's recent user lines
// and the tail kept for the next conversation.
#include "assistant/Transcript.h"

#include "support/VirtualClock.h"

#include <gtest/gtest.h>

using namespace ixo;

namespace {

class TranscriptTest : public ::testing::Test {
protected:
    void settle(double s) { clock.advance(ixo::seconds(s)); }
    test::VirtualClock clock;
    Transcript transcript;
};

} // namespace

TEST_F(TranscriptTest, PiecesMergeIntoALineUntilAPauseAndAPauseStartsANewUtterance) {
    EXPECT_TRUE(transcript.startsUtterance());
    transcript.hear(QStringLiteral("  Open the"));
    settle(1);
    EXPECT_FALSE(transcript.startsUtterance());
    transcript.hear(QStringLiteral(" mail "));
    ASSERT_EQ(transcript.lines().size(), 1);
    EXPECT_EQ(transcript.lines()[0].text, QStringLiteral("Open the mail "));
    EXPECT_EQ(transcript.words(), QStringLiteral("Open the mail"));
    const QDateTime began = transcript.utteranceBeganAt();

    settle(1.6);
    EXPECT_TRUE(transcript.startsUtterance());
    transcript.hear(QStringLiteral(" please"));
    EXPECT_EQ(transcript.utterance(), QStringLiteral(" please"));
    EXPECT_GT(transcript.utteranceBeganAt(), began);
    ASSERT_EQ(transcript.lines().size(), 1) << "still within the line's merge time";

    settle(3);
    transcript.heardAssistant(QStringLiteral("Which one?"));
    EXPECT_EQ(transcript.lines().size(), 2);
    EXPECT_TRUE(transcript.awaitingAnswer());
    EXPECT_EQ(transcript.lastAssistantWords(), clock.wallNow());
    transcript.hear(QStringLiteral("The first"));
    EXPECT_FALSE(transcript.awaitingAnswer());
}

TEST_F(TranscriptTest, ATasksRequestIsTheUserLinesOfItsLastTwentySeconds) {
    transcript.addLine(QStringLiteral("user"), QStringLiteral("old"), clock.wallNow());
    settle(30);
    transcript.addLine(QStringLiteral("user"), QStringLiteral("new"), clock.wallNow());
    transcript.addLine(QStringLiteral("result"), QStringLiteral("done"), clock.wallNow());
    EXPECT_EQ(transcript.userWordsOf(clock.wallNow()), QStringList{QStringLiteral("new")});
}

TEST_F(TranscriptTest, TheEndKeepsTheTailForTheNextConversationAndResetClearsTheRest) {
    EXPECT_TRUE(transcript.keepTail().isEmpty());
    EXPECT_FALSE(transcript.previous());
    transcript.hear(QStringLiteral("What time is it?"));
    settle(3);
    transcript.heardAssistant(QStringLiteral("It's nine."));
    EXPECT_EQ(transcript.keepTail(), QStringLiteral("User: What time is it?\nIxo: It's nine."));
    ASSERT_TRUE(transcript.previous());
    EXPECT_EQ(transcript.previous()->tail,
              QStringLiteral("User: What time is it?\nIxo: It's nine."));

    transcript.reset();
    EXPECT_TRUE(transcript.lines().isEmpty());
    EXPECT_TRUE(transcript.utterance().isEmpty());
    EXPECT_TRUE(transcript.startsUtterance());
    EXPECT_TRUE(transcript.previous()) << "the previous conversation outlives the reset";
}

// However much is said, a line, the utterance and the whole transcript stay bounded; the
// oldest lines go first and a line's start is what is kept.
TEST_F(TranscriptTest, LinesTheUtteranceAndTheWholeStayBounded) {
    const qsizetype most = Transcript::maxLineCharacters;
    const QString piece(3000, QLatin1Char('u'));
    for (int i = 0; i < 5; ++i)
        transcript.hear(piece);
    ASSERT_EQ(transcript.lines().size(), 1);
    EXPECT_EQ(transcript.lines()[0].text.size(), most);
    EXPECT_EQ(transcript.utterance().size(), most);
    // The cut keeps whole characters: an emoji across the bound is left out.
    transcript.reset();
    transcript.heardAssistant(QString(most - 1, QLatin1Char('a')));
    transcript.heardAssistant(QStringLiteral("\U0001F600\U0001F600"));
    EXPECT_EQ(transcript.lines()[0].text,
              QString(most - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600"));
    transcript.addLine(QStringLiteral("result"), QString(most + 10, QLatin1Char('r')),
                       clock.wallNow());
    EXPECT_EQ(transcript.lines().last().text.size(), most);

    // Many lines: only the newest stay.
    transcript.reset();
    for (int i = 0; i < Transcript::maxLines + 20; ++i)
        transcript.addLine(QStringLiteral("user"), QStringLiteral("line %1").arg(i),
                           clock.wallNow());
    ASSERT_EQ(transcript.lines().size(), Transcript::maxLines);
    EXPECT_EQ(transcript.lines().first().text, QStringLiteral("line 20"));
    EXPECT_EQ(transcript.lines().last().text,
              QStringLiteral("line %1").arg(Transcript::maxLines + 19));

    // Long lines: the units in all stay under the bound.
    transcript.reset();
    for (int i = 0; i < 200; ++i)
        transcript.addLine(QStringLiteral("assistant"), QString(most, QLatin1Char('l')),
                           clock.wallNow());
    qsizetype units = 0;
    for (const Transcript::Line& line : transcript.lines())
        units += line.text.size();
    EXPECT_LE(units, Transcript::maxUnits);
    EXPECT_GT(units, Transcript::maxUnits - most);
}
