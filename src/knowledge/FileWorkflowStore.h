#pragma once

#include "base/FileIO.h"
#include "knowledge/Workflow.h"
#include "knowledge/WorkflowStore.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class Worker;

// The user's saved workflows: in memory most recently used first, on disk one file per
// workflow, `id` + ".json" in the support folder's "Workflows" folder (0700; files written
// whole and atomically, 0600). The folder is read once, when the store is made: a file that
// cannot be read, does not decode, or whose identifiers could not name a file is skipped with
// one log line and left on disk as it is. The store also owns "Workflows/Recordings", one
// folder per teaching recording.
//
// Once a disk worker is given (writeOn), every file operation (a run's or a note's record, a
// save, a delete) is a job on that one worker, in the order it was handed in, so an older file
// never lands over a newer one and a deleted workflow never comes back; the main thread never
// waits for the disk. The memory changes at once and every change answers once the disk did,
// so nobody hears that something was kept before it is. Without a worker (tests, tools) each
// operation is done at once on the caller's thread and the answer is ready when the call returns;
// callers await it the same way. The files are not StoreFiles: those rewrite one file whose queued
// writes may be dropped for a newer one, while here every job is kept, names a file of its own and
// may be a delete, and the order between them is the worker's queue.
//
// A preview store shows a given list and never reads or writes anything.
//
// Main thread only.
class FileWorkflowStore : public QObject, public WorkflowStore {
    Q_OBJECT

public:
    // Longest note kept by addNote(), in user-perceived characters, and most notes kept.
    static constexpr qsizetype maxNoteLength = 500;
    static constexpr qsizetype maxNotes = 30;
    // Longest file read at start; a bigger one is skipped.
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    // The store of `support` + "/Workflows": creates the folders and loads the files. With an
    // empty `support` it keeps its workflows in memory only, like a preview store.
    explicit FileWorkflowStore(const QString& support, QObject* parent = nullptr);
    // Waits for the jobs still queued on the disk worker.
    ~FileWorkflowStore() override;

    // From now on every file operation is a job on `disk`.
    void writeOn(std::shared_ptr<Worker> disk);
    // A preview store: shows `workflows` in the given order, with both folders the system's
    // temporary folder; nothing is created, read or written.
    static std::unique_ptr<FileWorkflowStore> preview(QList<Workflow> workflows,
                                                      QObject* parent = nullptr);

    // ---- WorkflowStore ----
    bool isEmpty() const override { return list.isEmpty(); }
    // "- " + the index line of each of the first `limit` workflows in store order.
    QString index(int limit) const override;
    QList<Workflow> workflows() const override { return list; }
    // Raises the run count, stamps the last run and its result and saves, which moves the
    // workflow to the front. Answers once the file is on disk, or its write failed (logged as
    // an error; the change stays in memory only). Nothing is written for an unknown id, and
    // one being deleted is a failure.
    QCoro::Task<FileIO::WriteResult> recordRun(QString id, std::optional<QString> result) override;

    // ---- Changes ----

    // Keeps `workflow` (stamped updatedAt now) in place of the first one with its id, or
    // appended, re-sorts and tells observers at once, and writes its file. Answers, once the
    // file is on disk or its write failed, whether it was written (a store that does not
    // persist succeeds), with a message for the user when it was not; a failed write is
    // logged as an error and leaves the change in memory only. A workflow whose file would not
    // read back (an identifier that could not name a file, see Workflow::isSafeID, or an
    // invalid date) and one being deleted are refused whole: logged, nothing changes, a
    // failure at once. The answer comes also when the store is gone by then.
    QCoro::Task<FileIO::WriteResult> save(Workflow workflow);
    // Removes the file of the workflow `id` and its recording's folder, then forgets every
    // workflow with this id. The workflow stays listed until the disk has answered, and while
    // it is being deleted no run, note or save of it is kept. When the file is there and
    // cannot be removed the workflow stays listed (it would come back on the next start) and
    // the failure says why; a recording that cannot be removed is only logged. Nothing for an
    // unknown id.
    QCoro::Task<FileIO::WriteResult> remove(QString id);
    // Adds `note`, cut to maxNoteLength characters, unless the same text is already there,
    // keeps the newest maxNotes, raises the version either way and saves. Nothing is written
    // for an empty note or an unknown id; answers like recordRun().
    QCoro::Task<FileIO::WriteResult> addNote(QString id, QString note);

    // ---- Questions ----

    // At most `limit` workflows matching `query`, best first: each word of three or more
    // letters or digits that occurs in the name, summary, app or a phrase scores one. A query
    // without such words gives the first `limit` in store order; one whose words all miss
    // gives none.
    QList<Workflow> search(const QString& query, int limit) const;
    // The first workflow with this id.
    std::optional<Workflow> find(const QString& id) const;

    // The identifier of a new workflow named `name`: its first six words of letters, marks
    // and digits, lower case, joined by "-" (or "workflow"), then "-" and four hexadecimal
    // digits at random; cut so that it stays within Workflow::maxIDBytes.
    static QString makeID(const QString& name);

    // ---- What callers set ----

    // Names of the workflows a model is writing up now.
    QStringList drafting() const { return draftingNames; }
    void setDrafting(const QStringList& names);
    // The last write-up failure, shown to the user.
    std::optional<QString> lastError() const { return lastFailure; }
    void setLastError(const std::optional<QString>& error);

    // ---- Folders ----

    QString directory() const { return folder; }
    QString recordingsDirectory() const { return recordingsFolder; }
    // False for a preview store.
    bool persists() const { return persisting; }

Q_SIGNALS:
    void workflowsChanged();
    void draftingChanged();
    void lastErrorChanged();

private:
    struct Preview {};
    FileWorkflowStore(Preview, QList<Workflow> workflows, QObject* parent);

    void load();
    void sort();
    // A workflow kept in memory, or why it was refused.
    struct Kept {
        std::optional<FileIO::WriteResult> refusal;
        // Writes its file, logging a failure; none when the store does not persist.
        std::function<FileIO::WriteResult()> write;
    };
    // The checks and the memory of save(); the file is left to the caller.
    Kept keep(const Workflow& workflow);
    // Runs `job` on the disk worker behind everything handed in before, or at once without one.
    QCoro::Task<FileIO::WriteResult> onDisk(std::function<FileIO::WriteResult()> job);
    // keep() and then the write of its file, answered once it is done; success when the store
    // does not persist. The store may be gone by the answer.
    QCoro::Task<FileIO::WriteResult> keepAndWrite(Workflow changed);
    // The failure of a change to a workflow that is being deleted.
    static FileIO::WriteResult beingDeleted(const QString& id);
    // `job`, counted in `queued` from now until it has run on the disk worker.
    std::function<FileIO::WriteResult()> counted(std::function<FileIO::WriteResult()> job);
    void forget(const QString& id);
    qsizetype indexOf(const QString& id) const;
    QString filePath(const QString& id) const;

    QList<Workflow> list;
    QStringList draftingNames;
    std::optional<QString> lastFailure;
    QString folder;
    QString recordingsFolder;
    bool persisting = true;
    std::shared_ptr<Worker> disk;
    // Jobs handed to the disk worker and not done yet; counted down on the worker.
    std::shared_ptr<std::atomic<int>> queued = std::make_shared<std::atomic<int>>(0);
    // Workflows whose delete has not answered yet, once per delete.
    QStringList deleting;
};

} // namespace ixo
