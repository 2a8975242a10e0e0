#pragma once

#include "base/Timer.h"
#include "tourpanel/Said.h"

#include <QObject>
#include <QString>

namespace ixo {

// A tour line typed out one user-perceived character at a time, every 22 ms on Clock. The
// view stacks two copies: `fullText` unseen, so the block has its final size from the start
// and nothing below it moves, and `shownText` on top. A new line starts typing again from its
// first character; the same line again changes nothing. With typing off a line shows whole at
// once (still pictures of the tour). Main thread only.
class TypedLine : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fullText READ fullText NOTIFY lineChanged)
    Q_PROPERTY(QString shownText READ shownText NOTIFY shownChanged)
    Q_PROPERTY(QString plainText READ plainText NOTIFY lineChanged)
    Q_PROPERTY(int shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int total READ total NOTIFY lineChanged)

public:
    static constexpr Clock::Duration step = std::chrono::milliseconds(22);

    // `stressColour` is the stressed pieces' colour as "#rrggbb".
    explicit TypedLine(QString stressColour, QObject* parent = nullptr);

    SaidLine parts() const { return line; }
    // A changed line types again from the start; an equal one carries on.
    void setParts(const SaidLine& parts);
    // Types the current line again from its first character.
    void restart();

    bool typing() const { return types; }
    // Off: the line shows whole at once, and any typing under way ends there.
    void setTyping(bool typing);
    // Shows what `other` shows now, and stays so: no typing of its own.
    void hold(const TypedLine& other);

    QString fullText() const;
    QString shownText() const;
    QString plainText() const { return SaidText::plain(line); }
    int shown() const { return revealed; }
    int total() const { return count; }

Q_SIGNALS:
    void lineChanged();
    void shownChanged();

private:
    void tick();
    void reveal(int n);

    QString stressColour;
    SaidLine line;
    int count = 0;
    int revealed = 0;
    bool types = true;
    Timer timer;
};

} // namespace ixo
