#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// For a session whose vendor keeps the conversation under the id of its latest response: what
// a request sends again once an answer had to be shortened (calls past the bound left out).
// The vendor's copy of such an answer can't be changed, and going on after it would mean
// answering every call it held, so the next request starts over from the response before it:
// the input sent then, the shortened answer's items as the vendor gave them, what answers
// their calls and the new words.
//
// While answers keep coming shortened, each one and what answered it is kept as a stretch of
// its own. What is sent again stays under maxBytes: past it the oldest stretches go whole (a
// call never without its answer), the newest always stays, the user's words of those that went
// travel with the next request, and the model is told once that some of its steps were left
// out. An answer that needs no shortening ends the replay: the conversation goes on after it.
//
// Nothing changes until answered() is called for a request that went through, so a failed post
// builds the same request again. Main thread only.
class AnswerReplay {
public:
    // The most bytes (compact JSON) of the input sent before a shortened answer and of the
    // stretches after it that a request carries again: room for many turns of a dozen
    // screenshots each; ordinary turns never come here.
    static constexpr qsizetype maxBytes = 4 * 1024 * 1024;

    // What the model reads when earlier stretches were left out.
    static QString leftOutNote();

    // A request starts over before a shortened answer.
    bool active() const { return replayed.has_value(); }
    // The response the next request continues: `latest` (the last reply's id) unless a
    // replay is under way.
    std::optional<QString> continues(const std::optional<QString>& latest) const;
    // The next request's input, given `fresh`: the items answering the last answer's calls and
    // the new words. During a replay: what is sent again, the shortened answer's items, then
    // `fresh`; otherwise `fresh` alone.
    QJsonArray input(const QJsonArray& fresh) const;
    // What goes into the next request's words before the user's new ones: the note on left-out
    // stretches when some went since the last request, then the user's words they held.
    QStringList notes() const;
    // The user's words of stretches that were left out, to send again.
    const QStringList& carriedWords() const { return carried; }

    // After a request that went through: it continued `previous` with `input`, made of
    // `fresh` as input() was given it, and carried the user's `words` (carried ones included).
    // `kept` holds the items of the reply's answer that stay when it had to be shortened, and
    // is empty otherwise. Answers the number of stretches left out now (0 mostly).
    int answered(const std::optional<QString>& previous, const QJsonArray& input,
                 const QJsonArray& fresh, const QStringList& words, std::optional<QJsonArray> kept);

    // What a request carries again, in bytes of compact JSON (without the newest answer).
    qsizetype bytes() const;

private:
    struct Stretch {
        QJsonArray items;
        qsizetype bytes = 0;
        QStringList words;
    };
    struct Replayed {
        std::optional<QString> previous;
        QJsonArray base;
        qsizetype baseBytes = 0;
        QList<Stretch> stretches;
        // The shortened answer's items: the start of the next stretch.
        QJsonArray answer;
    };

    std::optional<Replayed> replayed;
    QStringList carried;
    bool leftOut = false;
};

} // namespace ixo
