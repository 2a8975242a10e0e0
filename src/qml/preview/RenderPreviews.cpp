#include "qml/preview/RenderPreviews.h"

#include "account/IxoAccount.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "assistant/ConfirmationRequest.h"
#include "base/AppPaths.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/PlaceStore.h"
#include "overlay/CursorGlow.h"
#include "overlay/EdgeGlowView.h"
#include "overlay/IslandViewModel.h"
#include "overlay/OrbPalette.h"
#include "overlay/Rgba.h"
#include "pages/AutomationsPageModel.h"
#include "pages/GeneralPaneModel.h"
#include "pages/HomeRoutinesCardModel.h"
#include "pages/MemoryPageModel.h"
#include "pages/PrivacyPaneModel.h"
#include "pages/RoutineTexts.h"
#include "pages/RoutinesCardModel.h"
#include "pages/UpNextCardModel.h"
#include "pages/WorkflowsPageModel.h"
#include "platform/DesktopOpener.h"
#include "platform/FileRevealer.h"
#include "platform/LoginItem.h"
#include "platform/PermissionProbes.h"
#include "qml/preview/PreviewRenderer.h"
#include "qml/preview/PreviewUpdater.h"
#include "qml/window/SettingsWindowController.h"
#include "routines/ActivityLog.h"
#include "routines/AutomationCenter.h"
#include "routines/AutomationFile.h"
#include "routines/RoutineCenter.h"
#include "selftest/CheckPrinter.h"
#include "selftest/PreviewSamples.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "window/ModelsPaneModel.h"
#include "window/Navigation.h"
#include "window/SettingsRouter.h"

#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

namespace ixo::RenderPreviews {

namespace {

using Look = PreviewRenderer::Look;

// The user's settings copied into a file of the run's own: the pictures show the user's
// choices, and what the run switches never reaches the user's file or autostart entry.
std::unique_ptr<Settings> privateSettings(const QString& folder) {
    auto copy = std::make_unique<QSettings>(QDir(folder).filePath(QStringLiteral("Ixo.conf")),
                                            QSettings::IniFormat);
    const std::unique_ptr<QSettings> user = Settings::openStandardStore();
    for (const QString& key : user->allKeys())
        copy->setValue(key, user->value(key));
    copy->sync();
    Settings::Environment environment;
    environment.loginItem = LoginItem(QDir(folder).filePath(QStringLiteral("autostart")));
    return std::make_unique<Settings>(std::move(copy), std::move(environment));
}

// Where the user's own data is shown from: copies in memory of the stores in the support
// folder, which nothing the pictures do can write back.
struct UserData {
    std::unique_ptr<FilePlaceStore> places;
    std::unique_ptr<FileMemoryStore> memory;
    std::unique_ptr<FileWorkflowStore> workflows;
    std::unique_ptr<AutomationCenter> automations;
    std::unique_ptr<RoutineCenter> routines;

    UserData(const QString& support, Settings& settings) {
        places = std::make_unique<FilePlaceStore>();
        places->setPlaces(
            FilePlaceStore(QDir(support).filePath(FilePlaceStore::fileName)).places());
        memory = std::make_unique<FileMemoryStore>(QString(), places.get());
        memory->setData(FileMemoryStore(support).data());
        QList<Workflow> saved;
        // The store makes its folders: only read one that is there.
        if (QDir(support).exists(QStringLiteral("Workflows")))
            saved = FileWorkflowStore(support).workflows();
        workflows = FileWorkflowStore::preview(saved);
        automations = AutomationCenter::preview(AutomationFile(support).load(), std::nullopt);
        RoutineCenter::Parts parts;
        parts.support = support;
        parts.settings = &settings;
        const RoutineCenter theirs(parts);
        RoutineCenter::Status status;
        status.kind = settings.noticeRoutines() ? RoutineCenter::Status::Kind::Watching
                                                : RoutineCenter::Status::Kind::Off;
        routines = RoutineCenter::preview(theirs.suggestions(), status, 0, 0, {}, {}, {});
    }
};

// One run's pictures, in order.
class Run {
public:
    explicit Run(const QString& folder)
        : renderer(folder, [](const QString& line) { CheckPrinter::printLine(line); }),
          settings(privateSettings(scratch.path())),
          permissions(std::make_unique<Permissions>(makeDesktopPermissionProbes())),
          data(AppPaths::support(), *settings) {}

