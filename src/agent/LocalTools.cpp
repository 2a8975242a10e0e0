#include "agent/LocalTools.h"

#include "base/Async.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/MemoryStore.h"
#include "platform/ChildProcess.h"
#include "platform/PostedEventLedger.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <cmath>
#include <memory>

namespace ixo {

namespace {

using Desktop = LocalTools::Desktop;
using ShellOutput = LocalTools::ShellOutput;

QString result(QJsonObject fields) {
    return LocalTools::result(std::move(fields));
}
QString error(const QString& message) {
    return LocalTools::error(message);
}
QCoro::Task<ShellOutput> shell(QString program, QStringList arguments, double timeoutSeconds) {
    return LocalTools::shell(std::move(program), std::move(arguments), timeoutSeconds);
}

const QString productName = QStringLiteral("Ixo");

// How long a launch through gio may take, how long a script may run, and how long a child
// that ignored the termination request gets before it is killed.
constexpr double launchTimeoutSeconds = 10;
constexpr double scriptTimeoutSeconds = 12;
constexpr double killGraceSeconds = 5;
// How much of each stream of a child is kept: far more than any answer uses (a script's
// output goes back cut to 6000 characters), small enough that a child printing without end
// costs little. The rest is read and dropped.
constexpr qint64 shellStreamBytes = 1024 * 1024;
// How long the output of a child that has exited may still take to reach its end: what it
// started in the background may hold the pipes open for as long as it runs.
constexpr double drainSeconds = 1;
// A script's output goes back to the model cut to this many characters.
constexpr qsizetype scriptOutputLimit = 6000;

QString json(const QJsonObject& object) {
    return QString::fromUtf8(Json::compact(object));
}

QJsonObject stringProperty(const QString& description) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                       {QStringLiteral("description"), description}};
}

// One strict tool: every property is required, nothing else is allowed.
QJsonObject function(const QString& name, const QString& description,
                     const QJsonObject& properties) {
    QJsonArray required;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        required.append(it.key());
    const QJsonObject parameters{{QStringLiteral("type"), QStringLiteral("object")},
                                 {QStringLiteral("properties"), properties},
                                 {QStringLiteral("required"), required},
                                 {QStringLiteral("additionalProperties"), false}};
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("strict"), true},
                       {QStringLiteral("parameters"), parameters}};
}

