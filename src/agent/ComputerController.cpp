#include "agent/ComputerController.h"

#include "agent/IxoRelay.h"
#include "agent/JsonValues.h"
#include "base/Async.h"
#include "base/Text.h"

#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

namespace ixo {

namespace {

const QString typeKey = QStringLiteral("type");

// "keys" must be a list of texts; anything else counts as no keys at all.
QStringList keysOf(const QJsonObject& action) {
    const QJsonValue value = action.value(QStringLiteral("keys"));
    if (!value.isArray()) return {};
    QStringList keys;
    for (const QJsonValue& member : value.toArray()) {
        if (!member.isString()) return {};
        keys.append(member.toString());
    }
    return keys;
}

// Space and tab and the other horizontal blanks; line breaks are not trimmed from key names.
bool isHorizontalSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x00A0) ||
           c == QChar(0x1680) || (c.unicode() >= 0x2000 && c.unicode() <= 0x200A) ||
           c == QChar(0x202F) || c == QChar(0x205F) || c == QChar(0x3000);
}

const QHash<QString, ComputerController::ModifierKey>& modifierTable() {
    static const QHash<QString, ComputerController::ModifierKey> table = [] {
        using Modifier = InputPoster::Modifier;
        QHash<QString, ComputerController::ModifierKey> t;
        // The Super key ("Windows" key) is the desktop's own modifier, as Command is elsewhere.
        for (const char* name : {"CMD", "COMMAND", "META", "SUPER", "WIN", "WINDOWS"})
            t.insert(QLatin1String(name), {Keysym::superL, Modifier::super});
        t.insert(QStringLiteral("SHIFT"), {Keysym::shiftL, Modifier::shift});
        for (const char* name : {"ALT", "OPTION", "OPT"})
            t.insert(QLatin1String(name), {Keysym::altL, Modifier::alt});
        for (const char* name : {"CTRL", "CONTROL"})
            t.insert(QLatin1String(name), {Keysym::controlL, Modifier::control});
        // Fn is handled inside the keyboard and never reaches the desktop: a modifier that
        // presses nothing and adds nothing, so "fn+f5" still presses F5.
        t.insert(QStringLiteral("FN"), {0, {}});
        return t;
    }();
    return table;
}

const QHash<QString, std::uint32_t>& namedKeys() {
    static const QHash<QString, std::uint32_t> table = [] {
        QHash<QString, std::uint32_t> t;
        const auto add = [&t](std::initializer_list<const char*> names, std::uint32_t keysym) {
            for (const char* name : names)
                t.insert(QLatin1String(name), keysym);
        };
        add({"ENTER", "RETURN"}, Keysym::returnKey);
        add({"TAB"}, Keysym::tab);
        add({"SPACE"}, ' ');
        add({"BACKSPACE", "DELETE"}, Keysym::backSpace);
        add({"DEL", "FORWARDDELETE"}, Keysym::deleteKey);
        add({"ESC", "ESCAPE"}, Keysym::escape);
        add({"LEFT", "ARROWLEFT"}, Keysym::left);
        add({"RIGHT", "ARROWRIGHT"}, Keysym::right);
        add({"DOWN", "ARROWDOWN"}, Keysym::down);
        add({"UP", "ARROWUP"}, Keysym::up);
        add({"HOME"}, Keysym::home);
        add({"END"}, Keysym::end);
        add({"PAGEUP"}, Keysym::pageUp);
        add({"PAGEDOWN"}, Keysym::pageDown);
        add({"CAPSLOCK"}, Keysym::capsLock);
        for (int n = 1; n <= 12; ++n)
            t.insert(QStringLiteral("F%1").arg(n), Keysym::f1 + std::uint32_t(n - 1));
        // "PLUS" is the = key without Shift.
        add({"PLUS", "EQUAL"}, '=');
        add({"MINUS"}, '-');
        add({"COMMA"}, ',');
        add({"PERIOD"}, '.');
        add({"SLASH"}, '/');
        add({"BACKSLASH"}, '\\');
        add({"SEMICOLON"}, ';');
        add({"QUOTE"}, '\'');
        add({"BACKQUOTE"}, '`');
        add({"BRACKETLEFT"}, '[');
        add({"BRACKETRIGHT"}, ']');
        return t;
    }();
    return table;
}

