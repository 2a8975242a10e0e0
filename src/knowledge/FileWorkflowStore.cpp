#include "knowledge/FileWorkflowStore.h"

#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace ixo {

namespace {

const QString fileSuffix = QStringLiteral("json");

std::int64_t plusOne(std::int64_t n) {
    return n < std::numeric_limits<std::int64_t>::max() ? n + 1 : n;
}

bool isWordChar(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// The maximal runs of letters, marks and digits of `text`; everything else separates.
QStringList wordsOf(const QString& text) {
    QStringList words;
    QString word;
    for (const char32_t c : text.toUcs4()) {
        if (isWordChar(c)) {
            word += QString::fromUcs4(&c, 1);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty()) words.append(word);
    return words;
}

// The longest start of `text` that ends between two user-perceived characters and holds at
// most `maxBytes` bytes of UTF-8; between code points only when its first character alone is
// longer.
QString utf8Prefix(const QString& text, qsizetype maxBytes) {
    if (text.toUtf8().size() <= maxBytes) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (QStringView(text).left(next).toUtf8().size() > maxBytes) break;
        end = next;
    }
    if (end > 0) return text.left(end);
    QString cut;
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if ((cut + one).toUtf8().size() > maxBytes) break;
        cut += one;
    }
    return cut;
}

QDateTime orderKey(const Workflow& workflow) {
    return workflow.lastRunAt.value_or(workflow.updatedAt);
}

// Removes the folder of the recording `recordingID` inside `recordingsFolder`; anything else
// in its place (a link, a file, a folder reached from outside) is left, with one log line.
void removeRecording(const QString& recordingsFolder, const QString& recordingID) {
    const auto refuse = [&recordingID](const QString& why) {
        Log::info(QStringLiteral("Recording \u201C") + recordingID +
                  QStringLiteral("\u201D left on disk: ") + why);
    };
    if (!Workflow::isSafeID(recordingID)) {
        refuse(QStringLiteral("its name cannot name a folder"));
        return;
    }
    const QString path = QDir(recordingsFolder).filePath(recordingID);
    const QFileInfo entry(path);
    if (entry.isSymLink()) {
        refuse(QStringLiteral("it is a symbolic link"));
        return;
    }
    if (!entry.exists()) return;
    if (!entry.isDir()) {
        refuse(QStringLiteral("not a folder"));
        return;
    }
    const QString inside = QFileInfo(recordingsFolder).canonicalFilePath();
    if (inside.isEmpty() || QFileInfo(entry.canonicalFilePath()).path() != inside) {
        refuse(QStringLiteral("it is not inside the recordings folder"));
        return;
    }
    if (!QDir(path).removeRecursively()) refuse(QStringLiteral("it could not be removed whole"));
}

} // namespace

// ---- Making ------------------------------------------------------------------------------------

FileWorkflowStore::FileWorkflowStore(const QString& support, QObject* parent) : QObject(parent) {
    if (support.isEmpty()) {
        persisting = false;
        folder = recordingsFolder = QDir::tempPath();
        return;
    }
    folder = QDir(support).filePath(QStringLiteral("Workflows"));
    recordingsFolder = QDir(folder).filePath(QStringLiteral("Recordings"));
    for (const QString& path : {folder, recordingsFolder}) {
        const FileIO::WriteResult made = FileIO::ensurePrivateFolder(path);
        if (!made) Log::info(QStringLiteral("Workflows folder not ready: ") + made.error);
    }
    load();
}

FileWorkflowStore::FileWorkflowStore(Preview, QList<Workflow> workflows, QObject* parent)
    : QObject(parent), list(std::move(workflows)), folder(QDir::tempPath()),
      recordingsFolder(QDir::tempPath()), persisting(false) {}

FileWorkflowStore::~FileWorkflowStore() {
    // The worker drops the jobs it has not started when it goes, which at a quit may be soon
    // after: the files still queued are written (or removed) before the store goes.
    if (disk && *queued > 0) disk->sync([] {});
}

std::unique_ptr<FileWorkflowStore> FileWorkflowStore::preview(QList<Workflow> workflows,
                                                              QObject* parent) {
    return std::unique_ptr<FileWorkflowStore>(
        new FileWorkflowStore(Preview{}, std::move(workflows), parent));
}