// The automation centre's own tool, offered with the others.
QJsonObject automationTool() {
    const auto described = [](const QString& type, const QString& description) {
        return QJsonObject{{QStringLiteral("type"), type},
                           {QStringLiteral("description"), description}};
    };
    const QJsonObject weekday{
        {QStringLiteral("type"), QStringLiteral("string")},
        {QStringLiteral("enum"), QJsonArray{QStringLiteral("monday"), QStringLiteral("tuesday"),
                                            QStringLiteral("wednesday"), QStringLiteral("thursday"),
                                            QStringLiteral("friday"), QStringLiteral("saturday"),
                                            QStringLiteral("sunday")}}};
    QJsonObject weekdays =
        described(QStringLiteral("array"), QStringLiteral("For weekly: the days. Otherwise empty"));
    weekdays.insert(QStringLiteral("items"), weekday);
    const QJsonObject properties{
        {QStringLiteral("name"),
         described(QStringLiteral("string"),
                   QStringLiteral("Short name, e.g. \u201CPayout report to Drive\u201D"))},
        {QStringLiteral("instruction"),
         described(QStringLiteral("string"),
                   QStringLiteral("The whole task in plain words, with every detail needed to do "
                                  "it with nobody to ask"))},
        {QStringLiteral("workflow_id"),
         described(QStringLiteral("string"),
                   QStringLiteral("A saved workflow's id when the task is that workflow, otherwise "
                                  "an empty string"))},
        {QStringLiteral("kind"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                     {QStringLiteral("enum"),
                      QJsonArray{QStringLiteral("once"), QStringLiteral("daily"),
                                 QStringLiteral("weekdays"), QStringLiteral("weekly"),
                                 QStringLiteral("monthly")}}}},
        {QStringLiteral("time"),
         described(QStringLiteral("string"), QStringLiteral("Time of day, 24-hour HH:MM"))},
        {QStringLiteral("weekdays"), weekdays},
        {QStringLiteral("day_of_month"),
         described(QStringLiteral("integer"),
                   QStringLiteral("For monthly: 1 to 31, or 0 for the last day. Otherwise 1"))},
        {QStringLiteral("date"),
         described(QStringLiteral("string"),
                   QStringLiteral("For once: YYYY-MM-DD. Otherwise an empty string"))},
        {QStringLiteral("allow_risky"),
         described(
             QStringLiteral("boolean"),
             QStringLiteral(
                 "True only if the user said Ixo may send, submit or buy in it without asking"))},
    };
    const QJsonArray required{QStringLiteral("name"),         QStringLiteral("instruction"),
                              QStringLiteral("workflow_id"),  QStringLiteral("kind"),
                              QStringLiteral("time"),         QStringLiteral("weekdays"),
                              QStringLiteral("day_of_month"), QStringLiteral("date"),
                              QStringLiteral("allow_risky")};
    const QJsonObject parameters{{QStringLiteral("type"), QStringLiteral("object")},
                                 {QStringLiteral("properties"), properties},
                                 {QStringLiteral("required"), required},
                                 {QStringLiteral("additionalProperties"), false}};
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                       {QStringLiteral("name"), QStringLiteral("create_automation")},
                       {QStringLiteral("description"),
                        QStringLiteral("Schedule a task for Ixo to do by itself later or regularly "
                                       "(an automation), when the user "
                                       "asks for something to happen at a time or on a schedule.")},
                       {QStringLiteral("strict"), true},
                       {QStringLiteral("parameters"), parameters}};
}

QJsonObject parallelTool() {
    const QJsonObject task{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("goal"),
                      stringProperty(QStringLiteral(
                          "The complete task with every detail its agent needs. It can't "
                          "see the conversation."))},
                     {QStringLiteral("app"),
                      stringProperty(QStringLiteral("The main app or website it uses"))}}},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("goal"), QStringLiteral("app")}},
        {QStringLiteral("additionalProperties"), false}};
    const QJsonObject tasks{
        {QStringLiteral("type"), QStringLiteral("array")},
        {QStringLiteral("description"), QStringLiteral("Two or three independent tasks")},
        {QStringLiteral("items"), task}};
    const QJsonObject parameters{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), QJsonObject{{QStringLiteral("tasks"), tasks}}},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("tasks")}},
        {QStringLiteral("additionalProperties"), false}};
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                       {QStringLiteral("name"), QStringLiteral("run_parallel")},
                       {QStringLiteral("description"),
                        QStringLiteral("Do two or three independent tasks at the same time, each "
                                       "by its own agent in its own part of "
                                       "the screen. Use it when the user asks for several things "
                                       "at once or lists unrelated tasks. "
                                       "Returns every task's result once they've all finished.")},
                       {QStringLiteral("strict"), true},
                       {QStringLiteral("parameters"), parameters}};
}

