// The workflow store in a temporary support folder on virtual time: what loading takes and
// skips, the store order, what save writes (and refuses), deleting files and recordings,
// runs, notes, search, new identifiers, and the preview store that never touches the disk.
#include "knowledge/FileWorkflowStore.h"

#include "base/AppPaths.h"
#include "base/Json.h"
#include "support/Dates.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"
#include "support/WorkerGate.h"
#include "support/WriteOutcome.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using namespace ixo::test;

namespace {

const QString fixtures = QStringLiteral(IXO_TEST_DATA "/workflows/folder");

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList idsOf(const QList<Workflow>& workflows) {
    QStringList ids;
    for (const Workflow& w : workflows)
        ids.append(w.id);
    return ids;
}

QStringList namesOf(const QList<Workflow>& workflows) {
    QStringList names;
    for (const Workflow& w : workflows)
        names.append(w.name);
    return names;
}

// Every file under `folder` with its bytes, to show what an operation wrote.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), bytesOf(path));
    }
    return files;
}

// How often a signal of `store` was sent since the counter was made.
struct Count {
    template <typename Signal> Count(FileWorkflowStore* store, Signal signal) {
        QObject::connect(store, signal, [n = this->n] { ++*n; });
    }
    int count() const { return *n; }
    std::shared_ptr<int> n = std::make_shared<int>(0);
};

qsizetype linesContaining(const QString& text, const QString& needle) {
    qsizetype n = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.contains(needle)) ++n;
    return n;
}

Workflow made(const char* id, const char* name, const char* summary = "",
              QStringList phrases = {}) {
    Workflow w;
    w.id = QString::fromUtf8(id);
    w.name = QString::fromUtf8(name);
    w.summary = QString::fromUtf8(summary);
    w.phrases = std::move(phrases);
    return w;
}

class FileWorkflowStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        support = temp.filePath(QStringLiteral("support"));
        ASSERT_TRUE(QDir().mkpath(support));
        // The log goes to a folder of its own, so each test reads only its own lines.
        AppPaths::overrideSupport(temp.filePath(QStringLiteral("log")));
        workflows = QDir(support).filePath(QStringLiteral("Workflows"));
        recordings = QDir(workflows).filePath(QStringLiteral("Recordings"));
    }

    // Copies the fixture files into the workflows folder, as they are.
    void copyFixtures() {
        ASSERT_TRUE(QDir().mkpath(workflows));
        for (const QString& name : QDir(fixtures).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(fixtures).filePath(name), QDir(workflows).filePath(name)));
    }

    std::unique_ptr<FileWorkflowStore> open() {
        return std::make_unique<FileWorkflowStore>(support);
    }

    QString fileOf(const QString& id) const { return QDir(workflows).filePath(id + ".json"); }

    test::VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    test::LogFolder temp;
    QString support;
    QString workflows;
    QString recordings;
};

} // namespace

// ---- Opening -----------------------------------------------------------------------------------

TEST_F(FileWorkflowStoreTest, OpeningMakesPrivateFoldersAndStartsEmpty) {
    auto store = open();
    EXPECT_TRUE(store->isEmpty());
    EXPECT_EQ(store->index(30), QString());
    EXPECT_EQ(store->directory(), workflows);
    EXPECT_EQ(store->recordingsDirectory(), recordings);
    EXPECT_TRUE(store->persists());
    for (const QString& folder : {workflows, recordings})
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x7777,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)
            << folder.toStdString();
}

TEST_F(FileWorkflowStoreTest, LoadingTakesGoodFilesInStoreOrderAndSkipsTheRestUntouched) {
    copyFixtures();
    const QMap<QString, QByteArray> before = snapshot(workflows);
    auto store = open();

    // Latest run or save first; equal keys in the order of the file names; two files holding
    // one id both load.
    const QList<Workflow> loaded = store->workflows();
    EXPECT_EQ(idsOf(loaded),
              (QStringList{"gamma", "null-optionals", "slashes", "twin", "twin", "alpha", "beta"}));
    EXPECT_EQ(namesOf(loaded).mid(3, 2), (QStringList{"Twin copy", "Twin"}));

    // Null optionals read as none; escaped slashes as slashes.
    const Workflow nulls = *store->find(QStringLiteral("null-optionals"));
    EXPECT_FALSE(nulls.lastRunAt);
    EXPECT_FALSE(nulls.lastRunResult);
    EXPECT_FALSE(nulls.recordingID);
    EXPECT_EQ(store->find(QStringLiteral("slashes"))->startURL,
              QStringLiteral("https://example.com/start"));

    // Each file that is not read is named by exactly one log line; the text file is not ours
    // and is not mentioned.
    const QString log = test::logText();
    for (const char* file : {"missing-notes.json", "fractional-date.json", "offset-date.json",
                             "wrong-types.json", "invalid-utf8.json", "upper.JSON", "dot-dot.json",
                             "slash.json", "unsafe-recording.json", "truncated.json"})
        EXPECT_EQ(linesContaining(log, Log::userWords(QStringLiteral("\u201C%1\u201D").arg(file)) +
                                           QStringLiteral(" skipped")),
                  1)
            << file;
    EXPECT_FALSE(log.contains(QStringLiteral("draft.txt")));
    EXPECT_FALSE(log.contains(QStringLiteral("alpha.json")));

    // Nothing was rewritten, removed or added (apart from the recordings folder).
    EXPECT_EQ(snapshot(workflows), before);
}

