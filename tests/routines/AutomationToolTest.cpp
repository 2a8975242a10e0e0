// The create_automation tool over a book of automations: the schedule read from a model's
// arguments, the refused calls and their three errors, what an accepted call adds and tells
// the model; and the instruction blocks, also as the instruction builders read them.
#include "routines/AutomationTool.h"

#include "agent/LocalTools.h"
#include "assistant/Prompts.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "knowledge/WorkflowStore.h"
#include "platform/LoginItem.h"
#include "settings/Settings.h"
#include "support/Dates.h"
#include "support/NewYork.h"
#include "support/Schedules.h"
#include "support/Settle.h"
#include "support/TextMarks.h"
#include "support/VirtualClock.h"

#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace ixo;
using namespace ixo::test;

namespace {

using Kind = AutomationSchedule::Kind;

const CalendarContext havanaCalendar{QStringLiteral("America/Havana"), QStringLiteral("en_US")};

QJsonObject arguments(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The tool's answer; the books here answer at once.
std::optional<QString> toolAnswer(QCoro::Task<std::optional<QString>> task) {
    return test::settle(std::move(task)).value_or(QStringLiteral("(no answer)"));
}

QJsonObject parsed(const std::optional<QString>& result) {
    return result ? QJsonDocument::fromJson(result->toUtf8()).object() : QJsonObject();
}

// The centre's part: keeps what it is given, with the next run of an enabled one.
struct Book final : AutomationBook {
    QList<Automation> kept;
    QList<Automation> automations() const override { return kept; }
    QCoro::Task<FileIO::WriteResult> add(Automation automation) override {
        if (failsToSave) co_return FileIO::WriteResult::failure(QStringLiteral("No space left"));
        if (automation.enabled)
            automation.nextRun = automation.schedule.next(Clock::now(), newYork);
        kept.append(std::move(automation));
        co_return FileIO::WriteResult::success();
    }
    bool failsToSave = false;
};

struct PayoutWorkflows final : WorkflowStore {
    bool isEmpty() const override { return false; }
    QString index(int) const override { return {}; }
    QList<Workflow> workflows() const override {
        Workflow payout;
        payout.id = QStringLiteral("payout-report");
        payout.name = QStringLiteral("Payout report");
        return {payout};
    }
    QCoro::Task<FileIO::WriteResult> recordRun(QString, std::optional<QString>) override {
        co_return FileIO::WriteResult::success();
    }
};

Automation bookAutomation(const QString& name, AutomationSchedule when, bool enabled = true,
                          const QString& instruction = QStringLiteral("Do it.")) {
    Automation a = Automation::make(name, instruction, std::move(when));
    a.enabled = enabled;
    return a;
}

class AutomationToolTest : public ::testing::Test {
protected:
    std::optional<QString> call(const QJsonObject& args,
                                const QString& tool = AutomationTool::name) {
        return toolAnswer(AutomationTool::handle(tool, args, book, &workflows, newYork));
    }

    // Monday 2026-11-02 10:00 in New York.
    test::VirtualClock clock{utc("2026-11-02T15:00:00Z")};
    Book book;
    PayoutWorkflows workflows;
};

} // namespace

TEST_F(AutomationToolTest, TheScheduleIsReadStrictlyFromTheArguments) {
    struct Case {
        const char* what;
        const char* arguments;
        std::optional<AutomationSchedule> schedule;
        CalendarContext calendar = newYork;
    };
    const std::vector<Case> cases = {
        {"weekly on Friday", R"({"kind":"weekly","time":"16:00","weekdays":["friday"]})",
         schedule(Kind::Weekly, 16, 0, {6})},
        {"day names in any case, in order, repeats kept, others dropped",
         R"({"kind":"weekly","time":"9:30","weekdays":["FRIDAY","Monday","fri","","monday"]})",
         schedule(Kind::Weekly, 9, 30, {6, 2, 2})},
        {"weekly without days", R"({"kind":"weekly","time":"16:00","weekdays":[]})", std::nullopt},
        {"weekly with no known day", R"({"kind":"weekly","time":"16:00","weekdays":["fri"]})",
         std::nullopt},
        {"weekly, days not all texts",
         R"({"kind":"weekly","time":"16:00","weekdays":["friday",6]})", std::nullopt},
        {"weekly, no days given", R"({"kind":"weekly","time":"16:00"})", std::nullopt},
        {"daily keeps the days it was given",
         R"({"kind":"daily","time":"07:05","weekdays":["sunday"]})",
         schedule(Kind::Daily, 7, 5, {1})},
        {"a kind in capitals", R"({"kind":"Weekly","time":"16:00","weekdays":["friday"]})",
         std::nullopt},
        {"an unknown kind", R"({"kind":"hourly","time":"16:00"})", std::nullopt},
        {"no kind", R"({"time":"16:00"})", std::nullopt},
        {"a kind that is no text", R"({"kind":3,"time":"16:00"})", std::nullopt},
        // Times.
        {"hour 25", R"({"kind":"daily","time":"25:00"})", std::nullopt},
        {"hour 24", R"({"kind":"daily","time":"24:00"})", std::nullopt},
        {"minute 60", R"({"kind":"daily","time":"23:60"})", std::nullopt},
        {"midnight", R"({"kind":"daily","time":"00:00"})", schedule(Kind::Daily, 0, 0)},
        {"signs", R"({"kind":"daily","time":"+9:-0"})", schedule(Kind::Daily, 9, 0)},
        {"empty pieces", R"({"kind":"daily","time":"::9::30:"})", schedule(Kind::Daily, 9, 30)},
        {"a single number", R"({"kind":"daily","time":"9"})", std::nullopt},
        {"seconds", R"({"kind":"daily","time":"9:30:00"})", std::nullopt},
        {"pm after the minutes", R"({"kind":"daily","time":"9:30pm"})", std::nullopt},
        {"pm after a space", R"({"kind":"daily","time":"9:30 pm"})", std::nullopt},
        {"a space before the hour", R"({"kind":"daily","time":" 9:30"})", std::nullopt},
        {"wide digits", R"({"kind":"daily","time":"\uff19:30"})", std::nullopt},
        {"an hour too long for any integer", R"({"kind":"daily","time":"99999999999999999999:30"})",
         std::nullopt},
        {"a time that is a number", R"({"kind":"daily","time":930})", std::nullopt},
        {"no time", R"({"kind":"daily"})", std::nullopt},
        // Days of the month: no range test.
        {"the 31st", R"({"kind":"monthly","time":"9:00","day_of_month":31})",
         schedule(Kind::Monthly, 9, 0, {}, 31)},
        {"the last day", R"({"kind":"monthly","time":"9:00","day_of_month":0})",
         schedule(Kind::Monthly, 9, 0, {}, 0)},
        {"a negative day", R"({"kind":"monthly","time":"9:00","day_of_month":-4})",
         schedule(Kind::Monthly, 9, 0, {}, -4)},
        {"no day", R"({"kind":"monthly","time":"9:00"})", schedule(Kind::Monthly, 9, 0, {}, 1)},
        {"a day with a fraction", R"({"kind":"monthly","time":"9:00","day_of_month":31.5})",
         schedule(Kind::Monthly, 9, 0, {}, 1)},
        {"a day as a text", R"({"kind":"monthly","time":"9:00","day_of_month":"5"})",
         schedule(Kind::Monthly, 9, 0, {}, 1)},
        {"a day beyond 32 bits", R"({"kind":"monthly","time":"9:00","day_of_month":1e12})",
         schedule(Kind::Monthly, 9, 0, {}, 2147483647)},
        // Dates.
        {"once on Christmas Eve", R"({"kind":"once","time":"07:15","date":"2026-12-24"})",
         schedule(Kind::Once, 7, 15, {}, 1, utc("2026-12-24T05:00:00Z"))},
        {"once, the day's first moment in Havana",
         R"({"kind":"once","time":"00:00","date":"2026-03-08"})",
         schedule(Kind::Once, 0, 0, {}, 1, utc("2026-03-08T05:00:00Z")), havanaCalendar},
        {"once without a date", R"({"kind":"once","time":"07:15","date":""})", std::nullopt},
        {"once, no date given", R"({"kind":"once","time":"07:15"})", std::nullopt},
        {"a day that does not exist", R"({"kind":"once","time":"07:15","date":"2026-02-30"})",
         std::nullopt},
        {"month 13", R"({"kind":"once","time":"07:15","date":"2026-13-01"})", std::nullopt},
        {"a date with a time", R"({"kind":"once","time":"07:15","date":"2026-12-24T00:00:00Z"})",
         std::nullopt},
        {"a date with a space after it", R"({"kind":"once","time":"07:15","date":"2026-12-24 "})",
         std::nullopt},
        {"a two-digit year", R"({"kind":"once","time":"07:15","date":"26-12-24"})", std::nullopt},
        {"another order", R"({"kind":"once","time":"07:15","date":"24/12/2026"})", std::nullopt},
        {"other kinds ignore the date", R"({"kind":"daily","time":"07:15","date":"soon"})",
         schedule(Kind::Daily, 7, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AutomationTool::schedule(arguments(c.arguments), c.calendar), c.schedule);
    }
}

TEST_F(AutomationToolTest, ARefusedCallGetsItsErrorAndAddsNothing) {
    struct Case {
        const char* what;
        const char* arguments;
        QString error;
    };
    const QString incomplete = QStringLiteral("That schedule isn't complete: give the time as "
                                              "HH:MM, the days for weekly, and the date for once.");
    const QString noTask = QStringLiteral("Say what the automation should do.");
    const std::vector<Case> cases = {
        {"a bad time", R"({"instruction":"Check the mail","kind":"daily","time":"25:00"})",
         incomplete},
        {"the schedule is checked first", R"({"instruction":" ","kind":"once","time":"07:15"})",
         incomplete},
        {"a blank instruction", R"({"instruction":" \n\t ","kind":"daily","time":"9:00"})", noTask},
        {"an empty workflow id is none",
         R"({"instruction":"","workflow_id":"","kind":"daily","time":"9:00"})", noTask},
        {"an instruction that is no text", R"({"instruction":42,"kind":"daily","time":"9:00"})",
         noTask},
        {"an unknown workflow",
         R"({"instruction":"Run it","workflow_id":"wf-9","kind":"daily","time":"9:00"})",
         QStringLiteral("No saved workflow has the id wf-9.")},
        {"a workflow id in other case",
         R"({"instruction":"","workflow_id":"Payout-Report","kind":"daily","time":"9:00"})",
         QStringLiteral("No saved workflow has the id Payout-Report.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonObject result = parsed(call(arguments(c.arguments)));
        EXPECT_EQ(result,
                  (QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), c.error}}));
    }
    EXPECT_TRUE(book.kept.isEmpty());

    // Another tool's call is left for the next handler.
    EXPECT_EQ(call(arguments(R"({"kind":"daily","time":"9:00","instruction":"Hi"})"),
                   QStringLiteral("set_up_routine")),
              std::nullopt);
    EXPECT_TRUE(book.kept.isEmpty());
    // With no workflow store, no workflow id is known.
    EXPECT_EQ(parsed(toolAnswer(AutomationTool::handle(
                  AutomationTool::name,
                  arguments(R"({"workflow_id":"payout-report","kind":"daily","time":"9:00"})"),
                  book, nullptr, newYork)))[QStringLiteral("error")],
              QStringLiteral("No saved workflow has the id payout-report."));
}

TEST_F(AutomationToolTest, AnAcceptedCallAddsTheAutomationAndSaysWhenItRuns) {
    const QJsonObject result = parsed(call(arguments(
        R"({"name":"  Payout report to Drive  ","instruction":"  Download the payout report.\n",
            "workflow_id":"payout-report","kind":"weekly","time":"16:00",
            "weekdays":["friday"],"day_of_month":1,"date":"","allow_risky":true})")));
    EXPECT_EQ(result,
              (QJsonObject{
                  {QStringLiteral("ok"), true},
                  {QStringLiteral("created"), QStringLiteral("Payout report to Drive")},
                  {QStringLiteral("schedule"),
                   QStringLiteral("Every Friday at 4:00") + nb + QStringLiteral("PM")},
                  {QStringLiteral("next_run"),
                   QStringLiteral("Friday, Nov 6 at 4:00") + nb + QStringLiteral("PM")},
                  {QStringLiteral("tell_user"),
                   QStringLiteral("Confirm in one short sentence what Ixo will do and when. It's "
                                  "on Ixo's Automations page.")}}));

    ASSERT_EQ(book.kept.size(), 1);
    const Automation& added = book.kept.first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(added.id).hasMatch());
    EXPECT_EQ(added.name, QStringLiteral("Payout report to Drive"));
    EXPECT_EQ(added.instruction, QStringLiteral("Download the payout report."));
    EXPECT_EQ(added.workflowID, QStringLiteral("payout-report"));
    EXPECT_EQ(added.schedule, schedule(Kind::Weekly, 16, 0, {6}));
    EXPECT_TRUE(added.enabled);
    EXPECT_TRUE(added.allowRisky);
    EXPECT_TRUE(added.waitUntilIdle);
    EXPECT_EQ(added.createdAt, utc("2026-11-02T15:00:00Z"));
    EXPECT_EQ(added.nextRun, utc("2026-11-06T21:00:00Z"));
    EXPECT_TRUE(added.runs.isEmpty());
}

// An automation whose save failed is not there: the model hears so, and nothing is scheduled.
TEST_F(AutomationToolTest, ASaveThatFailsIsNoCreatedAutomation) {
    book.failsToSave = true;
    const QJsonObject result = parsed(call(arguments(
        R"({"name":"Payout","instruction":"Download the payout report.","kind":"weekly",
            "time":"16:00","weekdays":["friday"]})")));
    EXPECT_EQ(result.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_TRUE(result.value(QStringLiteral("error")).toString().startsWith(u"not saved"))
        << QJsonDocument(result).toJson().toStdString();
    EXPECT_FALSE(result.contains(QStringLiteral("created")));
    EXPECT_TRUE(book.kept.isEmpty());
}

TEST_F(AutomationToolTest, NamesRiskAndTheNextRunText) {
    struct Case {
        const char* what;
        const char* arguments;
        QString created;
        QString nextRun;
        bool allowRisky = false;
    };
    const QString am = nb + QStringLiteral("AM");
    const QString pm = nb + QStringLiteral("PM");
    const std::vector<Case> cases = {
        {"no name: made from the instruction",
         R"({"instruction":"check the mail. then reply to Grace","kind":"daily","time":"9:00"})",
         QStringLiteral("Check the mail"), QStringLiteral("tomorrow at 9:00") + am},
        {"a blank name",
         R"({"name":" \t ","instruction":"water the plants","kind":"daily","time":"18:00"})",
         QStringLiteral("Water the plants"), QStringLiteral("today at 6:00") + pm},
        {"a name of line breaks only",
         R"({"name":"\n","instruction":"water the plants","kind":"daily","time":"18:00"})",
         QStringLiteral("Water the plants"), QStringLiteral("today at 6:00") + pm},
        {"a name that is no text",
         R"({"name":7,"instruction":"water the plants","kind":"daily","time":"18:00"})",
         QStringLiteral("Water the plants"), QStringLiteral("today at 6:00") + pm},
        {"a workflow without an instruction",
         R"({"name":"","instruction":" ","workflow_id":"payout-report","kind":"daily","time":"9:00"})",
         QStringLiteral("New automation"), QStringLiteral("tomorrow at 9:00") + am},
        {"a moment that has passed",
         R"({"name":"Permit","instruction":"Renew it","kind":"once","time":"07:00","date":"2026-11-01"})",
         QStringLiteral("Permit"), QStringLiteral("none (that time has passed)")},
        {"later this month",
         R"({"name":"Rent","instruction":"Pay rent","kind":"monthly","time":"8:00","day_of_month":0,"allow_risky":true})",
         QStringLiteral("Rent"), QStringLiteral("Monday, Nov 30 at 8:00") + am, true},
        {"risk only when it is true",
         R"({"name":"Rent","instruction":"Pay rent","kind":"daily","time":"8:00","allow_risky":"true"})",
         QStringLiteral("Rent"), QStringLiteral("tomorrow at 8:00") + am},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonObject result = parsed(call(arguments(c.arguments)));
        EXPECT_EQ(result[QStringLiteral("ok")], true);
        EXPECT_EQ(result[QStringLiteral("created")], c.created);
        EXPECT_EQ(result[QStringLiteral("next_run")], c.nextRun);
        ASSERT_FALSE(book.kept.isEmpty());
        EXPECT_EQ(book.kept.last().name, c.created);
        EXPECT_EQ(book.kept.last().allowRisky, c.allowRisky);
        // A passed one-time automation is still kept, enabled, with no next run.
        EXPECT_TRUE(book.kept.last().enabled);
    }
    EXPECT_EQ(book.kept.at(5).nextRun, std::nullopt);
    EXPECT_EQ(book.kept.at(4).workflowID, QStringLiteral("payout-report"));
    EXPECT_EQ(book.kept.at(4).instruction, QString());
}

TEST_F(AutomationToolTest, TheToolIsDefinedOnceAmongTheLocalTools) {
    int found = 0;
    for (const QJsonValue& tool : LocalTools::definitions())
        found += tool.toObject().value(QStringLiteral("name")) == AutomationTool::name;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(AutomationTool::definition().value(QStringLiteral("name")), AutomationTool::name);
    EXPECT_EQ(AutomationTool::names(), QSet<QString>{QStringLiteral("create_automation")});
}

TEST_F(AutomationToolTest, TheVoiceBlockListsTwelveAutomations) {
    const QString first =
        QStringLiteral("Ixo can do things on a schedule by itself (automations). When Ada asks "
                       "for something to happen later or regularly (\u201Cevery Monday at "
                       "9\u2026\u201D, \u201Ctomorrow at 7am\u2026\u201D, \u201Con the first of "
                       "each month\u2026\u201D), generate <|SpawnThinking|> so Ixo sets it up; "
                       "don't do the task itself now unless they ask.\n");
    EXPECT_EQ(AutomationBlocks::live({}, QStringLiteral("Ada"), newYork), first);

    const QList<Automation> two{
        bookAutomation(QStringLiteral("Payout report"), schedule(Kind::Weekly, 9, 0, {5, 2})),
        bookAutomation(QStringLiteral("Permit"), schedule(Kind::Daily, 9, 0), false)};
    EXPECT_EQ(AutomationBlocks::live(two, QStringLiteral("Ada"), newYork),
              first +
                  QStringLiteral("Ada's automations: Payout report (every monday and thursday "
                                 "at 9:00") +
                  nb + QStringLiteral("am); Permit (paused).\n"));

    QList<Automation> thirteen;
    for (int i = 1; i <= 13; ++i)
        thirteen << bookAutomation(QStringLiteral("A%1").arg(i), schedule(Kind::Daily, 9, 0));
    const QString block = AutomationBlocks::live(thirteen, QStringLiteral("Ada"), newYork);
    EXPECT_TRUE(
        block.contains(QStringLiteral("; A12 (every day at 9:00") + nb + QStringLiteral("am).\n")));
    EXPECT_FALSE(block.contains(QStringLiteral("A13")));
}

TEST_F(AutomationToolTest, TheComputerBlockListsTwentyAutomationsWithTheirInstructions) {
    const QString head = QStringLiteral(
        "Automations (tasks Ixo runs by itself on a schedule):\n- When Ada asks for a task to "
        "happen later or regularly, call create_automation with a short name, the whole task in "
        "plain words with every detail it needs (it runs later with no conversation to ask), and "
        "the schedule. Use a saved workflow's id when the task is one of their workflows. Then "
        "confirm in one short sentence what Ixo will do and when. Don't do the task now unless "
        "they ask for that too.\n- Set allow_risky only if Ada clearly said Ixo may send, submit "
        "or buy in it without asking.\n");
    EXPECT_EQ(AutomationBlocks::backend({}, QStringLiteral("Ada"), newYork),
              head + QStringLiteral("- No automations yet.\n"));

    const QString longTask = QString(119, QLatin1Char('x')) +
                             QStringLiteral("\U0001F469\u200D\U0001F4BB") +
                             QString(80, QLatin1Char('y'));
    const QList<Automation> two{
        bookAutomation(QStringLiteral("Rent"), schedule(Kind::Monthly, 8, 0, {}, 0), true,
                       longTask),
        bookAutomation(QStringLiteral("Permit"), schedule(Kind::Daily, 9, 0), false,
                       QStringLiteral("Renew the permit."))};
    EXPECT_EQ(AutomationBlocks::backend(two, QStringLiteral("Ada"), newYork),
              head +
                  QStringLiteral("- Existing automations:\n- Rent: Monthly on the last day at "
                                 "8:00") +
                  nb + QStringLiteral("AM \u00B7 ") + QString(119, QLatin1Char('x')) +
                  QStringLiteral("\U0001F469\u200D\U0001F4BB\n- Permit: paused \u00B7 Renew the "
                                 "permit.\n"));

    QList<Automation> many;
    for (int i = 1; i <= 21; ++i)
        many << bookAutomation(QStringLiteral("A%1").arg(i), schedule(Kind::Daily, 9, 0));
    const QString block = AutomationBlocks::backend(many, QStringLiteral("Ada"), newYork);
    EXPECT_TRUE(block.endsWith(QStringLiteral("- A20: Every day at 9:00") + nb +
                               QStringLiteral("AM \u00B7 Do it.\n")));
    EXPECT_FALSE(block.contains(QStringLiteral("A21")));
}

TEST_F(AutomationToolTest, TheInstructionBuildersReadTheBlocksOfTheBook) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Settings settings(
        std::make_unique<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                    QSettings::IniFormat),
        Settings::Environment{[] { return QString(); },
                              LoginItem(folder.filePath(QStringLiteral("autostart")))});
    settings.setUserName(QStringLiteral("Ada"));
    book.kept << bookAutomation(QStringLiteral("Payout report"), schedule(Kind::Weekly, 9, 0, {2}));
    CalendarContext asked;
    AutomationBlocks::Brief brief(book, [&] {
        asked = newYork;
        return newYork;
    });
    Prompts::Sources sources;
    sources.automations = &brief;
    sources.frontApp = [] { return std::optional<QString>(); };
    sources.screenSize = [] { return std::optional<QSize>(); };

    const QString live = Prompts::live(settings, sources);
    EXPECT_TRUE(live.contains(AutomationBlocks::live(book.kept, QStringLiteral("Ada"), newYork) +
                              QStringLiteral("\nWhat you know about Ada:")));
    EXPECT_EQ(asked, newYork);
    const QString backend = Prompts::backend(settings, sources);
    EXPECT_TRUE(
        backend.contains(AutomationBlocks::backend(book.kept, QStringLiteral("Ada"), newYork) +
                         QStringLiteral("Memory: call remember when Ada")));
}