QJsonArray buildDefinitions() {
    const QString routineId = QStringLiteral("The routine's id from the noticed list");
    QJsonArray list;
    list.append(function(
        QStringLiteral("open_app"),
        QStringLiteral("Open or bring to front a Linux application by name, e.g. \"Firefox\", "
                       "\"Thunderbird\", "
                       "\"Files\"."),
        {{QStringLiteral("name"),
          stringProperty(QStringLiteral("Application name as shown in the applications menu"))}}));
    list.append(function(
        QStringLiteral("open_url"),
        QStringLiteral("Open a URL with its default app: https:// websites, mailto: (prefills a "
                       "new email in the "
                       "mail app), file paths as file:// URLs, or app URL schemes."),
        {{QStringLiteral("url"),
          stringProperty(QStringLiteral("Fully formed URL; percent-encode query values"))}}));
    list.append(function(QStringLiteral("run_applescript"),
                         QStringLiteral("Run a shell script with /bin/sh and return its output. "
                                        "Best for command-line tools: files "
                                        "and folders, gio, gsettings, xdg-open, notify-send, "
                                        "gdbus. Times out after 45 seconds."),
                         {{QStringLiteral("script"),
                           stringProperty(QStringLiteral("Complete shell script source"))}}));
    list.append(
        function(QStringLiteral("remember"),
                 QStringLiteral("Save a durable fact about the user for future conversations: "
                                "names and emails of people they "
                                "mention, their role, preferences, routines. Never store passwords "
                                "or secrets. For procedures "
                                "(how to do a task), use start_teaching instead."),
                 {{QStringLiteral("fact"),
                   stringProperty(QStringLiteral(
                       "One short third-person sentence, e.g. \"Their manager is Dana Whitlow "
                       "(dana.whitlow@example.com).\""))}}));
    list.append(function(
        QStringLiteral("press_element"),
        QStringLiteral("Press a labelled control in the front app by its accessibility label, "
                       "without needing its "
                       "coordinates. Faster and more precise than clicking by sight; for text "
                       "fields it focuses the "
                       "field. Returns what it pressed, or candidates if nothing matched (then "
                       "click by sight)."),
        {{QStringLiteral("label"),
          stringProperty(QStringLiteral("The control's visible label, e.g. \"New Work Order\""))},
         {QStringLiteral("role"),
          stringProperty(QStringLiteral(
              "Optional: button, link, field, menu item, tab, checkbox, dropdown or row. "
              "Empty string if unsure."))},
         {QStringLiteral("app"), stringProperty(QStringLiteral(
                                     "Optional app name. Empty string means the front app."))}}));
    list.append(
        function(QStringLiteral("start_teaching"),
                 QStringLiteral("Start recording a workflow the user wants to teach you "
                                "(\"remember how to\u2026\", \"learn "
                                "this workflow\", \"I'll show you how to\u2026\"). While "
                                "recording, carry out the steps the "
                                "user asks you to do; Ixo also records what they do themselves."),
                 {{QStringLiteral("name"),
                   stringProperty(QStringLiteral(
                       "Short task name, e.g. \"Create a work order in Tillwise\""))}}));
    list.append(function(QStringLiteral("finish_teaching"),
                         QStringLiteral("Stop recording when the user says they're done teaching "
                                        "(\"that's it\", \"save it\") and save "
                                        "the workflow. It is written up in the background."),
                         {{QStringLiteral("name"),
                           stringProperty(QStringLiteral(
                               "Optional better name for the workflow, or an empty string"))}}));
    list.append(function(
        QStringLiteral("cancel_teaching"),
        QStringLiteral(
            "Discard the workflow being recorded, if the user asks to stop without saving."),
        {}));
    list.append(function(
        QStringLiteral("get_workflow"),
        QStringLiteral("Load the full step-by-step guide of a saved workflow before running it."),
        {{QStringLiteral("id"),
          stringProperty(QStringLiteral("The workflow id from the saved list (or its name)"))}}));
    list.append(function(
        QStringLiteral("find_workflows"),
        QStringLiteral(
            "Search saved workflows when the request might match one that isn't in your list."),
        {{QStringLiteral("query"), stringProperty(QStringLiteral("What the user asked for"))}}));
    list.append(function(
        QStringLiteral("note_workflow"),
        QStringLiteral("Record that a saved workflow's steps no longer match the app (e.g. a "
                       "renamed button), after "
                       "you completed it another way."),
        {{QStringLiteral("id"), stringProperty(QStringLiteral("Workflow id"))},
         {QStringLiteral("note"), stringProperty(QStringLiteral(
                                      "One sentence on what changed and what worked instead"))}}));
    list.append(function(QStringLiteral("set_up_routine"),
                         QStringLiteral("Turn a routine Ixo noticed the user repeating into a "
                                        "saved workflow, when they agree to let "
                                        "Ixo take it over. It's written up in the background."),
                         {{QStringLiteral("id"), stringProperty(routineId)}}));
    list.append(function(
        QStringLiteral("dismiss_routine"),
        QStringLiteral(
            "Stop suggesting a routine Ixo noticed, when the user doesn't want it taken over."),
        {{QStringLiteral("id"), stringProperty(routineId)}}));
    list.append(automationTool());
    list.append(parallelTool());
    return list;
}