// ---- Store order -------------------------------------------------------------------------------

TEST_F(FileWorkflowStoreTest, StoreOrderFollowsTheLastRunElseTheLastSave) {
    auto store = open();
    Workflow ran = made("ran", "Ran");
    ran.lastRunAt = utc("2026-03-01T00:00:00Z");
    store->save(ran); // saved 09:00, but placed by its run
    clock.advance(seconds(60));
    store->save(made("first", "First"));
    clock.advance(seconds(60));
    store->save(made("second", "Second"));
    EXPECT_EQ(idsOf(store->workflows()), (QStringList{"second", "first", "ran"}));

    // Saving an edit of a workflow that has run does not bring it forward.
    clock.advance(seconds(60));
    Workflow edited = *store->find(QStringLiteral("ran"));
    edited.summary = QStringLiteral("Edited");
    store->save(edited);
    EXPECT_EQ(idsOf(store->workflows()), (QStringList{"second", "first", "ran"}));

    // Recording a run does.
    clock.advance(seconds(60));
    store->recordRun(QStringLiteral("ran"), QStringLiteral("ok"));
    EXPECT_EQ(idsOf(store->workflows()), (QStringList{"ran", "second", "first"}));

    // Saved in the same second: equal keys keep their previous relative order (the new one
    // was appended behind); after reopening they stand in the order of their file names.
    clock.advance(seconds(60));
    store->save(made("b-same", "B"));
    store->save(made("a-same", "A"));
    EXPECT_EQ(idsOf(store->workflows()),
              (QStringList{"b-same", "a-same", "ran", "second", "first"}));
    auto reopened = open();
    EXPECT_EQ(idsOf(reopened->workflows()),
              (QStringList{"a-same", "b-same", "ran", "second", "first"}));
}

// ---- Saving ------------------------------------------------------------------------------------