void FileWorkflowStore::load() {
    // Sorted by name, so that workflows with equal keys stand in the same order on every start.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QList<Workflow> loaded;
    for (const QFileInfo& entry : entries) {
        const QString suffix = entry.suffix();
        const auto skip = [&entry](const QString& why) {
            // The file's name holds words of the workflow's name.
            Log::info(QStringLiteral("Workflow file "),
                      Log::Private(Text::quoted(entry.fileName())),
                      QStringLiteral(" skipped: ") + why);
        };
        if (suffix != fileSuffix) {
            // Only a near miss is worth a line: other entries (the recordings) are not ours.
            if (suffix.compare(fileSuffix, Qt::CaseInsensitive) == 0)
                skip(QStringLiteral("only files ending in lower-case \".json\" are read"));
            continue;
        }
        // A link is never followed (to a file elsewhere, it would be read as ours), nor is a
        // FIFO waited on.
        if (entry.isSymLink() || !entry.isFile()) {
            skip(QStringLiteral("not a file"));
            continue;
        }
        if (entry.size() > maxFileBytes) {
            skip(QStringLiteral("larger than ") + QString::number(maxFileBytes) +
                 QStringLiteral(" bytes"));
            continue;
        }
        const std::optional<QByteArray> data =
            FileIO::readRegularFile(entry.filePath(), maxFileBytes);
        if (!data) {
            skip(QStringLiteral("cannot be read"));
            continue;
        }
        QString why;
        std::optional<Workflow> workflow = Workflow::fromFileData(*data, &why);
        if (!workflow) {
            skip(why);
            continue;
        }
        // The identifiers name a file and a folder: one that could reach outside them stays
        // out of the list, so that nothing ever writes or deletes through it.
        if (!Workflow::isSafeID(workflow->id)) {
            skip(QStringLiteral("its id cannot name a file"));
            continue;
        }
        if (workflow->recordingID && !Workflow::isSafeID(*workflow->recordingID)) {
            skip(QStringLiteral("its recordingID cannot name a folder"));
            continue;
        }
        loaded.append(std::move(*workflow));
    }
    list = std::move(loaded);
    sort();
}

void FileWorkflowStore::sort() {
    std::stable_sort(list.begin(), list.end(), [](const Workflow& a, const Workflow& b) {
        return orderKey(a) > orderKey(b);
    });
}

// ---- Questions ---------------------------------------------------------------------------------

QString FileWorkflowStore::index(int limit) const {
    QStringList lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(std::max(limit, 0), list.size()); ++i)
        lines.append(QStringLiteral("- ") + list.at(i).indexLine());
    return lines.join(QLatin1Char('\n'));
}

QList<Workflow> FileWorkflowStore::search(const QString& query, int limit) const {
    const qsizetype count = std::max(limit, 0);
    QSet<QString> words;
    for (const QString& word : wordsOf(query.toLower().normalized(QString::NormalizationForm_C)))
        if (Text::graphemeCount(word) >= 3) words.insert(word);
    if (words.isEmpty()) return list.mid(0, count);

    struct Scored {
        qsizetype score;
        const Workflow* workflow;
    };
    std::vector<Scored> scored;
    for (const Workflow& workflow : list) {
        const QString text =
            (QStringList{workflow.name, workflow.summary, workflow.app} + workflow.phrases)
                .join(QLatin1Char(' '))
                .toLower()
                .normalized(QString::NormalizationForm_C);
        qsizetype score = 0;
        for (const QString& word : words)
            if (text.contains(word)) ++score;
        if (score > 0) scored.push_back({score, &workflow});
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    QList<Workflow> found;
    for (const Scored& s : scored) {
        if (found.size() >= count) break;
        found.append(*s.workflow);
    }
    return found;
}

std::optional<Workflow> FileWorkflowStore::find(const QString& id) const {
    const qsizetype at = indexOf(id);
    if (at < 0) return std::nullopt;
    return list.at(at);
}

qsizetype FileWorkflowStore::indexOf(const QString& id) const {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).id == id) return i;
    return -1;
}

QString FileWorkflowStore::makeID(const QString& name) {
    QStringList pieces = wordsOf(name.toLower()).mid(0, 6);
    QString joined = pieces.isEmpty() ? QStringLiteral("workflow") : pieces.join(QLatin1Char('-'));
    const QString suffix =
        QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower();
    joined = utf8Prefix(joined, Workflow::maxIDBytes - suffix.toUtf8().size());
    while (joined.endsWith(QLatin1Char('-')))
        joined.chop(1);
    return joined + suffix;
}

// ---- Changes -----------------------------------------------------------------------------------

