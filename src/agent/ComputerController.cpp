#include "agent/ComputerController.h"

#include "base/Async.h"
#include "base/Text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ixo {

namespace {

using Modifier = InputPoster::Modifier;
using Modifiers = InputPoster::Modifiers;

const QString typeKey = QStringLiteral("type");

QString textOf(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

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

// A wait in milliseconds: `fallback` when absent, never below 0 nor above `most`.
double boundedMs(const std::optional<double>& ms, double fallback, double most) {
    if (!ms) return fallback;
    return std::clamp(*ms, 0.0, most);
}

} // namespace

ComputerController::ComputerController(std::shared_ptr<InputPoster> poster,
                                       std::optional<QRectF> region, QObject* parent,
                                       std::unique_ptr<ScreenCapture> capture)
    : QObject(parent), poster(std::move(poster)), workRegion(region),
      screen(capture ? std::move(capture) : std::make_unique<ScreenCapture>(region, nullptr)) {
    if (region) {
        bounds = *region;
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        bounds = QRectF(screen->geometry());
    }
}

ComputerController::~ComputerController() = default;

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
    if (value.isDouble()) {
        const double n = value.toDouble();
        if (std::isnan(n)) return std::nullopt;
        return n;
    }
    if (value.isBool()) return value.toBool() ? 1.0 : 0.0;
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    // Wholly a number: no blanks around it either.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) return std::nullopt;
    bool ok = false;
    const double n = text.toDouble(&ok);
    if (!ok || std::isnan(n)) return std::nullopt;
    return n;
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

QCoro::Task<void> ComputerController::perform(QJsonObject action, CancellationToken token) {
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
        post([&](InputPoster& p) { p.button(InputPoster::leftButton, down, at, flags); });
        if (down) announce(at);
        leftDown = down;
    } else if (type == QLatin1String("key_down") || type == QLatin1String("key_up")) {
        QCoro::Task<void> pressing = press(keys, type == QLatin1String("key_down"), token);
        co_await std::move(pressing);
    } else if (type == QLatin1String("hold_key")) {
        QCoro::Task<void> pressing = press(keys, true, token);
        co_await std::move(pressing);
        const auto seconds = number(action.value(QStringLiteral("seconds")));
        const double ms =
            boundedMs(seconds ? std::optional<double>(*seconds * 1000) : std::nullopt, 1000, 10000);
        QCoro::Task<void> holding = pause(ms, token);
        co_await std::move(holding);
        QCoro::Task<void> releasing = press(keys, false, token);
        co_await std::move(releasing);
    } else if (type == QLatin1String("move")) {
        const QPointF at = point(action, type, false);
        QCoro::Task<void> glide = moveMouse(at, flags, token);
        co_await std::move(glide);
    } else if (type == QLatin1String("drag")) {
        const QList<QPointF> path = dragPath(action.value(QStringLiteral("path")));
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
        QCoro::Task<void> typing = typeText(textOf(action.value(QStringLiteral("text"))), token);
        co_await std::move(typing);
    } else if (type == QLatin1String("wait")) {
        const double ms = boundedMs(number(action.value(QStringLiteral("ms"))), 1000, 5000);
        QCoro::Task<void> waiting = pause(ms, token);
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
        post([&](InputPoster& p) { p.button(number, true, at, flags); });
        if (i == 1) announce(at);
        QCoro::Task<void> held = pause(30, token);
        co_await std::move(held);
        post([&](InputPoster& p) { p.button(number, false, at, flags); });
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
    QCoro::Task<void> glide = moveMouse(points.front(), {}, token);
    co_await std::move(glide);
    if (token.isCancelled()) co_return;
    post([&](InputPoster& p) { p.button(InputPoster::leftButton, true, points.front(), flags); });
    QCoro::Task<void> grip = pause(50, token);
    co_await std::move(grip);
    for (qsizetype k = 1; k < points.size(); ++k) {
        const QPointF from = points[k - 1];
        const QPointF to = points[k];
        const double distance = std::hypot(to.x() - from.x(), to.y() - from.y());
        // One motion per 25 points, at least 4; bounded so that a wild point cannot stall.
        const int steps =
            std::isfinite(distance) ? int(std::clamp(std::floor(distance / 25), 4.0, 1000.0)) : 4;
        for (int j = 1; j <= steps && !token.isCancelled(); ++j) {
            const QPointF position = j == steps ? to : from + (to - from) * (double(j) / steps);
            post([&](InputPoster& p) { p.move(position, flags); });
            QCoro::Task<void> step = pause(7, token);
            co_await std::move(step);
        }
    }
    QCoro::Task<void> settle = pause(35, token);
    co_await std::move(settle);
    // Stopped or not, the held button goes back up.
    post([&](InputPoster& p) { p.button(InputPoster::leftButton, false, points.back(), flags); });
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
    if (names.isEmpty())
        throw ComputerError::badArguments(down ? QStringLiteral("key_down")
                                               : QStringLiteral("key_up"));
    // Released in the reverse order of pressing.
    if (!down) std::reverse(names.begin(), names.end());
    for (const QString& name : names) {
        if (const auto mod = modifier(name)) {
            if (down)
                held |= mod->flag;
            else
                held &= ~mod->flag;
            if (mod->keysym) post([&](InputPoster& p) { p.key(mod->keysym, down, held); });
        } else if (const auto code = keyCode(name)) {
            post([&](InputPoster& p) { p.key(*code, down, held); });
        } else if (Text::graphemeCount(name) == 1) {
            // A character without a key of its own is typed when pressed; its release is
            // part of that.
            if (down) postUnicode(name, held);
        } else {
            throw ComputerError::badArguments(QStringLiteral("key ") + name);
        }
        QCoro::Task<void> step = pause(12, token);
        co_await std::move(step);
    }
}

QCoro::Task<void> ComputerController::keypress(QStringList names, CancellationToken token) {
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
        post([&](InputPoster& p) { p.key(mod.keysym, true, soFar); });
        QCoro::Task<void> step = pause(10, token);
        co_await std::move(step);
    }
    QString unusable;
    for (const QString& name : others) {
        if (token.isCancelled()) break;
        if (const auto code = keyCode(name)) {
            post([&](InputPoster& p) { p.key(*code, true, all); });
            QCoro::Task<void> downFor = pause(18, token);
            co_await std::move(downFor);
            post([&](InputPoster& p) { p.key(*code, false, all); });
            QCoro::Task<void> after = pause(16, token);
            co_await std::move(after);
        } else if (Text::graphemeCount(name) == 1) {
            postUnicode(name, all);
            QCoro::Task<void> after = pause(16, token);
            co_await std::move(after);
        } else {
            unusable = name;
            break;
        }
    }
    // The modifiers go back up, last first, also before an unusable name is reported.
    for (qsizetype i = pressed - 1; i >= 0; --i) {
        Modifiers still;
        for (qsizetype j = 0; j < i; ++j)
            still |= modifiers[j].flag;
        if (!modifiers[i].keysym) continue;
        const std::uint32_t keysym = modifiers[i].keysym;
        post([&](InputPoster& p) { p.key(keysym, false, still); });
        QCoro::Task<void> step = pause(6, token);
        co_await std::move(step);
    }
    if (!unusable.isNull())
        throw ComputerError::badArguments(QStringLiteral("keypress ") + unusable);
}

