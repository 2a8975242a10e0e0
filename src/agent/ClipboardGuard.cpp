#include "agent/ClipboardGuard.h"

#include "base/Async.h"
#include "base/Log.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <exception>

namespace ixo {

namespace {

// The text is on the clipboard this long before the paste keys go down, and the application
// gets this long to read it before the next paste may replace it.
constexpr Clock::Duration beforeKeys = std::chrono::milliseconds(30);
constexpr Clock::Duration afterKeys = std::chrono::milliseconds(120);

QClipboard* desktopClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

} // namespace

struct ClipboardGuard::Turn {
    Completion ready;
    bool granted = false;
};

ClipboardGuard::ClipboardGuard(QObject* parent) : QObject(parent) {}

ClipboardGuard::~ClipboardGuard() {
    restoreWork.cancel();
    // Going away with a restore still due: the user's clipboard comes back now rather than
    // never.
    if (saved && desktopClipboard()) restore();
}

bool ClipboardGuard::available() {
    return desktopClipboard() != nullptr;
}

QCoro::Task<bool> ClipboardGuard::take(CancellationToken token) {
    if (token.isCancelled()) co_return false;
    if (!busy) {
        busy = true;
        co_return true;
    }
    auto turn = std::make_shared<Turn>();
    waiting.push_back(turn);
    CancellationToken::Registration stopped = token.onCancel([turn] { turn->ready.complete(); });
    Completion ready = turn->ready;
    co_await ready;
    if (turn->granted) co_return true;
    // Stopped while waiting: the place in the queue goes to the others.
    waiting.erase(std::remove(waiting.begin(), waiting.end(), turn), waiting.end());
    co_return false;
}

void ClipboardGuard::giveBack() {
    if (waiting.empty()) {
        busy = false;
        return;
    }
    const std::shared_ptr<Turn> next = waiting.front();
    waiting.pop_front();
    next->granted = true;
    next->ready.complete();
}

QCoro::Task<void> ClipboardGuard::paste(QString text, std::function<QCoro::Task<void>()> pressPaste,
                                        CancellationToken token) {
    QClipboard* clipboard = desktopClipboard();
    if (!clipboard) co_return;
    QCoro::Task<bool> taking = take(token);
    const bool mine = co_await std::move(taking);
    if (!mine) co_return;
    if (token.isCancelled()) {
        giveBack();
        co_return;
    }

    restoreWork.cancel();
    // The first of a run of pastes keeps the user's clipboard; later ones, of this controller
    // or another, must not replace it with an earlier pasted text.
    if (!saved) {
        saved = std::make_unique<QMimeData>();
        if (const QMimeData* current = clipboard->mimeData()) {
            for (const QString& format : current->formats())
                saved->setData(format, current->data(format));
        }
    }
    clipboard->setText(text);
    QCoro::Task<bool> before = sleepFor(beforeKeys, token);
    co_await std::move(before);
    if (pressPaste) {
        try {
            QCoro::Task<void> pressing = pressPaste();
            co_await std::move(pressing);
        } catch (const std::exception& error) {
            // The keys failed: the text stays unpasted, the clipboard still comes back.
            Log::info(QStringLiteral("Pasting failed: ") + QString::fromUtf8(error.what()));
        }
    }
    QCoro::Task<bool> after = sleepFor(afterKeys, token);
    co_await std::move(after);
    restoreWork = WorkItem::after(this, restoreDelay, [this] { restore(); });
    // A paste waiting for its turn starts now and puts the restore off again.
    giveBack();
}

void ClipboardGuard::restore() {
    if (!saved) return;
    QClipboard* clipboard = desktopClipboard();
    if (!clipboard) {
        saved.reset();
        return;
    }
    if (saved->formats().isEmpty()) {
        clipboard->clear();
        saved.reset();
    } else {
        // The clipboard takes the data over.
        clipboard->setMimeData(saved.release());
    }
}

} // namespace ixo