    bool all() {
        renderer.prepareFolder();
        for (const Scenario& scenario : scenarios())
            island(scenario);
        edgeGlow(QStringLiteral("edge-glow.png"));
        cursorGlow(QStringLiteral("cursor-glow.png"));
        settingsPages();
        SettingsRouter router(*settings);
        SettingsWindowController shown(windowParts(router));
        shown.window().setGeometry(80, 80, 1060, 720);
        const bool windowLoaded = whenLoaded(shown);
        if (windowLoaded)
            windows(router, shown);
        else
            renderer.fail(QStringLiteral("window-*.png"),
                          QStringLiteral("the main window did not load: ") + shown.errors());
        featurePages();
        if (windowLoaded) chrome(router, shown);
        CheckPrinter::printLine(QStringLiteral("Rendered previews to ") + renderer.folder());
        return renderer.failures() == 0;
    }

private:
    std::unique_ptr<IslandViewModel> islandOver(AppState& state) {
        IslandViewModel::Parts parts;
        parts.state = &state;
        parts.takeover = &takeover;
        parts.notch = PreviewRenderer::notch;
        parts.physicalNotch = true;
        parts.actions.submitText = [](const QString&) {};
        return std::make_unique<IslandViewModel>(parts);
    }

    void island(const Scenario& scenario) {
        AppState state;
        state.setVisible(true);
        if (scenario.setup) scenario.setup(state, takeover);
        const std::unique_ptr<IslandViewModel> model = islandOver(state);
        PreviewRenderer::Picture picture;
        picture.file = QStringLiteral("island-") + scenario.name + QStringLiteral(".png");
        picture.size = QSize(560, scenario.height);
        picture.qml = PreviewRenderer::islandStage();
        picture.properties = {{QStringLiteral("island"), QVariant::fromValue(model.get())}};
        if (scenario.change) picture.change = [&state, change = scenario.change] { change(state); };
        picture.changeWait = scenario.changeWait;
        renderer.render(picture);
        // Ends any pause the scenario simulated.
        takeover.resume(QStringLiteral("the preview is done"));
    }

    void edgeGlow(const QString& file) {
        const QSize size(1512, 982);
        const QImage glow = EdgeGlowView::still(size, true);
        if (glow.isNull()) {
            renderer.fail(file, QStringLiteral("the edge glow could not be drawn"));
            return;
        }
        renderer.addImage(QStringLiteral("edge-glow"), glow);
        AppState state;
        state.setVisible(true);
        state.setPhase(Phase::acting());
        state.setTaskActive(true);
        const std::unique_ptr<IslandViewModel> model = islandOver(state);
        PreviewRenderer::Picture picture;
        picture.file = file;
        picture.size = size;
        picture.qml = PreviewRenderer::islandStage(
            "Image { anchors.fill: parent; source: \"image://preview/edge-glow\" }");
        picture.properties = {{QStringLiteral("island"), QVariant::fromValue(model.get())}};
        renderer.render(picture);
    }

    // The own pointer with its glow at `tip`, the glow's centre `glowAt`.
    static void pointer(QPainter& painter, QPointF tip, QPointF glowAt) {
        const QImage& glow = CursorGlow::image();
        const QImage& dart = CursorGlow::pointerImage();
        const QSizeF glowSize(glow.width() / 2.0, glow.height() / 2.0);
        painter.drawImage(
            QRectF(glowAt - QPointF(glowSize.width() / 2, glowSize.height() / 2), glowSize), glow);
        const double scale = CursorGlow::pointerScale;
        const QSizeF dartSize(dart.width() / scale, dart.height() / scale);
        painter.drawImage(QRectF(tip - CursorGlow::pointerTip, dartSize), dart);
    }