QCoro::Task<void> ComputerController::typeText(QString text, CancellationToken token) {
    if (text.isEmpty() || token.isCancelled()) co_return;
    const QStringList characters = graphemes(text);
    if (characters.size() >= pasteThreshold) {
        QCoro::Task<void> pasting = paste(text, token);
        co_await std::move(pasting);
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
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (!clipboard) {
        // Without a desktop clipboard the text is typed, however long.
        for (const QString& character : graphemes(text)) {
            if (token.isCancelled()) co_return;
            postUnicode(character, {});
            QCoro::Task<void> step = pause(3, token);
            co_await std::move(step);
        }
        co_return;
    }
    restoreWork.cancel();
    // The first of a run of pastes keeps the user's clipboard; later ones must not replace it
    // with an earlier pasted text.
    if (!savedClipboard) {
        savedClipboard = std::make_unique<QMimeData>();
        if (const QMimeData* current = clipboard->mimeData()) {
            for (const QString& format : current->formats())
                savedClipboard->setData(format, current->data(format));
        }
    }
    clipboard->setText(text);
    QCoro::Task<void> before = pause(30, token);
    co_await std::move(before);
    try {
        QCoro::Task<void> pasting =
            keypress(QStringList{QStringLiteral("CTRL"), QStringLiteral("V")}, token);
        co_await std::move(pasting);
    } catch (const ComputerError&) {
    }
    QCoro::Task<void> after = pause(120, token);
    co_await std::move(after);
    restoreWork.cancel();
    restoreWork = WorkItem::after(this, clipboardRestoreDelay, [this] { restoreClipboard(); });
}

void ComputerController::restoreClipboard() {
    if (!savedClipboard) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (savedClipboard->formats().isEmpty()) {
        clipboard->clear();
        savedClipboard.reset();
    } else {
        // The clipboard takes the data over.
        clipboard->setMimeData(savedClipboard.release());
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
