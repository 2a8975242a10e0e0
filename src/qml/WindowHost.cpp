#include "qml/WindowHost.h"

#include "base/AppPaths.h"
#include "knowledge/FileWorkflowStore.h"
#include "pages/AutomationComposerModel.h"
#include "pages/AutomationsPageModel.h"
#include "pages/GeneralPaneModel.h"
#include "pages/HomePageModel.h"
#include "pages/MemoryPageModel.h"
#include "pages/PrivacyPaneModel.h"
#include "pages/WorkflowsPageModel.h"
#include "platform/FileRevealer.h"
#include "routines/AutomationCenter.h"
#include "routines/CalendarContext.h"
#include "routines/RoutineCenter.h"
#include "window/AccountPaneModel.h"
#include "window/ModelsPaneModel.h"
#include "window/Navigation.h"
#include "window/PermissionsPaneModel.h"
#include "window/SettingsRouter.h"
#include "window/SignInModel.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QVariantMap>

namespace ixo {

namespace {

std::optional<MainPage> pageOf(int value) {
    for (MainPage page : Pages::all())
        if (int(page) == value) return page;
    return std::nullopt;
}

std::optional<SettingsPane> paneOf(int value) {
    for (SettingsPane pane : Panes::all())
        if (int(pane) == value) return pane;
    return std::nullopt;
}

} // namespace

WindowHost::WindowHost(const MainWindowParts& given, QObject* parent)
    : QObject(parent), parts(given) {
    if (parts.opener)
        revealer = new FileRevealer(*parts.opener, QDBusConnection::sessionBus(), this);
    if (parts.router) {
        connect(parts.router, &SettingsRouter::pageChanged, this, &WindowHost::pageChanged);
        connect(parts.router, &SettingsRouter::paneChanged, this, &WindowHost::paneChanged);
    }
}

int WindowHost::page() const {
    return parts.router ? int(parts.router->page()) : int(MainPage::Home);
}

int WindowHost::pane() const {
    if (!parts.router || !parts.router->pane()) return -1;
    return int(*parts.router->pane());
}

QVariantList WindowHost::pages() {
    QVariantList list;
    for (MainPage page : Pages::all())
        list << QVariantMap{{QStringLiteral("page"), int(page)},
                            {QStringLiteral("raw"), Pages::rawValue(page)},
                            {QStringLiteral("title"), Pages::title(page)},
                            {QStringLiteral("icon"), Pages::icon(page)}};
    return list;
}

QVariantList WindowHost::paneGroups() {
    QVariantList groups;
    for (const Panes::Group& group : Panes::groups()) {
        QVariantList panes;
        for (SettingsPane pane : group.panes)
            panes << QVariantMap{{QStringLiteral("pane"), int(pane)},
                                 {QStringLiteral("raw"), Panes::rawValue(pane)},
                                 {QStringLiteral("title"), Panes::title(pane)},
                                 {QStringLiteral("icon"), Panes::icon(pane)}};
        groups << QVariantMap{{QStringLiteral("title"), group.title},
                              {QStringLiteral("panes"), panes}};
    }
    return groups;
}

QString WindowHost::pageTitle(int value) {
    const auto page = pageOf(value);
    return page ? Pages::title(*page) : QString();
}

QString WindowHost::pageSubtitle(int value) {
    const auto page = pageOf(value);
    return page ? Pages::subtitle(*page).value_or(QString()) : QString();
}

QString WindowHost::pageRawValue(int value) {
    const auto page = pageOf(value);
    return page ? Pages::rawValue(*page) : QString();
}

QString WindowHost::paneTitle(int value) {
    const auto pane = paneOf(value);
    return pane ? Panes::title(*pane) : QString();
}

QString WindowHost::paneSubtitle(int value) {
    const auto pane = paneOf(value);
    return pane ? Panes::subtitle(*pane) : QString();
}

QString WindowHost::paneRawValue(int value) {
    const auto pane = paneOf(value);
    return pane ? Panes::rawValue(*pane) : QString();
}

void WindowHost::talk() {
    if (parts.onTalk) parts.onTalk();
}

QObject* WindowHost::newSignInModel() {
    if (!parts.account) return nullptr;
    return new SignInModel(*parts.account);
}

QObject* WindowHost::newAccountPaneModel() {
    if (!parts.account) return nullptr;
    // The X bell; many desktops keep it silent, so the pane also says what went wrong.
    return new AccountPaneModel(*parts.account, [] { QApplication::beep(); });
}

QObject* WindowHost::newGeneralPaneModel() {
    if (!parts.settings) return nullptr;
    return new GeneralPaneModel(
        {parts.settings, parts.wakeWord, parts.chimes, parts.updater, parts.permissions});
}

QObject* WindowHost::newModelsPaneModel() {
    if (!parts.settings) return nullptr;
    return new ModelsPaneModel(*parts.settings);
}

QObject* WindowHost::newPermissionsPaneModel() {
    if (!parts.permissions) return nullptr;
    return new PermissionsPaneModel(*parts.permissions);
}

QObject* WindowHost::newAutomationComposerModel(QObject* view, bool canCancel) {
    if (!parts.automations) return nullptr;
    // Days and times in the calendar the centre schedules in.
    auto* composer = new AutomationComposerModel(*parts.automations, parts.workflows,
                                                 parts.automations->calendar());
    composer->setCanCancel(canCancel);
    composer->showIn(view);
    return composer;
}

QObject* WindowHost::newAutomationsPageModel() {
    if (!parts.automations) return nullptr;
    return new AutomationsPageModel(*parts.automations, parts.workflows,
                                    parts.automations->calendar());
}

} // namespace ixo

