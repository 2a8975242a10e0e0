// Crash records: reading them into reports (titles, fingerprints, details, bounds), taking
// them in at launch, and the handler itself in a real process that dies.
#include "service/CrashRecords.h"
#include "base/FileIO.h"
#include "base/Json.h"
#include "base/Reporter.h"
#include "platform/SymbolLookup.h"
#include "service/ReportStore.h"
#include "support/FakeSymbolLookup.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace ixo;
using namespace ixo::Reports;

namespace {

QJsonObject frame(int image, std::optional<double> offset, std::optional<QString> symbol = {},
                  std::optional<QString> file = {}, std::optional<int> line = {}) {
    QJsonObject f{{QStringLiteral("imageIndex"), image}};
    if (offset) f.insert(QStringLiteral("imageOffset"), *offset);
    if (symbol) f.insert(QStringLiteral("symbol"), *symbol);
    if (file) f.insert(QStringLiteral("sourceFile"), *file);
    if (line) f.insert(QStringLiteral("sourceLine"), *line);
    return f;
}

QJsonObject header(const QString& stamp = QStringLiteral("2026-12-14 04:43:12.00 +0000")) {
    return {{QStringLiteral("app_version"), QStringLiteral("9.8.7")},
            {QStringLiteral("build_version"), QStringLiteral("42")},
            {QStringLiteral("os_version"), QStringLiteral("Test OS 1")},
            {QStringLiteral("timestamp"), stamp}};
}

QJsonObject body(QJsonArray frames, int faulting = 0) {
    return {{QStringLiteral("exception"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("Segmentation fault")},
                         {QStringLiteral("signal"), QStringLiteral("SIGSEGV")},
                         {QStringLiteral("codes"), QStringLiteral("si_code 1, address 0x0")}}},
            {QStringLiteral("faultingThread"), faulting},
            {QStringLiteral("threads"),
             QJsonArray{QJsonObject{{QStringLiteral("triggered"), true},
                                    {QStringLiteral("queue"), QStringLiteral("main")},
                                    {QStringLiteral("frames"), frames}}}},
            {QStringLiteral("usedImages"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("ixo")}},
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("libc.so.6")}},
                        QJsonObject{{QStringLiteral("name"),
                                     QStringLiteral("libQt6Core.so.6-with-a-rather-long-name")}}}}};
}

class CrashRecordsTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& data) {
        QDir().mkpath(dir.path());
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        return path;
    }
    QString record(const QString& name, const QJsonObject& h, const QJsonObject& b) {
        return write(name, Json::compact(h) + '\n' + Json::compact(b));
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CrashRecordsTest, OnlyIxosOwnRecordsAreRead) {
    const struct {
        const char* name;
        bool read;
    } cases[] = {
        {"Ixo-2026-12-14-044312-77.ips", true},
        {"Ixo_2026.crash", true},
        {"Ixo-a.hang", true},
        {"Ixo-a.spin", true},
        {"ixo-2026.ips", false},
        {"Ixo-2026.IPS", false},
        {"Ixo-2026.txt", false},
        {"Other-2026.ips", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCrashRecord(QString::fromLatin1(c.name)), c.read) << c.name;
}

TEST_F(CrashRecordsTest, TitlesNameTheFatalMessageAndTheOwnFrame) {
    const QJsonArray own{frame(1, 100, QStringLiteral("raise")),
                         frame(0, 200, QStringLiteral("  ixo::Assistant::run() in"),
                               QStringLiteral("/build/src/assistant/Assistant.cpp"), 48)};
    const QString lastWords =
        QStringLiteral("some warning\n/build/src/assistant/Assistant.cpp:48: Fatal error: Lost the "
                       "session\n\n");
    const QString path = record(QStringLiteral("Ixo-1.ips"), header(), body(own));

    const struct {
        const char* name;
        QJsonArray frames;
        std::optional<QString> words;
        QString title;
    } cases[] = {
        {"fatal line at the frame's own line", own, lastWords,
         QStringLiteral("Fatal error: Lost the session (Assistant.cpp:48) in ixo::Assistant::run")},
        {"frame at another line",
         QJsonArray{frame(0, 200, QStringLiteral("ixo::Assistant::run()"),
                          QStringLiteral("/build/src/assistant/Assistant.cpp"), 90)},
         lastWords,
         QStringLiteral("Fatal error: Lost the session (Assistant.cpp:48) in "
                        "ixo::Assistant::run (Assistant.cpp:90)")},
        {"no words, no messages, no own frame", QJsonArray{frame(1, 5)}, std::nullopt,
         QStringLiteral("Segmentation fault (SIGSEGV)")},
        {"an uncaught exception in the last words", QJsonArray{frame(1, 5)},
         QStringLiteral("terminate called after throwing an instance of 'std::logic_error'\n  "
                        "what():  bad"),
         QStringLiteral("terminate called after throwing an instance of 'std::logic_error'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record(QStringLiteral("Ixo-1.ips"), header(), body(c.frames));
        const auto report = crashReport(path, c.words);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->title, c.title);
        EXPECT_EQ(report->kind, QStringLiteral("crash"));
        EXPECT_EQ(report->version, QStringLiteral("9.8.7"));
        EXPECT_EQ(report->build, 42);
        EXPECT_EQ(report->happenedAt, QDateTime(QDate(2026, 12, 14), QTime(4, 43, 12), Qt::UTC));
    }

    // The messages of the record stand in for last words.
    QJsonObject withMessage = body(QJsonArray{frame(1, 5)});
    withMessage.insert(QStringLiteral("asi"),
                       QJsonObject{{QStringLiteral("ixo"),
                                    QJsonArray{QStringLiteral("first note"),
                                               QStringLiteral("src/app/Entry.cpp:48: Fatal error: "
                                                              "Ixo crash test")}}});
    record(QStringLiteral("Ixo-1.ips"), header(), withMessage);
    EXPECT_EQ(crashReport(path)->title,
              QStringLiteral("Fatal error: Ixo crash test (Entry.cpp:48)"));
}

TEST_F(CrashRecordsTest, FramesAreNamedFromTheFileThatCrashedSoBuildsGroupTogether) {
    // Two builds of the program hold the same functions at other addresses; the library is the
    // same file in both.
    test::FakeSymbolLookup symbols;
    const QString fail = QStringLiteral("ixo::Session::fail(int)");
    const QString run = QStringLiteral("ixo::Session::run()");
    // An overload of the first, and a lambda whose file knows its source lines.
    const QString failText = QStringLiteral("ixo::Session::fail(QString const&) const");
    const QString lambda =
        QStringLiteral("ixo::Entry::run(int, char**)::{lambda(std::function<void (QString const&)> "
                       "const&)#2}::operator()(std::function<void (QString const&)> const&) const");
    symbols.add(QStringLiteral("/opt/ixo-1/ixo"), QStringLiteral("aa01"),
                {{0x1000, 0x1100, fail},
                 {0x1100, 0x1200, run},
                 {0x1200, 0x1300, "main"},
                 {0x1300, 0x1400, failText},
                 {0x1400, 0x1500, lambda, QStringLiteral("src/app/Entry.cpp"), 311}});
    symbols.add(QStringLiteral("/opt/ixo-2/ixo"), QStringLiteral("bb02"),
                {{0x5000, 0x5040, "main"}, {0x6000, 0x6400, run}, {0x7000, 0x7010, fail}});
    symbols.add(QStringLiteral("/lib/libc.so.6"), QStringLiteral("cc03"),
                {{0x400, 0x500, "abort"}});

    const auto bodyOf = [](const QString& program, const QString& buildId, QJsonArray frames) {
        QJsonObject b = body(std::move(frames));
        b.insert(QStringLiteral("usedImages"),
                 QJsonArray{QJsonObject{{"name", "ixo"}, {"path", program}, {"buildId", buildId}},
                            QJsonObject{{"name", "libc.so.6"},
                                        {"path", "/lib/libc.so.6"},
                                        {"buildId", "cc03"}}});
        return b;
    };
    const QString segv = QStringLiteral("Segmentation fault (SIGSEGV)");
    // Titles name functions without their parameters; the fingerprints keep them.
    const QString failed = segv + QStringLiteral(" in ixo::Session::fail");
    const struct {
        const char* name;
        QString program;
        QString buildId;
        QJsonArray frames;
        QString title;
        int crash; // records of the same crash share a number
    } cases[] = {
        {"build 1", "/opt/ixo-1/ixo", "aa01",
         QJsonArray{frame(1, 0x410), frame(0, 0x1010), frame(0, 0x1150), frame(0, 0x1210)}, failed,
         1},
        {"build 2", "/opt/ixo-2/ixo", "bb02",
         QJsonArray{frame(1, 0x410), frame(0, 0x7004), frame(0, 0x6300), frame(0, 0x5020)}, failed,
         1},
        // A return address just past a call at a function's end names the caller, not the
        // function that follows it.
        {"build 1, called last thing", "/opt/ixo-1/ixo", "aa01",
         QJsonArray{frame(1, 0x410), frame(0, 0x1100), frame(0, 0x1150), frame(0, 0x1210)}, failed,
         1},
        {"another crash", "/opt/ixo-1/ixo", "aa01",
         QJsonArray{frame(1, 0x410), frame(0, 0x1150), frame(0, 0x1210)},
         segv + " in ixo::Session::run", 2},
        // Another function of the same name: the same title, another problem.
        {"an overload", "/opt/ixo-1/ixo", "aa01",
         QJsonArray{frame(1, 0x410), frame(0, 0x1310), frame(0, 0x1150), frame(0, 0x1210)}, failed,
         4},
        {"a lambda with its source line", "/opt/ixo-1/ixo", "aa01",
         QJsonArray{frame(1, 0x410), frame(0, 0x1410), frame(0, 0x1210)},
         segv + " in ixo::Entry::run::{lambda#2}::operator() (Entry.cpp:311)", 5},
        // The file at that path is another build now: its names would be wrong.
        {"build 1's place holds build 2", "/opt/ixo-1/ixo", "bb02",
         QJsonArray{frame(1, 0x410), frame(0, 0x1010), frame(0, 0x1150), frame(0, 0x1210)}, segv,
         3},
    };
    std::map<int, QString> prints;
    QSet<QString> distinct;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = record(QStringLiteral("Ixo-%1.ips").arg(QString::fromLatin1(c.name)),
                                    header(), bodyOf(c.program, c.buildId, c.frames));
        const auto report = crashReport(path, std::nullopt, &symbols);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->title, c.title);
        if (!prints.count(c.crash)) prints[c.crash] = report->fingerprint;
        EXPECT_EQ(report->fingerprint, prints[c.crash]);
        distinct.insert(report->fingerprint);
        // Unnamed, the program's frames keep their offsets.
        EXPECT_EQ(report->detail->contains(QStringLiteral("ixo                        0x1010")),
                  c.crash == 3);
    }
    EXPECT_EQ(distinct.size(), 5);
    // One question per file of a record; every return address is asked one byte back.
    ASSERT_GE(symbols.questions.size(), 2);
    EXPECT_EQ(symbols.questions[0].path, QStringLiteral("/opt/ixo-1/ixo"));
    EXPECT_EQ(symbols.questions[0].addresses, (QList<quint64>{0x100f, 0x114f, 0x120f}));
    EXPECT_EQ(symbols.questions[1].addresses, QList<quint64>{0x410});
}