TEST_F(FileWorkflowStoreTest, SaveWritesOnlyItsOwnFilePrivatelyAndStampsTheTime) {
    copyFixtures();
    auto store = open();
    const QMap<QString, QByteArray> before = snapshot(workflows);
    Count changed(store.get(), &FileWorkflowStore::workflowsChanged);

    Workflow w = made("report-1a2b", "Report", "Sends the report.");
    w.updatedAt = utc("2020-01-01T00:00:00Z");
    EXPECT_TRUE(test::outcome(store->save(w)));
    EXPECT_EQ(changed.count(), 1);

    const Workflow kept = *store->find(QStringLiteral("report-1a2b"));
    EXPECT_EQ(kept.updatedAt, clock.wallNow());
    EXPECT_EQ(store->workflows().first().id, QStringLiteral("report-1a2b"));

    QMap<QString, QByteArray> after = snapshot(workflows);
    const QByteArray written = after.take(QStringLiteral("report-1a2b.json"));
    EXPECT_EQ(after, before);
    EXPECT_EQ(written, *kept.fileData());
    EXPECT_EQ(QFileInfo(fileOf(QStringLiteral("report-1a2b"))).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
}

TEST_F(FileWorkflowStoreTest, TwoFilesWithOneIdSaveAndDeleteByTheIdsFile) {
    copyFixtures();
    auto store = open();
    const QByteArray copy = bytesOf(QDir(workflows).filePath(QStringLiteral("twin-copy.json")));

    // The first in store order ("Twin copy") is replaced; the file named by the id is written.
    Workflow edited = *store->find(QStringLiteral("twin"));
    EXPECT_EQ(edited.name, QStringLiteral("Twin copy"));
    edited.name = QStringLiteral("Twin edited");
    EXPECT_TRUE(test::outcome(store->save(edited)));
    EXPECT_EQ(namesOf(store->workflows()).mid(0, 2), (QStringList{"Twin edited", "Gamma"}));
    EXPECT_TRUE(namesOf(store->workflows()).contains(QStringLiteral("Twin")));
    EXPECT_EQ(Workflow::fromFileData(bytesOf(fileOf(QStringLiteral("twin"))))->name,
              QStringLiteral("Twin edited"));
    EXPECT_EQ(bytesOf(QDir(workflows).filePath(QStringLiteral("twin-copy.json"))), copy);

    // Delete forgets both and removes only the file named by the id.
    store->remove(QStringLiteral("twin"));
    EXPECT_FALSE(idsOf(store->workflows()).contains(QStringLiteral("twin")));
    EXPECT_FALSE(QFileInfo::exists(fileOf(QStringLiteral("twin"))));
    EXPECT_EQ(bytesOf(QDir(workflows).filePath(QStringLiteral("twin-copy.json"))), copy);
}

TEST_F(FileWorkflowStoreTest, AFailedWriteIsReportedAndLoggedAndKeptInMemory) {
    auto store = open();
    // A folder where the file belongs: the atomic replace cannot put the file there.
    ASSERT_TRUE(QDir().mkpath(fileOf(QStringLiteral("blocked"))));
    const FileIO::WriteResult blocked = test::outcome(store->save(made("blocked", "Blocked")));
    EXPECT_FALSE(blocked);
    // The message is for the user: which workflow, and that it lives only in memory now.
    EXPECT_TRUE(blocked.error.startsWith(
        QStringLiteral("\u201CBlocked\u201D is kept only until Ixo quits. Could not")))
        << blocked.error.toStdString();
    EXPECT_TRUE(store->find(QStringLiteral("blocked")));
    const QString log = test::logText();
    EXPECT_EQ(linesContaining(log, Log::errorMark + QStringLiteral("Workflow ") +
                                       Log::userWords(QStringLiteral("\u201Cblocked\u201D"))),
              1);
    // The workflow's id, which holds words of its name, only between the privacy marks.
    EXPECT_FALSE(log.contains(QStringLiteral("/blocked.json"))) << log.toStdString();

    // Once the way is clear the same call writes and says so.
    ASSERT_TRUE(QDir(fileOf(QStringLiteral("blocked"))).removeRecursively());
    EXPECT_TRUE(test::outcome(store->save(made("blocked", "Blocked"))));
    EXPECT_TRUE(QFileInfo(fileOf(QStringLiteral("blocked"))).isFile());

    // A workflows folder removed while the program runs is made again.
    ASSERT_TRUE(QDir(workflows).removeRecursively());
    EXPECT_TRUE(test::outcome(store->save(made("again", "Again"))));
    EXPECT_TRUE(QFileInfo(fileOf(QStringLiteral("again"))).isFile());
}

TEST_F(FileWorkflowStoreTest, SaveRefusesWorkflowsWhoseFileWouldNotReadBack) {
    auto store = open();
    const QMap<QString, QByteArray> before = snapshot(temp.path());
    struct Case {
        const char* name;
        Workflow workflow;
    };
    Workflow escaping = made("ok", "Escaping recording");
    escaping.recordingID = QStringLiteral("../../elsewhere");
    Workflow undated = made("undated", "Undated");
    undated.createdAt = QDateTime();
    const Case cases[] = {
        {"parent folder", made("../x", "Up")},
        {"a sub-folder", made("a/b", "Down")},
        {"empty id", made("", "Empty")},
        {"201 bytes", made(QByteArray(201, 'a').constData(), "Long")},
        {"recording outside", escaping},
        {"invalid date", undated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(test::outcome(store->save(c.workflow)));
    }
    EXPECT_TRUE(store->isEmpty());
    // Only the log was written.
    QMap<QString, QByteArray> after = snapshot(temp.path());
    after.remove(QStringLiteral("log/ixo.log"));
    EXPECT_EQ(after, before);
    EXPECT_EQ(linesContaining(test::logText(), Log::errorMark + QStringLiteral("Workflow")),
              qsizetype(std::size(cases)));
}

// ---- Deleting ----------------------------------------------------------------------------------

TEST_F(FileWorkflowStoreTest, DeleteRemovesTheFileAndTheRecordingFolderInsideOnly) {
    auto store = open();
    const QString outside = temp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile(outside + "/keep.txt").open(QIODevice::WriteOnly));

    struct Case {
        const char* name;
        std::optional<QString> recordingID;
        std::function<void(const QString& folder)> prepare; // the recording's folder
        bool folderGone;
        bool logged;
    };
    const auto withFrames = [](const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder + "/nested"));
        ASSERT_TRUE(QFile(folder + "/frame-001.jpg").open(QIODevice::WriteOnly));
        ASSERT_TRUE(QFile(folder + "/nested/recording.json").open(QIODevice::WriteOnly));
    };
    const Case cases[] = {
        {"no recording", std::nullopt, [](const QString&) {}, true, false},
        {"a recording", QStringLiteral("rec-0a1b2c3d"), withFrames, true, false},
        {"a recording already gone", QStringLiteral("rec-11112222"), [](const QString&) {}, true,
         false},
        {"a link to a folder outside", QStringLiteral("rec-33334444"),
         [&outside](const QString& folder) { ASSERT_TRUE(QFile::link(outside, folder)); }, false,
         true},
        {"a file, not a folder", QStringLiteral("rec-55556666"),
         [](const QString& folder) { ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly)); },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workflow w = made("w-1", "W");
        w.recordingID = c.recordingID;
        ASSERT_TRUE(test::outcome(store->save(w)));
        const QString folder = QDir(recordings).filePath(c.recordingID.value_or("none"));
        c.prepare(folder);
        const QString logBefore = test::logText();

        store->remove(QStringLiteral("w-1"));
        EXPECT_TRUE(store->isEmpty());
        EXPECT_FALSE(QFileInfo::exists(fileOf(QStringLiteral("w-1"))));
        EXPECT_EQ(!QFileInfo(folder).exists() && !QFileInfo(folder).isSymLink(), c.folderGone);
        EXPECT_EQ(test::logText().size() > logBefore.size(), c.logged);
        // What a link pointed at is never touched.
        EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
        QFile::remove(folder);
    }
}

