#include "routines/ActivityLog.h"

#include "base/FileIO.h"
#include "routines/RoutineText.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <iterator>

namespace ixo {

namespace {

const QString suffix = QStringLiteral(".jsonl");

// The whole of a day file; none when it cannot be read, is not a regular file or is over the
// cap (read no further than the cap, whatever it grows to meanwhile).
std::optional<QByteArray> readDayFile(const QString& path) {
    return FileIO::readRegularFile(path, ActivityLog::maxDayBytes);
}

// The events of one file in file order: lines that are empty, too long or not an event are
// skipped.
std::vector<ActivityEvent> readFile(const QString& path) {
    std::vector<ActivityEvent> events;
    const auto data = readDayFile(path);
    if (!data) return events;
    qsizetype start = 0;
    while (start < data->size()) {
        qsizetype end = data->indexOf('\n', start);
        if (end < 0) end = data->size();
        const qsizetype length = end - start;
        if (length > 0 && length <= ActivityLog::maxLineBytes) {
            if (auto event = ActivityEvent::fromJsonLine(data->sliced(start, length)))
                events.push_back(std::move(*event));
        }
        start = end + 1;
    }
    return events;
}

} // namespace

ActivityLog::ActivityLog(QString directory, std::function<CalendarContext()> calendar)
    : folder(std::move(directory)), calendar(std::move(calendar)),
      context(std::make_unique<QObject>()), queue(QStringLiteral("ixo.activity-log")) {}

ActivityLog::~ActivityLog() = default;

QString ActivityLog::fileName(const LocalDay& day) {
    if (!QDate(day.year, day.month, day.day).isValid() || day.year < 1 || day.year > 9999)
        return QString();
    return QString::asprintf("%04d-%02d-%02d", day.year, day.month, day.day) + suffix;
}

std::optional<LocalDay> ActivityLog::dayOfFileName(const QString& name) {
    // "yyyy-MM-dd" is ten characters, all ASCII digits but the two dashes.
    if (name.size() != 10 + suffix.size() || !name.endsWith(suffix)) return std::nullopt;
    for (int i = 0; i < 10; ++i) {
        const QChar c = name.at(i);
        const bool dash = i == 4 || i == 7;
        if (dash ? c != QLatin1Char('-') : (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return std::nullopt;
    }
    const LocalDay day{name.left(4).toInt(), name.mid(5, 2).toInt(), name.mid(8, 2).toInt()};
    if (day.year < 1 || !QDate(day.year, day.month, day.day).isValid()) return std::nullopt;
    return day;
}

const LocalCalendar& ActivityLog::calendarFor(const CalendarContext& zone) {
    const CalendarContext wanted = RoutineFinder::detail::gregorian(zone);
    if (!cachedCalendar || cachedContext != wanted) {
        cachedCalendar = std::make_unique<LocalCalendar>(wanted);
        cachedContext = wanted;
    }
    return *cachedCalendar;
}

// ---- Appending ---------------------------------------------------------------------------------

void ActivityLog::append(ActivityEvent event) {
    CalendarContext zone = calendar ? calendar() : CalendarContext::system();
    queue.async([this, event = std::move(event), zone = std::move(zone)] { write(event, zone); });
}

void ActivityLog::write(const ActivityEvent& event, const CalendarContext& zone) {
    const QByteArray line = event.jsonLine();
    if (line.isEmpty() || line.size() > maxLineBytes) return;
    const QString name = fileName(calendarFor(zone).dayOf(event.at));
    if (name.isEmpty()) return;
    const QString path = QDir(folder).filePath(name);

    // Create or append, never replace: a file that exists keeps every line it has.
    if (!folderReady) folderReady = FileIO::ensurePrivateFolder(folder).ok;
    std::optional<FileIO::AppendFile> file(std::in_place, path);
    if (file->status() == FileIO::AppendFile::Status::NoFolder) {
        // The folder went meanwhile (deleted by hand): make it again.
        folderReady = FileIO::ensurePrivateFolder(folder).ok;
        file.emplace(path);
    }
    if (!file->isOpen()) return;

    QByteArray record;
    record.reserve(line.size() + 2);
    // A last line cut short (a crash in the middle of a write) ends here, so the new line
    // stays a line of its own.
    if (file->lastByte().value_or('\n') != '\n') record += '\n';
    record += line;
    record += '\n';
    if (file->size() + record.size() > maxDayBytes) return;
    file->append(record);
}

// ---- Reading -----------------------------------------------------------------------------------

std::vector<ActivityLog::DayFile> ActivityLog::dayFiles() const {
    std::vector<DayFile> files;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (const auto day = dayOfFileName(entry.fileName()))
            files.push_back(DayFile{*day, entry.absoluteFilePath()});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const DayFile& a, const DayFile& b) { return a.day < b.day; });
    return files;
}

std::vector<ActivityEvent> ActivityLog::readEvents(const QDateTime& since,
                                                   const CalendarContext& zone) {
    std::vector<ActivityEvent> events;
    if (!since.isValid()) return events;
    const LocalDay first = calendarFor(zone).dayOf(since);
    for (const DayFile& file : dayFiles()) {
        if (file.day < first) continue;
        for (ActivityEvent& event : readFile(file.path))
            if (event.at >= since) events.push_back(std::move(event));
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const ActivityEvent& a, const ActivityEvent& b) { return a.at < b.at; });
    return events;
}

