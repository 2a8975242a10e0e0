// Problem report records, their files and the texts they are grouped by: the stored form,
// fingerprints, normalized messages, log tails, the user's words, the Reports folder.
#include "service/ProblemReport.h"
#include "base/FileIO.h"
#include "base/Log.h"
#include "base/Reporter.h"
#include "service/ReportStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using namespace ixo::Reports;

namespace {

Report sample() {
    Report r;
    r.kind = QStringLiteral("error");
    r.title = QStringLiteral("Could not save");
    r.fingerprint = QStringLiteral("0123456789abcdef0123");
    r.count = 3;
    r.detail = QStringLiteral("Could not save\n\nLogged at src/x.cpp:3.");
    r.log = QStringLiteral("10:00:00.000 one\n");
    r.version = QStringLiteral("1.2.3");
    r.build = 42;
    r.os = QStringLiteral("Debian GNU/Linux 12 (bookworm), kernel 6.1.0");
    r.device = QStringLiteral("unknown, x86_64");
    r.happenedAt = QDateTime(QDate(2026, 11, 2), QTime(9, 0, 0), Qt::UTC);
    return r;
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

} // namespace

TEST(ProblemReportTest, FingerprintsAreStableAndKeepPartsApart) {
    const struct {
        QStringList parts;
        const char* expected;
    } cases[] = {
        {{"exit"}, "e596899f114b51624023"},
        {{"hang"}, "e3ccbe1f95156325c612"},
        {{"a", "bc"}, "624ce4e22aa197da43bf"},
        {{"ab", "c"}, "9617c506357d3d46bb66"},
        {{"error", "src/x.cpp:1", QStringLiteral("Ünïcode #")}, "6a85c48bb25ac5b2256f"},
        {{""}, "e3b0c44298fc1c149afb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fingerprint(c.parts), QString::fromLatin1(c.expected))
            << c.parts.join(',').toStdString();
}

TEST(ProblemReportTest, StoredFormRoundTripsAndRejectsIncompleteRecords) {
    Report r = sample();
    r.happenedAt = QDateTime(QDate(2026, 11, 2), QTime(10, 0, 0, 900), Qt::UTC);
    const auto back = decodeReport(encode(r));
    Report expected = r;
    expected.happenedAt = QDateTime(QDate(2026, 11, 2), QTime(10, 0, 0), Qt::UTC);
    EXPECT_EQ(back, expected);
    EXPECT_EQ(encode(r).count('\n'), 0);

    // Absent detail and log are left out, not written as null, and read back absent.
    r.detail.reset();
    r.log.reset();
    const QByteArray bare = encode(r);
    EXPECT_FALSE(bare.contains("\"detail\"")) << bare.toStdString();
    EXPECT_FALSE(bare.contains("\"log\""));
    const auto bareBack = decodeReport(bare);
    ASSERT_TRUE(bareBack);
    EXPECT_FALSE(bareBack->detail);
    EXPECT_FALSE(bareBack->log);

    // Every required key is required; a date in another form is no record.
    const QJsonObject full = *Json::parseObject(encode(sample()));
    for (const char* key : {"kind", "title", "fingerprint", "count", "version", "build", "os",
                            "device", "happened_at"}) {
        QJsonObject damaged = full;
        damaged.remove(QString::fromLatin1(key));
        EXPECT_FALSE(decodeReport(Json::compact(damaged))) << key;
    }
    for (const char* date : {"2026-11-02T09:00:00.5Z", "2026-11-02 09:00:00Z",
                             "2026-11-02T09:00:00", "2026-11-02T09:00:00+01:00"}) {
        QJsonObject damaged = full;
        damaged.insert(QStringLiteral("happened_at"), QString::fromLatin1(date));
        EXPECT_FALSE(decodeReport(Json::compact(damaged))) << date;
    }
    QJsonObject extra = full;
    extra.insert(QStringLiteral("later_field"), 1);
    EXPECT_TRUE(decodeReport(Json::compact(extra)));
    EXPECT_FALSE(decodeReport("{\"kind\":"));

    const Reports::Run run{4242, QDateTime(QDate(2026, 1, 1), QTime(8, 0, 0, 500), Qt::UTC),
                           QStringLiteral("0.1.0"), 7};
    const auto runBack = decodeRun(encode(run));
    ASSERT_TRUE(runBack);
    EXPECT_EQ(runBack->pid, 4242);
    EXPECT_EQ(runBack->launched, QDateTime(QDate(2026, 1, 1), QTime(8, 0, 0), Qt::UTC));
    EXPECT_EQ(runBack->build, 7);
    EXPECT_FALSE(decodeRun(
        R"({"pid":99999999999,"launched":"2026-01-01T08:00:00Z","version":"x","build":1})"));
}

TEST(ProblemReportTest, NormalizedMessagesGroupWhatDiffersBetweenOccurrences) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Request failed with status 503 after 2.5 s", "Request failed with status 429 after 30 s",
         true},
        {"No window \u201CMail\u201D", "No window \u201CSafari Preview\u201D", true},
        {"Can't open \"a.txt\"", "Can't open \"other file.pdf\"", true},
        {"Session 3f2a9c1e-77b0-4c4e-9d1a-0b6f2c9e1d20 lost", "Session 0000aaaa-1111 lost", true},
        {"Bad address 0x7ffe4a2b", "Bad address 0x10c0ffee", true},
        // Too short for an identifier: its digits go one by one.
        {"Bad address 0x7ffe4a2b", "Bad address 0x10", false},
        {"Arabic-Indic digits \u0661\u0662\u0663", "Arabic-Indic digits 7", true},
        {"Could not save", "Could not load", false},
        // A word without digits stays: names of things are what tell problems apart.
        {"Missing model gpt-five", "Missing model gpt-six", false},
    };
    for (const auto& c : cases) {
        const QString a = normalized(QString::fromUtf8(c.a));
        const QString b = normalized(QString::fromUtf8(c.b));
        EXPECT_EQ(a == b, c.same) << a.toStdString() << " | " << b.toStdString();
    }
    EXPECT_EQ(normalized(QStringLiteral("status 404 for build_7a \"x\"")),
              QStringLiteral("status # for # \u2026"));
    // 160 user-perceived characters: a letter with its mark is one.
    QString accented;
    for (int i = 0; i < 200; ++i)
        accented += QStringLiteral("e\u0301");
    EXPECT_EQ(normalized(accented).size(), 320);
}