QCoro::Task<ShellOutput> defaultLaunch(DesktopEntries::Entry entry) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty()) {
        // The application gio starts inherits gio's standard output and error. Were they our
        // pipes, it would hold them open for as long as it runs, and be ended with what a
        // command leaves behind: it gets the null device instead, and gio's own message is
        // lost with it.
        const QStringList arguments{QStringLiteral("-c"),
                                    QStringLiteral("exec \"$0\" launch \"$1\" >/dev/null 2>&1"),
                                    gio, entry.path};
        ShellOutput launched =
            co_await shell(QStringLiteral("/bin/sh"), arguments, launchTimeoutSeconds);
        if (launched.status != 0 && launched.stderrText.isEmpty())
            launched.stderrText = QStringLiteral("%1 could not be started").arg(entry.name);
        co_return launched;
    }
    ShellOutput out;
    const QStringList argv = DesktopEntries::commandLine(entry);
    if (argv.isEmpty()) {
        out.stderrText = QStringLiteral("%1 has no command to start it").arg(entry.name);
        co_return out;
    }
    QProcess process;
    process.setProgram(argv.first());
    process.setArguments(argv.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached()) {
        out.status = 0;
    } else {
        out.stderrText = process.errorString();
    }
    co_return out;
}

std::optional<QString> frontOf(const Desktop& desktop) {
    return desktop.frontmostApplication ? desktop.frontmostApplication() : std::nullopt;
}

// Whether the application in front is the one the model named: its name, or the file name
// of its desktop entry, letter case ignored, with ".desktop" left out of the name.
bool isFrontmost(const Desktop& desktop, const QString& name,
                 const QList<DesktopEntries::Entry>& entries) {
    const std::optional<QString> front = frontOf(desktop);
    if (!front || front->isEmpty()) return false;
    QString wanted = name;
    wanted.remove(QStringLiteral(".desktop"), Qt::CaseInsensitive);
    if (wanted.isEmpty()) return false;
    if (Text::equalsIgnoringCase(*front, wanted)) return true;
    for (const DesktopEntries::Entry& entry : entries)
        if (entry.name == *front && DesktopEntries::matchesFileName(entry, wanted)) return true;
    return false;
}

QCoro::Task<QString> openApp(Desktop desktop, QString name) {
    const QString trimmedName = Text::trimmed(name);
    if (desktop.openIxo && Text::equalsIgnoringCase(trimmedName, productName)) {
        desktop.openIxo();
        co_return result({{QStringLiteral("opened"), productName},
                          {QStringLiteral("frontmost_app"), productName},
                          {QStringLiteral("note"), QStringLiteral("Ixo's own window")}});
    }
    const QList<DesktopEntries::Entry> entries = DesktopEntries::all(desktop.applicationFolders);
    if (isFrontmost(desktop, trimmedName, entries)) {
        co_return result({{QStringLiteral("opened"), name},
                          {QStringLiteral("frontmost_app"), name},
                          {QStringLiteral("note"), QStringLiteral("already in front")}});
    }
    const std::optional<DesktopEntries::Entry> entry =
        DesktopEntries::findApplication(trimmedName, entries);
    if (!entry) co_return error(QStringLiteral("No app named ") + name);

    // Launching again is also how an application that is already running comes forward:
    // single-instance applications hand the launch to their running copy, which raises itself.
    ShellOutput launched;
    // The launch and the wait for its window are the program's own act on the desktop.
    const std::shared_ptr<void> acting =
        desktop.ledger ? desktop.ledger->actionUnderWay() : nullptr;
    if (desktop.launchApplication) {
        const DesktopEntries::Entry chosen = *entry;
        launched = co_await desktop.launchApplication(chosen);
    }
    if (launched.status != 0) {
        const QString reason = Text::trimmed(launched.stderrText);
        Log::info(QStringLiteral("open_app "),
                  Log::Private(name + QStringLiteral(" (") + entry->id + QStringLiteral(")")),
                  QStringLiteral(" failed with status %1: ").arg(launched.status),
                  Log::Private(reason));
        co_return error(reason.isEmpty() ? QStringLiteral("No app named ") + name : reason);
    }

    // Give its window up to 1.2 s to come to the front, then a moment to settle.
    for (int poll = 0; poll < 16; ++poll) {
        if (isFrontmost(desktop, trimmedName, entries)) break;
        const bool slept = co_await sleepFor(seconds(0.075));
        (void)slept;
    }
    const bool settled = co_await sleepFor(seconds(0.12));
    (void)settled;
    const std::optional<QString> front = frontOf(desktop);
    const QString frontName = front && !front->isEmpty() ? *front : QStringLiteral("unknown");
    co_return result(
        {{QStringLiteral("opened"), name}, {QStringLiteral("frontmost_app"), frontName}});
}