TEST_F(FileWorkflowStoreTest, ADeleteWhoseFileCannotGoKeepsTheWorkflowAndSaysWhy) {
    auto store = open();
    Workflow w = made("stuck", "Stuck");
    w.recordingID = QStringLiteral("rec-0a1b2c3d");
    ASSERT_TRUE(test::outcome(store->save(w)));
    const QString recording = QDir(recordings).filePath(*w.recordingID);
    ASSERT_TRUE(QDir().mkpath(recording));
    // A folder where the file belongs (root ignores file modes, so no read-only trick).
    ASSERT_TRUE(QFile::remove(fileOf(QStringLiteral("stuck"))));
    ASSERT_TRUE(QDir().mkpath(fileOf(QStringLiteral("stuck")) + "/inside"));
    Count changed(store.get(), &FileWorkflowStore::workflowsChanged);

    const FileIO::WriteResult removed = test::outcome(store->remove(QStringLiteral("stuck")));
    EXPECT_FALSE(removed);
    EXPECT_TRUE(removed.error.contains(QStringLiteral("\u201CStuck\u201D could not be deleted")))
        << removed.error.toStdString();
    EXPECT_TRUE(store->find(QStringLiteral("stuck")));
    EXPECT_EQ(changed.count(), 0);
    // Nothing else went either: the recording stays with its workflow.
    EXPECT_TRUE(QFileInfo(recording).isDir());
    EXPECT_TRUE(QFileInfo(fileOf(QStringLiteral("stuck")) + "/inside").isDir());

    ASSERT_TRUE(QDir(fileOf(QStringLiteral("stuck"))).removeRecursively());
    EXPECT_TRUE(test::outcome(store->remove(QStringLiteral("stuck"))));
    EXPECT_TRUE(store->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(recording));
}

TEST_F(FileWorkflowStoreTest, UnknownIdsChangeNothing) {
    auto store = open();
    ASSERT_TRUE(test::outcome(store->save(made("known", "Known"))));
    const QByteArray file = bytesOf(fileOf(QStringLiteral("known")));
    const QList<Workflow> list = store->workflows();
    Count changed(store.get(), &FileWorkflowStore::workflowsChanged);
    clock.advance(seconds(5));
    store->remove(QStringLiteral("Known"));
    store->recordRun(QStringLiteral("unknown"), QStringLiteral("ok"));
    store->addNote(QStringLiteral("unknown"), QStringLiteral("note"));
    EXPECT_EQ(store->workflows(), list);
    EXPECT_EQ(bytesOf(fileOf(QStringLiteral("known"))), file);
    EXPECT_EQ(changed.count(), 0);
}

// ---- Runs and notes ----------------------------------------------------------------------------

TEST_F(FileWorkflowStoreTest, RecordRunCountsStampsAndReplacesTheResult) {
    auto store = open();
    ASSERT_TRUE(test::outcome(store->save(made("w", "W"))));
    clock.advance(seconds(90));
    store->recordRun(QStringLiteral("w"), QStringLiteral("Sent."));
    clock.advance(seconds(90));
    store->recordRun(QStringLiteral("w"), std::nullopt);

    const Workflow w = *store->find(QStringLiteral("w"));
    EXPECT_EQ(w.runCount, 2);
    EXPECT_EQ(w.lastRunAt, clock.wallNow());
    EXPECT_EQ(w.updatedAt, clock.wallNow());
    EXPECT_FALSE(w.lastRunResult);
    // What is on disk reads back the same.
    EXPECT_EQ(open()->workflows(), QList<Workflow>{w});
}