QCoro::Task<FileIO::WriteResult> FileWorkflowStore::save(Workflow workflow) {
    if (deleting.contains(workflow.id)) {
        // Kept in memory, its file would be written after the delete and bring it back.
        Log::error(QStringLiteral("Workflow "), Log::Private(Text::quoted(workflow.id)),
                   QStringLiteral(" not saved: it is being deleted"));
        co_return FileIO::WriteResult::failure(QStringLiteral("\u201C") + workflow.name +
                                               QStringLiteral("\u201D was not saved: it is "
                                                              "being deleted."));
    }
    Kept kept = keep(workflow);
    if (kept.refusal) {
        const FileIO::WriteResult refused = *kept.refusal;
        co_return refused;
    }
    if (!kept.write) co_return FileIO::WriteResult::success();
    const QString name = workflow.name;
    // Nothing of the store is touched after the wait: it may be gone by then.
    QCoro::Task<FileIO::WriteResult> writing = onDisk(std::move(kept.write));
    const FileIO::WriteResult written = co_await std::move(writing);
    if (!written)
        co_return FileIO::WriteResult::failure(
            QStringLiteral("\u201C") + name +
            QStringLiteral("\u201D is kept only until Ixo quits. ") + written.error);
    co_return FileIO::WriteResult::success();
}

QCoro::Task<FileIO::WriteResult> FileWorkflowStore::keepAndWrite(Workflow changed) {
    Kept kept = keep(changed);
    if (kept.refusal) {
        const FileIO::WriteResult refused = *kept.refusal;
        co_return refused;
    }
    if (!kept.write) co_return FileIO::WriteResult::success();
    QCoro::Task<FileIO::WriteResult> writing = onDisk(std::move(kept.write));
    const FileIO::WriteResult written = co_await std::move(writing);
    co_return written;
}

FileIO::WriteResult FileWorkflowStore::beingDeleted(const QString& id) {
    Log::error(QStringLiteral("Workflow "), Log::Private(Text::quoted(id)),
               QStringLiteral(" not changed: it is being deleted"));
    return FileIO::WriteResult::failure(QStringLiteral("the workflow is being deleted"));
}

FileWorkflowStore::Kept FileWorkflowStore::keep(const Workflow& workflow) {
    const QString notSaved =
        QStringLiteral("\u201C") + workflow.name + QStringLiteral("\u201D was not saved: ");
    if (!Workflow::isSafeID(workflow.id) ||
        (workflow.recordingID && !Workflow::isSafeID(*workflow.recordingID))) {
        Log::error(QStringLiteral("Workflow \u201C"), Log::Private(workflow.name),
                   QStringLiteral("\u201D not saved: its id or recording id cannot name a file"));
        return {
            FileIO::WriteResult::failure(notSaved + QStringLiteral("its id cannot name a file.")),
            {}};
    }
    Workflow copy = workflow;
    copy.updatedAt = Clock::now();
    const std::optional<QByteArray> data = copy.fileData();
    if (!data) {
        Log::error(QStringLiteral("Workflow "), Log::Private(Text::quoted(copy.id)),
                   QStringLiteral(" not saved: it holds an invalid date"));
        return {
            FileIO::WriteResult::failure(notSaved + QStringLiteral("it holds an invalid date.")),
            {}};
    }

    const qsizetype at = indexOf(copy.id);
    if (at >= 0)
        list[at] = copy;
    else
        list.append(copy);
    sort();
    Q_EMIT workflowsChanged();

    if (!persisting) return {};
    // The folder may have gone since the start; a write into a missing one fails.
    return {std::nullopt,
            [folder = folder, path = filePath(copy.id), id = copy.id, data = *data]() {
                FileIO::WriteResult written = FileIO::ensurePrivateFolder(folder);
                if (written) written = FileIO::writeAtomically(path, data, FileIO::PrivateFile);
                // The id, and the path in the whole error, hold words of the workflow's name.
                if (!written)
                    Log::error(QStringLiteral("Workflow "), Log::Private(Text::quoted(id)),
                               QStringLiteral(" kept until the program ends, not saved: ") +
                                   written.reason);
                return written;
            }};
}

std::function<FileIO::WriteResult()>
FileWorkflowStore::counted(std::function<FileIO::WriteResult()> job) {
    ++*queued;
    return [job = std::move(job), queued = queued] {
        FileIO::WriteResult done = job();
        --*queued;
        return done;
    };
}

QCoro::Task<FileIO::WriteResult>
FileWorkflowStore::onDisk(std::function<FileIO::WriteResult()> job) {
    if (!disk) co_return job();
    QCoro::Task<FileIO::WriteResult> running =
        disk->run<FileIO::WriteResult>(counted(std::move(job)));
    const FileIO::WriteResult done = co_await std::move(running);
    co_return done;
}

