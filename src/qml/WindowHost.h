#pragma once

#include "window/MainWindow.h"
#include "window/Navigation.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqml.h>

namespace ixo {

class FileRevealer;
class SettingsRouter;

// What the main window's QML reads beside the view models: the pages and panes with their
// texts (in the sidebar's and the sheet's order), the open page and pane as numbers (a pane of
// -1: the sheet is closed), the talk action, and the view models that are made afresh each time
// their view appears (the sign-in view, the Account pane). Made by the window controller.
class WindowHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window makes its host and hands it to its content.")
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(int pane READ pane NOTIFY paneChanged)
    Q_PROPERTY(QVariantList pages READ pages CONSTANT)
    Q_PROPERTY(QVariantList paneGroups READ paneGroups CONSTANT)
    // Whether the window has a workflow store, so that the Workflows page can list them.
    Q_PROPERTY(bool hasWorkflows READ hasWorkflows CONSTANT)
    // The window was given the automation centre: the Automations page has content.
    Q_PROPERTY(bool hasAutomations READ hasAutomations CONSTANT)
    // The Memory page has the memory store; the Data and privacy pane has the settings.
    Q_PROPERTY(bool hasMemory READ hasMemory CONSTANT)
    Q_PROPERTY(bool hasPrivacy READ hasPrivacy CONSTANT)
    Q_PROPERTY(bool hasHome READ hasHome CONSTANT)

public:
    // `parts`' services must outlive the host.
    explicit WindowHost(const MainWindowParts& parts, QObject* parent = nullptr);

    int page() const;
    int pane() const;
    bool hasWorkflows() const { return parts.workflows != nullptr; }
    // {page, raw, title, icon} per page, in the sidebar's order.
    static QVariantList pages();
    // {title, panes: [{pane, raw, title, icon}]} per group of the sheet's navigation.
    static QVariantList paneGroups();

    // The page header's title and subtitle (empty for home, which shows no header).
    Q_INVOKABLE static QString pageTitle(int page);
    Q_INVOKABLE static QString pageSubtitle(int page);
    Q_INVOKABLE static QString pageRawValue(int page);
    Q_INVOKABLE static QString paneTitle(int pane);
    Q_INVOKABLE static QString paneSubtitle(int pane);
    Q_INVOKABLE static QString paneRawValue(int pane);

    // The toolbar's talk button.
    Q_INVOKABLE void talk();

    // A fresh model for the sign-in view and for the Account pane, each time one appears, so
    // a half-typed address or an open confirmation does not outlive its view. QML owns them.
    Q_INVOKABLE QObject* newSignInModel();
    Q_INVOKABLE QObject* newAccountPaneModel();
    // Fresh models for the General, Models and Permissions panes each time one appears, so a
    // half-typed model id does not outlive its pane. QML owns them.
    Q_INVOKABLE QObject* newGeneralPaneModel();
    Q_INVOKABLE QObject* newModelsPaneModel();
    Q_INVOKABLE QObject* newPermissionsPaneModel();
    // A fresh model for the Workflows page each time it appears; none without a store.
    Q_INVOKABLE QObject* newWorkflowsPageModel();

    // "Schedule…" on a workflow: the composer's draft names the workflow, the sheet closes and
    // the Automations page shows.
    void scheduleWorkflow(const Workflow& workflow);
    // A fresh model of the Automations page each time it appears (none without the centre),
    // so an open row or a pending question starts over. QML owns it.
    Q_INVOKABLE QObject* newAutomationsPageModel();
    // A fresh new-automation composer for `view`, taking the centre's draft now and each new
    // one while the view lives; none without the centre.
    Q_INVOKABLE QObject* newAutomationComposerModel(QObject* view, bool canCancel);
    bool hasAutomations() const { return parts.automations != nullptr; }

    // A fresh model of the Memory page and of the Data and privacy pane each time one
    // appears, so a half-typed fact or an open confirmation starts over; none without the
    // memory store (the page) or the settings and the opener (the pane). QML owns them.
    Q_INVOKABLE QObject* newMemoryPageModel();
    Q_INVOKABLE QObject* newPrivacyPaneModel();
    bool hasMemory() const { return parts.memory != nullptr; }
    bool hasPrivacy() const { return parts.settings && parts.opener; }
    // The window has the settings, the memory and the grants the home page is drawn from.
    bool hasHome() const { return parts.settings && parts.memory && parts.permissions; }
    // A fresh model of the home page each time it appears (none without its stores). Its
    // links to the Workflows and Automations pages close the sheet and switch the page.
    Q_INVOKABLE QObject* newHomePageModel();

Q_SIGNALS:
    void pageChanged();
    void paneChanged();

private:
    MainWindowParts parts;
    // Shows the stored files in the file manager for the privacy pane.
    FileRevealer* revealer = nullptr;
};

namespace qml {

// The pages and panes by name for QML: Navigation.Home, Navigation.Account, ...
namespace NavigationForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(ixo::Navigation)
QML_NAMED_ELEMENT(Navigation)
} // namespace NavigationForeign

} // namespace qml

} // namespace ixo
