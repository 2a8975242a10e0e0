#include "selftest/IslandTestParts.h"

#include "base/Async.h"
#include "overlay/IslandViewModel.h"
#include "platform/WindowSystem.h"
#include "settings/Settings.h"
#include "tour/Errands.h"

#include <QFile>
#include <QSettings>

namespace ixo::IslandTestParts {

QString checkLine(bool passed, const QString& name) {
    return (passed ? QStringLiteral("PASS  ") : QStringLiteral("FAIL  ")) + name;
}

namespace {

QString decimal(double value) {
    QString text = QString::number(value, 'f', 2);
    // Whole numbers keep one digit after the point, others only the digits they need.
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QStringLiteral(".0")))
        text.chop(1);
    return text;
}

} // namespace

QString rectText(const QRectF& rect) {
    return QStringLiteral("(") + decimal(rect.x()) + QStringLiteral(", ") + decimal(rect.y()) +
           QStringLiteral(", ") + decimal(rect.width()) + QStringLiteral(", ") +
           decimal(rect.height()) + QStringLiteral(")");
}

bool hasScreen(const Modes::Desktop& desktop) {
    return desktop.windows && !desktop.windows->screens().isEmpty();
}

Onboarding::Environment stubbedTour() {
    Onboarding::Environment environment;
    environment.signedIn = [] { return true; };
    environment.granted = [](Onboarding::Step) { return false; };
    environment.denied = [](Onboarding::Step) { return false; };
    environment.needsRelaunch = [] { return false; };
    environment.systemPromptShowing = [] { return false; };
    environment.errandSeen = [](const Onboarding::Errand&) {
        return Onboarding::ErrandSeen::undone;
    };
    // Made when the try-it step first asks, which these tests never reach.
    auto errands = std::make_shared<std::unique_ptr<Errands>>();
    environment.errands = [errands] {
        if (!*errands) *errands = std::make_unique<Errands>(nullptr, Errands::liveDesktop());
        return (*errands)->all();
    };
    environment.pace = 1.0;
    return environment;
}

Fixture::Fixture(const Modes::Desktop& desktop, const QString& suite, UserTakeover* takeover)
    : store(SettingsFile::open(Settings::standardPath(suite))) {
    store->setFallbacksEnabled(false);
    tour = std::make_unique<Onboarding>(stubbedTour(), store);
    if (desktop.tourPanel) tourPanel = desktop.tourPanel(*tour);
    IslandController::Parts parts;
    parts.state = &state;
    parts.takeover = takeover;
    parts.tour = tour.get();
    parts.tourPanel = tourPanel.get();
    parts.windows = desktop.windows;
    parts.factory = desktop.islandWindows;
    parts.actions.submitText = [](const QString&) {};
    island = std::make_unique<IslandController>(std::move(parts));
}

Fixture::~Fixture() {
    island.reset();
    tourPanel.reset();
    tour.reset();
}

QWindow* Fixture::shownPanel() const {
    QWindow* panel = island->panel();
    if (!panel || !island->view() || island->view()->drawnFrame().isNull()) return nullptr;
    return panel;
}

QRectF Fixture::hitRect() const {
    return island->view() ? island->view()->drawnFrame() : QRectF();
}

void Fixture::removeSuite() {
    store->clear();
    store->sync();
    QFile::remove(SettingsFile::pathOf(*store));
}

QCoro::Task<bool> until(std::function<bool()> holds, Clock::Duration within) {
    const double giveUp = Clock::monotonicSeconds() + std::chrono::duration<double>(within).count();
    while (!holds()) {
        if (Clock::monotonicSeconds() >= giveUp) co_return false;
        co_await sleepFor(std::chrono::milliseconds(100));
    }
    co_return true;
}

QCoro::Task<QRectF> restingFrame(const Fixture& fixture, std::function<bool(QRectF)> fits,
                                 Clock::Duration within) {
    QRectF last;
    int same = 0;
    const bool rests = co_await until(
        [&] {
            const QRectF now = fixture.shownPanel() ? fixture.hitRect() : QRectF();
            same = !now.isEmpty() && fits(now) && now == last ? same + 1 : 0;
            last = now;
            return same >= 2;
        },
        within);
    co_return rests ? last : QRectF();
}

} // namespace ixo::IslandTestParts