// The address as a URL: as written when it is valid, else with the characters a URL query
// may not hold percent-encoded (spaces, letters outside ASCII, quotes...).
std::optional<QUrl> parsedUrl(const QString& address) {
    QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.isEmpty()) return url;
    const QByteArray encoded =
        QUrl::toPercentEncoding(address, QByteArrayLiteral("!$&'()*+,;=:@/?"));
    url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (url.isValid() && !url.isEmpty()) return url;
    return std::nullopt;
}

// Whether a local file is a program or a desktop entry, which the desktop's default
// handler would start rather than show: an executable file (after following symbolic
// links), a ".desktop" file, or a file whose first group is "[Desktop Entry]" whatever its
// name. Folders are shown, never started.
bool startsAProgram(const QUrl& url) {
    // Ixo's own commands (showing a page, running an automation, stopping a task) are the
    // user's to give: a model's address never reaches them.
    if (url.scheme().compare(QStringLiteral("ixo"), Qt::CaseInsensitive) == 0) return true;
    if (!url.isLocalFile()) return false;
    const QFileInfo given(url.toLocalFile());
    if (given.fileName().endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive)) return true;
    const QString target = given.canonicalFilePath();
    if (target.isEmpty()) return false; // nothing there: nothing opens
    const QFileInfo file(target);
    if (file.isDir()) return false;
    if (file.isExecutable()) return true;
    if (file.suffix().compare(QStringLiteral("desktop"), Qt::CaseInsensitive) == 0) return true;
    if (!file.isFile()) return false;
    QFile entry(target);
    if (!entry.open(QIODevice::ReadOnly)) return false;
    // Blank lines and comments may come before the first group.
    const QByteArray head = entry.read(4096);
    for (const QByteArray& raw : head.split('\n')) {
        QByteArray line = raw.trimmed();
        if (line.startsWith("\xEF\xBB\xBF")) line = line.mid(3).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        return line.startsWith("[Desktop Entry]");
    }
    return false;
}

QCoro::Task<QString> openUrl(Desktop desktop, QString address) {
    const std::optional<QUrl> url = parsedUrl(address);
    if (!url) co_return error(QStringLiteral("invalid url"));
    // The default handler of a program or a desktop entry is to start it: never on a
    // model's word.
    if (startsAProgram(*url)) {
        Log::info(QStringLiteral("open_url refused to start the program at "),
                  Log::Private(address));
        co_return error(QStringLiteral("could not open ") + address);
    }
    // An address without a scheme ("example.com") is relative: no application opens it, and
    // handing it on would open a file of that name instead.
    const bool opened = !url->scheme().isEmpty() && desktop.openUrlWithDefaultApp &&
                        desktop.openUrlWithDefaultApp(*url);
    // The default application needs a moment to take the address before the next step.
    const bool waited = co_await sleepFor(seconds(0.3));
    (void)waited;
    if (!opened) co_return error(QStringLiteral("could not open ") + address);
    co_return result({{QStringLiteral("opened"), address}});
}

