// The stores' file written on a disk worker: writes land in the order they were handed in, one
// still queued gives way to a newer one and no wait hears of it before the newer one is done, a
// failure comes back to every wait it ends and is logged once, a store dropped with writes
// queued leaves them on disk, and an outcome that comes after its store is gone reaches only
// the wait that asked for it.
#include "knowledge/StoreFile.h"

#include "base/AppPaths.h"
#include "base/Log.h"
#include "base/Worker.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/KnowledgeFiles.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"
#include "support/WorkerGate.h"
#include "support/WriteOutcome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace ixo;

namespace {

class StoreFileOnWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("log")));
    }
    // The log writes into the temporary folder: done before it goes.
    void TearDown() override { Log::flush(); }

    QString storePath() const { return folder.filePath(QStringLiteral("store.json")); }
    // The number the file holds under "n"; -1 when there is no such file.
    int storedNumber() const {
        const std::optional<QByteArray> bytes = test::readBytes(storePath());
        if (!bytes) return -1;
        return QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("n")).toInt(-1);
    }
    static QJsonObject numbered(int n) { return QJsonObject{{QStringLiteral("n"), n}}; }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<Worker> disk = std::make_shared<Worker>(QStringLiteral("ixo.disk"));
};

} // namespace

TEST_F(StoreFileOnWorkerTest, WritesLandInOrderAndOneStillQueuedGivesWayToTheNewest) {
    StoreFile file(storePath(), QStringLiteral("Test store"));
    file.writeOn(disk);
    {
        test::WorkerGate gate(*disk);
        std::vector<QCoro::Task<FileIO::WriteResult>> waits;
        for (int n = 1; n <= 3; ++n) {
            file.write(numbered(n));
            waits.push_back(file.written());
        }
        // Handed in, not done: nothing is on disk, and no wait, not even the first one's, has
        // an answer before the write that carries its content is done.
        EXPECT_EQ(file.writesHandedIn(), 3u);
        EXPECT_EQ(storedNumber(), -1);
        for (const auto& wait : waits)
            EXPECT_FALSE(wait.isReady());
        gate.open();
        for (auto& wait : waits)
            EXPECT_TRUE(test::outcome(std::move(wait)));
        EXPECT_EQ(storedNumber(), 3);
    }

    // Many writes in a row, none waited for in between: the last one handed in is the one
    // that stays.
    for (int n = 4; n <= 40; ++n)
        file.write(numbered(n));
    EXPECT_TRUE(test::outcome(file.written()));
    EXPECT_EQ(storedNumber(), 40);
    EXPECT_TRUE(file.lastOutcome());
}

TEST_F(StoreFileOnWorkerTest, AFailureComesBackToEveryWaitItEndsAndIsLoggedOnce) {
    struct Case {
        const char* what;
        QString path;
        // Makes the write fail, and undoes that.
        std::function<bool()> block;
        std::function<bool()> unblock;
    };
    const QString inMissingFolder = folder.filePath(QStringLiteral("Gone/store.json"));
    const std::vector<Case> cases = {
        {"a folder where the file belongs", storePath(),
         [&] { return QDir(folder.path()).mkdir(QStringLiteral("store.json")); },
         [&] { return QDir(folder.path()).rmdir(QStringLiteral("store.json")); }},
        {"a file in a folder that is not there", inMissingFolder, [] { return true; },
         [&] { return QDir(folder.path()).mkdir(QStringLiteral("Gone")); }},
    };
    int label = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("Failing store %1").arg(++label);
        StoreFile file(c.path, name);
        file.writeOn(disk);
        ASSERT_TRUE(c.block());
        {
            test::WorkerGate gate(*disk);
            file.write(numbered(1));
            QCoro::Task<FileIO::WriteResult> first = file.written();
            file.write(numbered(2));
            QCoro::Task<FileIO::WriteResult> second = file.written();
            gate.open();
            const FileIO::WriteResult failed = test::outcome(std::move(first));
            EXPECT_FALSE(failed);
            EXPECT_TRUE(failed.error.contains(QStringLiteral("store.json")))
                << failed.error.toStdString();
            EXPECT_FALSE(test::outcome(std::move(second)));
            EXPECT_FALSE(file.lastOutcome());
        }
        // One write was tried, for both: one line in the log.
        EXPECT_EQ(test::logText().count(name + QStringLiteral(": Could not")), 1)
            << test::logText().toStdString();

        ASSERT_TRUE(c.unblock());
        file.write(numbered(3));
        EXPECT_TRUE(test::outcome(file.written()));
        EXPECT_TRUE(file.lastOutcome());
    }
}

// At a quit the stores go first and the disk worker right after them; a worker drops the jobs
// it has not started when it goes.
TEST_F(StoreFileOnWorkerTest, AStoreDroppedWithWritesQueuedLeavesThemOnDisk) {
    const QString support = folder.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QDir().mkpath(support));
    for (int n = 1; n <= 20; ++n) {
        auto worker = std::make_shared<Worker>(QStringLiteral("ixo.disk"));
        auto memory = std::make_unique<FileMemoryStore>(support);
        memory->writeOn(worker);
        memory->addFact(QStringLiteral("Fact number %1").arg(n));
        memory.reset();
        worker.reset();
        ASSERT_EQ(FileMemoryStore(support).data().facts.size(), n);
    }
}

TEST_F(StoreFileOnWorkerTest, AnOutcomeThatComesAfterTheStoreIsGoneReachesOnlyItsWait) {
    const QString support = folder.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QDir().mkpath(support));
    auto memory = std::make_unique<FileMemoryStore>(support);
    memory->writeOn(disk);
    // Made after the store read its file: nothing can replace the file.
    ASSERT_TRUE(QDir(support).mkdir(FileMemoryStore::fileName));
    memory->addFact(QStringLiteral("Ada's shop is in Leeds."));
    QCoro::Task<FileIO::WriteResult> wait = memory->written();
    // Waits for the write on the worker; its outcome reaches the main thread only later, by
    // which time another store (quite likely where the first one was) is there.
    memory.reset();
    const QString otherSupport = folder.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(otherSupport));
    auto again = std::make_unique<FileMemoryStore>(otherSupport);
    again->writeOn(disk);
    EXPECT_FALSE(wait.isReady());
    EXPECT_FALSE(test::outcome(std::move(wait)));
    EXPECT_FALSE(again->unsavedBecause()) << "it wrote nothing";

    again->addFact(QStringLiteral("Ada's van is blue."));
    EXPECT_TRUE(test::outcome(again->written()));
    EXPECT_FALSE(again->unsavedBecause());
    EXPECT_EQ(FileMemoryStore(otherSupport).data().facts.size(), 1);
}
