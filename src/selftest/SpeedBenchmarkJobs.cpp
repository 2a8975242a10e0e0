#include "selftest/SpeedBenchmark.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace ixo::SpeedBenchmark {

namespace {

// The example page's title, as browsers put it in their windows' titles.
const QString examplePage = QStringLiteral("Example Domain");

// The process name of an entry's program, as the kernel keeps it (15 characters at most):
// what pgrep -x matches. Empty when the entry starts nothing.
QString processName(const DesktopEntries::Entry& entry) {
    const QStringList command = DesktopEntries::commandLine(entry);
    if (command.isEmpty()) return {};
    return QFileInfo(command.first()).fileName().left(15);
}

std::optional<DesktopEntries::Entry> calculatorOf(const QList<DesktopEntries::Entry>& entries) {
    std::optional<DesktopEntries::Entry> hidden;
    for (const DesktopEntries::Entry& entry : entries) {
        if (!entry.categories.contains(QStringLiteral("Calculator")) || entry.hidden ||
            entry.type != QLatin1String("Application") || entry.exec.isEmpty() ||
            entry.name.isEmpty())
            continue;
        if (!entry.noDisplay) return entry;
        if (!hidden) hidden = entry;
    }
    return hidden;
}

// The processes of one program: noted when the jobs are made, so that a tidy-up ends only
// those the benchmark started.
struct Program {
    QString name;
    QSet<QString> before;
};

QCoro::Task<QSet<QString>> runningNow(std::shared_ptr<JobDesktop> desktop, QString name) {
    QSet<QString> pids;
    if (name.isEmpty() || !desktop->shell) co_return pids;
    QCoro::Task<LocalTools::ShellOutput> looking = desktop->shell(
        QStringLiteral("/usr/bin/pgrep"), QStringList{QStringLiteral("-x"), name}, 5);
    const LocalTools::ShellOutput found = co_await looking;
    static const QRegularExpression pid(QStringLiteral("^[1-9][0-9]{0,9}$"));
    for (const QString& line : found.stdoutText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (pid.match(line.trimmed()).hasMatch()) pids.insert(line.trimmed());
    co_return pids;
}

QCoro::Task<void> endStarted(std::shared_ptr<JobDesktop> desktop,
                             std::shared_ptr<Program> program) {
    if (program->name.isEmpty()) co_return;
    QCoro::Task<QSet<QString>> looking = runningNow(desktop, program->name);
    const QSet<QString> now = co_await looking;
    QStringList started;
    for (const QString& pid : now)
        if (!program->before.contains(pid)) started.append(pid);
    if (started.isEmpty()) co_return;
    std::sort(started.begin(), started.end());
    // Its result is of no interest: a process that ended meanwhile is as good as ended.
    QCoro::Task<LocalTools::ShellOutput> ending =
        desktop->shell(QStringLiteral("/usr/bin/kill"),
                       QStringList{QStringLiteral("-TERM"), QStringLiteral("--")} + started, 5);
    co_await ending;
}

QCoro::Task<std::optional<QString>> lookUp(std::shared_ptr<JobDesktop> desktop, QString program,
                                           QStringList arguments) {
    if (!desktop->shell) co_return std::nullopt;
    QCoro::Task<LocalTools::ShellOutput> running =
        desktop->shell(std::move(program), std::move(arguments), 5);
    const LocalTools::ShellOutput output = co_await running;
    if (output.status != 0) co_return std::nullopt;
    std::optional<QString> text = output.stdoutText;
    co_return text;
}

QCoro::Task<bool> appearanceIn(std::shared_ptr<JobDesktop> desktop, QString answer) {
    // Both are read every time: the portal may answer something else than GNOME's setting.
    QCoro::Task<std::optional<QString>> askingPortal =
        lookUp(desktop, QStringLiteral("/usr/bin/gdbus"),
               {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("--object-path"),
                QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("--method"),
                QStringLiteral("org.freedesktop.portal.Settings.Read"),
                QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")});
    const std::optional<QString> portal = co_await askingPortal;
    QCoro::Task<std::optional<QString>> askingGnome =
        lookUp(desktop, QStringLiteral("/usr/bin/gsettings"),
               {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                QStringLiteral("color-scheme")});
    const std::optional<QString> gnome = co_await askingGnome;
    co_return answer.toLower().contains(expectedAppearance(portal, gnome));
}

} // namespace

QString expectedAppearance(const std::optional<QString>& portal,
                           const std::optional<QString>& gnome) {
    if (portal) {
        static const QRegularExpression value(QStringLiteral("uint32 ([0-9]+)"));
        const QRegularExpressionMatch match = value.match(*portal);
        return match.hasMatch() && match.captured(1) == QLatin1String("1")
                   ? QStringLiteral("dark")
                   : QStringLiteral("light");
    }
    if (gnome && gnome->contains(QStringLiteral("'prefer-dark'"))) return QStringLiteral("dark");
    return QStringLiteral("light");
}

QCoro::Task<QList<Job>> jobs(JobDesktop parts) {
    const auto desktop = std::make_shared<JobDesktop>(std::move(parts));
    const QList<DesktopEntries::Entry> entries =
        desktop->entries ? desktop->entries() : QList<DesktopEntries::Entry>{};

    const std::optional<DesktopEntries::Entry> calculator = calculatorOf(entries);
    auto calculators = std::make_shared<Program>();
    if (calculator) calculators->name = processName(*calculator);
    QCoro::Task<QSet<QString>> calculatorsNow = runningNow(desktop, calculators->name);
    calculators->before = co_await calculatorsNow;

    const std::optional<DesktopEntries::Entry> settingsApp =
        DesktopEntries::findApplication(QStringLiteral("Settings"), entries);
    auto settingsWindows = std::make_shared<Program>();
    if (settingsApp) settingsWindows->name = processName(*settingsApp);
    QCoro::Task<QSet<QString>> settingsNow = runningNow(desktop, settingsWindows->name);
    settingsWindows->before = co_await settingsNow;

    const QList<std::uint32_t> open =
        desktop->windowsTitled ? desktop->windowsTitled(examplePage) : QList<std::uint32_t>{};
    const auto pagesBefore = std::make_shared<QSet<std::uint32_t>>(open.begin(), open.end());
    const std::optional<QString> browser =
        desktop->browserName ? desktop->browserName() : std::nullopt;

    QList<Job> list;
    Job calculatorJob;
    calculatorJob.id = QStringLiteral("calculator");
    calculatorJob.request = QStringLiteral("Open the ") +
                            (calculator ? calculator->name : QStringLiteral("Calculator")) +
                            QStringLiteral(" app and work out 1234 × 56 with it. Tell me the "
                                           "result.");
    calculatorJob.check = [](QString answer) -> QCoro::Task<bool> {
        co_return answer.remove(QLatin1Char(',')).contains(QStringLiteral("69104"));
    };
    calculatorJob.tidy = [desktop, calculators]() -> QCoro::Task<void> {
        QCoro::Task<void> ending = endStarted(desktop, calculators);
        co_await ending;
    };
    list.append(calculatorJob);

    Job website;
    website.id = QStringLiteral("website");
    website.request =
        QStringLiteral("Open example.com in ") +
        (browser && !browser->isEmpty() ? *browser : QStringLiteral("the web browser")) +
        QStringLiteral(" and tell me the first sentence on its page.");
    website.check = [](QString answer) -> QCoro::Task<bool> {
        co_return answer.toLower().contains(QStringLiteral("documentation examples"));
    };
    website.tidy = [desktop, pagesBefore]() -> QCoro::Task<void> {
        if (!desktop->windowsTitled || !desktop->closeWindow) co_return;
        for (const std::uint32_t window : desktop->windowsTitled(examplePage))
            if (!pagesBefore->contains(window)) desktop->closeWindow(window);
    };
    list.append(website);

    Job settings;
    settings.id = QStringLiteral("settings");
    settings.request = QStringLiteral("Open Settings, go to Appearance, and tell me whether this "
                                      "computer is set to Light, Dark or Auto.");
    settings.check = [desktop](QString answer) -> QCoro::Task<bool> {
        QCoro::Task<bool> checking = appearanceIn(desktop, std::move(answer));
        const bool right = co_await checking;
        co_return right;
    };
    settings.tidy = [desktop, settingsWindows]() -> QCoro::Task<void> {
        QCoro::Task<void> ending = endStarted(desktop, settingsWindows);
        co_await ending;
    };
    list.append(settings);
    co_return list;
}

} // namespace ixo::SpeedBenchmark