// The characters with a key of their own on a US layout, each typed by its unshifted key.
const QHash<QString, std::uint32_t>& characterKeys() {
    static const QHash<QString, std::uint32_t> table = [] {
        QHash<QString, std::uint32_t> t;
        for (const char c : QByteArray("abcdefghijklmnopqrstuvwxyz0123456789`-=[]\\;',./"))
            t.insert(QString(QLatin1Char(c)), std::uint32_t(c));
        return t;
    }();
    return table;
}

QStringList graphemes(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

// A distance of a scroll action: absent or not finite is 0; a runaway value is bounded.
double scrollDistance(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return 0;
    return std::clamp(*value, -ComputerController::maxScrollDistance,
                      ComputerController::maxScrollDistance);
}

// A name that key_down, key_up, hold_key and keypress can act on: a modifier, a key, or one
// character to type.
bool usableKey(const QString& name) {
    return ComputerController::modifier(name) || ComputerController::keyCode(name) ||
           Text::graphemeCount(name) == 1;
}

ComputerError tooManyKeys(const QString& type, qsizetype count) {
    return ComputerError::badArguments(QStringLiteral("%1: %2 keys, at most %3 at a time")
                                           .arg(type)
                                           .arg(count)
                                           .arg(ComputerController::maxKeys));
}

// The paste keystroke of a controller that may be gone by the time the paste's turn comes.
QCoro::Task<void> pasteKeys(QPointer<ComputerController> controller, CancellationToken token) {
    if (!controller) co_return;
    const QStringList keys{QStringLiteral("CTRL"), QStringLiteral("V")};
    QCoro::Task<void> pressing = controller->keypress(keys, token);
    co_await std::move(pressing);
}

// A wait in milliseconds: `fallback` when absent, never below 0 nor above `most`.
double boundedMs(const std::optional<double>& ms, double fallback, double most) {
    if (!ms) return fallback;
    return std::clamp(*ms, 0.0, most);
}

// How long a "wait" waits, in milliseconds.
double waitMs(const QJsonObject& action) {
    return boundedMs(ComputerController::number(action.value(QStringLiteral("ms"))), 1000, 5000);
}

// How long a "hold_key" holds its keys down, in milliseconds.
double holdMs(const QJsonObject& action) {
    const auto seconds = ComputerController::number(action.value(QStringLiteral("seconds")));
    return boundedMs(seconds ? std::optional<double>(*seconds * 1000) : std::nullopt, 1000, 10000);
}

} // namespace

ComputerController::ComputerController(std::shared_ptr<InputPoster> poster,
                                       std::optional<QRectF> region, QObject* parent,
                                       std::unique_ptr<ScreenCapture> capture,
                                       std::shared_ptr<ClipboardGuard> guard)
    : QObject(parent), poster(std::move(poster)), workRegion(region),
      clipboard(guard ? std::move(guard) : std::make_shared<ClipboardGuard>()),
      screen(capture ? std::move(capture) : std::make_unique<ScreenCapture>(region, nullptr)) {
    if (region) {
        bounds = *region;
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        bounds = QRectF(screen->geometry());
    }
}

ComputerController::~ComputerController() {
    releaseAll();
}

void ComputerController::adoptFrame(const ScreenFrame& frame) {
    bounds = frame.displayBounds;
    scale = frame.scale;
}

ScreenFrame ComputerController::latest() const {
    ScreenFrame frame;
    frame.displayBounds = bounds;
    frame.scale = scale;
    frame.pixelSize =
        scale > 0 ? QSizeF(bounds.width() / scale, bounds.height() / scale) : QSizeF();
    return frame;
}

QCoro::Task<ScreenFrame> ComputerController::capture(double maxWidth) {
    QPointer<ComputerController> self(this);
    ScreenFrame frame = co_await screen->capture(maxWidth);
    // A controller dropped meanwhile has no coordinates to update; the frame is still good.
    if (self) self->adoptFrame(frame);
    co_return frame;
}

