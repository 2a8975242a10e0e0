#include "selftest/PreviewSamples.h"

#include "knowledge/FileWorkflowStore.h"

#include <QUuid>

namespace ixo::PreviewSamples {

namespace {

QString runID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
}

WorkflowStep step(const char* id, const char* instruction, bool confirm = false) {
    WorkflowStep s;
    s.id = QString::fromLatin1(id);
    s.instruction = QString::fromUtf8(instruction);
    s.confirm = confirm;
    return s;
}

AutomationRun run(const QDateTime& started, qint64 seconds, AutomationRun::Outcome outcome,
                  const QString& summary) {
    AutomationRun r;
    r.id = runID();
    r.started = started;
    r.seconds = seconds;
    r.outcome = outcome;
    r.summary = summary;
    return r;
}

ActivityEvent event(const QDateTime& at, ActivityEvent::Kind kind, const QString& app,
                    const QString& bundle, std::optional<QString> window,
                    std::optional<QString> role = {}, std::optional<QString> label = {},
                    std::optional<QString> url = {}) {
    ActivityEvent e;
    e.at = at;
    e.kind = kind;
    e.app = app;
    e.bundle = bundle;
    e.window = std::move(window);
    e.role = std::move(role);
    e.label = std::move(label);
    e.url = std::move(url);
    return e;
}

const QString chrome = QStringLiteral("Google Chrome");
const QString chromeID = QStringLiteral("com.google.Chrome");
const QString files = QStringLiteral("Files");
const QString filesID = QStringLiteral("org.gnome.Nautilus");

} // namespace

Workflow workflow(const QDateTime& now) {
    Workflow w;
    w.name = QStringLiteral("Create a work order in Lightspeed");
    w.id = FileWorkflowStore::makeID(w.name);
    w.summary = QStringLiteral("Opens a new work order for a customer's bike with the issue in "
                               "the notes, due in three days.");
    w.app = chrome;
    w.startURL = QStringLiteral("https://us.merchantos.com/?name=main.home");
    w.inputs = {
        {QStringLiteral("customer_name"), QStringLiteral("Customer's full name"),
         QStringLiteral("Maya Okafor"), true},
        {QStringLiteral("bike"), QStringLiteral("The customer's bike"),
         QStringLiteral("Trek Domane AL 2"), true},
        {QStringLiteral("issue"), QStringLiteral("What needs fixing"),
         QStringLiteral("Rear brake rubbing"), true},
    };
    w.steps = {
        step("s1", "Click “Service” in the left sidebar, then “New Work Order”."),
        step("s2", "Type {customer_name} into “Search customers” and pick the matching customer."),
        step("s3", "Open the “Item” dropdown and choose their {bike}."),
        step("s4", "Type {issue} into “Notes” and set “Status” to “Open”."),
        step("s5", "Set the due date to three days from today."),
        step("s6", "Click “Save Work Order”.", true),
    };
    w.phrases = {QStringLiteral("Open a work order for Maya Okafor's Trek, the rear brake is "
                                "rubbing"),
                 QStringLiteral("New Lightspeed work order"),
                 QStringLiteral("Book Sam's bike in for a service")};
    w.createdAt = now;
    w.updatedAt = now;
    w.version = 1;
    w.runCount = 3;
    w.lastRunAt = now.addSecs(-172800);
    return w;
}

QList<Automation> automations(const QDateTime& now, const CalendarContext& calendar) {
    const auto make = [&](const char* id, const QString& name, const QString& instruction,
                          AutomationSchedule schedule, bool enabled) {
        Automation a;
        a.id = QString::fromLatin1(id);
        a.name = name;
        a.instruction = instruction;
        a.schedule = std::move(schedule);
        a.schedule.dayOfMonth =
            a.schedule.kind == AutomationSchedule::Kind::Monthly ? a.schedule.dayOfMonth : 1;
        a.enabled = enabled;
        a.allowRisky = false;
        a.waitUntilIdle = true;
        a.createdAt = now;
        if (enabled) a.nextRun = a.schedule.next(now, calendar);
        return a;
    };
    const auto schedule = [](AutomationSchedule::Kind kind, int hour, int minute,
                             QList<int> weekdays = {}) {
        AutomationSchedule s;
        s.kind = kind;
        s.hour = hour;
        s.minute = minute;
        s.weekdays = std::move(weekdays);
        s.dayOfMonth = 1;
        return s;
    };
    using Kind = AutomationSchedule::Kind;
    using Outcome = AutomationRun::Outcome;
    Automation payouts =
        make("a1", QStringLiteral("Payout report to Drive"),
             QStringLiteral("Download this week's Stripe payout report as a CSV and upload it to "
                            "the Finance folder in Google Drive."),
             schedule(Kind::Weekly, 9, 0, {2}), true);
    payouts.runs = {
        run(now.addDays(-6), 74, Outcome::Done,
            QStringLiteral("Uploaded payouts-2026-10-26.csv to Finance in Drive.")),
        run(now.addDays(-13), 0, Outcome::Missed,
            QStringLiteral("Your computer was asleep, off or locked at 9:00 am.")),
        run(now.addDays(-20), 91, Outcome::Done,
            QStringLiteral("Uploaded payouts-2026-10-12.csv to Finance in Drive.")),
    };
    Automation invoices = make("a3", QStringLiteral("Monthly invoices"),
                               QStringLiteral("Export last month's invoices from Xero as PDFs."),
                               schedule(Kind::Monthly, 9, 0), true);
    invoices.runs = {run(now.addDays(-2), 140, Outcome::NeedsYou,
                         QStringLiteral("Exported the invoices; Xero wants you to approve the "
                                        "bulk download."))};
    return {
        payouts,
        make("a2", QStringLiteral("Morning email triage"),
             QStringLiteral("Go through my unread email, archive newsletters and draft replies."),
             schedule(Kind::Weekdays, 8, 30), true),
        invoices,
        make("a4", QStringLiteral("Tomorrow's agenda"),
             QStringLiteral("Write tomorrow's agenda in Notes."), schedule(Kind::Daily, 17, 30),
             false),
    };
}

