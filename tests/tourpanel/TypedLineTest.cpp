// The typed line on virtual time: one user-perceived character every 22 ms, a stressed piece
// already italic and mint while only part of it shows, a new line typed again from the start,
// typing switched off, and text that must not turn into markup.
#include "tourpanel/TypedLine.h"

#include "support/VirtualClock.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

using namespace std::chrono_literals;

const QString mint = QStringLiteral("#8dffc9");

Said p(const QString& text) {
    return {text, false};
}
Said s(const QString& text) {
    return {text, true};
}

class TypedLineTest : public ::testing::Test {
protected:
    test::VirtualClock clock;
    TypedLine line{mint};
};

TEST_F(TypedLineTest, OneCharacterEvery22Milliseconds) {
    line.setParts({p(QStringLiteral("Hi, I'm ")), s(QStringLiteral("Ixo."))});
    ASSERT_EQ(line.total(), 12);
    EXPECT_EQ(line.shown(), 0);
    EXPECT_EQ(line.shownText(), QString());
    clock.advance(21ms);
    EXPECT_EQ(line.shown(), 0);
    clock.advance(1ms);
    EXPECT_EQ(line.shown(), 1);
    EXPECT_EQ(line.shownText(), QStringLiteral("H"));
    clock.advance(22ms * 9);
    EXPECT_EQ(line.shown(), 10);
    // Two characters into the stressed piece: already italic and mint.
    EXPECT_EQ(line.shownText(), QStringLiteral("Hi, I'm <i><font color=\"#8dffc9\">Ix</font></i>"));
    clock.advance(1s);
    EXPECT_EQ(line.shown(), 12);
    EXPECT_EQ(line.shownText(), line.fullText());
    EXPECT_EQ(line.fullText(),
              QStringLiteral("Hi, I'm <i><font color=\"#8dffc9\">Ixo.</font></i>"));
    EXPECT_EQ(line.plainText(), QStringLiteral("Hi, I'm Ixo."));
}

TEST_F(TypedLineTest, AFortyCharacterLineTakes880Milliseconds) {
    line.setParts({p(QString(40, QLatin1Char('a')))});
    clock.advance(879ms);
    EXPECT_EQ(line.shown(), 39);
    clock.advance(1ms);
    EXPECT_EQ(line.shown(), 40);
}

TEST_F(TypedLineTest, GraphemesAreOneStepEach) {
    // An accented letter written with a combining mark, a heart with its emoji presentation
    // selector and a flag: three steps, however many code units. (Qt 6.4's boundary finder
    // still splits emoji joined by ZWJs.)
    const QString accented = QStringLiteral("e\u0301");
    const QString family = QString::fromUtf8("\u2764\uFE0F");
    const QString flag = QString::fromUtf8("\U0001F1EB\U0001F1F7");
    line.setParts({p(accented), s(family + flag)});
    ASSERT_EQ(line.total(), 3);
    clock.advance(22ms);
    EXPECT_EQ(line.shownText(), accented);
    clock.advance(22ms);
    EXPECT_EQ(line.shownText(), accented + QStringLiteral("<i><font color=\"#8dffc9\">") + family +
                                    QStringLiteral("</font></i>"));
}

TEST_F(TypedLineTest, ANewLineTypesAgainFromTheStartAndTheSameLineCarriesOn) {
    const SaidLine asking{p(QStringLiteral("Can I ")), s(QStringLiteral("hear you")),
                          p(QStringLiteral("?"))};
    line.setParts(asking);
    clock.advance(22ms * 5);
    ASSERT_EQ(line.shown(), 5);
    line.setParts(asking);
    EXPECT_EQ(line.shown(), 5) << "an equal line keeps its place";
    clock.advance(22ms);
    EXPECT_EQ(line.shown(), 6);

    line.setParts({s(QStringLiteral("Thanks. ")), p(QStringLiteral("I can hear you."))});
    EXPECT_EQ(line.shown(), 0);
    clock.advance(22ms);
    EXPECT_EQ(line.shownText(), QStringLiteral("<i><font color=\"#8dffc9\">T</font></i>"));
    clock.advance(2s);
    EXPECT_EQ(line.shown(), 23);

    line.restart();
    EXPECT_EQ(line.shown(), 0);
    clock.advance(22ms * 3);
    EXPECT_EQ(line.shown(), 3);
}

TEST_F(TypedLineTest, WithTypingOffALineIsWholeAtOnce) {
    line.setParts({p(QStringLiteral("Can I "))});
    clock.advance(22ms * 2);
    line.setTyping(false);
    EXPECT_EQ(line.shown(), 6) << "switching typing off finishes the line under way";
    line.setParts({p(QStringLiteral("You're ")), s(QStringLiteral("all set."))});
    EXPECT_EQ(line.shown(), 15);
    EXPECT_EQ(line.shownText(), line.fullText());
    int shown = 0;
    QObject::connect(&line, &TypedLine::shownChanged, [&] { ++shown; });
    clock.advance(1s);
    EXPECT_EQ(shown, 0) << "nothing ticks";
}

TEST_F(TypedLineTest, EmptyPiecesTypeNothing) {
    line.setParts({p(QString()), s(QString()), p(QString())});
    EXPECT_EQ(line.total(), 0);
    int shown = 0;
    QObject::connect(&line, &TypedLine::shownChanged, [&] { ++shown; });
    clock.advance(1s);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(line.shownText(), QString());
    EXPECT_EQ(line.fullText(), QString());
}

TEST_F(TypedLineTest, TextIsNeverReadAsMarkup) {
    // A heard phrase or a name may hold what looks like tags.
    line.setParts({p(QStringLiteral("<b>1 & 2</b> ")), s(QStringLiteral("<img src=x>"))});
    clock.advance(1s);
    EXPECT_EQ(line.fullText(),
              QStringLiteral("&lt;b&gt;1 &amp; 2&lt;/b&gt; <i><font color=\"#8dffc9\">&lt;img "
                             "src=x&gt;</font></i>"));
}

} // namespace
} // namespace ixo