QCoro::Task<ScreenFrame> ComputerController::zoom(QRectF region, double maxWidth) {
    const ScreenFrame shown = latest();
    ScreenFrame frame = co_await screen->zoom(region, maxWidth, shown);
    co_return frame;
}

QCoro::Task<void> ComputerController::settle(double least, double most, std::function<bool()> until,
                                             CancellationToken token) {
    co_await screen->settle(least, most, std::move(until), std::move(token));
}

QPoint ComputerController::cursorPosition() const {
    return screen->cursorPosition(latest());
}

QDateTime ComputerController::lookedAt() const {
    return screen->lookedAt();
}

std::optional<double> ComputerController::number(const QJsonValue& value) {
    return IxoRelay::number(value);
}

QPointF ComputerController::globalPoint(double x, double y) const {
    double gx = bounds.x() + scale * x;
    double gy = bounds.y() + scale * y;
    gx = std::min(std::max(gx, bounds.x()), bounds.x() + bounds.width() - 1);
    gy = std::min(std::max(gy, bounds.y()), bounds.y() + bounds.height() - 1);
    return {gx, gy};
}

QPointF ComputerController::point(const QJsonObject& action, const QString& type, bool orHere) {
    const auto x = number(action.value(QStringLiteral("x")));
    const auto y = number(action.value(QStringLiteral("y")));
    if (x && y) return globalPoint(*x, *y);
    if (orHere) {
        if (const auto here = pointerLocation()) return *here;
    }
    throw ComputerError::badArguments(type);
}

QList<QPointF> ComputerController::dragPath(const QJsonValue& path) {
    QList<QPointF> points;
    if (!path.isArray()) return points;
    for (const QJsonValue& member : path.toArray()) {
        if (member.isObject()) {
            const QJsonObject object = member.toObject();
            const auto x = number(object.value(QStringLiteral("x")));
            const auto y = number(object.value(QStringLiteral("y")));
            if (x && y) {
                points.append({*x, *y});
                continue;
            }
        }
        if (member.isArray()) {
            const QJsonArray pair = member.toArray();
            if (pair.size() >= 2) {
                const auto x = number(pair.at(0));
                const auto y = number(pair.at(1));
                if (x && y) points.append({*x, *y});
            }
        }
    }
    return points;
}

double ComputerController::settleDelay(const QList<QJsonObject>& burst) {
    double delay = 0;
    for (const QJsonObject& action : burst) {
        const QString type = textOf(action.value(typeKey));
        double own = 0;
        if (type == QLatin1String("keypress")) {
            // Combinations that submit, move focus or run a shortcut change more of the screen.
            // Control is among them: it is this desktop's shortcut key.
            own = 0.15;
            for (const QString& key : keysOf(action)) {
                const QString upper = key.toUpper();
                for (const char* slow :
                     {"ENTER", "RETURN", "CMD", "COMMAND", "META", "TAB", "CTRL", "CONTROL"}) {
                    if (upper == QLatin1String(slow)) own = 0.4;
                }
            }
        } else if (type == QLatin1String("click") || type == QLatin1String("double_click") ||
                   type == QLatin1String("triple_click")) {
            own = 0.3;
        } else if (type == QLatin1String("scroll") || type == QLatin1String("drag") ||
                   type == QLatin1String("mouse_up")) {
            own = 0.25;
        } else if (type == QLatin1String("key_up") || type == QLatin1String("hold_key")) {
            own = 0.15;
        } else if (type == QLatin1String("type")) {
            own = 0.12;
        } else if (type == QLatin1String("move")) {
            own = 0.08;
        }
        delay = std::max(delay, own);
    }
    return delay;
}

double ComputerController::waitSeconds(const QJsonObject& action) {
    const QString type = textOf(action.value(typeKey));
    if (type == QLatin1String("wait")) return waitMs(action) / 1000;
    if (type == QLatin1String("hold_key")) return holdMs(action) / 1000;
    return 0;
}