TEST(CrashTitles, NameTheFunctionWithoutItsParameterLists) {
    const struct {
        const char* signature;
        const char* title;
    } cases[] = {
        {"ixo::Entry::run(int, char**)", "ixo::Entry::run"},
        {"ixo::Session::fail(QString const&) const &", "ixo::Session::fail"},
        {"main", "main"},
        {"ixo::(anonymous namespace)::crashNow(ixo::Selection const&)",
         "ixo::(anonymous namespace)::crashNow"},
        {"ixo::Foo::bar(QString const&) const::{lambda(int)#1}::operator()(int) const",
         "ixo::Foo::bar::{lambda#1}::operator()"},
        {"std::_Function_handler<void (int), ixo::Foo::bar()::{lambda(int)#1}>::_M_invoke(std::"
         "_Any_data const&, int&&)",
         "std::_Function_handler<void (int), ixo::Foo::bar::{lambda#1}>::_M_invoke"},
        {"ixo::Rect::operator<(ixo::Rect const&) const", "ixo::Rect::operator<"},
        {"ixo::Rect::operator()() const", "ixo::Rect::operator()"},
        {"ixo::Cooperator::work()", "ixo::Cooperator::work"},
        {"QList<int>::at(long long) const", "QList<int>::at"},
        {"ixo::name[abi:cxx11](int)", "ixo::name[abi:cxx11]"},
        {"broken(int", "broken(int"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutParameters(QString::fromLatin1(c.signature)), QString::fromLatin1(c.title))
            << c.signature;
}

TEST_F(CrashRecordsTest, DetailListsTheCrashedThreadWithinItsBounds) {
    QJsonArray frames{frame(2, 4096), frame(7, std::nullopt),
                      frame(0, 1, QStringLiteral("ixo::main"), QStringLiteral("/s/Main.cpp"))};
    for (int i = 0; i < 200; ++i)
        frames.append(frame(1, 16 + i));
    const QString path = record(QStringLiteral("Ixo-1.ips"), header(), body(frames));
    const auto report = crashReport(path, QStringLiteral("\nline one\n\nline two\n"));
    ASSERT_TRUE(report);
    const QStringList lines = report->detail->split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QStringLiteral("Ixo 9.8.7 (42) on Test OS 1 \u00B7 ") + device());
    EXPECT_EQ(lines[1], QStringLiteral("Exception: Segmentation fault (SIGSEGV), codes si_code 1, "
                                       "address 0x0"));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], QStringLiteral("Crashed thread 0 (main):"));
    EXPECT_EQ(lines[4], QStringLiteral("0   libQt6Core.so.6-with-a-rat 0x1000"));
    EXPECT_EQ(lines[5], QStringLiteral("1   ?                          0x0"));
    EXPECT_EQ(lines[6],
              QStringLiteral("2   ixo                        ixo::main  (/s/Main.cpp:0)"));
    EXPECT_TRUE(lines[63].startsWith(QStringLiteral("59  libc.so.6")));
    EXPECT_EQ(lines[64], QString());
    EXPECT_EQ(lines[65], QStringLiteral("Ixo's last words on standard error:"));
    EXPECT_EQ(lines.mid(66, 2), (QStringList{"line one", "line two"}));
    EXPECT_EQ(lines[68], QString());
    EXPECT_EQ(lines[69], QStringLiteral("--- Ixo's crash record (Ixo-1.ips) ---"));

    // The first 8 symbol texts make the fingerprint.
    QStringList eight{"0x1000", "0x0", "ixo::main"};
    for (int i = 0; i < 5; ++i)
        eight << QStringLiteral("0x%1").arg(16 + i, 0, 16);
    EXPECT_EQ(report->fingerprint,
              fingerprint({QStringLiteral("crash"), QStringLiteral("Segmentation fault"),
                           QStringLiteral("SIGSEGV"), eight.join(QLatin1Char('|'))}));

    // Blank last words add no section.
    EXPECT_FALSE(
        crashReport(path, QStringLiteral("\n\n"))->detail->contains(QStringLiteral("last words")));
}

