#include "pages/WorkflowsPageModel.h"

#include "format/DateTexts.h"
#include "knowledge/FileWorkflowStore.h"
#include "pages/RoutinesCardModel.h"

#include <QHash>

#include <algorithm>

namespace ixo {

WorkflowsPageModel::WorkflowsPageModel(FileWorkflowStore& store, Actions actions,
                                       const CalendarContext& calendar, Routines routines,
                                       const Clock& clock, QObject* parent)
    : QObject(parent), store(store), actions(std::move(actions)),
      dates(std::make_unique<DateTexts>(calendar.timeZone, calendar.locale, clock)) {
    if (routines.centre && routines.settings) {
        RoutinesCardModel::Parts parts;
        parts.routines = routines.centre;
        parts.settings = routines.settings;
        parts.store = &store;
        parts.permissions = routines.permissions;
        parts.calendar = calendar;
        parts.onPrivacy = std::move(routines.privacy);
        card = new RoutinesCardModel(std::move(parts), clock, this);
    }
    connect(&store, &FileWorkflowStore::workflowsChanged, this, &WorkflowsPageModel::follow);
    connect(&store, &FileWorkflowStore::draftingChanged, this, &WorkflowsPageModel::writeUpChanged);
    connect(&store, &FileWorkflowStore::lastErrorChanged, this,
            &WorkflowsPageModel::writeUpChanged);
    follow();
    minute.setInterval(std::chrono::minutes(1));
    connect(&minute, &Timer::timeout, this, [this] {
        for (WorkflowRowModel* row : rowList)
            row->refreshMeta();
    });
    minute.start();
}

WorkflowsPageModel::~WorkflowsPageModel() {
    // The rows hold a reference to the date texts: they go first, with those already dropped.
    rowList.clear();
    qDeleteAll(findChildren<WorkflowRowModel*>(Qt::FindDirectChildrenOnly));
}

QStringList WorkflowsPageModel::writeUps() const {
    QStringList lines;
    for (const QString& name : store.drafting())
        lines << QStringLiteral("Writing up \u201C") + name + QStringLiteral("\u201D\u2026");
    return lines;
}

QString WorkflowsPageModel::lastError() const {
    return store.lastError().value_or(QString());
}

bool WorkflowsPageModel::writeUpShown() const {
    return !store.drafting().isEmpty() || store.lastError().has_value();
}

QString WorkflowsPageModel::listTitle() const {
    return QStringLiteral("Your workflows \u00B7 ") + QString::number(rowList.size());
}

QList<QObject*> WorkflowsPageModel::rowObjects() const {
    QList<QObject*> objects;
    for (WorkflowRowModel* row : rowList)
        objects << row;
    return objects;
}

WorkflowRowModel* WorkflowsPageModel::row(const QString& id) const {
    for (WorkflowRowModel* row : rowList)
        if (row->workflowId() == id) return row;
    return nullptr;
}

QObject* WorkflowsPageModel::routinesCardObject() const {
    return card;
}

QString WorkflowsPageModel::deleteTitle() const {
    if (!pendingDelete) return {};
    return QStringLiteral("Delete \u201C") + pendingDelete->name + QStringLiteral("\u201D?");
}

// The rows in the store's order: a row that stays keeps its draft, its open state and its
// problem; new workflows get new rows; rows of workflows gone are dropped.
void WorkflowsPageModel::follow() {
    QHash<QString, WorkflowRowModel*> kept;
    for (WorkflowRowModel* row : rowList)
        kept.insert(row->workflowId(), row);
    QList<WorkflowRowModel*> next;
    for (const Workflow& workflow : store.workflows()) {
        // Ids are unique in a store; should two share one, the first has the row.
        if (std::any_of(next.begin(), next.end(), [&workflow](WorkflowRowModel* row) {
                return row->workflowId() == workflow.id;
            }))
            continue;
        if (WorkflowRowModel* row = kept.take(workflow.id)) {
            row->setWorkflow(workflow);
            next << row;
            continue;
        }
        auto* row = new WorkflowRowModel(store, *dates, workflow, this);
        row->setExpanded(open == workflow.id);
        const QString id = workflow.id;
        connect(row, &WorkflowRowModel::toggleRequested, this, [this, id] { toggle(id); });
        connect(row, &WorkflowRowModel::deleteRequested, this, [this, id] { requestDelete(id); });
        connect(row, &WorkflowRowModel::runRequested, this, [this, row] {
            if (actions.run) actions.run(row->workflow());
        });
        connect(row, &WorkflowRowModel::scheduleRequested, this, [this, row] {
            if (actions.schedule) actions.schedule(row->workflow());
        });
        next << row;
    }
    const bool changed = next != rowList;
    rowList = next;
    // QML may still hold the rows that went until its next frame.
    for (WorkflowRowModel* gone : kept)
        gone->deleteLater();
    if (changed) Q_EMIT rowsChanged();
}

void WorkflowsPageModel::toggle(const QString& id) {
    open = open == id ? std::nullopt : std::optional<QString>(id);
    for (WorkflowRowModel* row : rowList)
        row->setExpanded(open == row->workflowId());
    Q_EMIT expandedChanged();
}

void WorkflowsPageModel::teach() {
    if (actions.teach) actions.teach();
}

void WorkflowsPageModel::requestDelete(const QString& id) {
    if (deletingNow) return;
    if (WorkflowRowModel* found = row(id)) setPending(found->workflow());
}

void WorkflowsPageModel::confirmDelete() {
    if (!pendingDelete || deletingNow) return;
    deletingNow = true;
    Q_EMIT pendingDeleteChanged();
    const QString id = pendingDelete->id;
    finishDelete(QPointer<WorkflowsPageModel>(this), id, store.remove(id));
}

QCoro::Task<void> WorkflowsPageModel::finishDelete(QPointer<WorkflowsPageModel> self, QString id,
                                                   QCoro::Task<FileIO::WriteResult> removing) {
    const FileIO::WriteResult removed = co_await std::move(removing);
    if (!self) co_return;
    self->deletingNow = false;
    self->setPending(std::nullopt);
    // A row that stays (its file could not go) says why.
    if (WorkflowRowModel* still = self->row(id))
        still->setDeleteProblem(removed ? std::nullopt : std::optional<QString>(removed.error));
}

void WorkflowsPageModel::cancelDelete() {
    if (deletingNow) return;
    setPending(std::nullopt);
}

void WorkflowsPageModel::setPending(std::optional<Workflow> workflow) {
    const bool was = pendingDelete.has_value();
    pendingDelete = std::move(workflow);
    if (was || pendingDelete) Q_EMIT pendingDeleteChanged();
}

} // namespace ixo