bool ComputerController::performs(const QString& type) {
    static const QSet<QString> types{QStringLiteral("click"),        QStringLiteral("double_click"),
                                     QStringLiteral("triple_click"), QStringLiteral("mouse_down"),
                                     QStringLiteral("mouse_up"),     QStringLiteral("key_down"),
                                     QStringLiteral("key_up"),       QStringLiteral("hold_key"),
                                     QStringLiteral("move"),         QStringLiteral("drag"),
                                     QStringLiteral("scroll"),       QStringLiteral("keypress"),
                                     QStringLiteral("type"),         QStringLiteral("wait"),
                                     QStringLiteral("screenshot")};
    return types.contains(type);
}

QCoro::Task<void> ComputerController::perform(QJsonObject action, CancellationToken token) {
    std::exception_ptr failure;
    try {
        QCoro::Task<void> acting = act(std::move(action), token);
        co_await std::move(acting);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed or stopped action leaves nothing held: not its own keys, nor those that earlier
    // actions held for it.
    if (failure || token.isCancelled()) releaseAll();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ComputerController::act(QJsonObject action, CancellationToken token) {
    // A stopped task starts nothing; one stopped midway posts no more (a held key or button
    // still goes back up).
    if (token.isCancelled()) co_return;
    const QString type = textOf(action.value(typeKey));
    const QStringList keys = keysOf(action);
    const Modifiers flags = modifierFlags(keys) | held;

    if (type == QLatin1String("click")) {
        const QPointF at = point(action, type, true);
        const QJsonValue buttonValue = action.value(QStringLiteral("button"));
        const QString button =
            buttonValue.isString() ? buttonValue.toString().toLower() : QStringLiteral("left");
        // A mouse's back and forward buttons: browsers here go back and forward with Alt and
        // the arrow keys. The pointer stays where it is.
        if (button == QLatin1String("back") || button == QLatin1String("forward")) {
            const QStringList combination{QStringLiteral("ALT"), button == QLatin1String("back")
                                                                     ? QStringLiteral("LEFT")
                                                                     : QStringLiteral("RIGHT")};
            QCoro::Task<void> pressing = keypress(combination, token);
            co_await std::move(pressing);
            co_return;
        }
        QCoro::Task<void> glide = moveMouse(at, {}, token);
        co_await std::move(glide);
        QCoro::Task<void> clicking = click(at, button, flags, 1, token);
        co_await std::move(clicking);
    } else if (type == QLatin1String("double_click") || type == QLatin1String("triple_click")) {
        const QPointF at = point(action, type, true);
        QCoro::Task<void> glide = moveMouse(at, {}, token);
        co_await std::move(glide);
        const int count = type == QLatin1String("double_click") ? 2 : 3;
        QCoro::Task<void> clicking = click(at, QStringLiteral("left"), flags, count, token);
        co_await std::move(clicking);
    } else if (type == QLatin1String("mouse_down") || type == QLatin1String("mouse_up")) {
        const QPointF at = point(action, type, true);
        QCoro::Task<void> glide = moveMouse(at, flags, token);
        co_await std::move(glide);
        const bool down = type == QLatin1String("mouse_down");
        postButton(InputPoster::leftButton, down, at, flags);
        if (down) announce(at);
        leftDown = down;
    } else if (type == QLatin1String("key_down") || type == QLatin1String("key_up")) {
        QCoro::Task<void> pressing = press(keys, type == QLatin1String("key_down"), token);
        co_await std::move(pressing);
    } else if (type == QLatin1String("hold_key")) {
        QCoro::Task<void> pressing = press(keys, true, token);
        co_await std::move(pressing);
        QCoro::Task<void> holding = pause(holdMs(action), token);
        co_await std::move(holding);
        QCoro::Task<void> releasing = press(keys, false, token);
        co_await std::move(releasing);
    } else if (type == QLatin1String("move")) {
        const QPointF at = point(action, type, false);
        QCoro::Task<void> glide = moveMouse(at, flags, token);
        co_await std::move(glide);
    } else if (type == QLatin1String("drag")) {
        const QJsonValue pathValue = action.value(QStringLiteral("path"));
        // Counted before the points are read: a runaway path is refused whole.
        const qsizetype given = pathValue.isArray() ? pathValue.toArray().size() : 0;
        if (given > maxDragPoints)
            throw ComputerError::badArguments(
                QStringLiteral("drag: the path has %1 points, at most %2 are allowed")
                    .arg(given)
                    .arg(maxDragPoints));
        const QList<QPointF> path = dragPath(pathValue);
        if (path.size() < 2) throw ComputerError::badArguments(type);
        QList<QPointF> points;
        for (const QPointF& p : path)
            points.append(globalPoint(p.x(), p.y()));
        QCoro::Task<void> dragging = drag(points, flags, token);
        co_await std::move(dragging);
    } else if (type == QLatin1String("scroll")) {
        const QPointF at = point(action, type, true);
        const double dx = scrollDistance(number(action.value(QStringLiteral("scroll_x"))));
        const double dy = scrollDistance(number(action.value(QStringLiteral("scroll_y"))));
        QCoro::Task<void> glide = moveMouse(at, {}, token);
        co_await std::move(glide);
        QCoro::Task<void> scrolling = scroll(dx, dy, flags, token);
        co_await std::move(scrolling);
    } else if (type == QLatin1String("keypress")) {
        if (keys.isEmpty()) throw ComputerError::badArguments(type);
        QCoro::Task<void> pressing = keypress(keys, token);
        co_await std::move(pressing);
    } else if (type == QLatin1String("type")) {
        const QString text = textOf(action.value(QStringLiteral("text")));
        if (text.size() > maxTypedText)
            throw ComputerError::badArguments(
                QStringLiteral("type: the text has %1 characters, at most %2 are typed at once; "
                               "type it in parts")
                    .arg(text.size())
                    .arg(maxTypedText));
        QCoro::Task<void> typing = typeText(text, token);
        co_await std::move(typing);
    } else if (type == QLatin1String("wait")) {
        QCoro::Task<void> waiting = pause(waitMs(action), token);
        co_await std::move(waiting);
    } else if (type == QLatin1String("screenshot")) {
        co_return;
    } else {
        throw ComputerError::unsupported(type);
    }
}

QCoro::Task<void> ComputerController::pause(double ms, const CancellationToken& token) {
    if (token.isCancelled() || !(ms > 0)) co_return;
    const auto delay =
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double, std::milli>(ms));
    QCoro::Task<bool> sleeping = sleepFor(delay, token);
    co_await std::move(sleeping);
}

std::optional<QPointF> ComputerController::pointerLocation() const {
    return poster ? poster->pointerLocation() : std::nullopt;
}

void ComputerController::post(const std::function<void(InputPoster&)>& event) const {
    if (poster) event(*poster);
}

QCoro::Task<void> ComputerController::moveMouse(QPointF to, Modifiers flags,
                                                CancellationToken token) {
    const QPointF start = pointerLocation().value_or(to);
    for (int i = 1; i <= 5; ++i) {
        // A stopped task's glide ends where it is.
        if (token.isCancelled()) co_return;
        const double e = 1 - std::pow(1 - i / 5.0, 3);
        // The last step lands exactly on the target.
        const QPointF position = i == 5 ? to : start + (to - start) * e;
        post([&](InputPoster& p) { p.move(position, flags); });
        QCoro::Task<void> step = pause(5, token);
        co_await std::move(step);
    }
}

QCoro::Task<void> ComputerController::click(QPointF at, QString button, Modifiers flags, int count,
                                            CancellationToken token) {
    int number = InputPoster::leftButton;
    if (button == QLatin1String("right"))
        number = InputPoster::rightButton;
    else if (button == QLatin1String("middle") || button == QLatin1String("wheel"))
        number = InputPoster::middleButton;
    count = std::max(1, count);
    // Applications count a double or triple click by how soon the next press follows.
    for (int i = 1; i <= count; ++i) {
        // A button that went down always comes back up; a stopped task presses no more.
        if (token.isCancelled()) co_return;
        postButton(number, true, at, flags);
        if (i == 1) announce(at);
        QCoro::Task<void> held = pause(30, token);
        co_await std::move(held);
        postButton(number, false, at, flags);
        if (i < count) {
            QCoro::Task<void> between = pause(55, token);
            co_await std::move(between);
        }
    }
}

QCoro::Task<void> ComputerController::click(QPointF atGlobal, CancellationToken token) {
    QCoro::Task<void> glide = moveMouse(atGlobal, {}, token);
    co_await std::move(glide);
    QCoro::Task<void> clicking = click(atGlobal, QStringLiteral("left"), {}, 1, token);
    co_await std::move(clicking);
}

QCoro::Task<void> ComputerController::drag(QList<QPointF> points, Modifiers flags,
                                           CancellationToken token) {
    if (points.isEmpty() || token.isCancelled()) co_return;
    // One motion per 25 points of each stretch, at least 4, bounded so that a wild point
    // cannot stall; a path that would take more motions than one drag may have moves in
    // fewer, longer steps.
    std::vector<int> steps;
    long total = 0;
    for (qsizetype k = 1; k < points.size(); ++k) {
        const QPointF from = points[k - 1];
        const QPointF to = points[k];
        const double distance = std::hypot(to.x() - from.x(), to.y() - from.y());
        const int count =
            std::isfinite(distance) ? int(std::clamp(std::floor(distance / 25), 4.0, 1000.0)) : 4;
        steps.push_back(count);
        total += count;
    }
    if (total > maxDragMotions) {
        for (int& count : steps)
            count = std::max(1, int(double(count) * maxDragMotions / double(total)));
    }

    QCoro::Task<void> glide = moveMouse(points.front(), {}, token);
    co_await std::move(glide);
    if (token.isCancelled()) co_return;
    postButton(InputPoster::leftButton, true, points.front(), flags);
    QCoro::Task<void> grip = pause(50, token);
    co_await std::move(grip);
    for (qsizetype k = 1; k < points.size() && !token.isCancelled(); ++k) {
        const QPointF from = points[k - 1];
        const QPointF to = points[k];
        const int count = steps[std::size_t(k - 1)];
        for (int j = 1; j <= count && !token.isCancelled(); ++j) {
            const QPointF position = j == count ? to : from + (to - from) * (double(j) / count);
            post([&](InputPoster& p) { p.move(position, flags); });
            QCoro::Task<void> step = pause(7, token);
            co_await std::move(step);
        }
    }
    QCoro::Task<void> settle = pause(35, token);
    co_await std::move(settle);
    // Stopped or not, the held button goes back up.
    postButton(InputPoster::leftButton, false, points.back(), flags);
}

QCoro::Task<void> ComputerController::scroll(double dx, double dy, Modifiers flags,
                                             CancellationToken token) {
    QPointF remaining(scrollDistance(dx), scrollDistance(dy));
    while ((std::abs(remaining.x()) > 0.5 || std::abs(remaining.y()) > 0.5) &&
           !token.isCancelled()) {
        const double stepX = std::clamp(remaining.x(), -120.0, 120.0);
        const double stepY = std::clamp(remaining.y(), -120.0, 120.0);
        post([&](InputPoster& p) { p.scroll(stepX, stepY, flags); });
        remaining -= QPointF(stepX, stepY);
        QCoro::Task<void> step = pause(14, token);
        co_await std::move(step);
    }
}

void ComputerController::postUnicode(const QString& text, Modifiers flags) {
    post([&](InputPoster& p) { p.text(text, flags); });
}

QCoro::Task<void> ComputerController::press(QStringList names, bool down, CancellationToken token) {
    const QString type = down ? QStringLiteral("key_down") : QStringLiteral("key_up");
    if (names.isEmpty()) throw ComputerError::badArguments(type);
    if (names.size() > maxKeys) throw tooManyKeys(type, names.size());
    if (down) {
        // Every name is checked before the first key goes down, so a refused press holds
        // nothing.
        for (const QString& name : names) {
            if (!usableKey(name)) throw ComputerError::badArguments(QStringLiteral("key ") + name);
        }
    }
    // Released in the reverse order of pressing.
    if (!down) std::reverse(names.begin(), names.end());
    QString unusable;
    for (const QString& name : names) {
        // A stopped task presses nothing more; releasing goes on.
        if (down && token.isCancelled()) co_return;
        if (const auto mod = modifier(name)) {
            if (down)
                held |= mod->flag;
            else
                held &= ~mod->flag;
            if (mod->keysym) postKey(mod->keysym, down, held, mod->flag);
        } else if (const auto code = keyCode(name)) {
            postKey(*code, down, held);
        } else if (Text::graphemeCount(name) == 1) {
            // A character without a key of its own is typed when pressed; its release is
            // part of that.
            if (down) postUnicode(name, held);
        } else {
            // Releasing: the known keys still go up; the first unknown name is reported
            // afterwards.
            if (unusable.isNull()) unusable = name;
            continue;
        }
        QCoro::Task<void> step = pause(12, token);
        co_await std::move(step);
    }
    if (!unusable.isNull()) throw ComputerError::badArguments(QStringLiteral("key ") + unusable);
}

QCoro::Task<void> ComputerController::keypress(QStringList names, CancellationToken token) {
    if (names.size() > maxKeys) throw tooManyKeys(QStringLiteral("keypress"), names.size());
    // Checked whole before the first key goes down: a refused combination presses nothing.
    for (const QString& name : names) {
        if (!usableKey(name)) throw ComputerError::badArguments(QStringLiteral("keypress ") + name);
    }
    QList<ModifierKey> modifiers;
    QStringList others;
    for (const QString& name : names) {
        if (const auto mod = modifier(name))
            modifiers.append(*mod);
        else
            others.append(name);
    }
    Modifiers all;
    for (const ModifierKey& mod : modifiers)
        all |= mod.flag;

    if (token.isCancelled()) co_return;
    Modifiers soFar;
    // The modifiers that went down; only they come back up.
    qsizetype pressed = 0;
    for (const ModifierKey& mod : modifiers) {
        if (token.isCancelled()) break;
        ++pressed;
        soFar |= mod.flag;
        if (!mod.keysym) continue;
        postKey(mod.keysym, true, soFar, mod.flag);
        QCoro::Task<void> step = pause(10, token);
        co_await std::move(step);
    }
    for (const QString& name : others) {
        if (token.isCancelled()) break;
        if (const auto code = keyCode(name)) {
            postKey(*code, true, all);
            QCoro::Task<void> downFor = pause(18, token);
            co_await std::move(downFor);
            postKey(*code, false, all);
            QCoro::Task<void> after = pause(16, token);
            co_await std::move(after);
        } else {
            postUnicode(name, all);
            QCoro::Task<void> after = pause(16, token);
            co_await std::move(after);
        }
    }
    // The modifiers go back up, last first.
    for (qsizetype i = pressed - 1; i >= 0; --i) {
        Modifiers still;
        for (qsizetype j = 0; j < i; ++j)
            still |= modifiers[j].flag;
        if (!modifiers[i].keysym) continue;
        postKey(modifiers[i].keysym, false, still, modifiers[i].flag);
        QCoro::Task<void> step = pause(6, token);
        co_await std::move(step);
    }
}

QCoro::Task<void> ComputerController::typeText(QString text, CancellationToken token) {
    if (text.isEmpty() || token.isCancelled()) co_return;
    // Entered whole or not at all; perform() tells the model why.
    if (text.size() > maxTypedText) co_return;
    // Decided on the length first: a text too long to be 40 characters is pasted without
    // being split into characters.
    bool pasting = text.size() > typedTextMostUnits;
    QStringList characters;
    if (!pasting) {
        characters = graphemes(text);
        pasting = characters.size() >= pasteThreshold;
    }
    if (pasting) {
        QCoro::Task<void> pasted = paste(text, token);
        co_await std::move(pasted);
        co_return;
    }
    for (const QString& character : characters) {
        // A stopped task types no further character.
        if (token.isCancelled()) co_return;
        QStringList key;
        if (character == QLatin1String("\n") || character == QLatin1String("\r") ||
            character == QLatin1String("\r\n"))
            key = QStringList{QStringLiteral("RETURN")};
        else if (character == QLatin1String("\t"))
            key = QStringList{QStringLiteral("TAB")};
        if (!key.isEmpty()) {
            // Never throws for these names; typing goes on whatever happens.
            try {
                QCoro::Task<void> pressing = keypress(key, token);
                co_await std::move(pressing);
            } catch (const ComputerError&) {
            }
        } else {
            // Typed text carries no modifiers, even while key_down holds one.
            postUnicode(character, {});
        }
        QCoro::Task<void> step = pause(3, token);
        co_await std::move(step);
    }
}

QCoro::Task<void> ComputerController::paste(QString text, CancellationToken token) {
    if (!ClipboardGuard::available()) {
        // Without a desktop clipboard the text is typed, however long.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        while (finder.toNextBoundary() != -1) {
            if (token.isCancelled()) co_return;
            const qsizetype end = finder.position();
            postUnicode(text.mid(start, end - start), {});
            start = end;
            QCoro::Task<void> step = pause(3, token);
            co_await std::move(step);
        }
        co_return;
    }
    // Held here for the whole paste, whatever happens to this controller meanwhile.
    const std::shared_ptr<ClipboardGuard> guard = clipboard;
    std::function<QCoro::Task<void>()> keys = [self = QPointer<ComputerController>(this), token] {
        return pasteKeys(self, token);
    };
    QCoro::Task<void> pasting = guard->paste(text, keys, token);
    co_await std::move(pasting);
}

