#include "qml/window/SettingsWindowController.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "qml/RootIncubator.h"
#include "qml/WindowHost.h"
#include "qml/WindowTypes.h"
#include "qml/controls/SymbolItem.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "window/Logo.h"
#include "window/MainViewModel.h"
#include "window/SettingsRouter.h"
#include "window/Theme.h"
#include "window/ToolbarModel.h"
#include "window/WindowFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <utility>

namespace ixo {

namespace {

// How long one slice of making the content may take before the event loop runs again.
constexpr int sliceMs = 5;
// A bound on waiting for the views the content loads at once, in slices after its root item
// was made: a loader that never settles must not keep the window from showing.
constexpr int maxSlicesAfterRoot = 400;

} // namespace

const QUrl SettingsWindowController::contentUrl(
    QStringLiteral("qrc:/qt-project.org/imports/Ixo/window/MainWindow.qml"));

SettingsWindowController::SettingsWindowController(MainWindowParts given, QObject* parent)
    : SettingsWindowController(std::move(given), contentUrl, parent) {}

SettingsWindowController::SettingsWindowController(MainWindowParts given, const QUrl& content,
                                                   QObject* parent)
    : QObject(parent), parts(std::move(given)) {
    presentStarted = Clock::monotonicSeconds();
    qml::ThemeForeign::setInstance(parts.theme);
    engine = std::make_unique<QQmlEngine>();
    view = std::make_unique<QQuickWindow>();
    view->setTitle(QStringLiteral("Ixo"));
    view->setMinimumSize(WindowFrame::minimumSize);
    view->setIcon(Logo::icon());
    if (parts.theme) {
        view->setColor(parts.theme->windowCanvas());
        connect(parts.theme, &Theme::paletteChanged, this,
                [this] { view->setColor(parts.theme->windowCanvas()); });
    }

    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QRect primary = QGuiApplication::primaryScreen()
                              ? QGuiApplication::primaryScreen()->availableGeometry()
                              : QRect(QPoint(0, 0), WindowFrame::defaultSize);
    const QRect frame = parts.settings ? WindowFrame::initial(*parts.settings, screens, primary)
                                       : WindowFrame::centred(WindowFrame::defaultSize, primary);
    view->setGeometry(frame);

    view->installEventFilter(this);
    connect(view.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) hidden();
    });
    connect(view.get(), &QQuickWindow::frameSwapped, this, [this] { frameShown(); });
    connect(view.get(), &QWindow::activeChanged, this, [this] {
        if (view->isActive()) activeSinceMapped = true;
    });
    // The views' asynchronous loaders make their items between this window's frames, not all
    // at once before the first one.
    engine->setIncubationController(view->incubationController());
    // The window's symbols are read meanwhile, off the thread that draws its first frame.
    qml::SymbolItem::readAll();
    stages.made = Clock::monotonicSeconds();
    load(content);
}

SettingsWindowController::~SettingsWindowController() {
    if (view->isVisible()) saveFrame();
    // The window's own teardown hides it: that is not the user closing it.
    view->removeEventFilter(this);
    view->disconnect(this);
    // A content still being made is finished first: dropped part way, the objects its views
    // had made were left to the script engine's own teardown (a page's model among them), and
    // bindings still standing ran as they went, in an engine half gone. The content goes
    // before the window it is in, the window before the engine, the models the content binds
    // to last.
    if (loading) {
        if (incubator && incubator->isLoading()) incubator->forceCompletion();
        if (QQmlIncubationController* controller = engine->incubationController())
            for (int round = 0; round < 100 && controller->incubatingObjectCount() > 0; ++round)
                controller->incubateFor(50);
    }
    incubator.reset();
    component.reset();
    root.reset();
    view.reset();
    engine.reset();
    models.clear();
}

