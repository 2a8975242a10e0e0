#include "routines/AutomationTool.h"

#include "agent/LocalTools.h"
#include "base/Json.h"
#include "base/Text.h"
#include "knowledge/WorkflowStore.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace ixo {

namespace {

using Kind = AutomationSchedule::Kind;

constexpr int liveListed = 12;
constexpr int backendListed = 20;
constexpr int backendInstruction = 120;

// "9", "09", "+9" and "-0" are numbers; " 9", "9am" and "" are not.
std::optional<qint64> decimal(const QString& piece) {
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    if (!shape.match(piece).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Tabs and space separators at both ends; line breaks stay.
QString trimmedSpaces(const QString& text) {
    const auto space = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && space(text.at(start)))
        ++start;
    while (end > start && space(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString argumentText(const QJsonObject& arguments, const QString& key) {
    return Json::string(arguments.value(key)).value_or(QString());
}

} // namespace

// ---- The tool ----

QJsonObject AutomationTool::definition() {
    for (const QJsonValue& tool : LocalTools::definitions()) {
        const QJsonObject object = tool.toObject();
        if (object.value(QStringLiteral("name")).toString() == name) return object;
    }
    return QJsonObject();
}

const QSet<QString>& AutomationTool::names() {
    static const QSet<QString> tools{name};
    return tools;
}

QString AutomationTool::unknownWorkflow(const QString& id) {
    return QStringLiteral("No saved workflow has the id ") + id + QLatin1Char('.');
}

std::optional<AutomationSchedule> AutomationTool::schedule(const QJsonObject& arguments,
                                                           const CalendarContext& calendar) {
    const std::optional<Kind> kind =
        AutomationSchedule::kindFrom(argumentText(arguments, QStringLiteral("kind")));
    if (!kind) return std::nullopt;

    const std::optional<QString> time = Json::string(arguments.value(QStringLiteral("time")));
    if (!time) return std::nullopt;
    QList<qint64> numbers;
    for (const QString& piece : time->split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (const std::optional<qint64> number = decimal(piece)) numbers.append(*number);
    }
    if (numbers.size() != 2 || numbers[0] < 0 || numbers[0] > 23 || numbers[1] < 0 ||
        numbers[1] > 59) {
        return std::nullopt;
    }

    static const QStringList dayNames{QStringLiteral("sunday"),   QStringLiteral("monday"),
                                      QStringLiteral("tuesday"),  QStringLiteral("wednesday"),
                                      QStringLiteral("thursday"), QStringLiteral("friday"),
                                      QStringLiteral("saturday")};
    QList<int> weekdays;
    const QStringList days =
        Json::stringList(arguments.value(QStringLiteral("weekdays"))).value_or(QStringList());
    for (const QString& day : days) {
        const qsizetype index = dayNames.indexOf(day.toLower());
        if (index >= 0) weekdays.append(static_cast<int>(index) + 1);
    }

    // No range test: 0 and below, and days after a month's end, mean the month's last day.
    const std::int64_t dayOfMonth =
        Json::integer(arguments.value(QStringLiteral("day_of_month"))).value_or(1);

    AutomationSchedule schedule;
    schedule.kind = *kind;
    schedule.hour = static_cast<int>(numbers[0]);
    schedule.minute = static_cast<int>(numbers[1]);
    schedule.weekdays = weekdays;
    schedule.dayOfMonth = static_cast<int>(std::clamp<std::int64_t>(
        dayOfMonth, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));

    if (*kind == Kind::Weekly && weekdays.isEmpty()) return std::nullopt;
    if (*kind == Kind::Once) {
        const std::optional<QDateTime> day =
            LocalCalendar(calendar).startOfIsoDay(argumentText(arguments, QStringLiteral("date")));
        if (!day) return std::nullopt;
        schedule.date = day;
    }
    return schedule;
}

QCoro::Task<std::optional<QString>> AutomationTool::handle(QString tool, QJsonObject arguments,
                                                           AutomationBook& book,
                                                           const WorkflowStore* workflows,
                                                           CalendarContext calendar) {
    if (!names().contains(tool)) co_return std::nullopt;

    const std::optional<AutomationSchedule> when = schedule(arguments, calendar);
    if (!when) co_return LocalTools::error(incompleteSchedule);

    const QString instruction =
        Text::trimmed(argumentText(arguments, QStringLiteral("instruction")));
    const QString workflowID = argumentText(arguments, QStringLiteral("workflow_id"));
    if (instruction.isEmpty() && workflowID.isEmpty()) co_return LocalTools::error(noInstruction);
    if (!workflowID.isEmpty()) {
        const QList<Workflow> saved = workflows ? workflows->workflows() : QList<Workflow>();
        const bool known = std::any_of(saved.begin(), saved.end(), [&](const Workflow& workflow) {
            return workflow.id == workflowID;
        });
        if (!known) co_return LocalTools::error(unknownWorkflow(workflowID));
    }

    // A name of nothing but blanks and line breaks names nothing: one is made instead.
    QString name = trimmedSpaces(argumentText(arguments, QStringLiteral("name")));
    if (Text::trimmed(name).isEmpty()) name = Automation::nameFor(instruction);

    Automation automation = Automation::make(name, instruction, *when);
    if (!workflowID.isEmpty()) automation.workflowID = workflowID;
    automation.allowRisky =
        Json::boolean(arguments.value(QStringLiteral("allow_risky"))).value_or(false);
    const QString id = automation.id;
    QCoro::Task<FileIO::WriteResult> adding = book.add(std::move(automation));
    const FileIO::WriteResult saved = co_await std::move(adding);
    if (!saved)
        co_return LocalTools::error(QStringLiteral(
            "not saved: the automations file could not be written (is the disk full?); nothing "
            "was scheduled"));

    // The book keeps a saved automation before it answers: its next run is the book's.
    std::optional<Automation> kept;
    for (const Automation& listed : book.automations()) {
        if (listed.id == id) {
            kept = listed;
            break;
        }
    }
    QString next = QStringLiteral("none (that time has passed)");
    if (!kept) {
        // Only when the book closed while the save was under way.
        next = QStringLiteral("not known");
    } else if (kept->nextRun) {
        next = AutomationSchedule::day(*kept->nextRun, calendar) + QStringLiteral(" at ") +
               LocalCalendar(calendar).shortTime(*kept->nextRun);
    }
    co_return LocalTools::result(QJsonObject{
        {QStringLiteral("created"), name},
        {QStringLiteral("schedule"), when->summary(calendar)},
        {QStringLiteral("next_run"), next},
        {QStringLiteral("tell_user"),
         QStringLiteral("Confirm in one short sentence what Ixo will do and when. It's on Ixo's "
                        "Automations page.")}});
}

// ---- The instruction blocks ----

QString AutomationBlocks::live(const QList<Automation>& automations, const QString& name,
                               const CalendarContext& calendar) {
    QStringList lines;
    lines << QStringLiteral("Ixo can do things on a schedule by itself (automations). When ") +
                 name +
                 QStringLiteral(" asks for something to happen later or regularly (\u201Cevery "
                                "Monday at 9\u2026\u201D, \u201Ctomorrow at 7am\u2026\u201D, "
                                "\u201Con the first of each month\u2026\u201D), generate "
                                "<|SpawnThinking|> so Ixo sets it up; don't do the task itself "
                                "now unless they ask.");
    if (!automations.isEmpty()) {
        QStringList listed;
        for (const Automation& automation : automations.mid(0, liveListed)) {
            const QString when = automation.enabled
                                     ? automation.schedule.summary(calendar).toLower()
                                     : QStringLiteral("paused");
            listed << automation.name + QStringLiteral(" (") + when + QLatin1Char(')');
        }
        lines << name + QStringLiteral("'s automations: ") + listed.join(QStringLiteral("; ")) +
                     QLatin1Char('.');
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString AutomationBlocks::backend(const QList<Automation>& automations, const QString& name,
                                  const CalendarContext& calendar) {
    QString text =
        QStringLiteral("Automations (tasks Ixo runs by itself on a schedule):\n- When ") + name +
        QStringLiteral(" asks for a task to happen later or regularly, call create_automation "
                       "with a short name, the whole task in plain words with every detail it "
                       "needs (it runs later with no conversation to ask), and the schedule. Use "
                       "a saved workflow's id when the task is one of their workflows. Then "
                       "confirm in one short sentence what Ixo will do and when. Don't do the "
                       "task now unless they ask for that too.\n- Set allow_risky only if ") +
        name + QStringLiteral(" clearly said Ixo may send, submit or buy in it without asking.\n");
    if (automations.isEmpty()) return text + QStringLiteral("- No automations yet.\n");

    QStringList lines;
    for (const Automation& automation : automations.mid(0, backendListed)) {
        const QString when =
            automation.enabled ? automation.schedule.summary(calendar) : QStringLiteral("paused");
        lines << QStringLiteral("- ") + automation.name + QStringLiteral(": ") + when +
                     QStringLiteral(" \u00B7 ") +
                     Text::prefix(automation.instruction, backendInstruction);
    }
    return text + QStringLiteral("- Existing automations:\n") + lines.join(QLatin1Char('\n')) +
           QLatin1Char('\n');
}

AutomationBlocks::Brief::Brief(const AutomationBook& book,
                               std::function<CalendarContext()> calendar)
    : book(book), calendar(std::move(calendar)) {}

QString AutomationBlocks::Brief::liveBlock(const QString& name) const {
    return live(book.automations(), name, calendar ? calendar() : CalendarContext::system());
}

QString AutomationBlocks::Brief::backendBlock(const QString& name) const {
    return backend(book.automations(), name, calendar ? calendar() : CalendarContext::system());
}

} // namespace ixo