void ComputerController::postKey(std::uint32_t keysym, bool down, Modifiers flags, Modifiers flag) {
    post([&](InputPoster& p) { p.key(keysym, down, flags); });
    const auto it = std::find_if(keysDown.begin(), keysDown.end(),
                                 [keysym](const KeyDown& k) { return k.keysym == keysym; });
    if (down && it == keysDown.end())
        keysDown.push_back({keysym, flag});
    else if (!down && it != keysDown.end())
        keysDown.erase(it);
}

void ComputerController::postButton(int number, bool down, QPointF at, Modifiers flags) {
    post([&](InputPoster& p) { p.button(number, down, at, flags); });
    const auto it = std::find_if(buttonsDown.begin(), buttonsDown.end(),
                                 [number](const auto& b) { return b.first == number; });
    if (down && it == buttonsDown.end())
        buttonsDown.emplace_back(number, at);
    else if (!down && it != buttonsDown.end())
        buttonsDown.erase(it);
}

ComputerController::Modifiers ComputerController::modifiersDown() const {
    Modifiers flags;
    for (const KeyDown& k : keysDown)
        flags |= k.flag;
    return flags;
}

void ComputerController::releaseAll() {
    leftDown = false;
    held = {};
    if (!holdsInput()) return;
    // The buttons first, where the pointer is now, so a modified drag ends as it went; then
    // the keys, the last pressed first.
    const auto buttons = std::exchange(buttonsDown, {});
    const Modifiers modifiers = modifiersDown();
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        const QPointF at = pointerLocation().value_or(it->second);
        const int number = it->first;
        post([&](InputPoster& p) { p.button(number, false, at, modifiers); });
    }
    while (!keysDown.empty()) {
        const KeyDown last = keysDown.back();
        keysDown.pop_back();
        const Modifiers still = modifiersDown();
        post([&](InputPoster& p) { p.key(last.keysym, false, still); });
    }
}

