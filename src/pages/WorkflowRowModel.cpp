#include "pages/WorkflowRowModel.h"

#include "format/DateTexts.h"
#include "knowledge/FileWorkflowStore.h"
#include "pages/DotSeparator.h"

#include <QUuid>
#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace ixo {

namespace {

QString spaced(QString name) {
    return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

QString drawnUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// ---- Steps -------------------------------------------------------------------------------------

int WorkflowStepsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(list.size());
}

QVariant WorkflowStepsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= list.size()) return {};
    const WorkflowStep& step = list.at(index.row());
    switch (role) {
    case IdRole:
        return step.id;
    case NumberRole:
        return index.row() + 1;
    case InstructionRole:
        return step.instruction;
    case ConfirmRole:
        return step.confirm;
    default:
        return {};
    }
}

QHash<int, QByteArray> WorkflowStepsModel::roleNames() const {
    return {{IdRole, "stepId"},
            {NumberRole, "number"},
            {InstructionRole, "instruction"},
            {ConfirmRole, "confirm"}};
}

void WorkflowStepsModel::reset(const QList<WorkflowStep>& steps) {
    const bool counted = steps.size() != list.size();
    beginResetModel();
    list = steps;
    endResetModel();
    if (counted) Q_EMIT countChanged();
}

void WorkflowStepsModel::setInstruction(int row, const QString& instruction) {
    if (row < 0 || row >= list.size() || list.at(row).instruction == instruction) return;
    list[row].instruction = instruction;
    Q_EMIT dataChanged(index(row), index(row), {InstructionRole});
}

void WorkflowStepsModel::append(const WorkflowStep& step) {
    beginInsertRows({}, int(list.size()), int(list.size()));
    list.append(step);
    endInsertRows();
    Q_EMIT countChanged();
}