TEST(ProblemReportTest, UserWordsNeverSurviveInAReportText) {
    const QString w = Log::userWords(QStringLiteral("call mum"));
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("User said: ") + w, QStringLiteral("User said: \u2026")},
        {QStringLiteral("a ") + w + QStringLiteral(" b ") + w, QStringLiteral("a \u2026 b \u2026")},
        // Cut before its end: the rest of the line goes.
        {QStringLiteral("User said: ") + Log::userWordsStart + QStringLiteral("call m\nnext"),
         QStringLiteral("User said: \u2026\nnext")},
        // A tail that starts inside the words.
        {QStringLiteral("mum") + Log::userWordsEnd + QStringLiteral(" end\nnext"),
         QStringLiteral("\u2026 end\nnext")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutUserWords(c.text), c.expected) << c.text.toStdString();
    // Marks inside the words cannot end them early.
    const QString tricky =
        Log::userWords(QStringLiteral("x") + Log::userWordsEnd + QStringLiteral(" secret"));
    EXPECT_EQ(withoutUserWords(tricky), QStringLiteral("\u2026"));
    // Every text of a stored report is cleaned, whoever made it.
    Report r = sample();
    r.title = QStringLiteral("Failed on ") + w;
    r.detail = w;
    r.log = QStringLiteral("User said: ") + w + QLatin1Char('\n');
    const QByteArray stored = encode(r);
    EXPECT_FALSE(stored.contains("mum")) << stored.toStdString();
}

