#include "selftest/SpeedBenchmark.h"

#include "agent/ActionText.h"
#include "agent/ComputerAgent.h"
#include "agent/ComputerController.h"
#include "base/Async.h"
#include "base/FileIO.h"
#include "base/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace ixo::SpeedBenchmark {

namespace {

constexpr int maxTurns = 25;
// After each performed action, before the next one.
constexpr Clock::Duration actionPause = std::chrono::milliseconds(40);
// Between a job's tidy-up and its run.
constexpr Clock::Duration beforeRun = seconds(0.6);
constexpr qsizetype answerShown = 90;

QString couldNotSee() {
    return QStringLiteral("Couldn't see the screen");
}

// A model's words on one terminal line: line breaks and other control characters become
// spaces, so an answer can neither end the progress line nor drive the terminal.
QString oneLine(const QString& text) {
    QString line = text;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line;
}

double mean(const QList<double>& values) {
    if (values.isEmpty()) return 0;
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / double(values.size());
}

} // namespace

// ---- one run ----

QJsonArray tools(const QJsonArray& definitions) {
    static const QSet<QString> offered = {QStringLiteral("open_app"), QStringLiteral("open_url"),
                                          QStringLiteral("run_applescript")};
    QJsonArray subset;
    for (const QJsonValue& tool : definitions)
        if (offered.contains(tool.toObject().value(QStringLiteral("name")).toString()))
            subset.append(tool);
    return subset;
}

ModelArgument splitModel(const QString& argument) {
    // Empty pieces are dropped, so "@" before anything else only leads up to the id.
    qsizetype begin = 0;
    while (begin < argument.size() && argument.at(begin) == QLatin1Char('@'))
        ++begin;
    ModelArgument split;
    if (begin == argument.size()) return split;
    const qsizetype at = argument.indexOf(QLatin1Char('@'), begin);
    split.id = argument.mid(begin, at < 0 ? -1 : at - begin);
    if (at >= 0 && at + 1 < argument.size()) split.tier = argument.mid(at + 1);
    return split;
}

double waitSeconds(const QJsonObject& action) {
    const QJsonValue ms = action.value(QStringLiteral("ms"));
    std::optional<double> value;
    if (ms.isDouble()) {
        value = ms.toDouble();
    } else if (ms.isString()) {
        bool ok = false;
        const double parsed = ms.toString().trimmed().toDouble(&ok);
        if (ok) value = parsed;
    }
    if (!value || !std::isfinite(*value)) value = 1000;
    return std::clamp(*value, 0.0, 5000.0) / 1000.0;
}

QCoro::Task<Row> time(QString model, Job job, QString reasoning, Parts parts) {
    Row row;
    row.model = model;
    row.job = job.id;
    const ModelArgument argument = splitModel(model);
    if (!argument.id) {
        // Nothing to ask: no request leaves for a model without a name.
        row.answer = QStringLiteral("No model named");
        co_return row;
    }
    const QString tier = argument.tier.value_or(parts.defaultTier);
    const QString instructions = parts.instructions ? parts.instructions() : QString();
    const QJsonArray offered = tools(LocalTools::definitions());
    const std::shared_ptr<ComputerSession> session =
        parts.session ? parts.session(*argument.id, instructions, offered, reasoning, tier)
                      : nullptr;
    const std::shared_ptr<Screen> screen = parts.screen ? parts.screen() : nullptr;
    if (!session || !screen) {
        row.answer = QStringLiteral("No session for ") + *argument.id;
        co_return row;
    }
    const double width = session->screenshotWidth();

    const double start = Clock::monotonicSeconds();
    std::optional<ScreenFrame> first;
    try {
        first = co_await screen->capture(width);
    } catch (const std::exception&) {
    }
    if (!first) {
        row.answer = couldNotSee();
        co_return row;
    }

    ComputerAgent agent(
        session, QStringLiteral("benchmark ") + model,
        [screen, width](QList<QJsonObject> actions,
                        bool look) -> QCoro::Task<ComputerAgent::Burst> {
            QStringList failed;
            for (const QJsonObject& action : actions) {
                if (action.value(QStringLiteral("type")).toString() == QLatin1String("wait")) {
                    // Ends early once the screen is still.
                    const double wait = waitSeconds(action);
                    co_await screen->settle(std::min(wait, 0.3), wait);
                    continue;
                }
                std::optional<QString> error;
                try {
                    QCoro::Task<void> performing = screen->perform(action);
                    co_await performing;
                } catch (const std::exception& e) {
                    error = QString::fromUtf8(e.what());
                }
                if (error)
                    failed.append(ActionText::describe(action) + QStringLiteral(" (") + *error +
                                  QStringLiteral(")"));
                // The pause gives the desktop time to take in the events; a screenshot posts
                // none.
                if (action.value(QStringLiteral("type")).toString() == QLatin1String("screenshot"))
                    continue;
                co_await sleepFor(actionPause);
            }
            const double delay = ComputerController::settleDelay(actions);
            if (delay > 0) co_await sleepFor(seconds(delay));
            std::optional<QString> problem;
            if (!failed.isEmpty())
                problem = QStringLiteral("Ixo couldn't do: ") + failed.join(QStringLiteral("; "));
            if (!look) co_return ComputerAgent::Burst::done(std::nullopt, problem);
            std::optional<ScreenFrame> frame;
            try {
                frame = co_await screen->capture(width);
            } catch (const std::exception&) {
            }
            if (!frame) co_return ComputerAgent::Burst::halt(couldNotSee() + QLatin1Char('.'));
            co_return ComputerAgent::Burst::done(frame, problem);
        },
        [screen, width]() -> QCoro::Task<std::optional<ScreenFrame>> {
            std::optional<ScreenFrame> frame;
            try {
                frame = co_await screen->capture(width);
            } catch (const std::exception&) {
            }
            co_return frame;
        },
        [tool = parts.tool](QString name, QJsonObject args) -> QCoro::Task<QString> {
            if (!tool) co_return LocalTools::error(QStringLiteral("No tools here"));
            QCoro::Task<QString> running = tool(std::move(name), std::move(args));
            const QString result = co_await running;
            co_return result;
        });
    agent.maxTurns = maxTurns;
    agent.zoom = [screen, width](QRectF region) -> QCoro::Task<std::optional<ScreenFrame>> {
        std::optional<ScreenFrame> frame;
        try {
            frame = co_await screen->zoom(region, width);
        } catch (const std::exception&) {
        }
        co_return frame;
    };
    agent.cursor = [screen]() -> std::optional<QPointF> { return screen->cursor(); };
    // A safety check is never let through: nobody is asked during a benchmark.
    agent.approve = [](QString) -> QCoro::Task<bool> { co_return false; };
    agent.settle = [screen](QString tool) -> QCoro::Task<void> {
        const double most = tool == QLatin1String("open_url") ? 2.5 : 1.5;
        co_await screen->settle(0.3, most);
    };
    auto durations = std::make_shared<QList<double>>();
    agent.onTurn = [durations](double seconds) { durations->append(seconds); };

    QCoro::Task<ComputerAgent::Outcome> running = agent.run(job.request, first);
    const ComputerAgent::Outcome outcome = co_await running;
    row.total = Clock::monotonicSeconds() - start;
    screen->release();
    bool right = false;
    if (job.check) {
        QCoro::Task<bool> checking = job.check(outcome.message);
        right = co_await checking;
    }

    co_return finish(row, outcome, right, *durations);
}

