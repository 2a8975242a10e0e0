#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace ixo::Reports {

// One problem report: a crash, a freeze, a run that ended without quitting, or a logged
// error. Stored as one compact JSON object per file in the Reports folder until it is sent.
struct Report {
    QString kind; // "crash", "hang", "exit" or "error"
    QString title;
    QString fingerprint; // 20 lower-case hex digits, shared by reports of the same problem
    std::int64_t count = 1;
    std::optional<QString> detail;
    std::optional<QString> log;
    QString version;
    std::int64_t build = 0;
    QString os;
    QString device;
    QDateTime happenedAt; // UTC, whole seconds once stored

    bool operator==(const Report&) const = default;
};

// The marker of a running copy: "running.json" in the support folder.
struct Run {
    std::int32_t pid = 0;
    QDateTime launched;
    QString version;
    std::int64_t build = 0;

    bool operator==(const Run&) const = default;
};

// The stored form: compact JSON, dates as "2026-11-02T09:00:00Z" (fractions dropped), absent
// detail and log left out. The title, detail and log go through reportText() first.
QByteArray encode(const Report& report);
QByteArray encode(const Run& run);
// Nullopt when a required key is missing or mistyped, or the date is not in the stored form;
// unknown keys are ignored.
std::optional<Report> decodeReport(const QByteArray& json);
std::optional<Run> decodeRun(const QByteArray& json);

// The first 10 bytes of SHA-256 over the parts joined by U+001F, as lower-case hex.
QString fingerprint(const QStringList& parts);

// An error message with what differs between occurrences of one problem taken out: quoted
// text becomes "…", identifiers holding digits and numbers become "#"; at most 160
// user-perceived characters.
QString normalized(const QString& message);

// `text` cut to its first `scalars` code points (no mark added).
QString clip(const QString& text, qsizetype scalars);

// Every stretch the log marked as the user's words (Log::userWords) becomes "…". A stretch
// whose end is missing (a cut line) runs to the end of its line; an end without its start (a
// tail that begins inside the words) runs from the start of its line.
QString withoutUserWords(const QString& text);

// Who runs the program, as a report must not name them.
struct Person {
    QStringList homes; // the home folder as given and as resolved, absolute
    QString login;
};
// The account running the program: $HOME and its resolved path, the login of its passwd entry
// (else $USER). Worked out once.
const Person& runningPerson();

// `text` with `who`'s home folder (where a path goes on from it, or ends) written "~", then
// the login written "user" where it stands as a whole path segment, or, for a login of three
// characters or more, as a whole word (no letter, digit or "_" on either side).
QString withoutPerson(const QString& text, const Person& who);

// What a report may carry of `text`: withoutUserWords(), then withoutPerson() of the running
// account.
QString reportText(const QString& text);

// The last `lines` pieces of the file at `path` split at line feeds (empty pieces count),
// read from at most its last 48,000 bytes, invalid UTF-8 replaced, through reportText().
// Nullopt when the file cannot be opened or holds nothing.
std::optional<QString> logTail(const QString& path, int lines);

// Whether the stored "sendReports" preference lets reports be made: only an explicit false
// (a bool, or the text "false" as the settings file stores a bool) turns them off.
bool sendingAllowed(const QVariant& stored);

// The running copy, worked out once.
QString version();
std::int64_t build();
// "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64".
QString os();
// The DMI product name (else "unknown"), ", " and the CPU architecture.
QString device();
// The device text from a DMI product name as read (none when unreadable) and an architecture.
QString deviceText(const std::optional<QByteArray>& productName, const QString& architecture);

} // namespace ixo::Reports
