#include "tour/SettingsGuide.h"

#include "base/Log.h"
#include "base/Timer.h"
#include "platform/LinuxPermissionProbes.h"
#include "platform/WindowSystem.h"
#include "tour/SettingsGuideModel.h"

#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QStandardPaths>

#include <deque>
#include <mutex>

namespace ixo {

namespace {

using Attribute = AccessibilityBackend::Attribute;

const QString staticText = QStringLiteral("AXStaticText");

QString stepName(Onboarding::Step step) {
    switch (step) {
    case Onboarding::Step::microphone:
        return QStringLiteral("microphone");
    case Onboarding::Step::accessibility:
        return QStringLiteral("accessibility");
    case Onboarding::Step::screen:
        return QStringLiteral("screen");
    default:
        return QStringLiteral("another step");
    }
}

// A rounded rectangle of `size` inset by `inset`, as the pixels an X shape keeps.
QRegion roundedRegion(QSizeF size, double inset, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset), radius,
                        radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

// What the guide and the search jobs on the accessibility thread share.
struct SettingsGuide::Search {
    std::mutex mutex;
    // Guarded by the mutex.
    AX::Element row;
    // The row's frame as the last finished job read it; none when it has none.
    std::optional<QRectF> frame;
    // The job searched the whole list (rather than reading the row it had), at `searchedAt`.
    bool searched = false;
    Clock::Duration searchedAt{0};
    bool running = false;
    // The process whose list the row belongs to, and which showing of the guide; a job of an
    // earlier one is dropped.
    qint64 pid = 0;
    quint64 generation = 0;

    // Main thread: when the list was last searched.
    std::optional<Clock::Duration> lastSearch;