std::optional<ComputerController::ModifierKey> ComputerController::modifier(const QString& name) {
    const auto& table = modifierTable();
    const auto it = table.constFind(normalized(name));
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

std::optional<std::uint32_t> ComputerController::keyCode(const QString& name) {
    const QString key = normalized(name);
    const auto& named = namedKeys();
    if (const auto it = named.constFind(key); it != named.constEnd()) return *it;
    if (Text::graphemeCount(key) == 1) {
        const auto& characters = characterKeys();
        if (const auto it = characters.constFind(key.toLower()); it != characters.constEnd())
            return *it;
    }
    return std::nullopt;
}

ComputerController::Modifiers ComputerController::modifierFlags(const QStringList& names) {
    Modifiers flags;
    for (const QString& name : names) {
        if (const auto mod = modifier(name)) flags |= mod->flag;
    }
    return flags;
}

QString ComputerController::normalized(const QString& name) {
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && isHorizontalSpace(name.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(name.at(end - 1)))
        --end;
    return name.mid(start, end - start).toUpper();
}

void ComputerController::announce(QPointF click) {
    ClickNotice* target = &notice;
    QMetaObject::invokeMethod(
        target, [target, click] { Q_EMIT target->ixoClicked(click); }, Qt::QueuedConnection);
}

} // namespace ixo
