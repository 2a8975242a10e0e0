#include "qml/window/SettingsWindowController.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "qml/WindowHost.h"
#include "qml/WindowTypes.h"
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

namespace ixo {

SettingsWindowController::SettingsWindowController(MainWindowParts given, QObject* parent)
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
    // The views' asynchronous loaders make their items between this window's frames, not all
    // at once before the first one.
    engine->setIncubationController(view->incubationController());
    stages.made = Clock::monotonicSeconds();
    load();
    stages.created = Clock::monotonicSeconds();
}

SettingsWindowController::~SettingsWindowController() {
    if (view->isVisible()) saveFrame();
    // The window's own teardown hides it: that is not the user closing it.
    view->removeEventFilter(this);
    view->disconnect(this);
    // The content goes before the window it is in, the window before the engine, the models
    // the content binds to last.
    root.reset();
    view.reset();
    engine.reset();
    models.clear();
}

void SettingsWindowController::load() {
    auto* host = new WindowHost(parts);
    models.emplace_back(host);
    auto* toolbar = new ToolbarModel(*parts.router, *parts.account, *parts.updater);
    models.emplace_back(toolbar);
    auto* mainView = new MainViewModel(*parts.router, *parts.permissions, *parts.account,
                                       *parts.opener, parts.site);
    models.emplace_back(mainView);
    const QVariantMap properties{
        {QStringLiteral("host"), QVariant::fromValue(host)},
        {QStringLiteral("toolbar"), QVariant::fromValue(toolbar)},
        {QStringLiteral("mainView"), QVariant::fromValue(mainView)},
        {QStringLiteral("router"), QVariant::fromValue<QObject*>(parts.router)}};
    QQmlComponent component(engine.get());
    component.setData(QByteArrayLiteral("import Ixo\nMainWindow {}\n"),
                      QUrl(QStringLiteral("qrc:/ixo/MainWindowHost.qml")));
    stages.compiled = Clock::monotonicSeconds();
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties(properties, engine->rootContext()));
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item) {
        errorText =
            made ? QStringLiteral("MainWindow.qml is not an Item") : component.errorString();
        Log::error(QStringLiteral("The main window's view did not load: ") + errorText);
        return;
    }
    made.release();
    root.reset(item);
    root->setParentItem(view->contentItem());
    root->setSize(view->size());
    connect(view.get(), &QWindow::widthChanged, root.get(),
            [this](int width) { root->setWidth(width); });
    connect(view.get(), &QWindow::heightChanged, root.get(),
            [this](int height) { root->setHeight(height); });
}

void SettingsWindowController::present() {
    if (!firstPresent) presentStarted = Clock::monotonicSeconds();
    if (firstPresent && stages.presented < 0) stages.presented = Clock::monotonicSeconds();
    if (parts.permissions) {
        parts.permissions->refresh();
        parts.permissions->startPolling();
    }
    view->show();
    view->raise();
    view->requestActivate();
    shownOnce = true;
}

void SettingsWindowController::hide() {
    view->hide();
}

bool SettingsWindowController::isShown() const {
    return view->isVisible();
}

bool SettingsWindowController::isActive() const {
    return view->isVisible() && view->isActive();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view.get() && event->type() == QEvent::Expose && firstPresent &&
        stages.presented >= 0 && stages.exposed < 0)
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
    if (parts.permissions) parts.permissions->stopPolling();
    if (parts.router) parts.router->setPane(std::nullopt);
    saveFrame();
}

void SettingsWindowController::saveFrame() {
    if (!shownOnce || !parts.settings) return;
    WindowFrame::save(*parts.settings, view->geometry());
}

void SettingsWindowController::frameShown() {
    if (presentStarted < 0 || !view->isVisible()) return;
    const double now = Clock::monotonicSeconds();
    const double milliseconds = (now - presentStarted) * 1000;
    auto span = [](double from, double to) {
        return from < 0 || to < from ? QStringLiteral("?")
                                     : QString::number((to - from) * 1000, 'f', 0);
    };
    QString breakdown;
    if (firstPresent) {
        const double exposed = stages.exposed < 0 ? stages.presented : stages.exposed;
        breakdown =
            QStringLiteral(" (engine and window %1 ms, compile %2 ms, items %3 ms, "
                           "until present %4 ms, until exposed %5 ms, first frame %6 ms)")
                .arg(span(presentStarted, stages.made), span(stages.made, stages.compiled),
                     span(stages.compiled, stages.created), span(stages.created, stages.presented),
                     span(stages.presented, exposed), span(exposed, now));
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