TEST(ProblemReportTest, ReportTextsNameNeitherTheHomeFolderNorTheLogin) {
    const Person ada{{QStringLiteral("/home/ada"), QStringLiteral("/srv/homes/ada")},
                     QStringLiteral("ada")};
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("Ixo 1.2 launched from /home/ada/.local/opt/ixo/bin/ixo"),
         QStringLiteral("Ixo 1.2 launched from ~/.local/opt/ixo/bin/ixo")},
        {QStringLiteral("/home/ada"), QStringLiteral("~")},
        // The resolved home too, and the longer of two homes first.
        {QStringLiteral("#3 /srv/homes/ada/bin/ixo (main.cpp:12)"),
         QStringLiteral("#3 ~/bin/ixo (main.cpp:12)")},
        // Another user's home is not this one's.
        {QStringLiteral("/home/adam/notes"), QStringLiteral("/home/adam/notes")},
        // The login outside the home: as a path segment, or a word of its own.
        {QStringLiteral("socket /run/ixo-ada/instance, /tmp/ada/x"),
         QStringLiteral("socket /run/ixo-user/instance, /tmp/user/x")},
        {QStringLiteral("signed in as ada on this computer"),
         QStringLiteral("signed in as user on this computer")},
        // Never inside a longer word.
        {QStringLiteral("Canada, adapter, ada_backup"),
         QStringLiteral("Canada, adapter, ada_backup")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutPerson(c.text, ada), c.expected) << c.text.toStdString();

    // A short login goes only where it names a folder: "me" stays a word.
    const Person me{{QStringLiteral("/home/me")}, QStringLiteral("me")};
    EXPECT_EQ(withoutPerson(QStringLiteral("tell me, /data/me/ixo and /data/me"), me),
              QStringLiteral("tell me, /data/user/ixo and /data/user"));
    // "/" is no home to hide.
    EXPECT_EQ(withoutPerson(QStringLiteral("/usr/bin/ixo"), Person{{QStringLiteral("/")}, {}}),
              QStringLiteral("/usr/bin/ixo"));

    // Every text of a stored report, with the running account's home, and marked spans such as
    // an address with its query gone.
    const QString home = runningPerson().homes.value(0);
    ASSERT_FALSE(home.isEmpty());
    Report r = sample();
    r.title = QStringLiteral("Crashed in ") + home + QStringLiteral("/.local/opt/ixo/bin/ixo");
    r.detail = QStringLiteral("\"procPath\" : \"") + home + QStringLiteral("/bin/ixo\"");
    r.log = Log::line(QStringLiteral("Opened "),
                      Log::Private(QStringLiteral("https://bank.example/?acct=zq-4471&to=Quimby")),
                      QStringLiteral(" from ") + home);
    const std::optional<Report> back = decodeReport(encode(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, QStringLiteral("Crashed in ~/.local/opt/ixo/bin/ixo"));
    EXPECT_EQ(back->detail, QStringLiteral("\"procPath\" : \"~/bin/ixo\""));
    EXPECT_EQ(back->log, QStringLiteral("Opened \u2026 from ~"));
}

TEST(ProblemReportTest, LogTailTakesTheLastLinesOfABoundedRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ixo.log"));
    EXPECT_FALSE(logTail(path, 150));
    writeFile(path, "");
    EXPECT_FALSE(logTail(path, 150));

    const struct {
        QByteArray content;
        int lines;
        QString expected;
    } cases[] = {
        {"a\nb\nc\n", 150, QStringLiteral("a\nb\nc\n")},
        {"a\nb\nc\n", 2, QStringLiteral("c\n")},
        {"a\nb\nc", 2, QStringLiteral("b\nc")},
        {"a\n\nb", 2, QStringLiteral("\nb")},
        {"ok \xff\xfe bad\n", 5, QStringLiteral("ok \uFFFD\uFFFD bad\n")},
    };
    for (const auto& c : cases) {
        writeFile(path, c.content);
        EXPECT_EQ(logTail(path, c.lines), c.expected) << c.content.toStdString();
    }
    // Only the last 48,000 bytes are read: the first piece is then a partial line.
    QByteArray big(60000, 'x');
    big += "\nlast\n";
    writeFile(path, big);
    const auto tail = logTail(path, 150);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->size(), 48000);
    EXPECT_TRUE(tail->endsWith(QStringLiteral("x\nlast\n")));
}