TEST_F(CrashRecordsTest, MissingPartsTakeTheirDefaults) {
    // No exception object, a faulting thread beyond the list.
    const QJsonObject bare{{QStringLiteral("faultingThread"), 5},
                           {QStringLiteral("threads"), QJsonArray{}}};
    const QString crash = record(QStringLiteral("Ixo-2.ips"), QJsonObject{}, bare);
    const auto report = crashReport(crash);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, QStringLiteral("Crash"));
    EXPECT_TRUE(report->detail->contains(QStringLiteral("\nException: Crash\n")));
    EXPECT_TRUE(report->detail->contains(QStringLiteral("\nCrashed thread 5:\n\n--- Ixo's")));
    EXPECT_EQ(report->fingerprint, fingerprint({QStringLiteral("crash"), QStringLiteral("Crash"),
                                                QString(), QString()}));
    EXPECT_EQ(report->version, version());
    EXPECT_EQ(report->build, build());

    const QString hang = record(QStringLiteral("Ixo-2.hang"), QJsonObject{}, bare);
    EXPECT_EQ(crashReport(hang)->kind, QStringLiteral("hang"));
    EXPECT_EQ(crashReport(hang)->title, QStringLiteral("Hang"));
}

TEST_F(CrashRecordsTest, AnythingButAHeaderAndABodyIsReportedAsText) {
    const struct {
        const char* name;
        QByteArray text;
        const char* kind;
        const char* title;
    } cases[] = {
        {"Ixo-a.hang", "The process hung.\nMore.", "hang", "Ixo hung and was force-quit"},
        {"Ixo-a.ips", "no line feed at all", "crash", "Ixo crashed"},
        {"Ixo-b.ips", "{\"a\":1}\n[1,2]", "crash", "Ixo crashed"},
        {"Ixo-c.ips", "{\"a\":1}\n{\"cut\":", "crash", "Ixo crashed"},
        {"Ixo-d.ips", "bad \xff bytes", "crash", "Ixo crashed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = crashReport(write(QString::fromLatin1(c.name), c.text));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->kind, QString::fromLatin1(c.kind));
        EXPECT_EQ(report->title, QString::fromLatin1(c.title));
        EXPECT_EQ(report->detail, QString::fromUtf8(c.text));
        EXPECT_EQ(report->fingerprint,
                  fingerprint({QString::fromLatin1(c.kind), QStringLiteral("text")}));
    }
    EXPECT_FALSE(crashReport(dir.filePath(QStringLiteral("Ixo-missing.ips"))));

    // A long record: the detail is cut to 120,000 code points, inside the record's own text.
    QJsonObject big = body(QJsonArray{frame(1, 5)});
    big.insert(QStringLiteral("padding"), QString(150000, QLatin1Char('p')));
    const auto report = crashReport(record(QStringLiteral("Ixo-big.ips"), header(), big));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->detail->size(), crashDetailScalars);
    EXPECT_TRUE(report->detail->endsWith(QStringLiteral("ppp")));
}