namespace ixo {

QObject* WindowHost::newWorkflowsPageModel() {
    if (!parts.workflows) return nullptr;
    WorkflowsPageModel::Actions actions;
    actions.teach = parts.onTeach;
    actions.run = parts.onRunWorkflow;
    actions.schedule = [this](const Workflow& workflow) { scheduleWorkflow(workflow); };
    WorkflowsPageModel::Routines routines;
    routines.centre = parts.routines;
    routines.settings = parts.settings;
    routines.permissions = parts.permissions;
    // The page's model may outlive the host for as long as QML keeps it.
    const QPointer<SettingsRouter> router = parts.router;
    routines.privacy = [router] {
        if (router) router->setPane(SettingsPane::Privacy);
    };
    return new WorkflowsPageModel(*parts.workflows, std::move(actions), CalendarContext::system(),
                                  std::move(routines));
}

void WindowHost::scheduleWorkflow(const Workflow& workflow) {
    if (parts.draftAutomation) parts.draftAutomation(workflow.id);
    if (!parts.router) return;
    parts.router->setPane(std::nullopt);
    parts.router->setPage(MainPage::Automations);
}

} // namespace ixo

namespace ixo {

QObject* WindowHost::newMemoryPageModel() {
    if (!parts.memory) return nullptr;
    return new MemoryPageModel(parts.memory, parts.places, CalendarContext::system());
}

QObject* WindowHost::newPrivacyPaneModel() {
    if (!parts.settings || !parts.opener || !revealer) return nullptr;
    PrivacyPaneModel::Places places{
        AppPaths::support(), parts.workflows ? parts.workflows->directory() : QString(),
        parts.routines ? parts.routines->activityFolder() : QString(), QDir::homePath()};
    return new PrivacyPaneModel(parts.memory, parts.routines, *parts.settings, std::move(places),
                                *parts.opener, *revealer, CalendarContext::system());
}

QObject* WindowHost::newHomePageModel() {
    if (!hasHome()) return nullptr;
    HomePageModel::Parts home;
    home.settings = parts.settings;
    home.memory = parts.memory;
    home.permissions = parts.permissions;
    home.workflows = parts.workflows;
    home.automations = parts.automations;
    home.routines = parts.routines;
    home.onTalk = parts.onTalk;
    home.onTeach = parts.onTeach;
    // The page's model may outlive the host for as long as QML keeps it.
    const QPointer<SettingsRouter> router = parts.router;
    auto show = [router](MainPage page) {
        if (!router) return;
        router->setPane(std::nullopt);
        router->setPage(page);
    };
    home.onOpenWorkflows = [show] { show(MainPage::Workflows); };
    home.onOpenAutomations = [show] { show(MainPage::Automations); };
    home.calendar = CalendarContext::system();
    return new HomePageModel(std::move(home));
}

} // namespace ixo