std::vector<ActivityEvent> ActivityLog::readRecent(qsizetype count) const {
    std::vector<ActivityEvent> gathered;
    if (count <= 0) return gathered;
    const std::vector<DayFile> files = dayFiles();
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (qsizetype(gathered.size()) >= count) break;
        std::vector<ActivityEvent> events = readFile(file->path);
        std::move(events.rbegin(), events.rend(), std::back_inserter(gathered));
    }
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const ActivityEvent& a, const ActivityEvent& b) { return a.at > b.at; });
    if (qsizetype(gathered.size()) > count) gathered.resize(static_cast<size_t>(count));
    return gathered;
}

ActivityLog::Totals ActivityLog::countTotals() const {
    Totals totals;
    for (const DayFile& file : dayFiles()) {
        ++totals.days;
        totals.newest = file.day;
        if (const auto data = readDayFile(file.path)) totals.events += data->count('\n');
    }
    return totals;
}

// ---- Removing ----------------------------------------------------------------------------------

void ActivityLog::removeOld(const QDateTime& now, const CalendarContext& zone) {
    if (!now.isValid()) return;
    const LocalCalendar& days = calendarFor(zone);
    const LocalDay today = days.dayOf(now);
    const auto cutOff = days.addDays(today, -6);
    const auto ahead = days.addDays(today, 1);
    for (const DayFile& file : dayFiles()) {
        const bool old = cutOff && file.day < *cutOff;
        const bool future = ahead && *ahead < file.day;
        if (old || future) QFile::remove(file.path);
    }
}

void ActivityLog::removeAll() {
    QDir(folder).removeRecursively();
    folderReady = false;
}

// ---- Waiting for the queue ---------------------------------------------------------------------

std::vector<ActivityEvent> ActivityLog::events(const QDateTime& since) {
    std::vector<ActivityEvent> result;
    if (queue.isCurrent()) return result;
    const CalendarContext zone = calendar ? calendar() : CalendarContext::system();
    queue.sync([&] { result = readEvents(since, zone); });
    return result;
}

std::vector<ActivityEvent> ActivityLog::recent(qsizetype count) {
    std::vector<ActivityEvent> result;
    if (queue.isCurrent()) return result;
    queue.sync([&] { result = readRecent(count); });
    return result;
}

ActivityLog::Totals ActivityLog::totals() {
    Totals result;
    if (queue.isCurrent()) return result;
    queue.sync([&] { result = countTotals(); });
    return result;
}

void ActivityLog::purge(const QDateTime& now) {
    if (queue.isCurrent()) return;
    const CalendarContext zone = calendar ? calendar() : CalendarContext::system();
    queue.sync([&] { removeOld(now, zone); });
}

void ActivityLog::deleteAll() {
    if (queue.isCurrent()) return;
    queue.sync([&] { removeAll(); });
}

template <typename T> QCoro::Task<T> ActivityLog::onQueue(std::function<T()> job) {
    auto result = std::make_shared<std::optional<T>>();
    Completion finished;
    QObject* receiver = context.get();
    queue.async([job = std::move(job), result, finished, receiver]() mutable {
        result->emplace(job());
        QMetaObject::invokeMethod(
            receiver, [finished]() mutable { finished.complete(); }, Qt::QueuedConnection);
    });
    co_await finished;
    T value = std::move(**result);
    co_return value;
}

QCoro::Task<std::vector<ActivityEvent>> ActivityLog::eventsAsync(QDateTime since) {
    const CalendarContext zone = calendar ? calendar() : CalendarContext::system();
    std::function<std::vector<ActivityEvent>()> job = [this, since, zone] {
        return readEvents(since, zone);
    };
    std::vector<ActivityEvent> events = co_await onQueue(std::move(job));
    co_return events;
}

QCoro::Task<std::vector<ActivityEvent>> ActivityLog::recentAsync(qsizetype count) {
    std::function<std::vector<ActivityEvent>()> job = [this, count] { return readRecent(count); };
    std::vector<ActivityEvent> events = co_await onQueue(std::move(job));
    co_return events;
}

QCoro::Task<ActivityLog::Totals> ActivityLog::totalsAsync() {
    std::function<Totals()> job = [this] { return countTotals(); };
    const Totals totals = co_await onQueue(std::move(job));
    co_return totals;
}

QCoro::Task<void> ActivityLog::purgeAsync(QDateTime now) {
    const CalendarContext zone = calendar ? calendar() : CalendarContext::system();
    std::function<bool()> job = [this, now, zone] {
        removeOld(now, zone);
        return true;
    };
    const bool done = co_await onQueue(std::move(job));
    Q_UNUSED(done);
}

QCoro::Task<void> ActivityLog::deleteAllAsync() {
    std::function<bool()> job = [this] {
        removeAll();
        return true;
    };
    const bool done = co_await onQueue(std::move(job));
    Q_UNUSED(done);
}

} // namespace ixo
