#include "base/Text.h"

#include <QElapsedTimer>
#include <QList>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace ixo;
using namespace Qt::StringLiterals;

namespace {

QString u8(const char* utf8) {
    return QString::fromUtf8(utf8);
}

const char* family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
                     "\xe2\x80\x8d\xf0\x9f\x91\xa6"; // man ZWJ woman ZWJ girl ZWJ boy
const char* germany = "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa";
const char* france = "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7";
const char* thumbsUpMedium = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"; // with skin-tone modifier
const char* grin = "\xf0\x9f\x98\x80";                           // one surrogate pair

} // namespace

TEST(TextTest, CountsAndCutsByGraphemeCluster) {
    const struct {
        const char* name;
        QString text;
        qsizetype count;
        QString firstCluster;
    } cases[] = {
        {"family ZWJ sequence", u8(family) + u8("ok"), 3, u8(family)},
        {"two flags", u8(germany) + u8(france), 2, u8(germany)},
        {"skin tone", u8(thumbsUpMedium) + u8("!"), 2, u8(thumbsUpMedium)},
        {"surrogate pair", u8(grin) + u8(grin), 2, u8(grin)},
        // e + COMBINING ACUTE, t, e + COMBINING GRAVE + COMBINING DIAERESIS
        {"combining marks", u8("e\xcc\x81te\xcc\x80\xcc\x88"), 3, u8("e\xcc\x81")},
        // HIEUH A NIEUN, KIYEOK EU RIEUL: two syllables written as conjoining jamo
        {"Hangul jamo",
         u8("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xb3\xe1\x86\xaf"), 2,
         u8("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab")},
        {"precomposed Hangul", u8("\xed\x95\x9c\xea\xb8\x80"), 2, u8("\xed\x95\x9c")},
        {"CR LF", u8("\r\nx"), 2, u8("\r\n")},
        {"ASCII", u8("abc"), 3, u8("a")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::graphemeCount(c.text), c.count);
        EXPECT_EQ(Text::prefix(c.text, 1), c.firstCluster);
        EXPECT_EQ(Text::truncated(c.text, 1), c.firstCluster + QChar(0x2026));

        // Every cut length gives whole clusters: the prefix has exactly min(n, count) of them and
        // ends where a cluster ends.
        for (qsizetype n = 0; n <= c.count + 1; ++n) {
            const QString head = Text::prefix(c.text, n);
            EXPECT_TRUE(c.text.startsWith(head));
            EXPECT_EQ(Text::graphemeCount(head), std::min(n, c.count)) << "n=" << n;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, c.text);
            finder.setPosition(head.size());
            EXPECT_TRUE(finder.isAtBoundary()) << "n=" << n;
        }
    }
    EXPECT_EQ(Text::graphemeCount(QString()), 0);
}

TEST(TextTest, CutEdges) {
    const QString text = u8("ab") + u8(family);
    EXPECT_EQ(Text::prefix(text, 0), QString());
    EXPECT_EQ(Text::prefix(text, -5), QString());
    EXPECT_EQ(Text::prefix(text, 3), text);
    EXPECT_EQ(Text::prefix(text, 1000), text);
    EXPECT_EQ(Text::prefix(QString(), 3), QString());

    // The suffix only appears when something was cut.
    EXPECT_EQ(Text::truncated(text, 3), text);
    EXPECT_EQ(Text::truncated(text, 50), text);
    EXPECT_EQ(Text::truncated(text, 2), u8("ab\xe2\x80\xa6"));
    EXPECT_EQ(Text::truncated(text, 2, u8("...")), u8("ab..."));
    EXPECT_EQ(Text::truncated(text, 0), u8("\xe2\x80\xa6"));
    // Fewer clusters than UTF-16 units: the family is 11 units but one cluster.
    EXPECT_EQ(Text::truncated(u8(family), 1), u8(family));
}

// Cuts count what a reader sees as one character: a cut falls before an emoji, a flag, an
// emoji sequence or a letter with its marks, never inside one.
TEST(TextTest, ClipCutsBetweenCharactersNeverInsideOne) {
    const QString smile = QStringLiteral("\U0001F600");          // a surrogate pair
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // two regional letters
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // ZWJ
    const QString accented = QStringLiteral("e\u0301\u0323");     // e + two marks
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD"); // with a skin tone
    struct Case {
        const char* name;
        QString text;
        qsizetype characters;
        qsizetype units;
        QString expected;
    };
    const QString ab = QStringLiteral("ab");
    const QString longMarks = QStringLiteral("e") + QString(300, QChar(0x0301));
    const QList<Case> cases{
        {"short text untouched", ab, 5, 20, ab},
        {"plain letters", QStringLiteral("abcdef"), 3, 12, QStringLiteral("abc")},
        {"emoji at the cut", ab + smile + smile, 3, 12, ab + smile},
        {"flag at the cut", ab + flag + flag, 3, 12, ab + flag},
        {"emoji sequence at the cut", ab + family + QStringLiteral("z"), 3, 40, ab + family},
        {"combining marks at the cut", ab + accented + QStringLiteral("x"), 3, 12, ab + accented},
        {"skin tone at the cut", QStringLiteral("a") + thumb + thumb, 2, 12,
         QStringLiteral("a") + thumb},
        {"units run out before characters: the whole flag goes", ab + flag, 3, 4, ab},
        {"a character longer than all units is cut between code points",
         QStringLiteral("e") + QString(10, QChar(0x0301)), 1, 4,
         QStringLiteral("e") + QString(3, QChar(0x0301))},
        {"never half a surrogate pair, even then", QStringLiteral("a𝅧𝅧𝅧"), 1, 4, QStringLiteral("a𝅧")},
        {"nothing allowed", ab, 0, 0, QString()},
        {"a cluster far longer than the first look still fits whole",
         QStringLiteral("a") + longMarks + QStringLiteral("b"), 2, 1000,
         QStringLiteral("a") + longMarks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::clip(c.text, c.characters, c.units), c.expected);
    }
}

