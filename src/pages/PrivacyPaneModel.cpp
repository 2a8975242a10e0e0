#include "pages/PrivacyPaneModel.h"

#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"
#include "pages/ActivityReview.h"
#include "pages/IgnoredApps.h"
#include "pages/MemoryPageModel.h"
#include "pages/RoutinesPrivacyCard.h"
#include "platform/DesktopOpener.h"
#include "platform/FileRevealer.h"
#include "routines/RoutineCenter.h"
#include "settings/Settings.h"

#include <QDir>
#include <QVariantMap>

namespace ixo {

namespace PrivacyTexts {

QString routinesSubtitle(bool noticeRoutines) {
    return noticeRoutines
               ? QStringLiteral("On. Ixo keeps a log on this computer of the apps, pages and "
                                "buttons you use. Only tasks you've repeated leave it: the steps "
                                "they share go to OpenAI to be described, never what you type or "
                                "your screen.")
               : QStringLiteral("Off. When it's on, Ixo keeps a log on this computer of the "
                                "apps, pages and buttons you use, and only the steps of tasks "
                                "you've repeated go to OpenAI.");
}

QString reportsSubtitle(bool sendReports) {
    return sendReports
               ? QStringLiteral("On. When Ixo crashes, quits unexpectedly, freezes or hits an "
                                "error, it sends a report to Ixo's account service (Supabase) so "
                                "it can be fixed: what went wrong, Ixo's version, your system's "
                                "name and version, your computer's model and the last part of "
                                "Ixo's activity log, which can include what you asked Ixo and "
                                "what it did.")
               : QStringLiteral("Off. Ixo sends no reports, and its activity log stays on this "
                                "computer.");
}

QList<Row> leaving(bool noticeRoutines, bool sendReports) {
    return {
        {QStringLiteral("Your voice"), QStringLiteral("waveform"),
         QStringLiteral("Streamed through Ixo's server to OpenAI GPT-Live only while Ixo's "
                        "island is open. Ixo's server passes it straight on and keeps only how "
                        "many minutes you talked.")},
        {QStringLiteral("\u201CHey Ixo\u201D"), QStringLiteral("ear"),
         QStringLiteral("When it's on, your computer listens for Ixo's name with speech "
                        "recognition that runs on this computer. Nothing leaves your computer "
                        "until you say it; then your request goes to GPT-Live like any "
                        "conversation.")},
        {QStringLiteral("Screenshots"), QStringLiteral("rectangle.on.rectangle"),
         QStringLiteral("Taken only while Ixo is working on a task, and sent through Ixo's "
                        "server to the computer-use model. Ixo's own windows are left out.")},
        {QStringLiteral("Memory"), QStringLiteral("brain.head.profile"),
         QStringLiteral("Each conversation is summarised by OpenAI, through Ixo's server, then "
                        "stored only on this computer, with the addresses of the web pages Ixo "
                        "worked on for you (never sign-in pages, private windows, or anything "
                        "in an address that looks like a code or token), so it can go straight "
                        "back to them.")},
        {QStringLiteral("Workflow lessons"), QStringLiteral("record.circle"),
         QStringLiteral("While you teach a workflow, Ixo records your clicks, typing (never "
                        "passwords) and screenshots on this computer. They're sent to OpenAI "
                        "once, to write the workflow up.")},
        {QStringLiteral("Routines"), QStringLiteral("sparkle.magnifyingglass"),
         routinesSubtitle(noticeRoutines)},
        {QStringLiteral("Signing in"), QStringLiteral("key"),
         QStringLiteral("Ixo never sees your passwords. With \u201CSign in for me\u201D on, it "
                        "picks your saved login from your browser's autofill, so only your "
                        "username and dots show in its screenshots. Turn it off in Settings "
                        "\u2192 General to always sign in yourself.")},
        {reportsTitle, QStringLiteral("ladybug"), reportsSubtitle(sendReports)},
    };
}

QString homeAbbreviated(const QString& path, const QString& home) {
    QString prefix = home;
    while (prefix.size() > 1 && prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (prefix.isEmpty() || prefix == QLatin1String("/")) return path;
    if (path == prefix) return QStringLiteral("~");
    if (path.startsWith(prefix) && path.at(prefix.size()) == QLatin1Char('/'))
        return QLatin1Char('~') + path.mid(prefix.size());
    return path;
}

} // namespace PrivacyTexts

namespace {

struct StoredItem {
    const char* key;
    const char* title;
};

const StoredItem storedItems[] = {
    {"memory", "Memory"},
    {"log", "Activity log"},
    {"workflows", "Workflows and lessons"},
    {"activity", "Routine activity"},
    {"places", "Places"},
};

QString inFolder(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(name);
}

} // namespace

PrivacyPaneModel::PrivacyPaneModel(FileMemoryStore* memory, RoutineCenter* routines,
                                   Settings& settings, Places places, DesktopOpener& opener,
                                   FileRevealer& revealer, const CalendarContext& calendar,
                                   QObject* parent)
    : QObject(parent), memory(memory), settings(settings), places(std::move(places)),
      revealer(revealer) {
    if (routines) {
        // The opener outlives the pane; the card holds it without owning it.
        card = std::make_unique<RoutinesPrivacyCardModel>(
            *routines, settings, std::shared_ptr<DesktopOpener>(std::shared_ptr<void>(), &opener),
            calendar);
        apps = std::make_unique<IgnoredAppsModel>(settings);
        activityReview = std::make_unique<ActivityReviewModel>(*routines, calendar);
    }
    connect(&settings, &Settings::noticeRoutinesChanged, this, &PrivacyPaneModel::changed);
    connect(&settings, &Settings::sendReportsChanged, this, &PrivacyPaneModel::changed);
}

PrivacyPaneModel::~PrivacyPaneModel() = default;

QVariantList PrivacyPaneModel::leaving() const {
    QVariantList list;
    for (const PrivacyTexts::Row& row :
         PrivacyTexts::leaving(settings.noticeRoutines(), settings.sendReports()))
        list << QVariantMap{{QStringLiteral("title"), row.title},
                            {QStringLiteral("icon"), row.icon},
                            {QStringLiteral("subtitle"), row.subtitle}};
    return list;
}

bool PrivacyPaneModel::sendReports() const {
    return settings.sendReports();
}

void PrivacyPaneModel::setSendReports(bool on) {
    settings.setSendReports(on);
}

QVariantList PrivacyPaneModel::stored() const {
    QVariantList list;
    for (const StoredItem& item : storedItems) {
        const QString key = QString::fromLatin1(item.key);
        list << QVariantMap{
            {QStringLiteral("key"), key},
            {QStringLiteral("title"), QString::fromLatin1(item.title)},
            {QStringLiteral("subtitle"), PrivacyTexts::homeAbbreviated(pathOf(key), places.home)}};
    }
    list << QVariantMap{{QStringLiteral("key"), QStringLiteral("erase")},
                        {QStringLiteral("title"), QStringLiteral("Forget everything")},
                        {QStringLiteral("subtitle"),
                         QStringLiteral("Erase Ixo's profile, saved facts, conversation history "
                                        "and the places it knows.")}};
    return list;
}

QString PrivacyPaneModel::eraseTitle() const {
    return EraseTexts::title;
}

QString PrivacyPaneModel::eraseMessage() const {
    return EraseTexts::message;
}

QObject* PrivacyPaneModel::routinesCard() const {
    return card.get();
}

QObject* PrivacyPaneModel::ignoredApps() const {
    return apps.get();
}

QObject* PrivacyPaneModel::review() const {
    return activityReview.get();
}

QString PrivacyPaneModel::pathOf(const QString& key) const {
    if (key == u"memory") return inFolder(places.support, FileMemoryStore::fileName);
    if (key == u"log") return inFolder(places.support, QStringLiteral("ixo.log"));
    if (key == u"workflows") return places.workflows;
    if (key == u"activity") return places.activity;
    if (key == u"places") return inFolder(places.support, FilePlaceStore::fileName);
    return {};
}

bool PrivacyPaneModel::show(const QString& key) {
    const QString path = pathOf(key);
    if (path.isEmpty()) return false;
    // The workflows folder is opened itself, not selected in its parent.
    if (key == u"workflows") return revealer.openFolder(path);
    return revealer.reveal(path);
}

void PrivacyPaneModel::askToErase() {
    if (confirming) return;
    confirming = true;
    Q_EMIT changed();
}

void PrivacyPaneModel::cancelErase() {
    if (!confirming) return;
    confirming = false;
    Q_EMIT changed();
}

void PrivacyPaneModel::confirmErase() {
    if (memory) memory->wipe();
    cancelErase();
}

} // namespace ixo
