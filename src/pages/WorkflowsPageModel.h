#pragma once

#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/Timer.h"
#include "knowledge/Workflow.h"
#include "pages/WorkflowRowModel.h"
#include "routines/CalendarContext.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class DateTexts;
class FileWorkflowStore;
class Permissions;
class RoutineCenter;
class RoutinesCardModel;
class Settings;

// The Workflows page: the teach card, the write-ups in progress and the last write-up failure,
// every saved workflow as a row (at most one open), and the confirmation before a workflow is
// deleted, with the routines card between the teach card and the write-ups when it is given the
// routine centre. It owns no data: the rows and the texts follow the store, and it writes to the
// store only by deleting (the rows save their own edits). A confirmed delete keeps the
// confirmation open and `deleting` until the store has answered: then the row is gone, or, when
// the store could not carry it out, the workflow stays listed with the store's message on its
// row. The window makes a new page model each time the page is shown, so an open row or a
// pending confirmation starts over (a delete under way still ends in the store). Main thread
// only; the store and the clock must outlive the model.
class WorkflowsPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList writeUps READ writeUps NOTIFY writeUpChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY writeUpChanged)
    Q_PROPERTY(bool writeUpShown READ writeUpShown NOTIFY writeUpChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY rowsChanged)
    Q_PROPERTY(QList<QObject*> rows READ rowObjects NOTIFY rowsChanged)
    Q_PROPERTY(QString expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY pendingDeleteChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY pendingDeleteChanged)
    // The confirmed delete has not been answered yet: the confirmation stays, its buttons idle.
    Q_PROPERTY(bool deleting READ deleting NOTIFY pendingDeleteChanged)
    // The routines card's model; none without the routine centre.
    Q_PROPERTY(QObject* routinesCard READ routinesCardObject CONSTANT)

public:
    struct Actions {
        // Starts teaching a new workflow.
        std::function<void()> teach;
        // Runs the workflow now.
        std::function<void(const Workflow&)> run;
        // Opens the automation composer for the workflow.
        std::function<void(const Workflow&)> schedule;
    };

    // What the routines card is drawn from; without the centre or the settings the page shows
    // no card. Each must outlive the model.
    struct Routines {
        RoutineCenter* centre = nullptr;
        Settings* settings = nullptr;
        // "Allow…" asks for the accessibility grant; none: the button does nothing.
        Permissions* permissions = nullptr;
        // "Privacy…" opens the data and privacy pane.
        std::function<void()> privacy;
    };

    // `calendar` writes the times of the rows' last runs and the card's times.
    WorkflowsPageModel(FileWorkflowStore& store, Actions actions, const CalendarContext& calendar,
                       Routines routines, const Clock& clock = Clock::instance(),
                       QObject* parent = nullptr);
    ~WorkflowsPageModel() override;

    // "Writing up “name”…" per name the store is drafting, in its order.
    QStringList writeUps() const;
    QString lastError() const;
    bool writeUpShown() const;
    bool empty() const { return rowList.isEmpty(); }
    // "Your workflows · 3".
    QString listTitle() const;
    const QList<WorkflowRowModel*>& rows() const { return rowList; }
    QList<QObject*> rowObjects() const;
    // The row of this workflow, if listed.
    WorkflowRowModel* row(const QString& id) const;
    QString expanded() const { return open.value_or(QString()); }
    bool confirmingDelete() const { return pendingDelete.has_value(); }
    // "Delete “name”?" while a delete waits for confirmation.
    QString deleteTitle() const;
    const std::optional<Workflow>& pending() const { return pendingDelete; }
    bool deleting() const { return deletingNow; }
    RoutinesCardModel* routinesCard() const { return card; }
    QObject* routinesCardObject() const;

    // Opens the row of `id`, closing any other, or closes it when it is the open one.
    Q_INVOKABLE void toggle(const QString& id);
    Q_INVOKABLE void teach();
    // Asks to delete the workflow of this row (the confirmation shows); nothing while a delete
    // is under way.
    Q_INVOKABLE void requestDelete(const QString& id);
    // "Delete workflow" in the confirmation: the store deletes the pending workflow, and the
    // confirmation closes once it has answered. Nothing while a delete is under way.
    Q_INVOKABLE void confirmDelete();
    // Any other way out of the confirmation: nothing is deleted. Nothing once the delete was
    // handed to the store, which cannot take it back.
    Q_INVOKABLE void cancelDelete();

Q_SIGNALS:
    void writeUpChanged();
    void rowsChanged();
    void expandedChanged();
    void pendingDeleteChanged();

private:
    void follow();
    void setPending(std::optional<Workflow> workflow);
    static QCoro::Task<void> finishDelete(QPointer<WorkflowsPageModel> self, QString id,
                                          QCoro::Task<FileIO::WriteResult> removing);

    FileWorkflowStore& store;
    Actions actions;
    std::unique_ptr<DateTexts> dates;
    // Once a minute the rows' "last … ago" is read again.
    Timer minute;
    QList<WorkflowRowModel*> rowList;
    std::optional<QString> open;
    std::optional<Workflow> pendingDelete;
    bool deletingNow = false;
    // A child of the page, made with it.
    RoutinesCardModel* card = nullptr;
};

} // namespace ixo
