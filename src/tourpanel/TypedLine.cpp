#include "tourpanel/TypedLine.h"

namespace ixo {

TypedLine::TypedLine(QString colour, QObject* parent)
    : QObject(parent), stressColour(std::move(colour)) {
    timer.setInterval(step);
    connect(&timer, &Timer::timeout, this, &TypedLine::tick);
}

void TypedLine::setParts(const SaidLine& parts) {
    if (parts == line) return;
    line = parts;
    count = SaidText::characters(line);
    Q_EMIT lineChanged();
    restart();
}

void TypedLine::restart() {
    timer.stop();
    if (!types || count == 0) {
        reveal(types ? 0 : count);
        return;
    }
    reveal(0);
    timer.start();
}

void TypedLine::setTyping(bool typing) {
    if (typing == types) return;
    types = typing;
    if (!types) {
        timer.stop();
        reveal(count);
    }
}

void TypedLine::hold(const TypedLine& other) {
    timer.stop();
    types = false;
    stressColour = other.stressColour;
    line = other.line;
    count = other.count;
    Q_EMIT lineChanged();
    reveal(other.revealed);
}

QString TypedLine::fullText() const {
    return SaidText::styled(line, -1, stressColour);
}

QString TypedLine::shownText() const {
    return SaidText::styled(line, revealed, stressColour);
}

void TypedLine::tick() {
    if (revealed >= count) {
        timer.stop();
        return;
    }
    reveal(revealed + 1);
    if (revealed >= count) timer.stop();
}

void TypedLine::reveal(int n) {
    if (n == revealed) return;
    revealed = n;
    Q_EMIT shownChanged();
}

} // namespace ixo
