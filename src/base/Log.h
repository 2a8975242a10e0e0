#pragma once

#include <QString>

#include <source_location>
#include <type_traits>
#include <utility>

namespace ixo::Log {

// The program's one diagnostic trail: "ixo.log" in the support folder, one entry per
// line, "HH:mm:ss.SSS message". Writes happen on the log's own serial queue; callers on
// any thread only format the entry and hand it over.
//
// Messages carry outside text (backend errors, command addresses, model output), so an entry
// is always one line of bounded length: see entryText(). The log writes only a regular file;
// when something else stands at its path (a FIFO, a device, a link) entries are dropped and
// stderr says so once.

// Marks an error entry: U+26A0 WARNING SIGN, U+FE0E (text presentation), a space.
inline const QString errorMark = QStringLiteral("\u26A0\uFE0E ");
// Starts a timing entry (each backend model turn writes one).
inline const QString timingMark = QStringLiteral("\u23F1");

// Longest message of an entry, in UTF-16 units after escaping, not counting cutMark.
inline constexpr qsizetype maxEntry = 4000;
// Ends a message that was cut.
inline const QString cutMark = QStringLiteral("\u2026");

// The message as an entry shows it: line breaks, tabs, the other C0 and C1 controls, DEL,
// U+2028/U+2029, the bidirectional formatting characters (U+061C, U+200E/F, U+202A-U+202E,
// U+2066-U+2069) and unpaired surrogates written out as "\n", "\r", "\t" or "\u202E", so
// no message can start a line of its own or turn the rest of one around; then cut after at
// most maxEntry units at a character boundary (never inside a cluster such as an emoji or a
// letter with its marks, unless one cluster alone is longer than any real character) and
// ended with cutMark.
QString entryText(const QString& message);

// The user's words and typed text are put between these two marks in an entry, so that no
// problem report ever carries them: every report text replaces what lies between with "…".
inline constexpr QChar userWordsStart{0x2E22};
inline constexpr QChar userWordsEnd{0x2E25};
// `words` between the two marks; any mark inside the words is dropped first, so the words
// cannot end their own stretch early.
QString userWords(const QString& words);

// Text from outside the program's own sentences that may be private: what the user said, typed
// or showed, what a model said back, page and window titles, addresses, app names asked for,
// remembered facts, task results, automation names, the bodies of backend errors. It turns into
// text only between the marks, so a log line can carry it but a problem report never does:
// hand it to info() or error() as a piece of its own, next to the fixed sentence around it.
class Private {
public:
    explicit Private(QString text) : words(std::move(text)) {}
    // The text between the marks (see userWords()).
    QString marked() const { return userWords(words); }

private:
    QString words;
};

// The pieces joined into one message, each Private piece between the marks.
template <typename... Pieces> QString line(const Pieces&... pieces) {
    QString out;
    const auto put = [&out](const auto& piece) {
        if constexpr (std::is_same_v<std::decay_t<decltype(piece)>, Private>)
            out += piece.marked();
        else
            out += piece;
    };
    (put(pieces), ...);
    return out;
}

template <typename... Pieces>
concept HasPrivate = (std::is_same_v<Pieces, Private> || ...);

// Appends one entry. Returns at once; a write that fails loses the entry, nothing more.
void info(const QString& message);
// One entry of fixed text and outside text: Log::info(u"Task 3 started: "_s, Log::Private(words)).
template <typename... Pieces>
requires HasPrivate<Pieces...>
void info(const Pieces&... pieces) {
    info(line(pieces...));
}

// Appends the entry with the error mark and hands the message as the entry shows it (without
// the mark) to the problem reporter, placed at the caller's source file and line.
void error(const QString& message, std::source_location where = std::source_location::current());

// The start of an error's message with the caller's place, taken where the call is written.
struct Placed {
    template <typename Text>
    requires std::is_convertible_v<const Text&, QString>
    Placed(const Text& text, std::source_location where = std::source_location::current())
        : text(text), where(where) {}
    QString text;
    std::source_location where;
};
// An error of fixed text and outside text; the report made of it shows the outside text as "…".
template <typename... Pieces>
requires HasPrivate<Pieces...>
void error(const Placed& start, const Pieces&... pieces) {
    error(start.text + line(pieces...), start.where);
}

// Deletes the log when it has grown past rotateLimit bytes. Called at launch; every write
// applies the same rule first, so a long run starts a new log instead of growing without end.
void rotate();

// Waits until every entry handed over so far is on disk (tests, and before exit).
void flush();

// The log file's path.
QString path();

// "src/base/Log.cpp:12": a source location as problem reports show it.
QString place(const std::source_location& where);

inline constexpr qint64 rotateLimit = 2'000'000;

} // namespace ixo::Log
