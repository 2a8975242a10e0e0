#include "qml/WindowHost.h"

#include "knowledge/FileWorkflowStore.h"
#include "pages/AutomationComposerModel.h"
#include "pages/AutomationsPageModel.h"
#include "pages/GeneralPaneModel.h"
#include "pages/WorkflowsPageModel.h"
#include "routines/CalendarContext.h"
#include "window/AccountPaneModel.h"
#include "window/ModelsPaneModel.h"
#include "window/Navigation.h"
#include "window/PermissionsPaneModel.h"
#include "window/SettingsRouter.h"
#include "window/SignInModel.h"

#include <QApplication>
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

QObject* WindowHost::newAutomationComposerModel(bool canCancel) {
    if (!parts.automations) return nullptr;
    auto* composer =
        new AutomationComposerModel(*parts.automations, parts.workflows, CalendarContext::system());
    composer->setCanCancel(canCancel);
    return composer;
}

QObject* WindowHost::newAutomationsPageModel() {
    if (!parts.automations) return nullptr;
    return new AutomationsPageModel(*parts.automations, parts.workflows, CalendarContext::system());
}

} // namespace ixo

namespace ixo {

QObject* WindowHost::newWorkflowsPageModel() {
    if (!parts.workflows) return nullptr;
    WorkflowsPageModel::Actions actions;
    actions.teach = parts.onTeach;
    actions.run = parts.onRunWorkflow;
    actions.schedule = [this](const Workflow& workflow) { scheduleWorkflow(workflow); };
    return new WorkflowsPageModel(*parts.workflows, std::move(actions), CalendarContext::system());
}

void WindowHost::scheduleWorkflow(const Workflow& workflow) {
    if (parts.draftAutomation) parts.draftAutomation(workflow.id);
    if (!parts.router) return;
    parts.router->setPane(std::nullopt);
    parts.router->setPage(MainPage::Automations);
}

} // namespace ixo
