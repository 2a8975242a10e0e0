#include "pages/HomePageModel.h"

#include "knowledge/FileMemoryStore.h"
#include "knowledge/FileWorkflowStore.h"
#include "pages/ActivityListModel.h"
#include "pages/HomeRoutinesCardModel.h"
#include "pages/UpNextCardModel.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "window/Theme.h"

#include <QFontMetricsF>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {

// The header's measures: the greeting and the stat pills, as the views draw them.
constexpr qreal greetingSize = 36;
constexpr qreal pillTextSize = 13;
constexpr qreal pillIconSize = 11.5;
constexpr qreal pillInset = 12;
constexpr qreal pillIconGap = 6;
constexpr qreal pillGap = 8;
constexpr qreal headerGap = 16;
constexpr qreal headerMinSpace = 12;

qreal textWidth(const QFont& font, const QString& text) {
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// A symbol is drawn in a square 1.2 times its point size.
qreal symbolSide(qreal pointSize) {
    return std::round(pointSize * 1.2);
}

} // namespace

HomePageModel::HomePageModel(Parts given, const Clock& clock, QObject* parent)
    : QObject(parent), parts(std::move(given)), locale(parts.calendar.qtLocale()) {
    Q_ASSERT(parts.settings && parts.memory && parts.permissions);
    activityList = new ActivityListModel(*parts.memory, parts.calendar, clock, this);
    if (parts.automations)
        upNextCard = new UpNextCardModel(*parts.automations, parts.calendar, clock, this);
    if (parts.routines)
        routineCard = new HomeRoutinesCardModel(*parts.routines, *parts.settings, parts.workflows,
                                                parts.onOpenWorkflows, this);

    connect(parts.settings, &Settings::userNameChanged, this, &HomePageModel::republish);
    connect(parts.settings, &Settings::triggerChanged, this, &HomePageModel::republish);
    connect(parts.memory, &FileMemoryStore::changed, this, &HomePageModel::republish);
    connect(parts.permissions, &Permissions::microphoneChanged, this, &HomePageModel::republish);
    connect(parts.permissions, &Permissions::accessibilityChanged, this, &HomePageModel::republish);
    connect(parts.permissions, &Permissions::screenRecordingChanged, this,
            &HomePageModel::republish);
    if (parts.workflows)
        connect(parts.workflows, &FileWorkflowStore::workflowsChanged, this,
                &HomePageModel::republish);
}

HomePageModel::~HomePageModel() = default;

void HomePageModel::republish() {
    Q_EMIT changed();
    Q_EMIT headerChanged();
}

QString HomePageModel::greetingFor(const QString& userName, bool hasConversations) {
    QString name = userName;
    for (QChar& c : name)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    name = name.trimmed();
    const QString base =
        hasConversations ? QStringLiteral("Welcome back") : QStringLiteral("Welcome to Ixo");
    return name.isEmpty() ? base : base + QStringLiteral(", ") + name;
}

QString HomePageModel::greeting() const {
    return greetingFor(parts.settings->userName(), !parts.memory->data().episodes.isEmpty());
}

QString HomePageModel::count(qint64 n, const QString& noun, const QLocale& locale) {
    return locale.toString(n) + QLatin1Char(' ') + noun +
           (n == 1 ? QString() : QStringLiteral("s"));
}

QList<HomePageModel::Stat> HomePageModel::stats() const {
    const MemoryData& memory = parts.memory->data();
    const qint64 workflows = parts.workflows ? parts.workflows->workflows().size() : 0;
    return {
        {QStringLiteral("bubble.left"),
         count(memory.episodes.size(), QStringLiteral("conversation"), locale)},
        {QStringLiteral("point.3.connected.trianglepath.dotted"),
         count(workflows, QStringLiteral("workflow"), locale)},
        // Plain digits, and no singular: "1 learned".
        {QStringLiteral("sparkle"),
         QString::number(memory.facts.size()) + QStringLiteral(" learned")},
    };
}

QVariantList HomePageModel::statList() const {
    QVariantList list;
    for (const Stat& stat : stats())
        list << QVariantMap{{QStringLiteral("icon"), stat.icon},
                            {QStringLiteral("text"), stat.text}};
    return list;
}

