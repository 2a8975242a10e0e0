#include "pages/AutomationsPageModel.h"

#include "knowledge/FileWorkflowStore.h"
#include "routines/AutomationCenter.h"

#include <QHash>

#include <algorithm>

namespace ixo {

AutomationsPageModel::AutomationsPageModel(AutomationCenter& center, FileWorkflowStore* workflows,
                                           const CalendarContext& calendar, const Clock& clock,
                                           bool composing, std::optional<QString> expanded,
                                           AutomationRowModel::IconCheck hasIcon, QObject* parent)
    : QObject(parent), center(center), workflows(workflows), calendar(calendar), clock(clock),
      hasIcon(std::move(hasIcon)), open(composing || center.draft().has_value()),
      expandedId(std::move(expanded)) {
    connect(&center, &AutomationCenter::changed, this, &AutomationsPageModel::rebuild);
    connect(&center, &AutomationCenter::draftChanged, this, [this] {
        if (this->center.draft()) setComposing(true);
    });
    if (workflows)
        connect(workflows, &FileWorkflowStore::workflowsChanged, this,
                &AutomationsPageModel::rebuild);
    rebuild();
}

// ---- The list ----

void AutomationsPageModel::rebuild() {
    QHash<QString, AutomationRowModel*> before;
    for (AutomationRowModel* row : list)
        before.insert(row->automationId(), row);

    QList<AutomationRowModel*> rows;
    for (const Automation& automation : center.automations()) {
        // Ids are unique in the centre; should a file hold one twice, one row shows it.
        if (std::any_of(rows.cbegin(), rows.cend(), [&](AutomationRowModel* row) {
                return row->automationId() == automation.id;
            }))
            continue;
        AutomationRowModel* row = before.take(automation.id);
        if (!row) row = new AutomationRowModel(center, automation, calendar, clock, hasIcon, this);
        row->setWorkflow(workflowOf(automation));
        rows.append(row);
    }
    list = rows;
    for (AutomationRowModel* gone : std::as_const(before))
        gone->deleteLater();

    if (expandedId && !row(*expandedId)) {
        expandedId.reset();
        Q_EMIT expandedChanged();
    }
    for (AutomationRowModel* row : list)
        row->setExpanded(row->automationId() == expandedId);
    Q_EMIT changed();
}

std::optional<Workflow> AutomationsPageModel::workflowOf(const Automation& automation) const {
    if (!automation.workflowID || !workflows) return std::nullopt;
    for (const Workflow& workflow : workflows->workflows())
        if (workflow.id == *automation.workflowID) return workflow;
    return std::nullopt;
}

QList<QObject*> AutomationsPageModel::rowObjects() const {
    QList<QObject*> objects;
    for (AutomationRowModel* row : list)
        objects.append(row);
    return objects;
}

AutomationRowModel* AutomationsPageModel::row(const QString& id) const {
    for (AutomationRowModel* row : list)
        if (row->automationId() == id) return row;
    return nullptr;
}

bool AutomationsPageModel::showComposer() const {
    return open || list.isEmpty();
}

bool AutomationsPageModel::composerCanCancel() const {
    return !list.isEmpty();
}

bool AutomationsPageModel::showList() const {
    return !list.isEmpty();
}

QString AutomationsPageModel::listTitle() const {
    return QStringLiteral("Your automations \u00B7 ") + QString::number(list.size());
}

QString AutomationsPageModel::listFooter() const {
    return QStringLiteral("Ixo runs each one when it's due, once you've stepped away from the "
                          "mouse and keyboard for a moment, and tells you how it went. A run "
                          "missed while your computer was asleep catches up later that day.");
}

// ---- The composer ----

void AutomationsPageModel::setComposing(bool composing) {
    if (composing == open) return;
    open = composing;
    Q_EMIT composingChanged();
    Q_EMIT changed();
}

void AutomationsPageModel::openComposer() {
    setComposing(true);
}

void AutomationsPageModel::closeComposer() {
    setComposing(false);
}

// ---- Rows ----

void AutomationsPageModel::toggle(const QString& id) {
    if (expandedId == id)
        expandedId.reset();
    else if (row(id))
        expandedId = id;
    else
        return;
    for (AutomationRowModel* row : list)
        row->setExpanded(row->automationId() == expandedId);
    Q_EMIT expandedChanged();
}

void AutomationsPageModel::requestDelete(const QString& id) {
    AutomationRowModel* asked = row(id);
    if (!asked) return;
    pendingDelete = asked->automation();
    Q_EMIT pendingDeleteChanged();
}

QString AutomationsPageModel::deleteTitle() const {
    const QString name = pendingDelete ? pendingDelete->name : QString();
    return QStringLiteral("Delete \u201C") + name + QStringLiteral("\u201D?");
}

void AutomationsPageModel::confirmDelete() {
    if (!pendingDelete) return;
    const QString id = pendingDelete->id;
    pendingDelete.reset();
    center.remove(id);
    Q_EMIT pendingDeleteChanged();
}

void AutomationsPageModel::cancelDelete() {
    if (!pendingDelete) return;
    pendingDelete.reset();
    Q_EMIT pendingDeleteChanged();
}

} // namespace ixo