Row finish(Row row, const ComputerAgent::Outcome& outcome, bool checked,
           const QList<double>& durations) {
    row.ok = !outcome.problem && !outcome.stopped && checked;
    row.answer = outcome.problem ? *outcome.problem : outcome.message;
    row.turns = outcome.turns;
    row.first = durations.isEmpty() ? 0 : durations.first();
    row.perTurn = mean(durations);
    return row;
}

std::shared_ptr<LocalTools> quietTools(const LocalTools* tools) {
    LocalTools::Desktop desktop = tools ? tools->parts() : LocalTools::desktop(nullptr);
    desktop.askScriptConsent = nullptr;
    return std::make_shared<LocalTools>(std::move(desktop));
}

// ---- the command line ----

Options parse(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const std::optional<QString> next =
            i + 1 < arguments.size() ? std::optional<QString>(arguments.at(i + 1)) : std::nullopt;
        const bool option =
            argument == QLatin1String("--reason") || argument == QLatin1String("--runs") ||
            argument == QLatin1String("--tasks") || argument == QLatin1String("--out");
        if (option) {
            // Each takes the argument that follows, whatever it looks like.
            if (argument == QLatin1String("--reason")) {
                options.reasoning = next;
            } else if (argument == QLatin1String("--runs")) {
                bool ok = false;
                const int runs = next ? next->toInt(&ok) : 0;
                options.runs = ok ? std::max(runs, 1) : 1;
            } else if (argument == QLatin1String("--tasks")) {
                QSet<QString> tasks;
                if (next)
                    for (const QString& id : next->split(QLatin1Char(','), Qt::SkipEmptyParts))
                        tasks.insert(id);
                options.tasks = tasks;
            } else if (next) {
                options.out = next;
            }
            ++i;
            continue;
        }
        if (argument.startsWith(QLatin1String("--"))) continue;
        options.models.append(argument);
    }
    return options;
}

const QStringList& defaultModels() {
    static const QStringList models = {
        QStringLiteral("gpt-6.1-terra"), QStringLiteral("claude-haiku-5-5"),
        QStringLiteral("claude-sonnet-5-5"), QStringLiteral("gemini-3.5-flash-lite"),
        QStringLiteral("gemini-3.8-flash")};
    return models;
}

// ---- the report ----

