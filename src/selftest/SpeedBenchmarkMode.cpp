#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "agent/ComputerController.h"
#include "agent/ComputerModels.h"
#include "agent/ScreenCapture.h"
#include "assistant/Prompts.h"
#include "base/AppPaths.h"
#include "platform/DefaultApplications.h"
#include "platform/WindowList.h"
#include "selftest/CheckPrinter.h"
#include "selftest/SpeedBenchmark.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"

#include <QLocale>

namespace ixo::SpeedBenchmark {

namespace {

// The production controller over the whole screen.
class ControllerScreen final : public Screen {
public:
    ControllerScreen(std::shared_ptr<InputPoster> poster, std::shared_ptr<ScreenGrabber> grabber,
                     std::shared_ptr<Worker> captureWorker,
                     std::shared_ptr<ClipboardGuard> clipboard)
        : controller(std::move(poster), std::nullopt, nullptr,
                     std::make_unique<ScreenCapture>(std::nullopt, std::move(grabber),
                                                     std::move(captureWorker)),
                     std::move(clipboard)) {}

    QCoro::Task<ScreenFrame> capture(double maxWidth) override {
        ScreenFrame frame = co_await controller.capture(maxWidth);
        co_return frame;
    }
    QCoro::Task<ScreenFrame> zoom(QRectF region, double maxWidth) override {
        ScreenFrame frame = co_await controller.zoom(region, maxWidth);
        co_return frame;
    }
    QCoro::Task<void> perform(QJsonObject action) override {
        QCoro::Task<void> performing = controller.perform(std::move(action));
        co_await performing;
    }
    QCoro::Task<void> settle(double least, double most) override {
        QCoro::Task<void> settling = controller.settle(least, most);
        co_await settling;
    }
    QPointF cursor() const override { return QPointF(controller.cursorPosition()); }
    void release() override { controller.releaseAll(); }

private:
    ComputerController controller;
};

} // namespace

std::unique_ptr<Screen> controllerScreen(std::shared_ptr<InputPoster> poster,
                                         std::shared_ptr<ScreenGrabber> grabber,
                                         std::shared_ptr<Worker> captureWorker,
                                         std::shared_ptr<ClipboardGuard> clipboard) {
    return std::make_unique<ControllerScreen>(std::move(poster), std::move(grabber),
                                              std::move(captureWorker), std::move(clipboard));
}

namespace {

QCoro::Task<bool> signedIn(std::shared_ptr<Application> app) {
    if (!app->account) co_return false;
    // Reads the stored session first; a second call just waits for the first.
    QCoro::Task<void> starting = app->account->start();
    co_await starting;
    co_return app->account->signedIn();
}

QCoro::Task<bool> mayControl(std::shared_ptr<Application> app) {
    if (!app->permissions) co_return false;
    const bool control = co_await app->permissions->canControl();
    co_await app->permissions->refresh();
    co_return control && app->permissions->screenRecording();
}

JobDesktop jobDesktop() {
    JobDesktop desktop;
    desktop.shell = [](QString program, QStringList arguments,
                       double timeout) -> QCoro::Task<LocalTools::ShellOutput> {
        QCoro::Task<LocalTools::ShellOutput> running =
            LocalTools::shell(std::move(program), std::move(arguments), timeout);
        LocalTools::ShellOutput output = co_await running;
        co_return output;
    };
    desktop.entries = [] { return DesktopEntries::all(); };
    desktop.browserName = []() -> std::optional<QString> {
        const std::optional<DesktopEntries::Entry> browser =
            DefaultApplications::forScheme(QStringLiteral("https"));
        if (!browser || browser->name.isEmpty()) return std::nullopt;
        return browser->name;
    };
    desktop.windowsTitled = [](QString text) { return WindowList::titled(text); };
    desktop.closeWindow = [](std::uint32_t window) { WindowList::close(window); };
    return desktop;
}

} // namespace

QCoro::Task<bool> runMode(QStringList arguments, std::shared_ptr<Application> app) {
    World world;
    world.print = CheckPrinter::printLine;
    if (!app || !app->settings || !app->relay) {
        world.print(QStringLiteral("✗ Sign in to Ixo first."));
        co_return false;
    }
    world.signedIn = [app] { return signedIn(app); };
    world.mayControl = [app] { return mayControl(app); };
    world.defaultReasoning = app->settings->reasoningEffort();
    world.defaultOut = AppPaths::support() + QStringLiteral("/speed-benchmark.md");
    const QString host = IxoService::server().host();
    world.through = host.isEmpty() ? QStringLiteral("Ixo's server") : host;
    world.now = [] { return reportTime(Clock::now(), QLocale::system()); };

    const std::shared_ptr<LocalTools> tools = quietTools(app->tools.get());

    Parts& parts = world.parts;
    parts.defaultTier = Settings::speedTier();
    parts.screen = [app]() -> std::unique_ptr<Screen> {
        return controllerScreen(app->poster, app->grabber, app->captureWorker, app->clipboard);
    };
    parts.session = [app](const QString& model, const QString& instructions,
                          const QJsonArray& offered, const QString& reasoning,
                          const QString& tier) {
        return ComputerModels::session(model, instructions, offered, *app->settings, *app->relay,
                                       reasoning, tier);
    };
    parts.instructions = [app] {
        Prompts::Sources sources;
        sources.memory = app->memory;
        sources.workflows = app->workflows;
        return Prompts::backend(*app->settings, sources);
    };
    parts.tool = [tools, memory = app->memory](QString name,
                                               QJsonObject args) -> QCoro::Task<QString> {
        QCoro::Task<QString> running = tools->run(std::move(name), std::move(args), memory);
        const QString result = co_await running;
        co_return result;
    };

    // Built outside the co_await: GCC 12 destroys temporaries inside it twice.
    QCoro::Task<QList<Job>> making = jobs(jobDesktop());
    world.jobs = co_await making;
    QCoro::Task<bool> running = run(std::move(arguments), std::move(world));
    const bool passed = co_await running;
    co_return passed;
}

} // namespace ixo::SpeedBenchmark