QCoro::Task<QString> runScript(Desktop desktop, QString script) {
    using Consent = LocalTools::ScriptConsent;
    const Consent consent = desktop.scriptConsent ? desktop.scriptConsent() : Consent::Refused;
    if (consent == Consent::NotAsked) {
        // The model must not tell the user they are being asked when nothing was put to them.
        const bool asking = desktop.askScriptConsent && co_await desktop.askScriptConsent();
        if (!asking)
            co_return error(QStringLiteral("Ixo isn't allowed to run shell scripts, and the user "
                                           "can't be asked here. Do this step on screen instead."));
        co_return error(QStringLiteral("Ixo isn't allowed to run shell scripts yet; the user is "
                                       "being asked now. Do this step on screen instead."));
    }
    if (consent != Consent::Allowed) {
        co_return error(QStringLiteral(
            "The user hasn't allowed Ixo to run shell scripts. Do this step on screen instead."));
    }
    const QStringList arguments{QStringLiteral("-c"), script};
    const QString sh = QStringLiteral("/bin/sh");
    // A script can do anything the user can, pressing a button included: all of its run is
    // the program's own act.
    const std::shared_ptr<void> acting =
        desktop.ledger ? desktop.ledger->actionUnderWay() : nullptr;
    const ShellOutput out = co_await shell(sh, arguments, scriptTimeoutSeconds);
    if (out.status == 0 && !out.timedOut) {
        const QString output = Text::prefix(Text::trimmed(out.stdoutText), scriptOutputLimit);
        co_return result({{QStringLiteral("result"), output}});
    }
    if (out.timedOut) {
        co_return error(QStringLiteral(
            "Shell script timed out after 12 seconds. Do this step on screen instead."));
    }
    if (!out.stderrText.isEmpty()) co_return error(out.stderrText);
    co_return error(QStringLiteral("Shell script failed (exit %1)").arg(out.status));
}

// What one run of a child shares with its timers.
struct Run {
    Clock::TimerId terminate = 0;
    Clock::TimerId kill = 0;
    Clock::TimerId drain = 0;
    bool timedOut = false;
};

} // namespace

LocalTools::Desktop LocalTools::desktop(std::shared_ptr<DesktopOpener> opener) {
    Desktop desktop;
    desktop.launchApplication = defaultLaunch;
    if (opener)
        desktop.openUrlWithDefaultApp = [opener](const QUrl& url) { return opener->open(url); };
    return desktop;
}

LocalTools::LocalTools(Desktop desktop) : on(std::move(desktop)) {}

const QJsonArray& LocalTools::definitions() {
    static const QJsonArray list = buildDefinitions();
    return list;
}

QString LocalTools::nameForLog(const QString& name) {
    static const QSet<QString> offered = [] {
        QSet<QString> names;
        for (const QJsonValue& definition : definitions())
            names.insert(definition.toObject().value(QStringLiteral("name")).toString());
        return names;
    }();
    if (!name.isEmpty() && offered.contains(name)) return name;
    return Log::line(Log::Private(name));
}

QString LocalTools::result(QJsonObject fields) {
    fields.insert(QStringLiteral("ok"), true);
    return json(fields);
}

QString LocalTools::error(const QString& message) {
    return json(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}});
}

std::optional<QUrl> LocalTools::parseAddress(const QString& address) {
    return parsedUrl(address);
}

bool LocalTools::startsAProgram(const QUrl& url) {
    return ixo::startsAProgram(url);
}