QString reportTime(const QDateTime& at, const QLocale& locale) {
    return locale.toString(at.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(at.time(), QLocale::ShortFormat);
}

QString markdown(const QList<Row>& rows, const QString& reasoning, const QString& when,
                 const QString& through) {
    QStringList lines;
    lines << QStringLiteral("# Computer-use speed on this computer") << QString()
          << when + QStringLiteral(" · reasoning ") + reasoning + QStringLiteral(" · through ") +
                 through
          << QString()
          << QStringLiteral(
                 "| Model | Task | Right | Whole task | Turns | First step | Per model call |")
          << QStringLiteral("|---|---|---|---|---|---|---|");
    QStringList order;
    QHash<QString, QList<Row>> byModel;
    for (const Row& row : rows) {
        lines << QString::asprintf("| %s | %s | %s | %.1f s | %d | %.2f s | %.2f s |",
                                   qUtf8Printable(row.model), qUtf8Printable(row.job),
                                   row.ok ? "yes" : "no", row.total, row.turns, row.first,
                                   row.perTurn);
        if (!byModel.contains(row.model)) order.append(row.model);
        byModel[row.model].append(row);
    }
    lines << QString() << QStringLiteral("## By model") << QString()
          << QStringLiteral("| Model | Right | Average task | Average model call |")
          << QStringLiteral("|---|---|---|---|");
    for (const QString& model : order) {
        const QList<Row>& of = byModel.value(model);
        QList<double> totals;
        QList<double> calls;
        qsizetype right = 0;
        for (const Row& row : of) {
            totals.append(row.total);
            calls.append(row.perTurn);
            right += row.ok ? 1 : 0;
        }
        lines << QString::asprintf("| %s | %lld of %lld | %.1f s | %.2f s |", qUtf8Printable(model),
                                   qlonglong(right), qlonglong(of.size()), mean(totals),
                                   mean(calls));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString rowLine(const Row& row) {
    // A whole turn on average: against a relay that answers at once, the program's own time.
    const QString turn = row.turns > 0
                             ? QString::asprintf(" (%.0f ms a turn)", row.total * 1000 / row.turns)
                             : QString();
    return QString::asprintf("%s %s · %s · %.1fs over %d turns%s · first step %.2fs · %.2fs a call "
                             "· \u201C%s\u201D",
                             row.ok ? "✓" : "✗", qUtf8Printable(row.model), qUtf8Printable(row.job),
                             row.total, row.turns, qUtf8Printable(turn), row.first, row.perTurn,
                             qUtf8Printable(Text::prefix(oneLine(row.answer), answerShown)));
}

// ---- the loop ----

QCoro::Task<bool> run(QStringList arguments, World world) {
    const Options options = parse(arguments);
    bool signedIn = false;
    if (world.signedIn) signedIn = co_await world.signedIn();
    if (!signedIn) {
        world.print(QStringLiteral("✗ Sign in to Ixo first."));
        co_return false;
    }
    bool mayControl = false;
    if (world.mayControl) mayControl = co_await world.mayControl();
    if (!mayControl) {
        world.print(QStringLiteral("✗ Ixo needs Accessibility and Screen Recording (Settings → "
                                   "Permissions). Run the installed Ixo."));
        co_return false;
    }
    const QStringList models = options.models.isEmpty() ? defaultModels() : options.models;
    const QString reasoning = options.reasoning.value_or(world.defaultReasoning);
    QList<Job> jobs;
    QStringList known;
    for (const Job& job : world.jobs) {
        known.append(job.id);
        if (!options.tasks || options.tasks->contains(job.id)) jobs.append(job);
    }
    if (jobs.isEmpty()) {
        // A benchmark that times nothing has measured nothing.
        world.print(QStringLiteral("✗ No job to time (the jobs are ") +
                    known.join(QStringLiteral(", ")) + QStringLiteral(")"));
        co_return false;
    }
    QStringList ids;
    for (const Job& job : jobs)
        ids.append(job.id);
    world.print(QStringLiteral("Timing ") + models.join(QStringLiteral(", ")) +
                QStringLiteral(" on ") + ids.join(QStringLiteral(", ")) +
                QStringLiteral(" (reasoning ") + reasoning +
                QStringLiteral("). Ixo has the screen until it's done."));

    QList<Row> rows;
    for (const QString& model : models)
        for (const Job& job : jobs)
            for (int n = 1; n <= options.runs; ++n) {
                if (job.tidy) co_await job.tidy();
                co_await sleepFor(beforeRun);
                QCoro::Task<Row> timing = time(model, job, reasoning, world.parts);
                const Row row = co_await timing;
                rows.append(row);
                world.print(rowLine(row));
                if (job.tidy) co_await job.tidy();
            }

    const QString report =
        markdown(rows, reasoning, world.now ? world.now() : QString(), world.through);
    const QString path = QFileInfo(options.out.value_or(world.defaultOut)).absoluteFilePath();
    QString failure;
    {
        QFileInfo(path).absoluteDir().mkpath(QStringLiteral("."));
        const FileIO::WriteResult written =
            FileIO::writeAtomically(path, report.toUtf8(), FileIO::SharedFile);
        if (!written) failure = written.reason;
    }
    world.print(QString());
    world.print(report.chopped(1));
    if (failure.isEmpty())
        world.print(QStringLiteral("Report: ") + path);
    else
        world.print(QStringLiteral("Report not written: ") + path + QStringLiteral(" (") + failure +
                    QStringLiteral(")"));
    const bool allRight = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.ok; });
    co_return allRight;
}

} // namespace ixo::SpeedBenchmark
