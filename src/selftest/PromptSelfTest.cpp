#include "selftest/PromptSelfTest.h"

#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "assistant/Prompts.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Text.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/ModelResponses.h"
#include "knowledge/Workflow.h"
#include "knowledge/WorkflowWriteUp.h"
#include "platform/SecretStore.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <optional>

namespace ixo::PromptSelfTest {

namespace {

const QString savedLogin = QStringLiteral("choose the saved login from the autofill suggestions");
const QString signsInThemselves = QStringLiteral("prefers to sign in themselves");

struct Texts {
    QString backend;
    QString live;
    QString parallel;
};

Texts build(const Settings& settings, MemoryStore* memory) {
    Prompts::Sources sources;
    sources.memory = memory;
    return {Prompts::backend(settings, sources), Prompts::live(settings, sources),
            Prompts::parallelAgent(settings, sources, QStringLiteral("Check email"),
                                   QStringLiteral("Mail"), QStringLiteral("left half"))};
}

// One event of the sample: `offset` seconds after the start.
RecordedEvent event(const QDateTime& start, int offset, RecordedEvent::Source source,
                    const QString& text, const std::optional<AXInfo>& control = std::nullopt) {
    RecordedEvent made;
    made.at = start.addSecs(offset);
    made.source = source;
    made.text = text;
    made.control = control;
    return made;
}

AXInfo control(const QString& role, const QString& label, const QString& window) {
    AXInfo info;
    info.app = QStringLiteral("Google Chrome");
    info.bundleID = QStringLiteral("com.google.Chrome");
    info.window = window;
    info.role = role;
    info.label = label;
    return info;
}

using Text::quoted;

} // namespace

bool checkSignInPrompts(CheckPrinter& out, Settings& settings, MemoryStore* memory) {
    const bool remembered = settings.autoSignIn();
    const int before = out.failures();

    settings.setAutoSignIn(true);
    Texts on = build(settings, memory);
    out.check(on.backend.contains(savedLogin) && on.parallel.contains(savedLogin),
              QStringLiteral("on: the agents sign in with saved logins"));
    out.check(!on.backend.contains(QStringLiteral("Ask the user to do that part")) &&
                  !on.backend.contains(signsInThemselves),
              QStringLiteral("on: they don't hand sign-in back"));
    out.check(
        on.backend.contains(QStringLiteral("Never read out, copy or type a password yourself")),
        QStringLiteral("on: passwords are only ever autofilled"));
    out.check(on.live.contains(QStringLiteral("never ask")) &&
                  on.live.contains(QStringLiteral("to log in")),
              QStringLiteral("on: GPT-Live doesn't ask for a login"));

    settings.setAutoSignIn(false);
    Texts off = build(settings, memory);
    out.check(off.backend.contains(signsInThemselves) && off.parallel.contains(signsInThemselves) &&
                  !off.backend.contains(savedLogin),
              QStringLiteral("off: the agents ask the user to sign in"));
    out.check(!off.live.contains(QStringLiteral("saved logins by itself")),
              QStringLiteral("off: GPT-Live isn't told Ixo signs in"));

    settings.setAutoSignIn(remembered);
    return out.failures() == before;
}

bool runPromptMode() {
    // A private copy of the user's settings, so the texts are the user's own while the user's
    // file stays exactly as it was.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        CheckPrinter::printLine(
            QStringLiteral("\u2717 a private copy of the settings can be made"));
        return false;
    }
    auto copy = std::make_unique<QSettings>(scratch.filePath(QStringLiteral("Ixo.conf")),
                                            QSettings::IniFormat);
    {
        const std::unique_ptr<QSettings> own = Settings::openStandardStore();
        for (const QString& key : own->allKeys())
            copy->setValue(key, own->value(key));
    }
    copy->sync();
    if (copy->status() != QSettings::NoError) {
        CheckPrinter::printLine(
            QStringLiteral("\u2717 a private copy of the settings can be made"));
        return false;
    }
    Settings settings(std::move(copy));
    FileMemoryStore memory(AppPaths::support());
    CheckPrinter out;
    return checkSignInPrompts(out, settings, &memory);
}