    // Caller holds the mutex.
    void forget() {
        row.reset();
        frame.reset();
        searched = false;
        running = false;
        ++generation;
    }
};

SettingsGuide::SettingsGuide(Services services, QObject* parent)
    : QObject(parent), parts(std::move(services)), cardModel(new SettingsGuideModel(this)),
      followTimer(new Timer(this)), search(std::make_shared<Search>()) {
    if (parts.appName.isEmpty()) parts.appName = QStringLiteral("Ixo");
    followTimer->setSingleShot(false);
    followTimer->setInterval(followInterval);
    connect(followTimer, &Timer::timeout, this, &SettingsGuide::follow);
}

SettingsGuide::~SettingsGuide() {
    hideWork.cancel();
    // The windows go before the model they show.
    cardWindow.reset();
    ringWindow.reset();
}

void SettingsGuide::show(Onboarding::Step step) {
    show(step, windowClassesFor(parts.settingsProgram ? parts.settingsProgram(step) : QString()));
}

void SettingsGuide::show(Onboarding::Step step, const QStringList& windowClasses) {
    hideWork.cancel();
    cardModel->setStep(step);
    // windowClassesFor() names the program first.
    cardModel->setProgram(windowClasses.value(0));
    cardModel->setDone(false);
    rowFound = false;
    {
        std::lock_guard lock(search->mutex);
        search->forget();
        search->lastSearch.reset();
    }
    classes = windowClasses;
    showing = true;
    build();
    cardModel->setAnimating(true);
    followTimer->start();
    follow();
    Log::info(QStringLiteral("Settings guide shown for ") + stepName(step));
}

void SettingsGuide::done(Onboarding::Step step) {
    if (!showing || cardModel->step() != step) return;
    cardModel->setDone(true);
    hideRing();
    hideWork.cancel();
    hideWork = WorkItem::after(this, thanksShown, [this] { hide(); });
}

void SettingsGuide::hide() {
    hideWork.cancel();
    followTimer->stop();
    showing = false;
    hideCard();
    hideRing();
    cardModel->setAnimating(false);
    std::lock_guard lock(search->mutex);
    search->forget();
}

void SettingsGuide::build() {
    if (!parts.windowFactory || cardWindow) return;
    cardWindow = parts.windowFactory.card(*cardModel);
    ringWindow = parts.windowFactory.ring(*cardModel);
}

void SettingsGuide::follow() {
    if (!showing || cardModel->done()) return;
    const QList<ScreenRecord> screens =
        parts.windowSystem ? parts.windowSystem->screens() : QList<ScreenRecord>{};
    const auto freeArea = [](const ScreenRecord& screen) {
        return screen.available.isEmpty() ? screen.geometry : screen.available;
    };

    if (classes.isEmpty()) {
        // No settings window to stand beside: under the island, on the primary screen.
        if (screens.isEmpty()) {
            hideCard();
            return;
        }
        hideRing();
        showCard(
            cardAlone(parts.island ? parts.island() : std::nullopt, freeArea(screens.front())));
        return;
    }

    const std::optional<ListedWindow> settings = settingsWindow(
        parts.windows ? parts.windows->windowsOfClass(classes) : std::vector<ListedWindow>{});
    if (!settings || screens.isEmpty()) {
        hideCard();
        hideRing();
        return;
    }
    const ScreenRecord* screen = &screens.front();
    for (const ScreenRecord& candidate : screens) {
        if (candidate.geometry.intersects(settings->frame)) {
            screen = &candidate;
            break;
        }
    }
    const std::optional<QRectF> row = pointAtRow(settings->window.pid);
    showCard(cardBeside(settings->frame, freeArea(*screen), row));
}

std::optional<QRectF> SettingsGuide::pointAtRow(qint64 pid) {
    const auto noRow = [this]() -> std::optional<QRectF> {
        hideRing();
        rowFound = false;
        return std::nullopt;
    };
    if (!parts.ax || !parts.trusted || !parts.trusted() || pid <= 0) return noRow();

    std::optional<QRectF> frame;
    bool start = false;
    bool maySearch = false;
    quint64 generation = 0;
    AX::Element cached;
    const Clock::Duration now = Clock::instance().monotonicNow();
    {
        std::lock_guard lock(search->mutex);
        if (search->pid != pid) {
            // Another settings window (the program started again): its own list.
            search->forget();
            search->pid = pid;
        }
        if (search->searched) {
            search->lastSearch = search->searchedAt;
            search->searched = false;
        }
        frame = search->frame;
        if (!search->running) {
            start = true;
            search->running = true;
            maySearch = !search->lastSearch || now - *search->lastSearch > searchInterval;
            generation = search->generation;
            cached = search->row;
        }
    }

    if (start) {
        // Each tick uses the last finished answer; a job never holds the guide, and one of an
        // earlier showing or another window answers nobody.
        parts.ax->backend().dispatch([ax = parts.ax, shared = search, pid, generation, cached,
                                      maySearch, now, name = parts.appName] {
            AX::Element row = cached;
            std::optional<QRectF> read = row ? ax->frame(row) : std::nullopt;
            bool searched = false;
            if ((!read || read->isEmpty()) && maySearch) {
                searched = true;
                row = nullptr;
                read.reset();
                if (const auto app = ax->backend().applicationWithPid(pid); app && app->element) {
                    AX::Element window = ax->element(app->element, Attribute::FocusedWindow);
                    if (!window) {
                        const auto windows = ax->elements(app->element, Attribute::Windows);
                        if (windows && !windows->empty()) window = windows->front();
                    }
                    row = findRow(*ax, window, name);
                    if (row) read = ax->frame(row);
                }
            }
            std::lock_guard lock(shared->mutex);
            if (shared->generation != generation) return;
            shared->running = false;
            shared->row = row;
            shared->frame = read && !read->isEmpty() ? read : std::optional<QRectF>(std::nullopt);
            if (searched) {
                shared->searched = true;
                shared->searchedAt = now;
            }
        });
    }

    if (!frame) return noRow();
    showRing(ringAround(*frame));
    if (!rowFound) {
        rowFound = true;
        Log::info(QStringLiteral("Settings guide found Ixo's row"));
    }
    return frame;
}

void SettingsGuide::showCard(const QRectF& frame) {
    cardAt = frame;
    if (!cardWindow) return;
    cardWindow->setGeometry(
        QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height())));
    if (cardWindow->isVisible()) return;
    cardWindow->show();
    if (!parts.windowSystem) return;
    parts.windowSystem->raise(*cardWindow);
    // Without a compositor a transparent pixel shows black: only the card's own shape is drawn.
    parts.windowSystem->setBoundingShape(
        *cardWindow, parts.windowSystem->compositing()
                         ? std::nullopt
                         : std::optional<QRegion>(roundedRegion(frame.size(), 0, 24)));
}

void SettingsGuide::hideCard() {
    cardAt.reset();
    if (cardWindow && cardWindow->isVisible()) cardWindow->hide();
}

void SettingsGuide::showRing(const QRectF& frame) {
    const bool resized = !ringAt || ringAt->size() != frame.size();
    ringAt = frame;
    if (!ringWindow) return;
    ringWindow->setGeometry(
        QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height())));
    const bool shown = ringWindow->isVisible();
    if (!shown) ringWindow->show();
    if (!parts.windowSystem) return;
    if (!shown) {
        parts.windowSystem->raise(*ringWindow);
        parts.windowSystem->setInputRegion(*ringWindow, QRegion());
    }
    if (!shown || resized) {
        // Without a compositor only the ring's band is drawn, so the row shows through it.
        std::optional<QRegion> band;
        if (!parts.windowSystem->compositing())
            band = roundedRegion(frame.size(), 3, 10) - roundedRegion(frame.size(), 6, 7);
        parts.windowSystem->setBoundingShape(*ringWindow, band);
    }
}

void SettingsGuide::hideRing() {
    ringAt.reset();
    if (ringWindow && ringWindow->isVisible()) ringWindow->hide();
}