TEST_F(CrashRecordsTest, TakingRecordsInKeepsNameOrderAttachesLastWordsAndDeletesThem) {
    Reporter::setTesting(false);
    ReportStore store(
        {dir.filePath(QStringLiteral("Reports")), dir.filePath(QStringLiteral("ixo.log"))});
    QTemporaryDir crashes;
    auto put = [&](const QString& name, const QString& stamp, const QString& message) {
        QJsonObject b = body(QJsonArray{frame(1, 5)});
        b.insert(QStringLiteral("asi"), QJsonObject{{QStringLiteral("ixo"), QJsonArray{message}}});
        QFile file(crashes.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Json::compact(header(stamp)) + '\n' + Json::compact(b));
    };
    // The run launched at 10:00:00; its last words belong to records from 09:59:59 on.
    put(QStringLiteral("Ixo_z.ips"), QStringLiteral("2026-12-14 09:59:59.50 +0000"), "underscore");
    put(QStringLiteral("Ixo-b.ips"), QStringLiteral("2026-12-14 09:59:58.00 +0000"), "early");
    put(QStringLiteral("Ixo-a.ips"), QStringLiteral("2026-12-14 11:00:00.00 +0100"), "dash");
    QFile notes(crashes.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    const QDateTime launched(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);

    QList<Report> made;
    store.queue().sync([&] {
        made = takeCrashRecords(store, crashes.path(), QStringLiteral("the last words"), launched);
    });
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(made[0].title, QStringLiteral("dash"));
    EXPECT_EQ(made[1].title, QStringLiteral("early"));
    EXPECT_EQ(made[2].title, QStringLiteral("underscore"));
    EXPECT_TRUE(made[0].detail->contains(QStringLiteral("the last words")));
    EXPECT_FALSE(made[1].detail->contains(QStringLiteral("the last words")));
    EXPECT_TRUE(made[2].detail->contains(QStringLiteral("the last words")));
    EXPECT_EQ(store.waiting().size(), 3);
    EXPECT_EQ(QDir(crashes.path()).entryList(QDir::Files), QStringList{"notes.txt"});

    // At most the newest 20 are read; all are deleted.
    for (int i = 0; i < 25; ++i)
        put(QStringLiteral("Ixo-2026-%1.ips").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("2026-12-14 09:00:00.00 +0000"), QStringLiteral("n%1").arg(i));
    store.queue().sync(
        [&] { made = takeCrashRecords(store, crashes.path(), std::nullopt, std::nullopt); });
    ASSERT_EQ(made.size(), maxCrashFiles);
    EXPECT_EQ(made.first().title, QStringLiteral("n5"));
    EXPECT_EQ(QDir(crashes.path()).entryList(QDir::Files), QStringList{"notes.txt"});
    Reporter::setTesting(true);
}

namespace {

// Runs `program` to its crash with records in `folder`; the exit status as a parent sees it.
QByteArray crash(const QString& program, const QString& folder, const QString& fault) {
    QProcess shell;
    // The shell reports the status as a parent sees it: 128 + the signal.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("ulimit -c 0; \"$0\" \"$1\" \"$2\"; echo $?"),
                 program, folder, fault});
    if (!shell.waitForFinished(60000)) return {};
    return shell.readAllStandardOutput().trimmed();
}

