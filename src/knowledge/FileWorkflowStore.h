#pragma once

#include "base/FileIO.h"
#include "knowledge/Workflow.h"
#include "knowledge/WorkflowStore.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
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
// A preview store shows a given list and never reads or writes anything.
//
// Main thread only; every operation runs to its end on the caller's thread.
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
    // Waits for the files still being written on the disk worker.
    ~FileWorkflowStore() override;

    // From now on the saves that nobody waits for (recordRun(), addNote()) are written on
    // `disk`, so the main thread never waits for the disk at the end of a run. save() and
    // remove(), whose callers need the answer, still work on the caller's thread, after the
    // files already handed to `disk` are done, so none of those lands over a newer one.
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
    // workflow to the front. Nothing for an unknown id.
    // On the disk worker once writeOn() handed one over; a failure is logged.
    void recordRun(const QString& id, const std::optional<QString>& result) override;

    // ---- Changes ----

    // Keeps `workflow` (stamped updatedAt now) in place of the first one with its id, or
    // appended, re-sorts, and writes its file. Answers whether the file was written (a store
    // that does not persist succeeds), with a message for the user when it was not; a failed
    // write is logged as an error and leaves the change in memory only. A workflow whose file
    // would not read back (an identifier that could not name a file, see Workflow::isSafeID,
    // or an invalid date) is refused whole: logged, nothing changes, a failure.
    FileIO::WriteResult save(const Workflow& workflow);
    // Removes the file of the workflow `id`, then forgets every workflow with this id and
    // removes its recording's folder. When the file is there and cannot be removed the
    // workflow stays listed (it would come back on the next start) and the failure says why;
    // a recording that cannot be removed is only logged. Nothing for an unknown id.
    FileIO::WriteResult remove(const QString& id);
    // Adds `note`, cut to maxNoteLength characters, unless the same text is already there,
    // keeps the newest maxNotes, raises the version either way and saves. Nothing for an
    // empty note or an unknown id. Written like recordRun().
    void addNote(const QString& id, const QString& note);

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
    // save(), with the file written on the disk worker when `behind` and there is one: then
    // the answer is none, and a failure is only logged.
    std::optional<FileIO::WriteResult> keep(const Workflow& workflow, bool behind);
    // Returns once the files handed to the disk worker are written.
    void waitForWritesBehind();
    qsizetype indexOf(const QString& id) const;
    QString filePath(const QString& id) const;
    void removeRecording(const QString& recordingID) const;

    QList<Workflow> list;
    QStringList draftingNames;
    std::optional<QString> lastFailure;
    QString folder;
    QString recordingsFolder;
    bool persisting = true;
    std::shared_ptr<Worker> disk;
    // Files handed to the disk worker and not written yet; counted down on the worker.
    std::shared_ptr<std::atomic<int>> behind = std::make_shared<std::atomic<int>>(0);
};

} // namespace ixo
