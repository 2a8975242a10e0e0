// Command addresses: every command, the "text" and "run" items, letter case, malformed
// addresses, and "simulate" outside test runs, against a recording target.
#include "app/UrlCommands.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "base/Reporter.h"
#include "support/LogFolder.h"
#include "support/RecordingUrlTarget.h"
#include "support/VirtualClock.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

class UrlCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }

    // The log lines written since the last call, without their time stamps.
    QStringList newLogLines() {
        Log::flush();
        QFile file(Log::path());
        if (!file.open(QIODevice::ReadOnly)) return {};
        file.seek(logRead);
        const QByteArray added = file.readAll();
        logRead += added.size();
        QStringList lines;
        for (const QString& line :
             QString::fromUtf8(added).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.mid(QStringLiteral("09:00:00.000 ").size());
        return lines;
    }

    test::VirtualClock clock;
    test::LogFolder folder;
    qint64 logRead = 0;
};

QString quoted(const char* text) {
    return QStringLiteral("\u201C") + QString::fromUtf8(text) + QStringLiteral("\u201D");
}

} // namespace

TEST_F(UrlCommandsTest, EachAddressDoesWhatItsCommandSaysAndLogsOnlyTheCommand) {
    enum Run { Ordinary, TestRun, Allowed };
    struct Case {
        const char* address;
        QStringList calls;
        QStringList log;
        bool open = false;
        Run run = Ordinary;
    };
    const QString refusedUnknown = QStringLiteral("Refused an unknown URL command");
    const QString refusedMalformed = QStringLiteral("Refused a malformed URL command");
    const QString refusedSimulate = QStringLiteral(
        "Refused the simulate URL command: it acts only in test runs or with allowSimulate on");
    auto logged = [](const char* command) {
        return QStringList{QStringLiteral("URL command: ") +
                           Log::userWords(QString::fromUtf8(command))};
    };
    const QList<Case> cases = {
        {"ixo://toggle", {"toggle"}, logged("toggle")},
        // Toggle goes through the trigger path also with a conversation open (it ends it).
        {"ixo://toggle", {"toggle"}, logged("toggle"), true},
        {"ixo://start", {"begin(nil)"}, logged("start")},
        {"ixo://start", {}, logged("start"), true},
        {"ixo://show", {"begin(nil)"}, logged("show")},
        {"ixo://show", {}, logged("show"), true},
        {"ixo://stop", {"end(url)"}, logged("stop"), true},
        {"ixo://hide", {"end(url)"}, logged("hide")},
        // The typed text never reaches the log.
        {"ixo://ask?text=Open%20my%20mail",
         {"begin(" + quoted("Open my mail") + ")"},
         logged("ask")},
        {"ixo://ask?text=", {"begin(" + quoted("") + ")"}, logged("ask")},
        {"ixo://ask?text", {}, logged("ask")},
        {"ixo://ask", {}, logged("ask")},
        {"ixo://ask?text=first&text=second", {"begin(" + quoted("first") + ")"}, logged("ask")},
        {"ixo://ask?text&text=second", {}, logged("ask")},
        {"ixo://ask?text=a+b%2Bc", {"begin(" + quoted("a+b+c") + ")"}, logged("ask")},
        {"ixo://ask/any/path?lang=en&text=%E2%9C%93#part",
         {"begin(" + quoted("✓") + ")"},
         logged("ask")},
        {"other://ask?text=hi", {"begin(" + quoted("hi") + ")"}, logged("ask")},
        {"ixo://settings", {"open(-, general)"}, logged("settings")},
        {"ixo://signin", {"open(home, -)"}, logged("signin")},
        {"ixo://automations", {"open(automations, -)"}, logged("automations")},
        {"ixo://simulate?text=hello",
         {"simulate(" + quoted("hello") + ")"},
         logged("simulate"),
         false,
         TestRun},
        {"ixo://simulate?text=hello",
         {"simulate(" + quoted("hello") + ")"},
         logged("simulate"),
         false,
         Allowed},
        {"ixo://simulate?text=hello", {}, logged("simulate") << refusedSimulate},
        {"ixo://simulate", {}, logged("simulate"), false, TestRun},
        // Letter case matters: only the exact command word counts.
        {"ixo://ASK?text=hi", {}, logged("ASK") << refusedUnknown},
        {"ixo://Toggle", {}, logged("Toggle") << refusedUnknown},
        {"ixo://launch", {}, logged("launch") << refusedUnknown},
        {"ixo:toggle", {}, logged("") << refusedUnknown},
        {"ixo://", {}, logged("") << refusedUnknown},
        // Typed in a shell, spaces come unescaped; they read as %20.
        {"ixo://ask?text=two words", {"begin(" + quoted("two words") + ")"}, logged("ask")},
        {"ixo://ask?text=%zz", {}, {refusedMalformed}},
        {"ixo://[toggle", {}, {refusedMalformed}},
        {"ixo://toggle:port", {}, {refusedMalformed}},
        {"", {}, {refusedMalformed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        test::RecordingUrlTarget target;
        target.open = c.open;
        Reporter::setTesting(c.run == TestRun);
        UrlCommands::Options options;
        options.allowSimulate = [&c] { return c.run == Allowed; };
        UrlCommands::handle(QString::fromUtf8(c.address), target, options);
        EXPECT_EQ(target.calls, c.calls);
        EXPECT_EQ(newLogLines(), c.log);
    }
}

TEST_F(UrlCommandsTest, AutomationRunsTheFirstMatchByExactIdOrByNameInAnyCase) {
    test::RecordingUrlTarget target;
    // An earlier name match wins over a later id match; the last one has no name.
    target.list = {{QStringLiteral("a1"), QStringLiteral("Daily Report")},
                   {QStringLiteral("Daily report"), QStringLiteral("Other")},
                   {QStringLiteral("a3"), QString()}};
    const struct {
        const char* address;
        QStringList calls;
    } cases[] = {
        {"ixo://automation?run=a1", {"run(" + quoted("a1") + ")"}},
        {"ixo://automation?run=daily%20REPORT", {"run(" + quoted("a1") + ")"}},
        {"ixo://automation?run=Daily%20report", {"run(" + quoted("a1") + ")"}},
        {"ixo://automation?run=OTHER", {"run(" + quoted("Daily report") + ")"}},
        // Ids match exactly only.
        {"ixo://automation?run=A1", {}},
        {"ixo://automation?run=nothing", {}},
        // No run value is the empty text, which only the nameless automation matches.
        {"ixo://automation", {"run(" + quoted("a3") + ")"}},
        {"ixo://automation?run", {"run(" + quoted("a3") + ")"}},
        {"ixo://automation?run=a3&run=a1", {"run(" + quoted("a3") + ")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        target.calls.clear();
        UrlCommands::handle(QString::fromUtf8(c.address), target);
        EXPECT_EQ(target.calls, c.calls);
        QStringList log{QStringLiteral("URL command: ") +
                        Log::userWords(QStringLiteral("automation"))};
        // One that matches nothing changes nothing and says so.
        if (c.calls.isEmpty())
            log << QStringLiteral("Refused an automation that no saved one matches");
        EXPECT_EQ(newLogLines(), log);
    }
}

TEST_F(UrlCommandsTest, LongCommandWordsAreShortenedInTheLogAndOversizedAddressesRefused) {
    test::RecordingUrlTarget target;
    // Host names are made of labels of at most 63 characters.
    const QString longWord = QStringList(6, QString(49, QLatin1Char('x'))).join(QLatin1Char('.'));
    UrlCommands::handle(QStringLiteral("ixo://") + longWord, target);
    EXPECT_EQ(newLogLines(), (QStringList{QStringLiteral("URL command: ") +
                                              Log::userWords(QString(40, QLatin1Char('x')) +
                                                             QStringLiteral("\u2026")),
                                          QStringLiteral("Refused an unknown URL command")}));

    const QString huge =
        QStringLiteral("ixo://ask?text=") + QString(UrlCommands::maxAddress, QLatin1Char('a'));
    UrlCommands::handle(huge, target);
    EXPECT_TRUE(target.calls.isEmpty());
    EXPECT_EQ(newLogLines(), QStringList{QStringLiteral("Refused a malformed URL command")});
}

TEST(UrlCommandAddressTest, LaunchArgumentsYieldTheFirstIxoAddressAfterTheProgram) {
    const auto args = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* a : list)
            out << QString::fromUtf8(a);
        return out;
    };
    EXPECT_EQ(UrlCommands::addressIn(args({"ixo", "--onboarding", "IXO://show", "ixo://ask"})),
              QStringLiteral("IXO://show"));
    EXPECT_EQ(UrlCommands::addressIn(args({"ixo", "https://example.com", "ixoo://show"})),
              std::nullopt);
    // The program path is never an address, whatever it is called.
    EXPECT_EQ(UrlCommands::addressIn(args({"ixo://show"})), std::nullopt);
    EXPECT_EQ(UrlCommands::addressIn(
                  {QStringLiteral("ixo"), QStringLiteral("ixo://ask?text=") +
                                              QString(UrlCommands::maxAddress, QLatin1Char('a'))}),
              std::nullopt);
}

TEST(UrlCommandSettingTest, SimulateIsAllowedOnlyByAStoredTrue) {
    QTemporaryDir dir;
    const struct {
        const char* stored; // written into the file as is; nullptr for no key
        bool allowed;
    } cases[] = {
        {nullptr, false}, {"true", true}, {"false", false},
        {"1", false},     {"yes", false}, {"\"true\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        const QString path = dir.filePath(QStringLiteral("Ixo.conf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[General]\n") +
                   (c.stored ? QByteArray("allowSimulate=") + c.stored + "\n" : QByteArray()));
        file.close();
        QSettings store(path, QSettings::IniFormat);
        EXPECT_EQ(UrlCommands::simulateAllowedIn(store), c.allowed);
    }
}
