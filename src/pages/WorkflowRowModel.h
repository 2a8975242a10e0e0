#pragma once

#include "base/FileIO.h"
#include "knowledge/Workflow.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class DateTexts;
class FileWorkflowStore;

// The steps of a workflow row's draft as the editor lists them. A typed change of one step's
// text changes only that entry, so the field being typed in keeps its place and focus; adding
// and removing steps insert and remove entries; anything else (discard, a save, a refresh from
// the store) starts the list over.
class WorkflowStepsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, NumberRole, InstructionRole, ConfirmRole };

    explicit WorkflowStepsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<WorkflowStep>& steps() const { return list; }
    void reset(const QList<WorkflowStep>& steps);
    void setInstruction(int row, const QString& instruction);
    void append(const WorkflowStep& step);
    void removeId(const QString& id);

Q_SIGNALS:
    void countChanged();

private:
    QList<WorkflowStep> list;
};

// One saved workflow on the Workflows page: the header line (icon, stored name, a line on its
// size, inputs and runs) and the editor under it, where the name and the steps of an editable
// copy (the draft) change until "Save changes" writes them through the store or "Discard"
// copies the stored workflow back. While the draft holds no unsaved edits it follows the store.
// A save is `saving` until the store says its file is written, and the row stays dirty until
// then; a second save meanwhile is refused. A save the store reports as failed keeps the row
// dirty and shows the store's message; so does a delete the page could not carry out
// (`problem`). Main thread only; the store and the date texts must outlive the row, and a save
// that answers after the row has gone changes nothing.
class WorkflowRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString workflowId READ workflowId CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY workflowChanged)
    Q_PROPERTY(QString meta READ meta NOTIFY metaChanged)
    Q_PROPERTY(QString appName READ appName NOTIFY workflowChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY workflowChanged)
    Q_PROPERTY(QVariantList inputs READ inputs NOTIFY workflowChanged)
    Q_PROPERTY(QString startText READ startText NOTIFY workflowChanged)
    Q_PROPERTY(bool startIsAddress READ startIsAddress NOTIFY workflowChanged)
    Q_PROPERTY(QStringList notes READ notes NOTIFY workflowChanged)
    Q_PROPERTY(QString phraseLine READ phraseLine NOTIFY workflowChanged)
    Q_PROPERTY(QString draftName READ draftName WRITE setDraftName NOTIFY draftChanged)
    Q_PROPERTY(WorkflowStepsModel* steps READ steps CONSTANT)
    Q_PROPERTY(bool dirty READ dirty NOTIFY draftChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(QString hoveredStep READ hoveredStep NOTIFY hoveredStepChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)

public:
    // Draws the random part of a new step's id: a UUID in its upper-case text form.
    using Uuids = std::function<QString()>;

    WorkflowRowModel(FileWorkflowStore& store, const DateTexts& dates, Workflow workflow,
                     QObject* parent = nullptr, Uuids uuids = {});

    // ---- What the row shows ----
    QString workflowId() const { return stored.id; }
    QString name() const { return stored.name; }
    QString meta() const;
    QString appName() const { return stored.app; }
    QString summary() const { return stored.summary; }
    // {text, tooltip} per input, in order.
    QVariantList inputs() const;
    QString startText() const;
    bool startIsAddress() const { return !stored.startURL.isEmpty(); }
    // "• " and each note.
    QStringList notes() const;
    QString phraseLine() const { return phraseLineOf(stored.phrases); }
    QString draftName() const { return edited.name; }
    WorkflowStepsModel* steps() { return &stepList; }
    bool dirty() const { return differs(edited, stored) || saveProblem.has_value() || savingNow; }
    bool saving() const { return savingNow; }
    QString problem() const { return saveProblem.value_or(deleteProblem.value_or(QString())); }
    QString hoveredStep() const { return hovered.value_or(QString()); }
    bool expanded() const { return open; }

    const Workflow& workflow() const { return stored; }
    const Workflow& draft() const { return edited; }

    // ---- What the page sets ----
    // The store published this row's workflow anew: the draft follows it unless it is dirty.
    void setWorkflow(const Workflow& workflow);
    void setExpanded(bool expanded);
    // The page could not delete the workflow (none: the message goes).
    void setDeleteProblem(const std::optional<QString>& problem);
    // Time went by: "last 5 minutes ago" may read differently now.
    void refreshMeta();

    // ---- Editing ----
    void setDraftName(const QString& name);
    Q_INVOKABLE void setStepInstruction(int index, const QString& instruction);
    // Removes every step with this id.
    Q_INVOKABLE void removeStep(const QString& id);
    Q_INVOKABLE void addStep();
    Q_INVOKABLE void discard();
    // Writes the draft's name and steps through the store (see saved()). Once the store has
    // answered, a draft not edited meanwhile becomes the stored workflow; a failure keeps the
    // draft and shows why. False when refused (a save is under way) or when the store failed
    // at once; true when written or still being written.
    Q_INVOKABLE bool save();
    // The pointer entered or left the step row of `id`.
    Q_INVOKABLE void hoverStep(const QString& id, bool inside);

    // ---- Asking the page ----
    Q_INVOKABLE void toggle() { Q_EMIT toggleRequested(); }
    Q_INVOKABLE void run() { Q_EMIT runRequested(); }
    Q_INVOKABLE void schedule() { Q_EMIT scheduleRequested(); }
    Q_INVOKABLE void requestDelete() { Q_EMIT deleteRequested(); }

    // ---- The rules, as pure functions ----

    // "3 steps · needs client name · ran 2×, last 5 minutes ago".
    static QString metaOf(const Workflow& workflow, const DateTexts& dates);
    // The input's name with spaces for underscores, and " (optional)" unless it is required.
    static QString chipText(const WorkflowInput& input);
    // The first three phrases in curly quotes, three spaces apart.
    static QString phraseLineOf(const QStringList& phrases);
    // The draft has edits the editor can save: another name (exactly), or other steps.
    static bool differs(const Workflow& draft, const Workflow& stored);
    // What a save writes: the stored workflow with the draft's name (unless it is blank), the
    // draft's steps whose instruction is not blank, and the version raised by one.
    static Workflow saved(const Workflow& stored, const Workflow& draft);
    // The id of a step appended to `steps`: "s", the count plus one, "-" and the first four
    // characters of a drawn UUID; drawn again while another step has it.
    static QString newStepId(const QList<WorkflowStep>& steps, const Uuids& uuids);

Q_SIGNALS:
    void workflowChanged();
    void metaChanged();
    void draftChanged();
    void problemChanged();
    void savingChanged();
    void hoveredStepChanged();
    void expandedChanged();
    void toggleRequested();
    void runRequested();
    void scheduleRequested();
    void deleteRequested();

private:
    void replaceDraft(const Workflow& draft);
    void setSaveProblem(const std::optional<QString>& problem);
    static QCoro::Task<void> finishSave(QPointer<WorkflowRowModel> self,
                                        QCoro::Task<FileIO::WriteResult> saving, Workflow draft,
                                        std::shared_ptr<std::optional<bool>> answered);

    FileWorkflowStore& store;
    const DateTexts& dates;
    Uuids uuids;
    Workflow stored;
    Workflow edited;
    QString shownMeta;
    WorkflowStepsModel stepList;
    std::optional<QString> hovered;
    std::optional<QString> saveProblem;
    std::optional<QString> deleteProblem;
    bool open = false;
    bool savingNow = false;
};

} // namespace ixo