// With the disk worker, as the program runs: a run's and a note's saves leave the main thread
// at once and reach the disk later; a save or a delete the user waits for comes after them, so
// neither an older file lands over a newer one nor a deleted workflow comes back; and a store
// that goes leaves its runs on disk.
TEST_F(FileWorkflowStoreTest, RunsAndNotesAreWrittenOnTheDiskWorkerBeforeWhatComesAfter) {
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    {
        auto store = open();
        store->writeOn(disk);
        ASSERT_TRUE(test::outcome(store->save(made("w", "W"))));
        const QByteArray saved = bytesOf(fileOf(QStringLiteral("w")));
        {
            test::WorkerGate gate(*disk);
            store->recordRun(QStringLiteral("w"), QStringLiteral("Sent."));
            store->addNote(QStringLiteral("w"), QStringLiteral("Use the blue button."));
            EXPECT_EQ(store->find(QStringLiteral("w"))->runCount, 1) << "kept in memory at once";
            EXPECT_EQ(bytesOf(fileOf(QStringLiteral("w"))), saved)
                << "nothing written on the main thread";
        }
        // Renamed by the user right after: the run and the note stay, the name is the new one.
        Workflow renamed = *store->find(QStringLiteral("w"));
        renamed.name = QStringLiteral("Renamed");
        ASSERT_TRUE(test::outcome(store->save(renamed)));
        disk->sync([] {});
        const Workflow onDisk = open()->workflows().value(0);
        EXPECT_EQ(onDisk.name, QStringLiteral("Renamed"));
        EXPECT_EQ(onDisk.runCount, 1);
        EXPECT_EQ(onDisk.notes, QStringList{QStringLiteral("Use the blue button.")});

        // A delete right after a run: the run's file never comes back.
        for (int round = 0; round < 20; ++round) {
            const QString id = QStringLiteral("d%1").arg(round);
            ASSERT_TRUE(test::outcome(store->save(made(qPrintable(id), "D"))));
            store->recordRun(id, QStringLiteral("ok"));
            ASSERT_TRUE(test::outcome(store->remove(id)));
            disk->sync([] {});
            ASSERT_FALSE(QFileInfo::exists(fileOf(id))) << "round " << round;
        }

        // Gone with a run still queued.
        test::WorkerGate gate(*disk);
        store->recordRun(QStringLiteral("w"), QStringLiteral("Again."));
        gate.open();
    }
    EXPECT_EQ(open()->find(QStringLiteral("w"))->runCount, 2);
}