// The first frame's offset in a record.
double firstOffset(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = file.readAll();
    const auto body = Json::parseObject(text.mid(text.indexOf('\n') + 1));
    if (!body) return -1;
    const QJsonArray threads = body->value(QStringLiteral("threads")).toArray();
    const QJsonArray frames = threads.first().toObject().value(QStringLiteral("frames")).toArray();
    return frames.first().toObject().value(QStringLiteral("imageOffset")).toDouble(-1);
}

} // namespace

TEST_F(CrashRecordsTest, TheNextLaunchNamesTheFunctionsOfARealCrash) {
    const std::unique_ptr<SymbolLookup> symbols = makeElfSymbolLookup();
    // Named without its parameters, at the line of the fault as the helper's debugging
    // information has it.
    const QString writeThrough =
        QStringLiteral("(anonymous namespace)::writeThrough (CrashHelper.cpp:26)");
    const struct {
        const char* program;
        const char* fault;
        QString title;
    } cases[] = {
        {IXO_CRASH_HELPER, "segv", "Segmentation fault (SIGSEGV) in " + writeThrough},
        {IXO_CRASH_HELPER_OTHER, "segv", "Segmentation fault (SIGSEGV) in " + writeThrough},
        {IXO_CRASH_HELPER, "abort",
         "Fatal error: helper gave up (CrashHelper.cpp:27) in main (CrashHelper.cpp:38)"},
    };
    QList<Report> reports;
    QList<double> offsets;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.fault);
        QTemporaryDir folder;
        ASSERT_FALSE(
            crash(QString::fromLocal8Bit(c.program), folder.path(), QString::fromLatin1(c.fault))
                .isEmpty());
        const QStringList files = QDir(folder.path()).entryList({QStringLiteral("Ixo-*.ips")});
        ASSERT_EQ(files.size(), 1);
        const QString path = folder.filePath(files[0]);
        const auto report = crashReport(path, std::nullopt, symbols.get());
        ASSERT_TRUE(report);
        // The record starts at the fault: the handler's own frames are not the crash.
        EXPECT_EQ(report->title, c.title) << report->detail->toStdString();
        // The detail keeps the whole signature.
        if (QString::fromLatin1(c.fault) == QLatin1String("segv")) {
            EXPECT_TRUE(report->detail->contains(QStringLiteral("writeThrough(int volatile*)")));
        }
        EXPECT_FALSE(report->detail->contains(QStringLiteral("CrashHandler")));
        reports << *report;
        offsets << firstOffset(path);
    }
    // The two builds crashed at different offsets, and still group as one crash.
    EXPECT_NE(offsets[0], offsets[1]);
    EXPECT_EQ(reports[0].fingerprint, reports[1].fingerprint);
    EXPECT_NE(reports[0].fingerprint, reports[2].fingerprint);
}

TEST_F(CrashRecordsTest, TheHandlerWritesARecordAndTheProcessDiesOfItsSignal) {
    const struct {
        const char* fault;
        int status;
        const char* signal;
        const char* title;
    } cases[] = {
        {"segv", 139, "SIGSEGV", "Segmentation fault (SIGSEGV)"},
        {"abort", 134, "SIGABRT", "Fatal error: helper gave up (CrashHelper.cpp:27)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        QTemporaryDir folder;
        QProcess shell;
        // The shell reports the status as a parent sees it: 128 + the signal.
        shell.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -c 0; \"$0\" \"$1\" \"$2\"; echo $?"),
             QStringLiteral(IXO_CRASH_HELPER), folder.path(), QString::fromLatin1(c.fault)});
        ASSERT_TRUE(shell.waitForFinished(60000));
        EXPECT_EQ(shell.readAllStandardOutput().trimmed(), QByteArray::number(c.status));
        const QStringList files = QDir(folder.path()).entryList({QStringLiteral("Ixo-*.ips")});
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(QFile::permissions(folder.filePath(files[0])) & 0x7077,
                  QFile::ReadOwner | QFile::WriteOwner);
        const auto report = crashReport(folder.filePath(files[0]));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->title, QString::fromLatin1(c.title));
        EXPECT_EQ(report->version, QStringLiteral("9.8.7"));
        EXPECT_EQ(report->build, 42);
        EXPECT_TRUE(report->detail->contains(QStringLiteral("(") + QString::fromLatin1(c.signal)));
        // Frames of the program itself are found in its image, by offset.
        EXPECT_TRUE(report->detail->contains(QStringLiteral(" ixo                        0x")))
            << report->detail->toStdString();
        EXPECT_LT(qAbs(report->happenedAt.secsTo(QDateTime::currentDateTimeUtc())), 120);
    }
}
