// The previous run's last words on standard error: what it wrote after its header, the end of a
// long output kept rather than its start.
#include "base/Reporter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

class StandardErrorLastWords : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        before = Reporter::stderrPath();
        Reporter::setStderrPath(dir.filePath(QStringLiteral("stderr.log")));
    }
    void TearDown() override { Reporter::setStderrPath(before); }

    void write(const QString& text) {
        QFile file(Reporter::stderrPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    QTemporaryDir dir;
    QString before;
};

} // namespace

TEST_F(StandardErrorLastWords, ALongOutputKeepsItsEndWhereTheFatalLineIs) {
    const QString fatal = QStringLiteral("terminate called after throwing an instance of 'E'");
    struct Case {
        QString filler; // one line, repeated
        int lines;
        QString beforeFatal; // a line of its own, moving where the cut falls
    };
    QList<Case> cases;
    // 29,000 code points after the header, within the 32,000 bytes read: more than kept.
    cases.append({QString(99, QLatin1Char('x')), 290, QStringLiteral("y")});
    // Lines with a four-byte character (two UTF-16 units): at one of these shifts the cut
    // falls on it, and the pair must not be split.
    for (int shift = 0; shift < 11; ++shift)
        cases.append({QStringLiteral("\U0001F600") + QString(9, QLatin1Char('x')), 2200,
                      QString(shift + 1, QLatin1Char('y'))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beforeFatal.size());
        QString text = Reporter::runHeader + QStringLiteral("2026-05-01T10:00:00Z (pid 7)\n");
        for (int i = 0; i < c.lines; ++i)
            text += c.filler + QLatin1Char('\n');
        write(text + c.beforeFatal + QLatin1Char('\n') + fatal + QLatin1Char('\n'));
        const std::optional<QString> words = Reporter::lastRunStandardError();
        ASSERT_TRUE(words);
        EXPECT_TRUE(words->endsWith(c.beforeFatal + QLatin1Char('\n') + fatal))
            << words->right(200).toStdString();
        EXPECT_EQ(words->toUcs4().size(), 20000);
        EXPECT_FALSE(words->at(0).isLowSurrogate());
    }
}

TEST_F(StandardErrorLastWords, OnlyWhatTheLastRunWroteAfterItsHeader) {
    write(Reporter::runHeader + QStringLiteral("2026-05-01T09:00:00Z (pid 6)\nolder run\n") +
          Reporter::runHeader + QStringLiteral("2026-05-01T10:00:00Z (pid 7)\n\nfirst\n\nlast\n"));
    EXPECT_EQ(Reporter::lastRunStandardError(), QStringLiteral("first\nlast"));
    write(Reporter::runHeader + QStringLiteral("2026-05-01T10:00:00Z (pid 7)\n"));
    EXPECT_EQ(Reporter::lastRunStandardError(), std::nullopt);
}