TEST(ProblemReportTest, SendingIsOffOnlyForAnExplicitFalse) {
    const struct {
        QVariant stored;
        bool allowed;
    } cases[] = {
        {QVariant(), true},
        {QVariant(false), false},
        {QVariant(QStringLiteral("false")), false},
        {QVariant(true), true},
        {QVariant(QStringLiteral("no")), true},
        {QVariant(0), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sendingAllowed(c.stored), c.allowed) << c.stored.toString().toStdString();
    EXPECT_EQ(deviceText(std::nullopt, QStringLiteral("x86_64")),
              QStringLiteral("unknown, x86_64"));
    EXPECT_EQ(deviceText(QByteArray("ThinkPad X1\n"), QStringLiteral("arm64")),
              QStringLiteral("ThinkPad X1, arm64"));
    EXPECT_EQ(deviceText(QByteArray(" \n"), QStringLiteral("x86_64")),
              QStringLiteral("unknown, x86_64"));
}

class ReportStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Reporter::setTesting(false); }
    void TearDown() override { Reporter::setTesting(true); }

    QString folder() const { return dir.filePath(QStringLiteral("Reports")); }
    QStringList names() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
    std::optional<QString> save(ReportStore& store, const Report& r) {
        std::optional<QString> file;
        store.queue().sync([&] { file = store.save(r); });
        return file;
    }

    QTemporaryDir dir;
    bool sending = true;
    ReportStore store{{folder(), dir.filePath(QStringLiteral("ixo.log"))},
                      [this] { return sending; }};
};

TEST_F(ReportStoreTest, SavesPrivateFilesOnlyWhenReportsAreOn) {
    const auto first = save(store, sample());
    const auto second = save(store, sample());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(QFileInfo(*first).fileName().startsWith(QStringLiteral("error-")));
    EXPECT_EQ(QFileInfo(*first).fileName().size(), 6 + 36 + 5);
    EXPECT_EQ(QFile::permissions(*first) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFile::permissions(folder()) & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(store.waiting().size(), 2);

    sending = false;
    EXPECT_FALSE(save(store, sample()));
    sending = true;
    Reporter::setTesting(true);
    EXPECT_FALSE(save(store, sample()));
    Reporter::setTesting(false);
    EXPECT_EQ(names().size(), 2);
}

TEST_F(ReportStoreTest, ListsJsonFilesOldestFirstAndDiscardsEvenDamagedOnes) {
    ASSERT_TRUE(FileIO::ensurePrivateFolder(folder()));
    writeFile(folder() + QStringLiteral("/zeta.json"), encode(sample()));
    if (!QFileInfo(folder() + QStringLiteral("/zeta.json")).birthTime().isValid())
        GTEST_SKIP() << "this file system keeps no birth times";
    // A later file with an earlier name: made again until its birth time is later.
    Report second = sample();
    second.title = QStringLiteral("second");
    const QString alpha = folder() + QStringLiteral("/alpha.json");
    do {
        QFile::remove(alpha);
        writeFile(alpha, encode(second));
    } while (QFileInfo(alpha).birthTime() <=
             QFileInfo(folder() + QStringLiteral("/zeta.json")).birthTime());
    writeFile(folder() + QStringLiteral("/notes.txt"), encode(sample()));
    writeFile(folder() + QStringLiteral("/upper.JSON"), encode(sample()));
    writeFile(folder() + QStringLiteral("/zz-damaged.json"), "{\"kind\":\"error\"");

    QStringList listed;
    store.queue().sync([&] { listed = store.waitingFiles(); });
    QStringList listedNames;
    for (const QString& f : listed)
        listedNames << QFileInfo(f).fileName();
    EXPECT_EQ(listedNames.mid(0, 2), (QStringList{"zeta.json", "alpha.json"}));
    EXPECT_TRUE(listedNames.contains(QStringLiteral("zz-damaged.json")));
    EXPECT_EQ(listedNames.size(), 3);

    const QList<Report> waiting = store.waiting();
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_EQ(waiting[1].title, QStringLiteral("second"));

    store.discardWaiting();
    store.queue().drain();
    EXPECT_EQ(names(), (QStringList{"notes.txt", "upper.JSON"}));
}

TEST_F(ReportStoreTest, AtMostTwoHundredWaitTheOldestGoingFirst) {
    ASSERT_TRUE(FileIO::ensurePrivateFolder(folder()));
    // 250 files already waiting (an older version kept no bound).
    for (int i = 0; i < 250; ++i)
        writeFile(folder() + QStringLiteral("/old-%1.json").arg(i, 3, 10, QLatin1Char('0')),
                  encode(sample()));
    Report fresh = sample();
    fresh.title = QStringLiteral("fresh");
    const auto file = save(store, fresh);
    ASSERT_TRUE(file);
    EXPECT_EQ(names().size(), ReportStore::maxWaiting);
    EXPECT_TRUE(QFile::exists(*file));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/old-249.json")));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/old-000.json")));
}
