#include "qml/preview/RenderOnboarding.h"

#include "account/IxoAccount.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "base/Random.h"
#include "overlay/IslandViewModel.h"
#include "qml/BirdItem.h"
#include "qml/preview/PreviewRenderer.h"
#include "selftest/CheckPrinter.h"
#include "settings/Settings.h"
#include "tour/Errands.h"
#include "tour/SettingsGuideModel.h"
#include "tourpanel/TourPanelModel.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace ixo::RenderOnboarding {

namespace {

using Step = Onboarding::Step;

// The picture of every tour screen, in points.
constexpr QSize tourSize{620, 360};
// Room around the guide card, on every side.
constexpr int cardInset = 24;

// A state with the renderer's defaults (listening, nothing else) changed by `change`.
TourState tourState(const char* name, Step step,
                    const std::function<void(Onboarding::Preview&)>& change = {}) {
    TourState state;
    state.name = QString::fromLatin1(name);
    state.step = step;
    state.preview.listening = true;
    if (change) change(state.preview);
    return state;
}

// What the frozen tours ask of the system: signed in, nothing granted or refused, nothing
// done on screen, the practice requests as this desktop words them today; every action does
// nothing.
Onboarding::Environment previewEnvironment(Errands& errands) {
    Onboarding::Environment env;
    env.signedIn = [] { return true; };
    env.granted = [](Step) { return false; };
    env.denied = [](Step) { return false; };
    env.needsRelaunch = [] { return false; };
    env.errandSeen = [](const Onboarding::Errand&) { return Onboarding::ErrandSeen::undone; };
    env.systemPromptShowing = [] { return false; };
    env.errands = [&errands] { return errands.all(); };
    env.pace = 1.0;
    return env;
}

const char* const cardScene = R"(
import QtQuick
import Ixo

Rectangle {
    id: backdrop
    required property SettingsGuideModel guide
    required property real inset
    color: Qt.rgba(0.86, 0.86, 0.86, 1)
    implicitHeight: card.height + 2 * inset
    SettingsGuideCard {
        id: card
        x: backdrop.inset
        y: backdrop.inset
        guide: backdrop.guide
    }
}
)";

} // namespace

QList<TourState> tourStates() {
    return {
        tourState("1-welcome", Step::welcome),
        tourState("2-account", Step::account),
        tourState("3-microphone", Step::microphone),
        tourState("3b-microphone-granted", Step::microphone,
                  [](Onboarding::Preview& p) { p.justGranted = true; }),
        tourState("4-accessibility", Step::accessibility),
        tourState("4b-accessibility-waiting", Step::accessibility,
                  [](Onboarding::Preview& p) { p.waiting = true; }),
        tourState("4c-accessibility-granted", Step::accessibility,
                  [](Onboarding::Preview& p) { p.justGranted = true; }),
        tourState("5-screen", Step::screen),
        tourState("5b-screen-waiting", Step::screen,
                  [](Onboarding::Preview& p) { p.waiting = true; }),
        tourState("5c-screen-restarting", Step::screen,
                  [](Onboarding::Preview& p) { p.justGranted = p.relaunching = true; }),
        tourState("5d-screen-back", Step::screen,
                  [](Onboarding::Preview& p) { p.justGranted = true; }),
        tourState("6-shortcut", Step::shortcut),
        tourState("6b-shortcut-first-tap", Step::shortcut,
                  [](Onboarding::Preview& p) { p.taps = 1; }),
        tourState("6c-shortcut-awake", Step::shortcut, [](Onboarding::Preview& p) { p.taps = 2; }),
        tourState("7-try-it", Step::tryIt, [](Onboarding::Preview& p) { p.listening = false; }),
        tourState("7b-try-it-going", Step::tryIt,
                  [](Onboarding::Preview& p) {
                      p.heard = QStringLiteral("Show my Downloads in the file manager");
                      p.completed = {QStringLiteral("web"), QStringLiteral("downloads")};
                  }),
        tourState("7c-try-it-all-done", Step::tryIt,
                  [](Onboarding::Preview& p) {
                      p.completed = {QStringLiteral("web"), QStringLiteral("downloads"),
                                     QStringLiteral("recipe")};
                  }),
        tourState("8-done", Step::done),
    };
}

QList<CardState> cardStates() {
    return {
        {QStringLiteral("drag"), Step::accessibility, false},
        {QStringLiteral("microphone"), Step::microphone, false},
        {QStringLiteral("done"), Step::accessibility, true},
    };
}

bool run(const QString& folder, std::function<void(const QString&)> print) {
    if (!print) print = CheckPrinter::printLine;
    PreviewRenderer renderer(folder, print);
    renderer.prepareFolder();

    // The tours' keys and the panel's settings live here, never in the user's files, and go
    // with the folder at the end.
    QTemporaryDir suite;
    if (!suite.isValid()) {
        print(QStringLiteral("Couldn't make a private settings folder: ") + suite.errorString());
        return false;
    }
    const auto tourKeys = std::make_shared<QSettings>(
        suite.filePath(QStringLiteral("onboarding-preview.conf")), QSettings::IniFormat);
    Settings settings(std::make_unique<QSettings>(suite.filePath(QStringLiteral("ixo.conf")),
                                                  QSettings::IniFormat));
    // No keychain: the sign-in page never sends, and nothing of the user's account is read.
    IxoAccount account(nullptr);
    UserTakeover takeover(nullptr);
    Errands errands(nullptr, Errands::liveDesktop());
    const Onboarding::Environment environment = previewEnvironment(errands);

    // The same gestures of the bird on every run.
    const std::unique_ptr<Random> birdRandom = seededRandom(1);
    BirdItem::useRandom(birdRandom.get());

    for (const TourState& state : tourStates()) {
        Onboarding tour(environment, tourKeys);
        tour.preview(state.step, state.preview);
        TourPanelModel panel(tour, settings, account);
        panel.setTyping(false);
        AppState appState;
        appState.setTour(true);
        appState.setVisible(tour.step() == Step::tryIt && tour.listening());
        IslandViewModel::Parts parts;
        parts.state = &appState;
        parts.takeover = &takeover;
        parts.tour = &tour;
        parts.tourPanel = &panel;
        parts.notch = PreviewRenderer::notch;
        parts.physicalNotch = true;
        IslandViewModel island(parts);

        PreviewRenderer::Picture picture;
        picture.file = QStringLiteral("tour-") + state.name + QStringLiteral(".png");
        picture.size = tourSize;
        picture.qml = PreviewRenderer::islandStage();
        picture.properties = {{QStringLiteral("island"), QVariant::fromValue(&island)}};
        renderer.render(picture);
    }

    for (const CardState& state : cardStates()) {
        // Still: no glide of the icon, no spring of the switch.
        SettingsGuideModel guide;
        guide.setStep(state.step);
        guide.setDone(state.done);

        PreviewRenderer::Picture picture;
        picture.file = QStringLiteral("guide-") + state.name + QStringLiteral(".png");
        picture.size = QSize(296 + 2 * cardInset, 0);
        picture.qml = cardScene;
        picture.properties = {{QStringLiteral("guide"), QVariant::fromValue(&guide)},
                              {QStringLiteral("inset"), cardInset}};
        renderer.render(picture);
    }

    BirdItem::useRandom(nullptr);
    const bool written = renderer.failures() == 0;
    if (written) print(QStringLiteral("Rendered the tour to ") + folder);
    return written;
}

} // namespace ixo::RenderOnboarding