Recording sampleRecording(const QDateTime& now) {
    using Source = RecordedEvent::Source;
    const QString app = QStringLiteral("https://retail.lightspeed.app/");
    const QString retail = QStringLiteral("Lightspeed Retail");
    const QString order = QStringLiteral("New Work Order");
    const QString customer = QStringLiteral("Dana Whitfield");
    const QString row = customer + QStringLiteral(" \u00B7 0412 555 018");
    const QString inOrder = QStringLiteral(" in \u201CNew Work Order\u201D (Google Chrome)");
    const QString search = QStringLiteral(" into field \u201CSearch customers\u201D") + inOrder;

    Recording r;
    r.id = QStringLiteral("rec-selftest");
    r.title = QStringLiteral("Create a work order in Lightspeed");
    r.startedAt = now.addSecs(-90);
    r.endedAt = r.startedAt.addSecs(60);
    const QDateTime s = r.startedAt;
    r.events = {
        event(s, 1, Source::speech,
              QStringLiteral("User said: \u201CI'm going to show you how to create a new work "
                             "order in Lightspeed\u201D")),
        event(s, 4, Source::context,
              QStringLiteral("Switched to Google Chrome \u2014 window ") + quoted(retail)),
        event(s, 5, Source::context,
              QStringLiteral("Page: ") + quoted(retail) + QLatin1Char(' ') + app +
                  QStringLiteral("?name=main.home")),
        event(
            s, 8, Source::user,
            QStringLiteral("User clicked link \u201CService\u201D in \u201CLightspeed Retail\u201D "
                           "(Google Chrome)"),
            control(QStringLiteral("AXLink"), QStringLiteral("Service"), retail)),
        event(s, 10, Source::user,
              QStringLiteral("User clicked link \u201CNew Work Order\u201D in \u201CLightspeed "
                             "Retail\u201D (Google Chrome)"),
              control(QStringLiteral("AXLink"), order, retail)),
        event(s, 11, Source::context,
              QStringLiteral("Page: ") + quoted(order) + QLatin1Char(' ') + app +
                  QStringLiteral("?name=workorder.views.workorder&form_name=new")),
        event(s, 14, Source::user,
              QStringLiteral("User typed ") + quoted(QStringLiteral("dna whi")) + search,
              control(QStringLiteral("AXTextField"), QStringLiteral("Search customers"), order)),
        event(s, 15, Source::speech,
              QStringLiteral("User said: \u201Coops, the customer's name changes every "
                             "time\u201D")),
        event(s, 17, Source::user, QStringLiteral("User pressed Delete")),
        event(s, 19, Source::user, QStringLiteral("User typed ") + quoted(customer) + search,
              control(QStringLiteral("AXTextField"), QStringLiteral("Search customers"), order)),
        event(s, 22, Source::user, QStringLiteral("User clicked row ") + quoted(row) + inOrder,
              control(QStringLiteral("AXRow"), row, order)),
        event(s, 26, Source::speech,
              QStringLiteral("User said: \u201Cthen pick the bike, it's usually their only "
                             "serialized item\u201D")),
        event(s, 28, Source::user,
              QStringLiteral("User clicked dropdown \u201CItem\u201D") + inOrder,
              control(QStringLiteral("AXPopUpButton"), QStringLiteral("Item"), order)),
        event(s, 30, Source::user,
              QStringLiteral("User clicked menu item \u201CTrek Domane SL5 (SN WTU123)\u201D") +
                  inOrder,
              control(QStringLiteral("AXMenuItem"), QStringLiteral("Trek Domane SL5 (SN WTU123)"),
                      order)),
        event(s, 34, Source::speech,
              QStringLiteral("User said: \u201CIxo, put rear brake rubbing in the notes\u201D")),
        event(s, 37, Source::ixo, QStringLiteral("Ixo clicked field \u201CNotes\u201D") + inOrder,
              control(QStringLiteral("AXTextArea"), QStringLiteral("Notes"), order)),
        event(s, 38, Source::ixo,
              QStringLiteral(
                  "Ixo typed \u201CRear brake rubbing\u201D into field \u201CNotes\u201D") +
                  inOrder),
        event(s, 44, Source::user,
              QStringLiteral("User clicked dropdown \u201CStatus\u201D") + inOrder,
              control(QStringLiteral("AXPopUpButton"), QStringLiteral("Status"), order)),
        event(s, 45, Source::user,
              QStringLiteral("User clicked menu item \u201COpen\u201D") + inOrder,
              control(QStringLiteral("AXMenuItem"), QStringLiteral("Open"), order)),
        event(s, 50, Source::speech,
              QStringLiteral("User said: \u201Cand the due date is normally three days from "
                             "today\u201D")),
        event(s, 53, Source::user,
              QStringLiteral("User clicked button \u201CSave Work Order\u201D") + inOrder,
              control(QStringLiteral("AXButton"), QStringLiteral("Save Work Order"), order)),
        event(s, 55, Source::context,
              QStringLiteral("Page: \u201CWork Order #4471\u201D ") + app +
                  QStringLiteral("?name=workorder.views.workorder&id=4471")),
        event(s, 58, Source::speech, QStringLiteral("User said: \u201Cthat's it, save that\u201D")),
    };
    return r;
}

QCoro::Task<bool> runWorkflowWriteUp(CheckPrinter& out, IxoAccount& account, QString model) {
    if (!account.signedIn()) {
        out.say(QStringLiteral("Sign in to Ixo (in the app) to run the self-test"));
        co_return false;
    }
    const double started = Clock::monotonicSeconds();
    const Recording recording = sampleRecording(Clock::now());
    std::optional<Workflow> workflow;
    QString failure;
    try {
        QCoro::Task<Workflow> writing = WorkflowWriteUp::distill(
            account, recording, QDir::tempPath(), std::nullopt, model, nullptr);
        workflow = co_await std::move(writing);
    } catch (...) {
        failure = ModelResponses::describe(std::current_exception());
    }
    if (!workflow) {
        out.say(QStringLiteral("Write-up failed: ") + failure);
        co_return false;
    }
    out.say(QStringLiteral("Wrote up in ") +
            QString::number(Clock::monotonicSeconds() - started, 'f', 1) +
            QStringLiteral("s with ") + model + QLatin1Char('\n'));
    out.say(workflow->guide());
    out.say(QStringLiteral("\nPhrases: ") + workflow->phrases.join(QStringLiteral(" | ")));
    co_return true;
}

QCoro::Task<bool> runWorkflowMode() {
    auto keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
    IxoAccount account(keychain);
    QCoro::Task<void> starting = account.start();
    co_await std::move(starting);
    const Settings settings(Settings::openStandardStore());
    CheckPrinter out;
    QCoro::Task<bool> writing = runWorkflowWriteUp(out, account, settings.workflowModel());
    const bool done = co_await std::move(writing);
    co_return done;
}

} // namespace ixo::PromptSelfTest