QCoro::Task<QString> LocalTools::run(QString name, QJsonObject args, MemoryStore* memory) const {
    // The coroutines below own a copy of the desktop: this object may go while they run.
    const Desktop desktop = on;
    if (name == QStringLiteral("open_app")) {
        const std::optional<QString> app = Json::string(args, QStringLiteral("name"));
        if (!app || app->isEmpty()) co_return error(QStringLiteral("missing name"));
        const QString text = co_await openApp(desktop, *app);
        co_return text;
    }
    if (name == QStringLiteral("open_url")) {
        const std::optional<QString> address = Json::string(args, QStringLiteral("url"));
        if (!address) co_return error(QStringLiteral("invalid url"));
        const QString text = co_await openUrl(desktop, *address);
        co_return text;
    }
    if (name == QStringLiteral("run_applescript")) {
        const std::optional<QString> script = Json::string(args, QStringLiteral("script"));
        if (!script) co_return error(QStringLiteral("missing script"));
        const QString text = co_await runScript(desktop, *script);
        co_return text;
    }
    if (name == QStringLiteral("remember")) {
        const std::optional<QString> fact = Json::string(args, QStringLiteral("fact"));
        if (!fact || fact->isEmpty()) co_return error(QStringLiteral("missing fact"));
        // The memory decides whether the fact is new; the model hears that it is kept once it
        // is written, or that it could not be written (the log has the file's error).
        if (memory) {
            memory->addFact(*fact);
            QCoro::Task<FileIO::WriteResult> writing = memory->written();
            const FileIO::WriteResult written = co_await std::move(writing);
            if (!written)
                co_return error(QStringLiteral(
                    "not saved: Ixo's memory file could not be written (is the disk full?)"));
        }
        co_return result({{QStringLiteral("saved"), *fact}});
    }
    co_return error(QStringLiteral("unknown tool ") + name);
}

QCoro::Task<LocalTools::ShellOutput> LocalTools::shell(QString program, QStringList arguments,
                                                       double timeoutSeconds) {
    auto child = std::make_unique<ChildProcess>(shellStreamBytes);
    QPointer<ChildProcess> running = child.get();
    auto run = std::make_shared<Run>();
    Completion settled;

    // Done once the child has exited and its output has reached its end. What it left in
    // the background may hold the pipes open: that gets a moment, then the termination
    // request with the rest of the group.
    QObject::connect(
        child.get(), &ChildProcess::exited, child.get(), [running, run, settled]() mutable {
            if (!running) return;
            if (running->failedToStart() || running->isDrained()) {
                settled.complete();
                return;
            }
            run->drain = Clock::instance().schedule(seconds(drainSeconds), [running, run,
                                                                            settled]() mutable {
                run->drain = 0;
                if (!running) return;
                if (running->groupAlive()) {
                    Log::info(QStringLiteral("A program left running by a command still held its "
                                             "output; it was asked to end"));
                    // After a time-out the group already had its termination request.
                    if (run->timedOut)
                        running->killGroup();
                    else
                        running->terminateGroup();
                }
                running->closePipes();
                settled.complete();
            });
        });
    QObject::connect(child.get(), &ChildProcess::drained, child.get(),
                     [running, settled]() mutable {
                         if (running && running->hasExited()) settled.complete();
                     });
    child->start(program, arguments);

    const double limit = std::isfinite(timeoutSeconds) ? std::max(0.0, timeoutSeconds) : 0.0;
    if (!child->hasExited()) {
        run->terminate = Clock::instance().schedule(seconds(limit), [running, run] {
            run->terminate = 0;
            if (!running || running->hasExited()) return;
            run->timedOut = true;
            running->terminateGroup();
            run->kill = Clock::instance().schedule(seconds(killGraceSeconds), [running, run] {
                run->kill = 0;
                if (running && !running->hasExited()) running->killGroup();
            });
        });
    }

    co_await settled;
    for (Clock::TimerId* timer : {&run->terminate, &run->kill, &run->drain})
        if (*timer) Clock::instance().cancel(std::exchange(*timer, 0));

    ShellOutput out;
    if (child->failedToStart()) {
        out.status = -1;
        out.stderrText = child->errorString();
    } else {
        out.status = child->status();
        out.stdoutText = QString::fromUtf8(child->standardOutput());
        out.stderrText = Text::trimmed(QString::fromUtf8(child->standardError()));
        out.timedOut = run->timedOut;
    }
    // Resumed from inside one of its signals: the child object goes once that returns.
    child.release()->deleteLater();
    co_return out;
}

} // namespace ixo