QList<HomePageModel::SetupItem> HomePageModel::setupItems() const {
    const QString allow = QStringLiteral("Allow\u2026");
    const Permissions& grants = *parts.permissions;
    return {
        {QStringLiteral("mic"), QStringLiteral("Allow the microphone"),
         QStringLiteral("So you can talk to Ixo."), QStringLiteral("mic"), grants.microphone(),
         allow},
        {QStringLiteral("ax"), QStringLiteral("Allow Accessibility"),
         QStringLiteral("To click, type and notice the double-tap shortcut."),
         QStringLiteral("hand.point.up.left"), grants.accessibility(), allow},
        {QStringLiteral("screen"), QStringLiteral("Allow Screen Recording"),
         QStringLiteral("To see what's on screen while it works."),
         QStringLiteral("rectangle.dashed.badge.record"), grants.screenRecording(), allow},
        {QStringLiteral("talk"), QStringLiteral("Say hi to Ixo"),
         parts.settings->trigger().label() + QStringLiteral(", then ask for anything."),
         QStringLiteral("waveform"), !parts.memory->data().episodes.isEmpty(),
         QStringLiteral("Try it")},
    };
}

QVariantList HomePageModel::setupItemList() const {
    QVariantList list;
    for (const SetupItem& item : setupItems())
        list << QVariantMap{{QStringLiteral("id"), item.id},
                            {QStringLiteral("title"), item.title},
                            {QStringLiteral("detail"), item.detail},
                            {QStringLiteral("icon"), item.icon},
                            {QStringLiteral("done"), item.done},
                            {QStringLiteral("button"), item.button},
                            {QStringLiteral("kind"), item.id == QLatin1String("talk")
                                                         ? QStringLiteral("secondary")
                                                         : QStringLiteral("primary")}};
    return list;
}

bool HomePageModel::setupShown() const {
    const QList<SetupItem> items = setupItems();
    return std::any_of(items.begin(), items.end(),
                       [](const SetupItem& item) { return !item.done; });
}

QString HomePageModel::setupProgress() const {
    const QList<SetupItem> items = setupItems();
    const auto done =
        std::count_if(items.begin(), items.end(), [](const SetupItem& item) { return item.done; });
    return QStringLiteral("%1 of %2 done").arg(done).arg(items.size());
}

QString HomePageModel::heroHeadline() const {
    return parts.settings->trigger().label().toHtmlEscaped() +
           QStringLiteral(", then <i>just say it.</i>");
}

void HomePageModel::setAvailableWidth(qreal given) {
    if (!std::isfinite(given) || given < 0) given = 0;
    if (qFuzzyCompare(given + 1, width + 1)) return;
    width = given;
    Q_EMIT headerChanged();
}

qreal HomePageModel::greetingWidth() const {
    return textWidth(Theme::serif(greetingSize), greeting());
}

qreal HomePageModel::statsWidth() const {
    const QFont font = Theme::sans(pillTextSize, QFont::Medium);
    qreal total = 0;
    const QList<Stat> all = stats();
    for (const Stat& stat : all)
        total +=
            2 * pillInset + symbolSide(pillIconSize) + pillIconGap + textWidth(font, stat.text);
    return total + pillGap * qreal(all.size() - 1);
}

qreal HomePageModel::oneLineWidth() const {
    return greetingWidth() + headerGap + headerMinSpace + headerGap + statsWidth();
}

bool HomePageModel::headerOnOneLine() const {
    return oneLineWidth() <= width;
}

QObject* HomePageModel::upNextObject() const {
    return upNextCard;
}

QObject* HomePageModel::routinesCardObject() const {
    return routineCard;
}

QObject* HomePageModel::activityObject() const {
    return activityList;
}

void HomePageModel::runSetup(const QString& id) {
    Permissions& grants = *parts.permissions;
    // Each request runs on its own and ends with a refresh, which the page follows.
    if (id == QLatin1String("mic")) {
        QCoro::Task<void> asking = grants.requestMicrophone();
        Q_UNUSED(asking);
    } else if (id == QLatin1String("ax")) {
        QCoro::Task<void> asking = grants.requestAccessibility();
        Q_UNUSED(asking);
    } else if (id == QLatin1String("screen")) {
        QCoro::Task<void> asking = grants.requestScreenRecording();
        Q_UNUSED(asking);
    } else if (id == QLatin1String("talk")) {
        talk();
    }
}

void HomePageModel::talk() {
    if (parts.onTalk) parts.onTalk();
}

void HomePageModel::teach() {
    if (parts.onTeach) parts.onTeach();
}

void HomePageModel::openWorkflows() {
    if (parts.onOpenWorkflows) parts.onOpenWorkflows();
}

void HomePageModel::openAutomations() {
    if (parts.onOpenAutomations) parts.onOpenAutomations();
}

} // namespace ixo