void SettingsWindowController::load(const QUrl& content) {
    auto* host = new WindowHost(parts);
    models.emplace_back(host);
    auto* toolbar = new ToolbarModel(*parts.router, *parts.account, *parts.updater);
    models.emplace_back(toolbar);
    auto* mainView = new MainViewModel(*parts.router, *parts.permissions, *parts.account,
                                       *parts.opener, parts.site);
    models.emplace_back(mainView);
    incubator = std::make_unique<RootIncubator>([this](QObject*) { made(); },
                                                [this](const QString& errors) { fail(errors); });
    incubator->setInitialProperties(
        {{QStringLiteral("host"), QVariant::fromValue(host)},
         {QStringLiteral("toolbar"), QVariant::fromValue(toolbar)},
         {QStringLiteral("mainView"), QVariant::fromValue(mainView)},
         {QStringLiteral("router"), QVariant::fromValue<QObject*>(parts.router)}});
    // Compiled on the engine's loader thread; a type it already holds may be ready at once.
    component = std::make_unique<QQmlComponent>(engine.get(), content, QQmlComponent::Asynchronous);
    if (component->isLoading())
        connect(component.get(), &QQmlComponent::statusChanged, this, [this] {
            if (!component->isLoading()) compiled();
        });
    else
        compiled();
}

void SettingsWindowController::compiled() {
    stages.compiled = Clock::monotonicSeconds();
    if (!component->isReady()) {
        fail(component->errorString().trimmed());
        return;
    }
    component->create(*incubator, engine->rootContext());
    if (loading)
        QMetaObject::invokeMethod(this, &SettingsWindowController::incubateSlice,
                                  Qt::QueuedConnection);
}