QList<RoutineSuggestion> suggestions(const QDateTime& now) {
    const auto make = [&](const char* id, const QString& name, const QString& summary,
                          const QString& request, QStringList apps, qint64 occurrences, qint64 days,
                          qint64 typical) {
        RoutineSuggestion s;
        s.id = QString::fromLatin1(id);
        s.name = name;
        s.summary = summary;
        s.request = request;
        s.apps = std::move(apps);
        s.occurrences = occurrences;
        s.days = days;
        s.typicalSeconds = typical;
        s.foundAt = now;
        s.lastSeen = now;
        return s;
    };
    RoutineSuggestion inbox =
        make("c3", QStringLiteral("Sort your inbox"),
             QStringLiteral("You go through new email and archive most of it."),
             QStringLiteral("Sort my inbox"), {QStringLiteral("Mail")}, 7, 7, 85);
    inbox.status = RoutineSuggestion::Status::Skipped;
    inbox.reason = QStringLiteral("Reading and answering email needs your judgment each time.");
    return {
        make("a1", QStringLiteral("Put the Stripe payout report in Drive"),
             QStringLiteral("Most mornings you export the week's Stripe payouts and upload the "
                            "CSV to the Finance folder in Google Drive."),
             QStringLiteral("Put the payout report in Drive"), {chrome, files}, 5, 5, 110),
        make("b2", QStringLiteral("Add new Typeform leads to HubSpot"),
             QStringLiteral("You copy each new Typeform lead into a HubSpot contact and add it "
                            "to the Leads list."),
             QStringLiteral("Add the new leads to HubSpot"), {chrome}, 4, 3, 260),
        inbox,
    };
}

QList<ActivityEvent> activity(const QDateTime& now) {
    using Kind = ActivityEvent::Kind;
    const QString finance = QStringLiteral("Finance - Google Drive");
    const QString payouts = QStringLiteral("Payouts - Stripe");
    const auto at = [&](int seconds) { return now.addSecs(-seconds); };
    return {
        event(at(20), Kind::Submit, chrome, chromeID, finance),
        event(at(24), Kind::Typed, chrome, chromeID, QStringLiteral("Open"),
              QStringLiteral("field"), QStringLiteral("Search")),
        event(at(31), Kind::Click, chrome, chromeID, finance, QStringLiteral("menu item"),
              QStringLiteral("File upload")),
        event(at(35), Kind::Click, chrome, chromeID, finance, QStringLiteral("button"),
              QStringLiteral("New")),
        event(at(40), Kind::Page, chrome, chromeID, finance, std::nullopt, std::nullopt,
              QStringLiteral("drive.google.com/drive/folders/finance")),
        event(at(52), Kind::Key, files, filesID, QStringLiteral("Downloads"), std::nullopt,
              QStringLiteral("Ctrl+C")),
        event(at(60), Kind::App, files, filesID, QStringLiteral("Downloads")),
        event(at(75), Kind::Click, chrome, chromeID, payouts, QStringLiteral("button"),
              QStringLiteral("Export")),
        event(at(90), Kind::Page, chrome, chromeID, payouts, std::nullopt, std::nullopt,
              QStringLiteral("dashboard.stripe.com/payouts")),
    };
}

QList<RoutinePattern> patterns(const QDateTime& now) {
    RoutinePattern invoices;
    invoices.id = QStringLiteral("p1");
    invoices.apps = {QStringLiteral("Xero"), QStringLiteral("Mail")};
    invoices.steps = {QStringLiteral("go.xero.com/AccountsReceivable/Search.aspx"),
                      QStringLiteral("“New invoice”"), QStringLiteral("typing in “Contact”"),
                      QStringLiteral("“Approve & email”")};
    invoices.occurrences = 2;
    invoices.days = 1;
    invoices.typicalSeconds = 190;
    invoices.lastSeen = now;
    RoutinePattern register_;
    register_.id = QStringLiteral("p2");
    register_.apps = {chrome};
    register_.steps = {QStringLiteral("us.merchantos.com/register"),
                       QStringLiteral("“Close register”"), QStringLiteral("“Count drawer”"),
                       QStringLiteral("“Print report”")};
    register_.occurrences = 3;
    register_.days = 2;
    register_.typicalSeconds = 140;
    register_.lastSeen = now;
    return {invoices, register_};
}

QList<SiteTask> siteTasks() {
    const QString home = QStringLiteral("https://us.merchantos.com/?name=main.home");
    const QString sales = QStringLiteral("https://us.merchantos.com/?name=reports.sales.summary");
    const QString invoices = QStringLiteral("https://go.xero.com/AccountsReceivable/Search.aspx");
    const QString payouts = QStringLiteral("https://dashboard.stripe.com/acct_1Q2w/payouts");
    return {
        {{{home, QStringLiteral("Home - Lightspeed Retail"), 3},
          {sales, QStringLiteral("Sales Summary - Lightspeed Retail"), 6}},
         sales,
         QStringLiteral("have a look at yesterday's sales reports"),
         86400},
        {{{invoices, QStringLiteral("Invoices - Xero"), 3}},
         invoices,
         QStringLiteral("export last month's invoices"),
         259200},
        {{{payouts, QStringLiteral("Payouts - Ixo - Stripe"), 3}},
         payouts,
         QStringLiteral("check this week's payouts"),
         3600},
    };
}

} // namespace ixo::PreviewSamples