void FileWorkflowStore::writeOn(std::shared_ptr<Worker> worker) {
    disk = std::move(worker);
}

QCoro::Task<FileIO::WriteResult> FileWorkflowStore::remove(QString id) {
    const qsizetype at = indexOf(id);
    if (at < 0) co_return FileIO::WriteResult::success();
    if (!persisting) {
        forget(id);
        co_return FileIO::WriteResult::success();
    }
    const Workflow found = list.at(at);
    // The file goes first: a workflow forgotten while its file stays would come back on the
    // next start, so a file that cannot go keeps the workflow listed.
    std::function<FileIO::WriteResult()> job = [path = filePath(id), id, name = found.name,
                                                recordings = recordingsFolder,
                                                recording = found.recordingID] {
        QFile file(path);
        const QFileInfo entry(path);
        if (entry.exists() || entry.isSymLink()) {
            const bool removed = !entry.isDir() && file.remove();
            if (!removed) {
                const QString why = entry.isDir() ? QStringLiteral("a folder stands in its place")
                                                  : file.errorString();
                Log::error(QStringLiteral("Workflow file "),
                           Log::Private(Text::quoted(id + QStringLiteral(".json"))),
                           QStringLiteral(" could not be removed: ") + why);
                return FileIO::WriteResult::failure(
                    QStringLiteral("\u201C") + name +
                    QStringLiteral("\u201D could not be deleted: its file ") +
                    QDir::toNativeSeparators(path) + QStringLiteral(" could not be removed (") +
                    why + QStringLiteral(")."));
            }
        }
        if (recording) removeRecording(recordings, *recording);
        return FileIO::WriteResult::success();
    };
    // Listed until the disk has answered; meanwhile nothing may write its file again.
    deleting.append(id);
    QPointer<FileWorkflowStore> self(this);
    QCoro::Task<FileIO::WriteResult> removing = onDisk(std::move(job));
    const FileIO::WriteResult removed = co_await std::move(removing);
    if (self) {
        self->deleting.removeOne(id);
        if (removed) self->forget(id);
    }
    co_return removed;
}

void FileWorkflowStore::forget(const QString& id) {
    list.removeIf([&id](const Workflow& w) { return w.id == id; });
    Q_EMIT workflowsChanged();
}

QCoro::Task<FileIO::WriteResult> FileWorkflowStore::recordRun(QString id,
                                                              std::optional<QString> result) {
    const qsizetype at = indexOf(id);
    if (at < 0) co_return FileIO::WriteResult::success();
    if (deleting.contains(id)) co_return beingDeleted(id);
    Workflow copy = list.at(at);
    copy.runCount = plusOne(copy.runCount);
    copy.lastRunAt = Clock::now();
    copy.lastRunResult = std::move(result);
    QCoro::Task<FileIO::WriteResult> writing = keepAndWrite(std::move(copy));
    const FileIO::WriteResult written = co_await std::move(writing);
    co_return written;
}

QCoro::Task<FileIO::WriteResult> FileWorkflowStore::addNote(QString id, QString note) {
    const qsizetype at = indexOf(id);
    if (at < 0 || note.isEmpty()) co_return FileIO::WriteResult::success();
    if (deleting.contains(id)) co_return beingDeleted(id);
    // A cap on the units read too: one "character" can be as long as its sender likes.
    const QString kept = Text::clip(note, maxNoteLength, 16 * maxNoteLength);
    Workflow copy = list.at(at);
    if (!copy.notes.contains(kept)) copy.notes.append(kept);
    if (copy.notes.size() > maxNotes) copy.notes.remove(0, copy.notes.size() - maxNotes);
    copy.version = plusOne(copy.version);
    QCoro::Task<FileIO::WriteResult> writing = keepAndWrite(std::move(copy));
    const FileIO::WriteResult written = co_await std::move(writing);
    co_return written;
}

QString FileWorkflowStore::filePath(const QString& id) const {
    return QDir(folder).filePath(id + QLatin1Char('.') + fileSuffix);
}

// ---- What callers set --------------------------------------------------------------------------

void FileWorkflowStore::setDrafting(const QStringList& names) {
    if (names == draftingNames) return;
    draftingNames = names;
    Q_EMIT draftingChanged();
}

void FileWorkflowStore::setLastError(const std::optional<QString>& error) {
    if (error == lastFailure) return;
    lastFailure = error;
    Q_EMIT lastErrorChanged();
}

} // namespace ixo