void SettingsWindowController::made() {
    std::unique_ptr<QObject> object(incubator->object());
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (!item) {
        fail(QStringLiteral("MainWindow.qml is not an Item"));
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    object.release();
    root.reset(item);
    root->setParentItem(view->contentItem());
    root->setSize(view->size());
    connect(view.get(), &QWindow::widthChanged, root.get(),
            [this](int width) { root->setWidth(width); });
    connect(view.get(), &QWindow::heightChanged, root.get(),
            [this](int height) { root->setHeight(height); });
    incubating = true;
    slicesAfterRoot = 0;
}

// Makes the content a slice at a time, each slice posted behind the events already waiting,
// until the root item and the views its loaders start at once are whole. The window's own
// incubation controller would only make them at its frames, and there are none before it shows.
void SettingsWindowController::incubateSlice() {
    if (!loading) return;
    QQmlIncubationController* controller = engine->incubationController();
    if (incubating && !contentMade) {
        // In a turn of its own, once the root item is made: what waits for the rest (the
        // settings sheet) is then made at once, not as part of the root's incubation.
        contentMade = true;
        root->setProperty("contentMade", true);
    } else if (controller) {
        controller->incubateFor(sliceMs);
    }
    if (!loading) return;
    if (incubating && contentMade &&
        (!controller || controller->incubatingObjectCount() == 0 ||
         ++slicesAfterRoot >= maxSlicesAfterRoot)) {
        finishLoading();
        return;
    }
    QMetaObject::invokeMethod(this, &SettingsWindowController::incubateSlice, Qt::QueuedConnection);
}

void SettingsWindowController::finishLoading() {
    loading = false;
    incubating = false;
    stages.created = Clock::monotonicSeconds();
    if (std::exchange(presentWanted, false)) show();
    Q_EMIT loaded();
}

void SettingsWindowController::fail(const QString& why) {
    loading = false;
    incubating = false;
    presentWanted = false;
    errorText = why;
    Log::error(QStringLiteral("The main window's view did not load: ") + errorText);
    Q_EMIT loadFailed();
}

void SettingsWindowController::present(const LaunchActivation& forLaunch) {
    if (!firstPresent) presentStarted = Clock::monotonicSeconds();
    launch = forLaunch;
    if (loading) {
        presentWanted = true;
        return;
    }
    // A content that failed to load was logged; an empty window would show nothing of use.
    if (!root) return;
    remakeIfDestroyed();
    show();
}

void SettingsWindowController::remakeIfDestroyed() {
    if (!view->handle() || !parts.desktopWindows ||
        parts.desktopWindows->exists(std::uint32_t(view->winId())))
        return;
    // Another client destroyed it (xkill, a tool that closes windows by force): Qt still takes
    // it for shown, and raising or activating it reaches nothing. Its platform window goes, and
    // show() makes a new one around the same content. The page and pane stay as they are: this
    // is no hide of the user's.
    Log::info(QStringLiteral("The main window was destroyed by another program; making it again"));
    const bool wasRemaking = std::exchange(remaking, true);
    view->destroy();
    remaking = wasRemaking;
    activateAfterFrame = false;
}

void SettingsWindowController::show() {
    if (firstPresent && stages.shown < 0) stages.shown = Clock::monotonicSeconds();
    if (parts.permissions) {
        parts.permissions->refresh();
        parts.permissions->startPolling();
    }
    const bool mapping = !view->isVisible();
    view->show();
    view->raise();
    // Asked before the window is mapped, Qt activates it when the map arrives and waits there
    // for the X server, in the turn that then draws the window's first frame: together they
    // held the main thread for more than the frame alone. A window this show maps is activated
    // a turn after that frame; one already shown (minimized or behind others) at once.
    if (mapping) {
        activateAfterFrame = true;
        activeSinceMapped = false;
    } else
        activate();
    shownOnce = true;
}

void SettingsWindowController::activate() {
    // Qt's own request carries the time of this program's last input, which the window
    // manager's focus-stealing rules weigh against what the user did since in other windows:
    // for a launch, the launch's time is the one that counts.
    const LaunchActivation forLaunch = std::exchange(launch, LaunchActivation{});
    const bool forALaunch = forLaunch.userTime != 0;
    if (!forALaunch || !parts.desktopWindows ||
        !parts.desktopWindows->activateForLaunch(std::uint32_t(view->winId()), forLaunch))
        view->requestActivate();
    // For a launch handed over: how long that took, from the launch's own line, can be told.
    if (forALaunch) Log::info(QStringLiteral("Main window activated for another launch"));
}

void SettingsWindowController::hide() {
    presentWanted = false;
    activateAfterFrame = false;
    launch = {};
    view->hide();
}

bool SettingsWindowController::isShown() const {
    return view->isVisible() || presentWanted;
}

bool SettingsWindowController::isActive() const {
    return view->isVisible() && view->isActive();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view.get() && event->type() == QEvent::Expose && firstPresent &&
        stages.shown >= 0 && stages.exposed < 0)
        stages.exposed = Clock::monotonicSeconds();
    // The window manager's close hides the window; the same window comes back on present().
    if (watched == view.get() && event->type() == QEvent::Close) {
        event->ignore();
        hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::hidden() {
    if (remaking) return;
    if (parts.permissions) parts.permissions->stopPolling();
    if (parts.router) parts.router->setPane(std::nullopt);
    saveFrame();
}

void SettingsWindowController::saveFrame() {
    if (!shownOnce || !parts.settings) return;
    WindowFrame::save(*parts.settings, view->geometry());
}

void SettingsWindowController::frameShown() {
    if (std::exchange(activateAfterFrame, false))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Minimized since it was shown (by the user, before the frame came): activating
                // it now would bring it back, as if the minimize had been lost. Active since it
                // was mapped (a window manager focuses a new window): it came forward, and if
                // the user has gone to another window since, the focus stays there.
                if (view->isVisible() && !(view->windowStates() & Qt::WindowMinimized) &&
                    !activeSinceMapped)
                    activate();
            },
            Qt::QueuedConnection);
    if (presentStarted < 0 || !view->isVisible()) return;
    const double now = Clock::monotonicSeconds();
    const double milliseconds = (now - presentStarted) * 1000;
    auto span = [](double from, double to) {
        return from < 0 || to < from ? QStringLiteral("?")
                                     : QString::number((to - from) * 1000, 'f', 0);
    };
    QString breakdown;
    if (firstPresent) {
        // The compile runs on the engine's loader thread and the items are made in slices
        // between events: neither holds the main thread for its whole span.
        const double exposed = stages.exposed < 0 ? stages.shown : stages.exposed;
        breakdown =
            QStringLiteral(" (engine and window %1 ms, compile %2 ms on the loader thread, "
                           "items %3 ms between events, until present %4 ms, until exposed %5 "
                           "ms, first frame %6 ms)")
                .arg(span(presentStarted, stages.made), span(stages.made, stages.compiled),
                     span(stages.compiled, stages.created), span(stages.created, stages.shown),
                     span(stages.shown, exposed), span(exposed, now));
    }
    presentStarted = -1;
    Log::info(QStringLiteral("%1 in %2 ms%3")
                  .arg(firstPresent ? QStringLiteral("Main window loaded and shown")
                                    : QStringLiteral("Main window shown again"))
                  .arg(milliseconds, 0, 'f', 0)
                  .arg(breakdown));
    firstPresent = false;
}

} // namespace ixo
