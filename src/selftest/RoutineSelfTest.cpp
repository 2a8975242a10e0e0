#include "selftest/RoutineSelfTest.h"

#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "base/Clock.h"
#include "base/Worker.h"
#include "platform/SecretStore.h"
#include "routines/SampleWeek.h"
#include "selftest/RoutineCaptureChecks.h"
#include "settings/Settings.h"

#include <QDir>
#include <QSettings>

namespace ixo::RoutineSelfTest {

namespace {

// The models' checks with the session the installed application keeps.
QCoro::Task<void> runLive(CheckPrinter& out, std::vector<ActivityEvent> week, QDateTime now,
                          CalendarContext calendar) {
    auto keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
    IxoAccount account(keychain);
    QCoro::Task<void> starting = account.start();
    co_await std::move(starting);
    const Settings settings(Settings::openStandardStore());
    Models models{settings.memoryModel(), settings.workflowModel()};
    QCoro::Task<void> checking = checkModel(out, account, models, week, now, calendar);
    co_await std::move(checking);
}

QCoro::Task<void> runCapture(CheckPrinter& out) {
    auto accessibility = std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    auto desktop = std::make_shared<Worker>(QStringLiteral("desktop"));
    CaptureDesktop parts = CaptureDesktop::system(accessibility, desktop);
    QCoro::Task<void> checking = checkCapture(out, std::move(parts), QDir::tempPath());
    co_await std::move(checking);
}

} // namespace

QCoro::Task<bool> run(QStringList words, std::function<QString(const RoutinePattern&)> progress) {
    CheckPrinter out;
    const QDateTime now = Clock::now();
    const CalendarContext calendar = CalendarContext::system();
    const std::vector<ActivityEvent> week = SampleWeek::make(now, calendar);
    checkFinder(out, week, now, calendar, progress);
    checkPrivacyRules(out, now);
    checkLog(out, QDir::tempPath(), now, calendar);
    if (words.contains(QStringLiteral("live"))) {
        QCoro::Task<void> live = runLive(out, week, now, calendar);
        co_await std::move(live);
    }
    if (words.contains(QStringLiteral("capture"))) {
        QCoro::Task<void> capture = runCapture(out);
        co_await std::move(capture);
    }
    out.say(summary(out.failures()));
    co_return out.failures() == 0;
}

} // namespace ixo::RoutineSelfTest