QStringList SettingsGuide::windowClassesFor(const QString& program) {
    if (program.isEmpty()) return {};
    QStringList names{program};
    // GNOME's settings name their windows by the application id since GNOME 41.
    if (program == QLatin1String("gnome-control-center"))
        names << QStringLiteral("org.gnome.Settings");
    // Plasma 5's program makes the same windows as Plasma 6's.
    if (program == QLatin1String("systemsettings5")) names << QStringLiteral("systemsettings");
    return names;
}

QString SettingsGuide::settingsProgramOnThisDesktop(Onboarding::Step step) {
    std::optional<PermissionProbes::Page> page;
    if (step == Onboarding::Step::microphone) page = PermissionProbes::Page::Microphone;
    if (step == Onboarding::Step::accessibility) page = PermissionProbes::Page::Accessibility;
    if (step == Onboarding::Step::screen) page = PermissionProbes::Page::ScreenCapture;
    if (!page) return {};
    const QStringList desktops = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP"))
                                     .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto command =
        LinuxPermissionProbes::settingsCommand(*page, desktops, [](const QString& program) {
            return !QStandardPaths::findExecutable(program).isEmpty();
        });
    return command ? command->program : QString();
}

std::optional<ListedWindow> SettingsGuide::settingsWindow(const std::vector<ListedWindow>& listed) {
    for (const ListedWindow& window : listed) {
        if (window.hidden) continue;
        if (window.frame.width() > 300 && window.frame.height() > 200) return window;
    }
    return std::nullopt;
}

QRectF SettingsGuide::cardBeside(const QRectF& window, const QRectF& visible,
                                 const std::optional<QRectF>& row) {
    const double w = cardWidth;
    const double h = cardHeight;
    // To the right, a little below the window's middle.
    double x = window.right() + 14;
    double y = window.center().y() - h * 0.5 + 40;
    if (visible.right() - 8 < x + w) {
        x = window.left() - 14 - w;
        // Neither side has room: inside the window's lower right corner.
        if (x < visible.left() + 8) {
            x = window.right() - w - 18;
            y = window.bottom() - 18 - h;
        }
    }
    const bool beside = window.right() <= x || x + w <= window.left();
    if (row && beside) y = row->center().y() - h * 0.5;
    y = std::min(y, visible.bottom() - h - 8);
    y = std::max(y, visible.top() + 8);
    return QRectF(x, y, w, h);
}

QRectF SettingsGuide::cardAlone(const std::optional<QRectF>& island, const QRectF& visible) {
    const double w = cardWidth;
    const double h = cardHeight;
    const bool placed = island && island->isValid();
    const double middle = placed ? island->center().x() : visible.center().x();
    double y = placed ? island->bottom() + 12 : visible.top() + 8;
    double x = middle - w * 0.5;
    x = std::max(std::min(x, visible.right() - w - 8), visible.left() + 8);
    y = std::max(std::min(y, visible.bottom() - h - 8), visible.top() + 8);
    return QRectF(x, y, w, h);
}

QRectF SettingsGuide::ringAround(const QRectF& row) {
    return row.adjusted(-6, -5, 6, 5);
}

AX::Element SettingsGuide::findRow(const AX& ax, const AX::Element& window, const QString& name) {
    if (!window || name.isEmpty()) return nullptr;
    AccessibilityBackend& service = ax.backend();
    AX::Element label;
    std::deque<AX::Element> queue{window};
    for (int taken = 0; !queue.empty() && taken < searchBudget; ++taken) {
        AX::Element next = std::move(queue.front());
        queue.pop_front();
        const auto read = service.attributes(next, {Attribute::Role, Attribute::Value});
        if (!read) continue;
        const auto text = [&](std::size_t i) -> std::optional<QString> {
            if (i >= read->size() || !(*read)[i]) return std::nullopt;
            if (const QString* value = std::get_if<QString>(&*(*read)[i])) return *value;
            return std::nullopt;
        };
        if (text(0) == staticText && text(1) == name) {
            label = next;
            break;
        }
        if (const auto children = ax.elements(next, Attribute::Children)) {
            for (const AX::Element& child : *children)
                if (child) queue.push_back(child);
        }
    }
    if (!label) return nullptr;
    const std::optional<QRectF> labelFrame = ax.frame(label);
    if (!labelFrame) return nullptr;

    AX::Element current = label;
    for (int climbed = 0; climbed < climbLimit; ++climbed) {
        const AX::Element parent = ax.element(current, Attribute::Parent);
        if (!parent) break;
        current = parent;
        // A parent whose frame cannot be read is passed over; it still counts.
        const std::optional<QRectF> frame = ax.frame(parent);
        if (!frame) continue;
        if (frame->width() > 3 * labelFrame->width() && frame->height() < 80 &&
            labelFrame->height() <= frame->height())
            return parent;
        if (frame->height() >= 80) break;
    }
    return label;
}

} // namespace ixo