// Only about what is kept of a long text is read, also when its clusters are long.
TEST(TextTest, CutsOfHugeTextsReadOnlyTheirStart) {
    const QString huge(20 * 1000 * 1000, QLatin1Char('x'));
    const QString marks = QStringLiteral("e") + QString(50, QChar(0x0301));
    QString hugeMarks;
    for (int i = 0; i < 100000; ++i)
        hugeMarks += marks;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Text::prefix(huge, 8000).size(), 8000);
        EXPECT_EQ(Text::prefix(hugeMarks, 3), marks + marks + marks);
        EXPECT_EQ(Text::clip(hugeMarks, 100, 400), QString(marks).repeated(7));
    }
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(TextTest, TrimsUnicodeWhitespaceAndNewlines) {
    const struct {
        const char* name;
        QString input;
        QString expected;
    } cases[] = {
        {"ASCII",
         u8(" \t\n\r\x0b\x0c"
            "abc \r\n"),
         u8("abc")},
        {"no-break space",
         u8("\xc2\xa0"
            "abc\xc2\xa0"),
         u8("abc")},
        {"ideographic space",
         u8("\xe3\x80\x80"
            "abc\xe3\x80\x80"),
         u8("abc")},
        {"line and paragraph separators",
         u8("\xe2\x80\xa8"
            "abc\xe2\x80\xa9"),
         u8("abc")},
        {"next line",
         u8("\xc2\x85"
            "abc\xc2\x85"),
         u8("abc")},
        {"thin and narrow spaces",
         u8("\xe2\x80\x89\xe2\x80\xaf"
            "abc\xe2\x81\x9f\xe1\x9a\x80"),
         u8("abc")},
        {"inner spaces stay", u8("  a \xc2\xa0 b  "), u8("a \xc2\xa0 b")},
        {"byte order mark stays",
         u8("\xef\xbb\xbf"
            "abc "),
         u8("\xef\xbb\xbf"
            "abc")},
        {"zero-width space stays",
         u8(" \xe2\x80\x8b"
            "abc"),
         u8("\xe2\x80\x8b"
            "abc")},
        {"only whitespace", u8(" \n\xc2\xa0\xe3\x80\x80"), QString()},
        {"empty", QString(), QString()},
        {"emoji untouched", u8(" ") + u8(family) + u8(" "), u8(family)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::trimmed(c.input), c.expected);
    }
}

TEST(TextTest, WhitespaceIsTheUnicodeWhiteSpaceSet) {
    // Qt's separator categories plus the C0 controls 9-13 and U+0085 are the same set; a
    // difference means our list lost or gained a character.
    for (char32_t c = 0; c <= 0xffff; ++c)
        ASSERT_EQ(Text::isWhitespace(c), QChar::isSpace(c)) << std::hex << "U+" << uint(c);
    EXPECT_FALSE(Text::isWhitespace(0x1f600));
}

TEST(TextTest, CaseInsensitiveComparison) {
    const struct {
        QString a;
        QString b;
        bool equal;
    } cases[] = {
        {u8("\xc3\x89"
            "COLE"),
         u8("\xc3\xa9"
            "cole"),
         true},
        {u8("E\xcc\x81"
            "cole"),
         u8("\xc3\xa9"
            "cole"),
         true}, // decomposed vs precomposed
        {u8("\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3"),
         u8("\xcf\x83\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82"), true}, // final sigma
        {u8("\xf0\x90\x90\x80"), u8("\xf0\x90\x90\xa8"), true}, // Deseret, outside the BMP
        {u8("Ecole"),
         u8("\xc3\xa9"
            "cole"),
         false}, // accents matter
        {u8("abc"), u8("abcd"), false},
        {u8("STRASSE"),
         u8("Stra\xc3\x9f"
            "e"),
         false}, // would need full folding
        {QString(), QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.a + u" / "_s + c.b));
        EXPECT_EQ(Text::equalsIgnoringCase(c.a, c.b), c.equal);
        EXPECT_EQ(Text::equalsIgnoringCase(c.b, c.a), c.equal);
    }
}

TEST(TextTest, ContainsIgnoringCase) {
    const struct {
        QString haystack;
        QString needle;
        bool found;
    } cases[] = {
        {u8("Open the \xc3\x89"
            "COLE folder"),
         u8("\xc3\xa9"
            "cole"),
         true},
        {u8("r\xc3\xa9sum\xc3\xa9.pdf"), u8("RE\xcc\x81SUME\xcc\x81"), true},
        {u8("Hello WORLD"), u8("world"), true},
        {u8("Caf\xc3\xa9"), u8("CAFE"), false},
        {u8("abc"), QString(), false},
        {QString(), u8("a"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.haystack + u" / "_s + c.needle));
        EXPECT_EQ(Text::containsIgnoringCase(c.haystack, c.needle), c.found);
    }
}