// A save or a delete the user waits for is a job on the disk worker too: the memory changes at
// once (a workflow being deleted stays listed), the disk only on the worker, and the answer
// comes once the disk has done it, with the user's message when it could not.
TEST_F(FileWorkflowStoreTest, SaveAndDeleteAnswerOnceTheDiskWorkerHasDoneThem) {
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    auto store = open();
    store->writeOn(disk);
    Workflow recorded = made("recorded", "Recorded");
    recorded.recordingID = QStringLiteral("rec-0a1b2c3d");
    const QString recording = QDir(recordings).filePath(*recorded.recordingID);
    ASSERT_TRUE(test::outcome(store->save(recorded)));
    ASSERT_TRUE(QDir().mkpath(recording));
    ASSERT_TRUE(QFile(recording + "/frame-001.jpg").open(QIODevice::WriteOnly));
    ASSERT_TRUE(test::outcome(store->save(made("stuck", "Stuck"))));
    using Operation = std::function<QCoro::Task<FileIO::WriteResult>()>;

    struct Case {
        const char* name;
        std::function<void()> prepare;
        Operation operation;
        QString id;
        // Empty for a success; else how the answer's message starts.
        QString failure;
        bool listed;
        std::function<bool()> onDisk;
    };
    const Case cases[] = {
        {"a save",
         [] {},
         [&] { return store->save(made("new", "New")); },
         "new",
         {},
         true,
         [&] { return bytesOf(fileOf("new")) == store->find("new")->fileData(); }},
        {"a save where a folder stands in the file's place",
         [&] { ASSERT_TRUE(QDir().mkpath(fileOf("blocked"))); },
         [&] { return store->save(made("blocked", "Blocked")); }, "blocked",
         "\u201CBlocked\u201D is kept only until Ixo quits. Could not", true,
         [&] { return QFileInfo(fileOf("blocked")).isDir(); }},
        {"a delete",
         [] {},
         [&] { return store->remove("recorded"); },
         "recorded",
         {},
         false,
         [&] { return !QFileInfo::exists(fileOf("recorded")) && !QFileInfo::exists(recording); }},
        {"a delete whose file cannot go",
         [&] {
             ASSERT_TRUE(QFile::remove(fileOf("stuck")));
             ASSERT_TRUE(QDir().mkpath(fileOf("stuck")));
         },
         [&] { return store->remove("stuck"); }, "stuck",
         "\u201CStuck\u201D could not be deleted: its file", true,
         [&] { return QFileInfo(fileOf("stuck")).isDir(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const QMap<QString, QByteArray> before = snapshot(workflows);
        std::optional<QCoro::Task<FileIO::WriteResult>> answer;
        {
            test::WorkerGate gate(*disk);
            answer = c.operation();
            QCoreApplication::processEvents();
            EXPECT_FALSE(answer->isReady()) << "answered before the disk";
            EXPECT_EQ(snapshot(workflows), before) << "written on the main thread";
            EXPECT_TRUE(store->find(c.id)) << "in memory at once, listed while deleting";
        }
        const FileIO::WriteResult result = test::outcome(std::move(*answer));
        EXPECT_EQ(result.ok, c.failure.isEmpty());
        EXPECT_TRUE(result.error.startsWith(c.failure)) << result.error.toStdString();
        EXPECT_EQ(store->find(c.id).has_value(), c.listed);
        EXPECT_TRUE(c.onDisk());
    }
}

// Every file operation lands in the order it was handed in, whoever waits for its answer: a
// run's write never lands over a newer save, and nothing brings a deleted workflow back.
TEST_F(FileWorkflowStoreTest, FileOperationsLandInTheOrderTheyWereHandedIn) {
    using Answers = std::vector<QCoro::Task<FileIO::WriteResult>>;
    const auto renamed = [](FileWorkflowStore& store, const char* name) {
        Workflow w = *store.find("w");
        w.name = QString::fromUtf8(name);
        return store.save(w);
    };
    struct Case {
        const char* name;
        // Handed in one after another while the worker is held.
        std::function<void(FileWorkflowStore&, Answers&)> handIn;
        // The workflow as the disk and the memory hold it in the end; none: gone from both.
        std::optional<QString> nameKept;
        std::int64_t runsKept;
        QList<bool> answers;
    };
    const Case cases[] = {
        {"a run, then a rename",
         [&](FileWorkflowStore& s, Answers& a) {
             s.recordRun("w", QStringLiteral("ok"));
             a.push_back(renamed(s, "Renamed"));
         },
         "Renamed",
         1,
         {true}},
        {"a rename, then a run",
         [&](FileWorkflowStore& s, Answers& a) {
             a.push_back(renamed(s, "Renamed"));
             s.recordRun("w", QStringLiteral("ok"));
         },
         "Renamed",
         1,
         {true}},
        {"two saves",
         [&](FileWorkflowStore& s, Answers& a) {
             a.push_back(renamed(s, "First"));
             a.push_back(renamed(s, "Second"));
         },
         "Second",
         0,
         {true, true}},
        {"a save, then a delete",
         [&](FileWorkflowStore& s, Answers& a) {
             a.push_back(renamed(s, "Renamed"));
             a.push_back(s.remove("w"));
         },
         std::nullopt,
         0,
         {true, true}},
        {"a run and a note, then a delete",
         [&](FileWorkflowStore& s, Answers& a) {
             s.recordRun("w", QStringLiteral("ok"));
             s.addNote("w", QStringLiteral("note"));
             a.push_back(s.remove("w"));
         },
         std::nullopt,
         0,
         {true}},
        {"a delete, then a run, a note and a save",
         [&](FileWorkflowStore& s, Answers& a) {
             a.push_back(s.remove("w"));
             s.recordRun("w", QStringLiteral("ok"));
             s.addNote("w", QStringLiteral("note"));
             a.push_back(renamed(s, "Back"));
         },
         std::nullopt,
         0,
         {true, false}},
        {"a delete, twice",
         [&](FileWorkflowStore& s, Answers& a) {
             a.push_back(s.remove("w"));
             a.push_back(s.remove("w"));
         },
         std::nullopt,
         0,
         {true, true}},
    };
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = temp.filePath(QStringLiteral("case-%1").arg(++number));
        FileWorkflowStore store(folder);
        store.writeOn(disk);
        ASSERT_TRUE(test::outcome(store.save(made("w", "W"))));
        Answers answers;
        {
            test::WorkerGate gate(*disk);
            c.handIn(store, answers);
        }
        QList<bool> answered;
        for (QCoro::Task<FileIO::WriteResult>& answer : answers)
            answered << test::outcome(std::move(answer)).ok;
        EXPECT_EQ(answered, c.answers);
        disk->sync([] {}); // the runs and notes nobody waits for
        const std::optional<Workflow> inMemory = store.find("w");
        const std::optional<Workflow> onDisk = FileWorkflowStore(folder).find("w");
        ASSERT_EQ(onDisk.has_value(), c.nameKept.has_value());
        EXPECT_EQ(inMemory, onDisk);
        if (!onDisk) continue;
        EXPECT_EQ(onDisk->name, *c.nameKept);
        EXPECT_EQ(onDisk->runCount, c.runsKept);
    }
}

// The answers reach their callers also when the store has gone meanwhile; its files are done.
TEST_F(FileWorkflowStoreTest, AnswersComeAfterTheStoreHasGone) {
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    auto store = open();
    store->writeOn(disk);
    ASSERT_TRUE(test::outcome(store->save(made("w", "W"))));
    std::optional<QCoro::Task<FileIO::WriteResult>> saving;
    std::optional<QCoro::Task<FileIO::WriteResult>> removing;
    {
        test::WorkerGate gate(*disk);
        saving = store->save(made("late", "Late"));
        removing = store->remove("w");
        gate.open();
        store.reset();
    }
    EXPECT_TRUE(test::outcome(std::move(*saving)));
    EXPECT_TRUE(test::outcome(std::move(*removing)));
    EXPECT_EQ(idsOf(open()->workflows()), QStringList{"late"});
}

TEST_F(FileWorkflowStoreTest, NotesAreDeduplicatedCutAndCappedWhileTheVersionRises) {
    auto store = open();
    ASSERT_TRUE(test::outcome(store->save(made("w", "W"))));
    const auto notes = [&] { return store->find(QStringLiteral("w"))->notes; };
    const auto version = [&] { return store->find(QStringLiteral("w"))->version; };

    store->addNote(QStringLiteral("w"), QStringLiteral("Use the blue button."));
    store->addNote(QStringLiteral("w"), QStringLiteral("Use the blue button."));
    EXPECT_EQ(notes(), QStringList{"Use the blue button."});
    EXPECT_EQ(version(), 3);

    store->addNote(QStringLiteral("w"), QString()); // nothing at all
    EXPECT_EQ(version(), 3);
    store->addNote(QStringLiteral("w"), QStringLiteral("   ")); // kept as it is
    EXPECT_EQ(notes().last(), QStringLiteral("   "));

    // 500 user-perceived characters: a family emoji is one, however many units it takes.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    QString longNote;
    for (int i = 0; i < 600; ++i)
        longNote += family;
    store->addNote(QStringLiteral("w"), longNote);
    store->addNote(QStringLiteral("w"), longNote + QStringLiteral(" and more")); // same once cut
    EXPECT_EQ(notes().last(), longNote.left(500 * family.size()));
    EXPECT_EQ(notes().size(), 3);

    // At most 30, the oldest dropped.
    for (int i = 1; i <= 40; ++i)
        store->addNote(QStringLiteral("w"), QString::number(i));
    QStringList expected;
    for (int i = 11; i <= 40; ++i)
        expected.append(QString::number(i));
    EXPECT_EQ(notes(), expected);
    EXPECT_EQ(version(), 1 + 2 + 1 + 2 + 40);
    EXPECT_EQ(open()->find(QStringLiteral("w"))->notes, expected);
}

// ---- Search and index --------------------------------------------------------------------------

TEST_F(FileWorkflowStoreTest, SearchScoresWordsOfThreeOrMoreInNameSummaryAppAndPhrases) {
    // Store order (newest first): invoice, expenses, timesheet, notes.
    const QList<Workflow> list{
        made("invoice", "Send Invoice", "Bills a customer.", {"bill acme"}),
        made("expenses", "Expense report", "Files receipts in the expenses tool.",
             {"file my receipts", "invoice expenses"}),
        made("timesheet", "Timesheet", "Fills in the week's hours at the Caf\u00E9."),
        made("notes", "Meeting notes", "Writes up a meeting."),
    };
    auto store = FileWorkflowStore::preview(list);
    Workflow withApp = list[2];
    withApp.app = QStringLiteral("Harvest");

    struct Case {
        const char* name;
        QString query;
        int limit;
        QStringList ids;
    };
    const Case cases[] = {
        {"empty query: store order", QString(), 5, {"invoice", "expenses", "timesheet", "notes"}},
        {"only short words: store order", QStringLiteral("do it, a b"), 2, {"invoice", "expenses"}},
        {"the start of a longer word", QStringLiteral("inv"), 5, {"invoice", "expenses"}},
        {"upper case and punctuation", QStringLiteral("INVOICE!!"), 5, {"invoice", "expenses"}},
        {"more words score higher", QStringLiteral("invoice expenses"), 5, {"expenses", "invoice"}},
        {"repeated words count once",
         QStringLiteral("invoice invoice invoice receipts"),
         5,
         {"expenses", "invoice"}},
        {"phrases count", QStringLiteral("acme"), 5, {"invoice"}},
        {"every word misses: none", QStringLiteral("spreadsheet payroll"), 5, {}},
        {"limit", QStringLiteral("invoice"), 1, {"invoice"}},
        {"limit zero", QStringLiteral("invoice"), 0, {}},
        {"letters of any script, in either form", QStringLiteral("CAFE\u0301"), 5, {"timesheet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(store->search(c.query, c.limit)), c.ids);
    }

    // Steps, inputs and notes are not searched; the app is.
    Workflow withSteps = list[3];
    WorkflowStep payroll;
    payroll.id = QStringLiteral("s1");
    payroll.instruction = QStringLiteral("Open the payroll sheet");
    withSteps.steps = {payroll};
    withSteps.notes = {QStringLiteral("payroll is on Fridays")};
    auto other = FileWorkflowStore::preview({withSteps, withApp});
    EXPECT_TRUE(other->search(QStringLiteral("payroll"), 5).isEmpty());
    EXPECT_EQ(idsOf(other->search(QStringLiteral("harvest"), 5)), QStringList{"timesheet"});
}

TEST_F(FileWorkflowStoreTest, IndexListsTheFirstWorkflowsInStoreOrder) {
    Workflow report = made("report-1a2b", "Report", "Sends it.");
    report.inputs = {{QStringLiteral("month"), QStringLiteral("which"), {}, false}};
    auto store = FileWorkflowStore::preview({report, made("b", "B", "Does b.")});
    EXPECT_EQ(store->index(40), QStringLiteral("- [report-1a2b] Report: Sends it. Needs: month "
                                               "(optional).\n- [b] B: Does b."));
    EXPECT_EQ(store->index(1), QStringLiteral("- [report-1a2b] Report: Sends it. Needs: month "
                                              "(optional)."));
    EXPECT_EQ(store->index(0), QString());
}

// ---- New identifiers ---------------------------------------------------------------------------

TEST_F(FileWorkflowStoreTest, MakeIDJoinsTheFirstSixWordsAndAddsFourHexDigits) {
    const QString e = QStringLiteral("\u00E9");     // two bytes of UTF-8
    const QString kanji = QStringLiteral("\u65E5"); // three bytes
    struct Case {
        const char* name;
        QString input;
        QString stem; // the id without "-" and its four digits
    };
    const Case cases[] = {
        {"punctuation only", QStringLiteral("?!  -- ..."), QStringLiteral("workflow")},
        {"empty", QString(), QStringLiteral("workflow")},
        {"eight words keep six", QStringLiteral("Send the Monthly invoice to ACME, then file"),
         QStringLiteral("send-the-monthly-invoice-to-acme")},
        {"letters, marks and digits of any script",
         QStringLiteral("Caf") + e + QStringLiteral(" e\u0301t\u00E9 \u65E5\u672C 2026"),
         QStringLiteral("caf") + e + QStringLiteral("-e\u0301t\u00E9-\u65E5\u672C-2026")},
        {"a long word within the limit stays whole", QString(195, QLatin1Char('w')),
         QString(195, QLatin1Char('w'))},
        {"a long word is cut to fit", QString(300, QLatin1Char('w')),
         QString(195, QLatin1Char('w'))},
        // 97 two-byte letters are 194 bytes: a 98th would pass 195.
        {"multibyte letters are cut whole", QString(150, e[0]), QString(97, e[0])},
        {"a cut that ends on a dash drops it", QString(64, kanji[0]) + QStringLiteral(" ") + kanji,
         QString(64, kanji[0])},
    };
    const QRegularExpression hex(QStringLiteral("^-[0-9a-f]{4}$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = FileWorkflowStore::makeID(c.input);
        EXPECT_TRUE(Workflow::isSafeID(id)) << id.toStdString();
        EXPECT_LE(id.toUtf8().size(), Workflow::maxIDBytes);
        EXPECT_EQ(id.chopped(5), c.stem);
        EXPECT_TRUE(hex.match(id.right(5)).hasMatch()) << id.toStdString();
    }
    // A letter under a great many marks is cut between code points rather than dropped.
    const QString heavy = QStringLiteral("a") + QString(300, QChar(0x0301));
    const QString id = FileWorkflowStore::makeID(heavy);
    EXPECT_TRUE(Workflow::isSafeID(id));
    EXPECT_TRUE(id.startsWith(QStringLiteral("a\u0301")));
}

// ---- The preview store -------------------------------------------------------------------------

TEST_F(FileWorkflowStoreTest, APreviewStoreShowsItsListAsGivenAndNeverTouchesTheDisk) {
    // The temporary folder is the preview's folder: point it somewhere we can watch.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QString tmp = temp.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    qputenv("TMPDIR", tmp.toUtf8());

    Workflow older = made("older", "Older");
    older.updatedAt = utc("2026-01-01T00:00:00Z");
    Workflow newer = made("newer", "Newer");
    newer.updatedAt = utc("2026-02-01T00:00:00Z");
    Workflow recorded = made("recorded", "Recorded");
    recorded.recordingID = QStringLiteral("rec-0a1b2c3d");
    ASSERT_TRUE(QDir().mkpath(tmp + "/rec-0a1b2c3d"));
    {
        auto store = FileWorkflowStore::preview({older, newer, recorded});
        EXPECT_FALSE(store->persists());
        EXPECT_EQ(store->directory(), QDir::tempPath());
        EXPECT_EQ(store->recordingsDirectory(), QDir::tempPath());
        EXPECT_EQ(idsOf(store->workflows()), (QStringList{"older", "newer", "recorded"}));

        clock.advance(seconds(1));
        EXPECT_TRUE(test::outcome(store->save(made("added", "Added"))));
        EXPECT_EQ(idsOf(store->workflows()), (QStringList{"added", "recorded", "newer", "older"}));
        clock.advance(seconds(1));
        store->recordRun(QStringLiteral("older"), QStringLiteral("ok"));
        clock.advance(seconds(1));
        store->addNote(QStringLiteral("newer"), QStringLiteral("note"));
        store->remove(QStringLiteral("recorded"));
        EXPECT_EQ(idsOf(store->workflows()), (QStringList{"newer", "older", "added"}));
    }
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"rec-0a1b2c3d"});
    EXPECT_FALSE(QFileInfo::exists(workflows));
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}

// ---- What callers set --------------------------------------------------------------------------

TEST_F(FileWorkflowStoreTest, DraftingAndLastErrorTellObserversOfChangesOnly) {
    auto store = FileWorkflowStore::preview({});
    Count drafting(store.get(), &FileWorkflowStore::draftingChanged);
    Count error(store.get(), &FileWorkflowStore::lastErrorChanged);
    store->setDrafting({QStringLiteral("Send invoice")});
    store->setDrafting({QStringLiteral("Send invoice")});
    store->setLastError(QStringLiteral("The model did not answer."));
    store->setLastError(QStringLiteral("The model did not answer."));
    store->setLastError(std::nullopt);
    EXPECT_EQ(drafting.count(), 1);
    EXPECT_EQ(error.count(), 2);
    EXPECT_EQ(store->drafting(), QStringList{"Send invoice"});
    EXPECT_FALSE(store->lastError());
}