    // Two panels side by side, on white and on a dark grey, each with the pointer at rest and
    // the pointer over its click ring.
    void cursorGlow(const QString& file) {
        if (CursorGlow::image().isNull() || CursorGlow::pointerImage().isNull()) {
            renderer.fail(file, QStringLiteral("the glow or the pointer could not be drawn"));
            return;
        }
        const Rgba ring = OrbPalette::forPhase(Phase::acting()).colors.front();
        QImage picture(400, 130, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QColor backgrounds[] = {Qt::white, QColor::fromRgbF(0.13f, 0.13f, 0.13f)};
        for (int panel = 0; panel < 2; ++panel) {
            painter.save();
            painter.translate(panel * 200, 0);
            painter.fillRect(QRectF(0, 0, 200, 130), backgrounds[panel]);
            pointer(painter, {60, 64}, {64, 71});
            QPen pen(qColor(ring, 0.6), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QPointF(140, 70), 14, 14);
            pointer(painter, {140, 70}, {144, 77});
            painter.restore();
        }
        painter.end();
        renderer.write(picture, file);
    }

    // A settings pane alone, 720 wide with 32 points around it on the window's canvas.
    void pane(const QByteArray& type, QObject* model, const QString& file) {
        PreviewRenderer::Picture picture;
        picture.file = file;
        picture.size = QSize(720, 0);
        picture.qml = QByteArrayLiteral("import QtQuick\nimport Ixo\nRectangle {\n"
                                        "    required property QtObject model\n"
                                        "    color: Theme.canvas\n"
                                        "    implicitHeight: content.implicitHeight + 64\n    ") +
                      type +
                      QByteArrayLiteral(" { id: content; pane: parent.model; x: 32; y: 32; "
                                        "width: parent.width - 64 }\n}\n");
        picture.properties = {{QStringLiteral("model"), QVariant::fromValue(model)}};
        renderer.render(picture);
    }

    void generalPage(const QString& file) {
        GeneralPaneModel model({settings.get(), nullptr, nullptr, &updater, permissions.get()});
        pane("GeneralPane", &model, file);
    }

    void settingsPages() {
        generalPage(QStringLiteral("settings-general-page.png"));
        // The later pictures show the user's own choice again.
        const bool ultraFast = settings->ultraFast();
        for (const bool on : {false, true}) {
            settings->setUltraFast(on);
            ModelsPaneModel model(*settings);
            pane("ModelsPane", &model,
                 QStringLiteral("settings-models-ultrafast-") +
                     (on ? QStringLiteral("on") : QStringLiteral("off")) + QStringLiteral(".png"));
        }
        settings->setUltraFast(ultraFast);
    }

    MainWindowParts windowParts(SettingsRouter& router) {
        MainWindowParts parts;
        parts.settings = settings.get();
        parts.permissions = permissions.get();
        parts.account = &account;
        parts.router = &router;
        parts.theme = &renderer.theme();
        parts.updater = &updater;
        parts.opener = opener.get();
        parts.automations = data.automations.get();
        parts.workflows = data.workflows.get();
        parts.memory = data.memory.get();
        parts.places = data.places.get();
        parts.routines = data.routines.get();
        parts.onTalk = [] {};
        parts.onTeach = [] {};
        parts.onRunWorkflow = [](const Workflow&) {};
        parts.draftAutomation = [](const QString&) {};
        return parts;
    }

    // The window's content is compiled and made in the background; its pictures wait for it.
    static bool whenLoaded(SettingsWindowController& window) {
        if (window.isLoading()) {
            QEventLoop wait;
            QObject::connect(&window, &SettingsWindowController::loaded, &wait, &QEventLoop::quit);
            QObject::connect(&window, &SettingsWindowController::loadFailed, &wait,
                             &QEventLoop::quit);
            wait.exec();
        }
        return window.isLoaded();
    }

    void window(SettingsWindowController& window, const QString& name, Look look) {
        renderer.renderWindow(window.window(),
                              QStringLiteral("window-") + name + QStringLiteral(".png"), look,
                              PreviewRenderer::settleSeconds);
    }

    // Signed out, then signed in on every page and pane.
    void windows(SettingsRouter& router, SettingsWindowController& shown) {
        router.setSidebarCollapsed(false);
        account.clearPreview();
        window(shown, QStringLiteral("signin-light"), Look::light);
        window(shown, QStringLiteral("signin-dark"), Look::dark);
        account.showPreview(previewEmail);
        for (const MainPage page : Pages::all()) {
            router.setPane(std::nullopt);
            router.setPage(page);
            window(shown, Pages::rawValue(page) + QStringLiteral("-light"), Look::light);
        }
        router.setPane(std::nullopt);
        router.setPage(MainPage::Home);
        window(shown, QStringLiteral("home-dark"), Look::dark);
        router.setSidebarCollapsed(true);
        window(shown, QStringLiteral("home-collapsed-light"), Look::light);
        router.setSidebarCollapsed(false);
        for (const SettingsPane pane : Panes::all()) {
            router.setPane(pane);
            window(shown,
                   QStringLiteral("settings-") + Panes::rawValue(pane) + QStringLiteral("-light"),
                   Look::light);
        }
        router.setPane(std::nullopt);
        account.clearPreview();
    }

    // The window with its toolbar, as it is and in two update states.
    void chrome(SettingsRouter& router, SettingsWindowController& shown) {
        const auto picture = [&](const QString& file) {
            account.showPreview(previewEmail);
            router.setPane(std::nullopt);
            router.setPage(MainPage::Home);
            renderer.renderWindow(shown.window(), file, Look::light, 1.2);
            account.clearPreview();
        };
        picture(QStringLiteral("window-chrome.png"));
        updater.show(Updater::State::ready, sampleVersion);
        picture(QStringLiteral("window-chrome-update.png"));
        generalPage(QStringLiteral("settings-general-update.png"));
        updater.show(Updater::State::downloading, sampleVersion);
        picture(QStringLiteral("window-chrome-updating.png"));
        updater.show(Updater::State::idle);
    }

    // ---- The feature pages over sample data ----

    // A feature page on the panel colour: `body` (QML of the page, reading `frame.model`) 40
    // points in, 760 wide, scrolled to its top in a picture `height` high; a height of 0 fits
    // the page without scrolling.
    void feature(const QString& file, const QByteArray& body, QObject* model, int height,
                 Look look = Look::light) {
        PreviewRenderer::Picture picture;
        picture.file = file;
        picture.size = QSize(760, height);
        picture.look = look;
        const QByteArray head =
            QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\nimport Ixo\nRectangle {\n"
                              "    id: frame\n    required property QtObject model\n"
                              "    color: Theme.panel\n");
        if (height > 0)
            picture.qml = head +
                          QByteArrayLiteral("    Flickable {\n        anchors.fill: parent\n"
                                            "        clip: true\n        contentWidth: width\n"
                                            "        contentHeight: page.implicitHeight + 80\n"
                                            "        ScrollBar.vertical: ScrollBar { policy: "
                                            "ScrollBar.AlwaysOn }\n        Item {\n"
                                            "            id: page\n            x: 40; y: 40\n"
                                            "            width: frame.width - 80\n"
                                            "            implicitHeight: childrenRect.height\n") +
                          body + QByteArrayLiteral("\n        }\n    }\n}\n");
        else
            picture.qml = head +
                          QByteArrayLiteral("    implicitHeight: page.implicitHeight + 80\n"
                                            "    Item {\n        id: page\n"
                                            "        x: 40; y: 40\n"
                                            "        width: frame.width - 80\n"
                                            "        implicitHeight: childrenRect.height\n") +
                          body + QByteArrayLiteral("\n    }\n}\n");
        picture.properties = {{QStringLiteral("model"), QVariant::fromValue(model)}};
        renderer.render(picture);
    }

    static std::unique_ptr<RoutineCenter> centre(RoutineCenter::Status::Kind kind,
                                                 qint64 recorded = 0, qint64 days = 0,
                                                 QDateTime until = {}) {
        RoutineCenter::Status status;
        status.kind = kind;
        status.until = std::move(until);
        return RoutineCenter::preview({}, status, recorded, days, {}, {}, {});
    }

    std::unique_ptr<RoutinesCardModel> card(RoutineCenter& routines, FileWorkflowStore& store) {
        RoutinesCardModel::Parts parts;
        parts.routines = &routines;
        parts.settings = settings.get();
        parts.store = &store;
        parts.calendar = CalendarContext::system();
        parts.onPrivacy = [] {};
        return std::make_unique<RoutinesCardModel>(parts);
    }

    std::unique_ptr<PrivacyPaneModel> privacy(RoutineCenter& routines) {
        // The folders where the user's own files are, not the preview stores' empty ones.
        const QDir support(AppPaths::support());
        PrivacyPaneModel::Places places{
            support.path(), support.filePath(QStringLiteral("Workflows")),
            support.filePath(ActivityLog::relativePath), QDir::homePath()};
        return std::make_unique<PrivacyPaneModel>(data.memory.get(), &routines, *settings,
                                                  std::move(places), *opener, revealer,
                                                  CalendarContext::system());
    }

    static inline const QByteArray workflowsPage =
        QByteArrayLiteral("WorkflowsPage { width: parent.width; page: frame.model }");

    // The routines card of a Workflows page over `routines` and the run's settings.
    WorkflowsPageModel::Routines pageRoutines(RoutineCenter& routines) {
        WorkflowsPageModel::Routines given;
        given.centre = &routines;
        given.settings = settings.get();
        given.privacy = [] {};
        return given;
    }

    void featurePages() {
        const QDateTime now = Clock::now();
        const auto store = FileWorkflowStore::preview({PreviewSamples::workflow(now)});
        WorkflowsPageModel::Actions actions;
        actions.teach = [] {};
        actions.run = [](const Workflow&) {};
        actions.schedule = [](const Workflow&) {};
        {
            // The user's own routines and settings, as the window shows them.
            WorkflowsPageModel page(*store, actions, CalendarContext::system(),
                                    pageRoutines(*data.routines));
            page.toggle(store->workflows().front().id);
            feature(QStringLiteral("window-workflows-expanded.png"), workflowsPage, &page, 900);
        }
        routinesPages(*store, actions, now);
        automationPages(*store, now);
        placesPages(now);
    }

    void routinesPages(FileWorkflowStore& store, const WorkflowsPageModel::Actions& actions,
                       const QDateTime& now) {
        using Kind = RoutineCenter::Status::Kind;
        const auto file = [](const char* name) {
            return QStringLiteral("routines-") + QLatin1String(name) + QStringLiteral(".png");
        };
        const QByteArray routinesCard = QByteArrayLiteral("RoutinesCard { width: parent.width; "
                                                          "card: frame.model }");
        const QByteArray privacyPane =
            QByteArrayLiteral("PrivacyPane { width: parent.width; pane: frame.model }");
        const QByteArray homeCard =
            QByteArrayLiteral("HomeRoutinesCard { width: parent.width; home: frame.model }");

        const bool noticing = settings->noticeRoutines();
        settings->setNoticeRoutines(false);
        const auto off = centre(Kind::Off);
        {
            WorkflowsPageModel page(store, actions, CalendarContext::system(), pageRoutines(*off));
            feature(file("workflows-off"), workflowsPage, &page, 760);
        }
        {
            const auto offCard = card(*off, store);
            offCard->explain();
            feature(file("turn-on"), routinesCard, offCard.get(), 620);
        }
        {
            const auto pane = privacy(*off);
            feature(file("privacy-off"), privacyPane, pane.get(), 1300);
        }
        settings->setNoticeRoutines(true);
        RoutineCenter::Status watching;
        watching.kind = Kind::Watching;
        const auto noticed = RoutineCenter::preview(
            PreviewSamples::suggestions(now), watching, 1204, 4, PreviewSamples::activity(now),
            {{QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"), false}},
            PreviewSamples::patterns(now));
        for (const Look look : {Look::light, Look::dark}) {
            WorkflowsPageModel page(store, actions, CalendarContext::system(),
                                    pageRoutines(*noticed));
            feature(file(look == Look::dark ? "workflows-noticed-dark" : "workflows-noticed"),
                    workflowsPage, &page, 1700, look);
        }
        {
            const auto pane = privacy(*noticed);
            feature(file("privacy-on"), privacyPane, pane.get(), 1700);
        }
        {
            const auto paused = centre(Kind::Paused, 86, 1, now.addSecs(3600));
            const auto pausedCard = card(*paused, store);
            feature(file("paused"), routinesCard, pausedCard.get(), 300);
        }
        {
            const auto watched = centre(Kind::Watching, 312, 1);
            const auto watchedCard = card(*watched, store);
            feature(file("watching"), routinesCard, watchedCard.get(), 300);
        }
        {
            HomeRoutinesCardModel home(*noticed, *settings, &store, [] {});
            feature(file("home-card"), homeCard, &home, 360);
        }
        settings->setNoticeRoutines(false);
        {
            HomeRoutinesCardModel home(*off, *settings, &store, [] {});
            feature(file("home-invitation"), homeCard, &home, 200);
        }
        settings->setNoticeRoutines(noticing);
    }

    void automationPages(FileWorkflowStore& store, const QDateTime& now) {
        const CalendarContext calendar = CalendarContext::system();
        const QByteArray page =
            QByteArrayLiteral("AutomationsPage { width: parent.width; page: frame.model }");
        {
            const auto empty = AutomationCenter::preview({}, std::nullopt);
            AutomationsPageModel model(*empty, &store, calendar);
            feature(QStringLiteral("automations-empty.png"), page, &model, 1000);
        }
        const auto sample = AutomationCenter::preview(PreviewSamples::automations(now, calendar),
                                                      QStringLiteral("a2"));
        {
            AutomationsPageModel model(*sample, &store, calendar, Clock::instance(), false,
                                       QStringLiteral("a1"));
            feature(QStringLiteral("automations-list.png"), page, &model, 1500);
        }
        {
            AutomationsPageModel model(*sample, &store, calendar);
            feature(QStringLiteral("automations-list-dark.png"), page, &model, 900, Look::dark);
        }
        UpNextCardModel upNext(*sample, calendar);
        feature(QStringLiteral("automations-home-up-next.png"),
                QByteArrayLiteral("UpNextCard { width: parent.width; card: frame.model }"), &upNext,
                160);
    }

    void placesPages(const QDateTime& now) {
        FilePlaceStore places;
        for (const PreviewSamples::SiteTask& task : PreviewSamples::siteTasks()) {
            std::vector<PageVisit> visits;
            std::optional<QString> endedOn;
            for (const PreviewSamples::SiteVisit& page : task.pages) {
                const std::optional<PlaceStore::Cleaned> cleaned = PlaceStore::clean(page.url);
                if (!cleaned) continue;
                visits.push_back(
                    {cleaned->url, cleaned->key, cleaned->host, page.title, page.looks, now});
                if (page.url == task.endedOn) endedOn = cleaned->key;
            }
            places.record(visits, endedOn, task.request, now.addSecs(-task.secondsAgo));
        }
        const QByteArray card =
            QByteArrayLiteral("PlacesCard { width: parent.width; page: frame.model }");
        FileMemoryStore memory{QString()};
        {
            MemoryPageModel model(&memory, &places, CalendarContext::system());
            feature(QStringLiteral("memory-places-light.png"), card, &model, 0);
            feature(QStringLiteral("memory-places-dark.png"), card, &model, 0, Look::dark);
        }
        FilePlaceStore none;
        MemoryPageModel empty(&memory, &none, CalendarContext::system());
        feature(QStringLiteral("memory-places-none.png"), card, &empty, 0);
    }

    static inline const QString previewEmail = QStringLiteral("ada@example.com");
    static inline const QString sampleVersion = QStringLiteral("1.4.1");

    PreviewRenderer renderer;
    QTemporaryDir scratch;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<DesktopOpener> opener = makeDesktopOpener();
    std::unique_ptr<Permissions> permissions;
    // Signed out; signed in only in memory for the pictures that show it.
    IxoAccount account{nullptr};
    PreviewUpdater updater;
    UserData data;
    FileRevealer revealer{*opener, QDBusConnection::sessionBus()};
    // The island's own watcher of the user taking over: the scenarios simulate its pauses.
    UserTakeover takeover{nullptr};
};

} // namespace

QList<Scenario> scenarios() {
    using S = Scenario;
    const auto phase = [](Phase p) { return [p](AppState& s, UserTakeover&) { s.setPhase(p); }; };
    return {
        S{QStringLiteral("1-listening"),
          110,
          [](AppState& s, UserTakeover&) {
              s.setPhase(Phase::listening());
              s.setMicLevel(0.7f);
              s.setUserSpeaking(true);
          },
          {},
          0},
        S{QStringLiteral("2-starting-work"), 110,
          [](AppState& s, UserTakeover&) {
              s.setPhase(Phase::listening());
              s.setMicLevel(0.6f);
              s.setUserSpeaking(true);
          },
          [](AppState& s) {
              s.setUserSpeaking(false);
              s.setMicLevel(0);
              s.setTaskActive(true);
              s.setPhase(Phase::thinking());
          },
          0.16},
        S{QStringLiteral("3-working"),
          110,
          [](AppState& s, UserTakeover&) {
              s.setPhase(Phase::acting());
              s.setTaskActive(true);
          },
          {},
          0},
        S{QStringLiteral("4-speaking"),
          110,
          [](AppState& s, UserTakeover&) {
              s.setPhase(Phase::speaking());
              s.setOutputLevel(0.75f);
          },
          {},
          0},
        S{QStringLiteral("4b-thinking"), 110, phase(Phase::thinking()), {}, 0},
        S{QStringLiteral("4d-asking"),
          150,
          [](AppState& s, UserTakeover&) {
              s.setPhase(Phase::acting());
              s.setTaskActive(true);
              s.setConfirmation(
                  ConfirmationRequest(QStringLiteral("Send the email to Priya now?"), [](bool) {}));
          },
          {},
          0},
        S{QStringLiteral("4e-resting"), 110, phase(Phase::connecting()), {}, 0},
        S{QStringLiteral("4c-muted"),
          110,
          [](AppState& s, UserTakeover&) {
              s.setPhase(Phase::listening());
              s.setMuted(true);
          },
          {},
          0},
        S{QStringLiteral("6-typing"),
          130,
          [](AppState& s, UserTakeover&) {
              s.setPhase(Phase::listening());
              s.setTyping(true);
          },
          {},
          0},
        S{QStringLiteral("7-automation"),
          130,
          [](AppState& s, UserTakeover&) {
              s.setPhase(Phase::acting());
              s.setTaskActive(true);
              s.setAutomation(QStringLiteral("Payout report to Drive"));
          },
          {},
          0},
        S{QStringLiteral("8-you-have-the-controls"),
          140,
          [](AppState& s, UserTakeover& takeover) {
              s.setPhase(Phase::thinking());
              s.setTaskActive(true);
              takeover.simulate(true);
          },
          {},
          0},
        S{QStringLiteral("8b-holding-off"),
          140,
          [](AppState& s, UserTakeover& takeover) {
              s.setPhase(Phase::thinking());
              s.setTaskActive(true);
              takeover.simulate(false);
          },
          {},
          0},
    };
}

bool run(const QString& folder) {
    Run run(folder);
    return run.all();
}

} // namespace ixo::RenderPreviews

namespace ixo {

Modes::Renderers previewRenderers() {
    Modes::Renderers renderers;
    renderers.previews = [](const QString& folder) { return RenderPreviews::run(folder); };
    renderers.routineProgress = [](const RoutinePattern& pattern) {
        return RoutineTexts(CalendarContext::system()).progress(pattern);
    };
    return renderers;
}

} // namespace ixo
