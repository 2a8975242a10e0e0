#pragma once

#include "agent/AgentTurn.h"
#include "agent/ComputerAgent.h"
#include "agent/LocalTools.h"
#include "base/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class ClipboardGuard;
class InputPoster;
class IxoAccount;
class IxoRelay;
class MemoryStore;
class Permissions;
class ScreenGrabber;
class Settings;
class Worker;
class WorkflowStore;

// "--speed-benchmark": how fast the production computer-use agent finishes a few fixed desktop
// jobs with each model, on the real screen through the backend's relay. Each run builds its
// own controller, session and agent, offers the model only open_app, open_url and
// run_applescript, never asks the user anything, and gives one row; the runs print a line
// each and end in a markdown report.
namespace SpeedBenchmark {

// One timed run.
struct Row {
    QString model; // the model argument as given, tier suffix included
    QString job;
    bool ok = false;
    double total = 0; // seconds of the whole run
    int turns = 0;
    double first = 0;   // seconds of the first model call
    double perTurn = 0; // mean seconds of a model call
    // The agent's problem when it had one, else its final message.
    QString answer;
};

// A fixed job: the request the agent gets, the test of its answer and what puts the desktop
// back afterwards.
struct Job {
    QString id;
    QString request;
    std::function<QCoro::Task<bool>(QString answer)> check;
    std::function<QCoro::Task<void>()> tidy;
};

// What a run acts on the screen through: the production controller, or a recording one in
// tests.
class Screen {
public:
    virtual ~Screen() = default;
    // Throw ComputerError when the screen can't be seen.
    virtual QCoro::Task<ScreenFrame> capture(double maxWidth) = 0;
    virtual QCoro::Task<ScreenFrame> zoom(QRectF region, double maxWidth) = 0;
    // Throws ComputerError when the action can't be done.
    virtual QCoro::Task<void> perform(QJsonObject action) = 0;
    // Waits at least `least` seconds, then until the screen is still, at most `most`.
    virtual QCoro::Task<void> settle(double least, double most) = 0;
    virtual QPointF cursor() const = 0;
    // Releases whatever the run still holds down.
    virtual void release() {}
};

// What a run is assembled from.
struct Parts {
    // A controller for the whole screen.
    std::function<std::unique_ptr<Screen>()> screen;
    // The vendor's session for `model` with the instructions, tools, reasoning and tier; none
    // when there is none.
    std::function<std::shared_ptr<ComputerSession>(
        const QString& model, const QString& instructions, const QJsonArray& tools,
        const QString& reasoning, const QString& tier)>
        session;
    // The production instructions of the computer-use model.
    std::function<QString()> instructions;
    // Runs a function tool the model called.
    std::function<QCoro::Task<QString>(QString name, QJsonObject args)> tool;
    // The tier of a model argument without one.
    QString defaultTier = QStringLiteral("priority");
};

// The tools the benchmark offers: open_app, open_url and run_applescript, in the list's order.
QJsonArray tools(const QJsonArray& definitions);

// A model argument split at its first "@": the id, and the tier when one follows. No id for
// an argument that is empty or only "@"s.
struct ModelArgument {
    std::optional<QString> id;
    std::optional<QString> tier;
};
ModelArgument splitModel(const QString& argument);

// Milliseconds of a "wait" action in seconds: a number or a decimal text, 1 s when absent or
// unreadable, at most 5 s.
double waitSeconds(const QJsonObject& action);

// The row of a run that the agent finished: right only without a problem, not stopped, and
// with an answer that passed the job's check; the model-call times of `durations` (none: 0).
Row finish(Row row, const ComputerAgent::Outcome& outcome, bool checked,
           const QList<double>& durations);

// The application's tools on the same desktop, except that nobody is ever asked whether shell
// scripts may run: the user's answer is read, and without one scripts are refused.
std::shared_ptr<LocalTools> quietTools(const LocalTools* tools);

// Times one run of `job` with `model`. Never throws: every failure ends up in the row.
QCoro::Task<Row> time(QString model, Job job, QString reasoning, Parts parts);

// ---- the command line, the loop and the report ----

struct Options {
    std::optional<QString> out;         // the report file; none: the default
    int runs = 1;                       // per model and job, at least 1
    std::optional<QSet<QString>> tasks; // the job filter; none: every job
    std::optional<QString> reasoning;
    QStringList models; // as named, duplicates kept
};
Options parse(const QStringList& arguments);

// Timed when no model is named.
const QStringList& defaultModels();

// The report: the two tables in markdown. `when` is the run's date and time as the reader's
// locale writes it, `through` the backend's host.
QString markdown(const QList<Row>& rows, const QString& reasoning, const QString& when,
                 const QString& through);
// "Mar 2, 2026, 9:00 AM"-like: the locale's short date and time of `at`.
QString reportTime(const QDateTime& at, const QLocale& locale);

// One row's progress line, its answer cut after 90 characters.
QString rowLine(const Row& row);

// What the whole mode works with.
struct World {
    Parts parts;
    QList<Job> jobs;
    // Whether a user is signed in (waiting for the stored session to be read).
    std::function<QCoro::Task<bool>()> signedIn;
    // Accessibility (reading and posting) and screen capture are granted.
    std::function<QCoro::Task<bool>()> mayControl;
    QString defaultReasoning;
    // The report's default path; relative paths are read against the current folder.
    QString defaultOut;
    QString through;
    std::function<QString()> now; // the report's date and time
    std::function<void(const QString&)> print;
};

// Runs the command line (the arguments after the flag). True when every run was right.
QCoro::Task<bool> run(QStringList arguments, World world);

// ---- the jobs on this desktop ----

// What the jobs look at and end on the desktop.
struct JobDesktop {
    // Runs a program (LocalTools::shell in production).
    std::function<QCoro::Task<LocalTools::ShellOutput>(QString program, QStringList arguments,
                                                       double timeoutSeconds)>
        shell;
    // The desktop's entries (DesktopEntries::all in production).
    std::function<QList<DesktopEntries::Entry>()> entries;
    // The name of the default browser's entry; none when unknown.
    std::function<std::optional<QString>()> browserName;
    // The managed windows whose title holds `text`, and closing one of them.
    std::function<QList<std::uint32_t>(QString text)> windowsTitled;
    std::function<void(std::uint32_t window)> closeWindow;
};

// The calculator, website and settings jobs. What runs when they are made (the calculators and
// settings windows already running, the example page's windows already open) is left alone by
// their tidy-ups.
QCoro::Task<QList<Job>> jobs(JobDesktop desktop);

// The desktop's colour scheme as the settings job expects it: the portal's "color-scheme"
// (1 dark, anything else light) when the portal answered, else GNOME's ('prefer-dark' dark).
// The outputs are those of the two look-ups; none for one that failed.
QString expectedAppearance(const std::optional<QString>& portal,
                           const std::optional<QString>& gnome);

// The application's parts the production benchmark runs on.
struct Application {
    Settings* settings = nullptr;
    IxoAccount* account = nullptr;
    IxoRelay* relay = nullptr;
    MemoryStore* memory = nullptr;
    WorkflowStore* workflows = nullptr;
    Permissions* permissions = nullptr;
    // The tools of the application; the benchmark uses their desktop without ever asking the
    // user about shell scripts.
    std::shared_ptr<LocalTools> tools;
    std::shared_ptr<InputPoster> poster;
    std::shared_ptr<ScreenGrabber> grabber;
    std::shared_ptr<Worker> captureWorker;
    std::shared_ptr<ClipboardGuard> clipboard;
};

// The production controller over the whole screen, as the mode's runs act through it. A null
// `poster` posts nothing (the benchmark's screenshot turns need none).
std::unique_ptr<Screen> controllerScreen(std::shared_ptr<InputPoster> poster,
                                         std::shared_ptr<ScreenGrabber> grabber,
                                         std::shared_ptr<Worker> captureWorker,
                                         std::shared_ptr<ClipboardGuard> clipboard);

// The mode over the application's parts.
QCoro::Task<bool> runMode(QStringList arguments, std::shared_ptr<Application> application);

} // namespace SpeedBenchmark
} // namespace ixo