void WorkflowStepsModel::removeId(const QString& id) {
    bool removed = false;
    for (int row = int(list.size()) - 1; row >= 0; --row) {
        if (list.at(row).id != id) continue;
        beginRemoveRows({}, row, row);
        list.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    if (!removed) return;
    // The positions after the removed ones moved up.
    if (!list.isEmpty()) Q_EMIT dataChanged(index(0), index(int(list.size()) - 1), {NumberRole});
    Q_EMIT countChanged();
}

// ---- The row -----------------------------------------------------------------------------------

WorkflowRowModel::WorkflowRowModel(FileWorkflowStore& store, const DateTexts& dates,
                                   Workflow workflow, QObject* parent, Uuids uuids)
    : QObject(parent), store(store), dates(dates),
      uuids(uuids ? std::move(uuids) : Uuids(&drawnUuid)), stored(std::move(workflow)),
      edited(stored) {
    stepList.reset(edited.steps);
    connect(this, &WorkflowRowModel::workflowChanged, this, &WorkflowRowModel::refreshMeta);
    shownMeta = meta();
}

QString WorkflowRowModel::meta() const {
    return metaOf(stored, dates);
}

QVariantList WorkflowRowModel::inputs() const {
    QVariantList chips;
    for (const WorkflowInput& input : stored.inputs)
        chips << QVariantMap{{QStringLiteral("text"), chipText(input)},
                             {QStringLiteral("tooltip"), input.description}};
    return chips;
}

QString WorkflowRowModel::startText() const {
    return stored.startURL.isEmpty() ? stored.app : stored.startURL;
}

QStringList WorkflowRowModel::notes() const {
    QStringList lines;
    for (const QString& note : stored.notes)
        lines << QStringLiteral("\u2022 ") + note;
    return lines;
}

void WorkflowRowModel::setWorkflow(const Workflow& workflow) {
    if (workflow == stored) return;
    const bool follow = !dirty();
    stored = workflow;
    Q_EMIT workflowChanged();
    if (follow)
        replaceDraft(stored);
    else
        Q_EMIT draftChanged(); // dirty is measured against the new stored value
}

void WorkflowRowModel::refreshMeta() {
    const QString now = meta();
    if (now == shownMeta) return;
    shownMeta = now;
    Q_EMIT metaChanged();
}

void WorkflowRowModel::setExpanded(bool expanded) {
    if (expanded == open) return;
    open = expanded;
    Q_EMIT expandedChanged();
}

void WorkflowRowModel::setDeleteProblem(const std::optional<QString>& problem) {
    if (problem == deleteProblem) return;
    deleteProblem = problem;
    Q_EMIT problemChanged();
}

void WorkflowRowModel::setSaveProblem(const std::optional<QString>& problem) {
    if (problem == saveProblem) return;
    saveProblem = problem;
    Q_EMIT problemChanged();
    Q_EMIT draftChanged(); // dirty depends on it
}

void WorkflowRowModel::replaceDraft(const Workflow& draft) {
    edited = draft;
    stepList.reset(edited.steps);
    if (hovered) {
        hovered.reset();
        Q_EMIT hoveredStepChanged();
    }
    Q_EMIT draftChanged();
}

void WorkflowRowModel::setDraftName(const QString& name) {
    if (name == edited.name) return;
    edited.name = name;
    Q_EMIT draftChanged();
}

void WorkflowRowModel::setStepInstruction(int index, const QString& instruction) {
    if (index < 0 || index >= edited.steps.size() ||
        edited.steps.at(index).instruction == instruction)
        return;
    edited.steps[index].instruction = instruction;
    stepList.setInstruction(index, instruction);
    Q_EMIT draftChanged();
}

void WorkflowRowModel::removeStep(const QString& id) {
    const qsizetype removed =
        edited.steps.removeIf([&id](const WorkflowStep& step) { return step.id == id; });
    if (removed == 0) return;
    stepList.removeId(id);
    if (hovered == id) {
        hovered.reset();
        Q_EMIT hoveredStepChanged();
    }
    Q_EMIT draftChanged();
}

void WorkflowRowModel::addStep() {
    WorkflowStep step;
    step.id = newStepId(edited.steps, uuids);
    edited.steps.append(step);
    stepList.append(step);
    Q_EMIT draftChanged();
}

void WorkflowRowModel::discard() {
    setSaveProblem(std::nullopt);
    replaceDraft(stored);
}

bool WorkflowRowModel::save() {
    if (savingNow) return false;
    const Workflow result = saved(stored, edited);
    savingNow = true;
    Q_EMIT savingChanged();
    Q_EMIT draftChanged(); // dirty while saving
    // The store publishes the saved list before it answers, so `stored` may already be the
    // new value here; the draft keeps the user's edits until the answer is known.
    QCoro::Task<FileIO::WriteResult> saving = store.save(result);
    if (const std::optional<Workflow> now = store.find(result.id); now && *now != stored) {
        stored = *now;
        Q_EMIT workflowChanged();
    }
    // Known at once when the store wrote at once.
    auto answered = std::make_shared<std::optional<bool>>();
    finishSave(QPointer<WorkflowRowModel>(this), std::move(saving), edited, answered);
    return answered->value_or(true);
}

QCoro::Task<void> WorkflowRowModel::finishSave(QPointer<WorkflowRowModel> self,
                                               QCoro::Task<FileIO::WriteResult> saving,
                                               Workflow draft,
                                               std::shared_ptr<std::optional<bool>> answered) {
    const FileIO::WriteResult written = co_await std::move(saving);
    *answered = bool(written);
    if (!self) co_return;
    self->savingNow = false;
    Q_EMIT self->savingChanged();
    if (!written) {
        self->setSaveProblem(written.error);
        co_return;
    }
    self->setSaveProblem(std::nullopt);
    // Edits typed while the file was written stay in the draft, dirty against the saved one.
    if (self->edited == draft)
        self->replaceDraft(self->stored);
    else
        Q_EMIT self->draftChanged();
}

void WorkflowRowModel::hoverStep(const QString& id, bool inside) {
    if (inside) {
        if (hovered == id) return;
        hovered = id;
    } else {
        // Leaving a row clears only its own highlight: entering the next row may come first.
        if (hovered != id) return;
        hovered.reset();
    }
    Q_EMIT hoveredStepChanged();
}

// ---- Rules -------------------------------------------------------------------------------------

QString WorkflowRowModel::metaOf(const Workflow& workflow, const DateTexts& dates) {
    QStringList pieces;
    const qsizetype count = workflow.steps.size();
    pieces << QString::number(count) + QStringLiteral(" step") +
                  (count == 1 ? QString() : QStringLiteral("s"));
    QStringList needed;
    for (const WorkflowInput& input : workflow.inputs)
        if (input.required) needed << spaced(input.name);
    if (!needed.isEmpty()) pieces << QStringLiteral("needs ") + needed.join(QStringLiteral(", "));
    if (workflow.runCount < 1) {
        pieces << QStringLiteral("not run yet");
    } else {
        QString ran =
            QStringLiteral("ran ") + QString::number(workflow.runCount) + QStringLiteral("\u00D7");
        if (workflow.lastRunAt && workflow.lastRunAt->isValid())
            ran += QStringLiteral(", last ") + dates.ago(*workflow.lastRunAt);
        pieces << ran;
    }
    return pieces.join(dotSeparator);
}

QString WorkflowRowModel::chipText(const WorkflowInput& input) {
    return spaced(input.name) + (input.required ? QString() : QStringLiteral(" (optional)"));
}

QString WorkflowRowModel::phraseLineOf(const QStringList& phrases) {
    QStringList quoted;
    for (const QString& phrase : phrases.mid(0, 3))
        quoted << QStringLiteral("\u201C") + phrase + QStringLiteral("\u201D");
    return quoted.join(QStringLiteral("   "));
}

bool WorkflowRowModel::differs(const Workflow& draft, const Workflow& stored) {
    return draft.name != stored.name || draft.steps != stored.steps;
}

Workflow WorkflowRowModel::saved(const Workflow& stored, const Workflow& draft) {
    Workflow result = stored;
    if (!blank(draft.name)) result.name = draft.name;
    result.steps.clear();
    for (const WorkflowStep& step : draft.steps)
        if (!blank(step.instruction)) result.steps.append(step);
    if (result.version < std::numeric_limits<std::int64_t>::max()) ++result.version;
    return result;
}

QString WorkflowRowModel::newStepId(const QList<WorkflowStep>& steps, const Uuids& uuids) {
    const QString prefix =
        QStringLiteral("s") + QString::number(steps.size() + 1) + QLatin1Char('-');
    const auto taken = [&steps](const QString& id) {
        return std::any_of(steps.begin(), steps.end(),
                           [&id](const WorkflowStep& step) { return step.id == id; });
    };
    QString id;
    // Four hexadecimal digits give 65,536 ids per prefix; a clash is rare and another draw
    // nearly always ends it. A source that keeps repeating itself gets a longer suffix.
    for (int draw = 0; draw < 64; ++draw) {
        id = prefix + (uuids ? uuids() : drawnUuid()).left(4);
        if (!taken(id)) return id;
    }
    for (int n = 1;; ++n) {
        const QString longer = id + QLatin1Char('-') + QString::number(n);
        if (!taken(longer)) return longer;
    }
}

} // namespace ixo
