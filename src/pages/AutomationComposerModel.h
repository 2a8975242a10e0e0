#pragma once

#include "base/Clock.h"
#include "base/FileIO.h"
#include "knowledge/Workflow.h"
#include "pages/SchedulePickerModel.h"
#include "routines/Automation.h"
#include "routines/CalendarContext.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class AutomationCenter;
class FileWorkflowStore;

// The card in which the user writes a new automation: what to do (an instruction, a saved
// workflow, or both), when (a schedule, edited through `picker`), and the two options. It
// starts from the centre's draft when one is set (and takes each new one while its view
// lives), offers four examples while nothing is written, and on create() hands the new record
// to the centre. The page makes a fresh one each time it opens the composer.
class AutomationComposerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString instruction READ instruction WRITE setInstruction NOTIFY changed)
    // The chosen workflow's id; empty for none. An id no saved workflow has any more stays
    // here but counts as none.
    Q_PROPERTY(QString workflowID READ workflowID WRITE setWorkflowID NOTIFY changed)
    Q_PROPERTY(bool waitUntilIdle READ waitUntilIdle WRITE setWaitUntilIdle NOTIFY changed)
    Q_PROPERTY(bool allowRisky READ allowRisky WRITE setAllowRisky NOTIFY changed)
    Q_PROPERTY(bool canCancel READ canCancel WRITE setCanCancel NOTIFY changed)
    Q_PROPERTY(ixo::SchedulePickerModel* picker READ picker CONSTANT)

    Q_PROPERTY(bool valid READ valid NOTIFY changed)
    Q_PROPERTY(bool hasWorkflow READ hasWorkflow NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QString instructionLabel READ instructionLabel NOTIFY changed)
    Q_PROPERTY(QString workflowLabel READ workflowLabel NOTIFY changed)
    // "None, do what I wrote", then one choice per saved workflow; empty when none is saved.
    Q_PROPERTY(QVariantList workflowOptions READ workflowOptions NOTIFY changed)
    Q_PROPERTY(bool examplesShown READ examplesShown NOTIFY changed)
    // The examples' titles, in table order.
    Q_PROPERTY(QStringList exampleTitles READ exampleTitles CONSTANT)
    Q_PROPERTY(QString riskySubtitle READ riskySubtitle NOTIFY changed)
    // Why the last "Create automation" added nothing (its save failed); empty otherwise.
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)
    // While the new automation is being saved: the composer stays open and creates nothing more.
    Q_PROPERTY(bool saving READ saving NOTIFY changed)

public:
    struct Example {
        QString title;
        QString instruction;
        AutomationSchedule schedule;
    };
    static const QList<Example>& examples();

    static inline const QString noWorkflow = QStringLiteral("None, do what I wrote");

    QString saveError() const { return saveProblem; }
    bool saving() const { return savingNow; }

    // `workflows` may be null (no saved workflows are offered). Takes the centre's draft now.
    AutomationComposerModel(AutomationCenter& center, FileWorkflowStore* workflows,
                            const CalendarContext& calendar, const Clock& clock = Clock::instance(),
                            QObject* parent = nullptr);

    // Where new ids come from; each one drawn is checked (8 lower-case hexadecimal digits, no
    // stored automation has it) and drawn again otherwise.
    std::function<QString()> newId = &Automation::newId;

    QString instruction() const { return text; }
    void setInstruction(const QString& instruction);
    QString workflowID() const { return chosenID; }
    void setWorkflowID(const QString& id);
    bool waitUntilIdle() const { return waitIdle; }
    void setWaitUntilIdle(bool on);
    bool allowRisky() const { return risky; }
    void setAllowRisky(bool on);
    bool canCancel() const { return cancellable; }
    void setCanCancel(bool on);

    SchedulePickerModel* picker() const { return schedulePicker; }
    const AutomationSchedule& schedule() const { return schedulePicker->schedule(); }

    // The saved workflow whose id is `workflowID`.
    std::optional<Workflow> workflow() const;
    // Something to do (a non-blank instruction or a workflow that exists) on a schedule that
    // runs at least once more.
    bool valid() const;
    bool hasWorkflow() const { return workflow().has_value(); }
    QString placeholder() const;
    QString instructionLabel() const;
    QString workflowLabel() const;
    QVariantList workflowOptions() const;
    // While nothing at all is typed (a single space hides them) and no workflow is chosen.
    bool examplesShown() const;
    QStringList exampleTitles() const;
    QString riskySubtitle() const;

    // The example's instruction and schedule; the workflow and the options stay.
    Q_INVOKABLE void pickExample(int index);
    // Back to an empty instruction, no workflow, Mondays at 9:00, waiting on, risky off.
    Q_INVOKABLE void reset();
    // The centre's draft, when one is set, becomes the instruction and the workflow (none when
    // it names a workflow that is not saved), and the centre's draft is cleared.
    Q_INVOKABLE void takeDraft();
    // The view that shows this model: from now on it takes drafts only while that view lives.
    // QML may keep a model long after its view went (until its collector runs); such a model
    // must not take the draft meant for the composer that opens next.
    void showIn(QObject* view);
    // Hands the automation to the centre; once it is saved, resets and reports done(), and when
    // its save failed keeps everything for another try and says why (saveError). False when
    // nothing was added: refused while not valid, while a save is under way or when no usable
    // id could be drawn, or a save that failed at once; true when added or still saving.
    Q_INVOKABLE bool create();
    Q_INVOKABLE void cancel();

    // What saveError says for a save that failed: the cause that was met and what to do.
    static QString whyNotSaved(const FileIO::WriteResult& saved);

Q_SIGNALS:
    void changed();
    // Created or cancelled: the page closes the composer.
    void done();

private:
    QList<Workflow> saved() const;
    void setScheduleAndSignal(const AutomationSchedule& schedule);
    std::optional<QString> freshId() const;
    static QCoro::Task<void> finishCreate(QPointer<AutomationComposerModel> self,
                                          QCoro::Task<FileIO::WriteResult> saving,
                                          std::shared_ptr<std::optional<bool>> added);

    AutomationCenter& center;
    QPointer<FileWorkflowStore> workflows;
    const Clock& clock;
    CalendarContext calendar;
    SchedulePickerModel* schedulePicker;
    QString text;
    QString chosenID;
    bool waitIdle = true;
    bool risky = false;
    bool cancellable = false;
    QString saveProblem;
    bool savingNow = false;
    QPointer<QObject> shownIn;
    bool viewGiven = false;
};

} // namespace ixo
