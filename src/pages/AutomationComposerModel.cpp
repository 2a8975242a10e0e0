#include "pages/AutomationComposerModel.h"

#include "base/Log.h"
#include "knowledge/FileWorkflowStore.h"
#include "pages/ChoiceOptions.h"
#include "routines/AutomationCenter.h"

#include <QRegularExpression>
#include <QSet>

namespace ixo {

namespace {

using Kind = AutomationSchedule::Kind;

AutomationSchedule at(Kind kind, int hour, int minute, QList<int> weekdays = {}) {
    AutomationSchedule schedule;
    schedule.kind = kind;
    schedule.hour = hour;
    schedule.minute = minute;
    schedule.weekdays = std::move(weekdays);
    schedule.dayOfMonth = 1;
    return schedule;
}

bool wellFormedId(const QString& id) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{8}$"));
    return hex.match(id).hasMatch();
}

} // namespace

const QList<AutomationComposerModel::Example>& AutomationComposerModel::examples() {
    static const QList<Example> table = {
        {QStringLiteral("Payout report to Drive"),
         QStringLiteral("Download this week's Stripe payout report as a CSV and upload it to "
                        "the Finance folder in Google Drive."),
         at(Kind::Weekly, 9, 0, {2})},
        {QStringLiteral("Morning email triage"),
         QStringLiteral("Go through my unread email in Mail, archive newsletters and "
                        "promotions, and draft short replies to anything that needs one, "
                        "without sending them."),
         at(Kind::Weekdays, 8, 30)},
        {QStringLiteral("Tomorrow's agenda"),
         QStringLiteral("Look at tomorrow in Calendar and write a short note in Notes called "
                        "\u201CTomorrow\u201D listing each meeting with its time and who's in "
                        "it."),
         at(Kind::Daily, 17, 30)},
        {QStringLiteral("Monthly invoices"),
         QStringLiteral("In Xero, export last month's invoices as PDFs and save them to a "
                        "folder on my Desktop named after the month."),
         at(Kind::Monthly, 9, 0)},
    };
    return table;
}

AutomationComposerModel::AutomationComposerModel(AutomationCenter& center,
                                                 FileWorkflowStore* workflows,
                                                 const CalendarContext& calendar,
                                                 const Clock& clock, QObject* parent)
    : QObject(parent), center(center), workflows(workflows), clock(clock), calendar(calendar),
      schedulePicker(
          new SchedulePickerModel(calendar, AutomationSchedule::standard(), clock, this)) {
    connect(schedulePicker, &SchedulePickerModel::scheduleChanged, this,
            &AutomationComposerModel::changed);
    if (workflows)
        connect(workflows, &FileWorkflowStore::workflowsChanged, this,
                &AutomationComposerModel::changed);
    connect(&center, &AutomationCenter::draftChanged, this, &AutomationComposerModel::takeDraft);
    takeDraft();
}

void AutomationComposerModel::setInstruction(const QString& instruction) {
    if (instruction == text) return;
    text = instruction;
    Q_EMIT changed();
}

void AutomationComposerModel::setWorkflowID(const QString& id) {
    if (id == chosenID) return;
    chosenID = id;
    Q_EMIT changed();
}

void AutomationComposerModel::setWaitUntilIdle(bool on) {
    if (on == waitIdle) return;
    waitIdle = on;
    Q_EMIT changed();
}

void AutomationComposerModel::setAllowRisky(bool on) {
    if (on == risky) return;
    risky = on;
    Q_EMIT changed();
}

void AutomationComposerModel::setCanCancel(bool on) {
    if (on == cancellable) return;
    cancellable = on;
    Q_EMIT changed();
}

QList<Workflow> AutomationComposerModel::saved() const {
    return workflows ? workflows->workflows() : QList<Workflow>();
}

std::optional<Workflow> AutomationComposerModel::workflow() const {
    if (chosenID.isEmpty()) return std::nullopt;
    for (const Workflow& workflow : saved())
        if (workflow.id == chosenID) return workflow;
    return std::nullopt;
}

bool AutomationComposerModel::valid() const {
    const bool something = !text.trimmed().isEmpty() || workflow().has_value();
    return something && schedule().next(clock.wallNow(), calendar).has_value();
}

QString AutomationComposerModel::placeholder() const {
    const std::optional<Workflow> chosen = workflow();
    if (!chosen)
        return QStringLiteral("e.g. Download this week's Stripe payout report and save it to "
                              "the Finance folder in Google Drive");
    if (chosen->inputs.isEmpty()) return QStringLiteral("Anything Ixo should know for this run");
    QStringList names;
    for (const WorkflowInput& input : chosen->inputs)
        names.append(QString(input.name).replace(QLatin1Char('_'), QLatin1Char(' ')));
    return QStringLiteral("e.g. ") + names.join(QStringLiteral(", "));
}

QString AutomationComposerModel::instructionLabel() const {
    return hasWorkflow() ? QStringLiteral("Details for each run (optional)")
                         : QStringLiteral("What should Ixo do?");
}

QString AutomationComposerModel::workflowLabel() const {
    return hasWorkflow() ? QStringLiteral("Runs your workflow")
                         : QStringLiteral("Or run one of your workflows");
}

QVariantList AutomationComposerModel::workflowOptions() const {
    const QList<Workflow> list = saved();
    if (list.isEmpty()) return {};
    QVariantList options{QVariant::fromValue(makeChoice(QString(), noWorkflow))};
    for (const Workflow& workflow : list)
        options.append(QVariant::fromValue(makeChoice(workflow.id, workflow.name)));
    return options;
}

bool AutomationComposerModel::examplesShown() const {
    return text.isEmpty() && !hasWorkflow();
}

QStringList AutomationComposerModel::exampleTitles() const {
    QStringList titles;
    for (const Example& example : examples())
        titles.append(example.title);
    return titles;
}

QString AutomationComposerModel::riskySubtitle() const {
    return risky ? QStringLiteral("Ixo finishes the whole task by itself, including the final "
                                  "send or buy.")
                 : QStringLiteral("Ixo prepares everything and leaves the final send, submit or "
                                  "buy to you.");
}

void AutomationComposerModel::pickExample(int index) {
    if (index < 0 || index >= examples().size()) return;
    const Example& example = examples().at(index);
    text = example.instruction;
    // One change for both, so no view sees the instruction with the old schedule.
    setScheduleAndSignal(example.schedule);
}

void AutomationComposerModel::reset() {
    saveProblem.clear();
    text.clear();
    chosenID.clear();
    waitIdle = true;
    risky = false;
    setScheduleAndSignal(AutomationSchedule::standard());
}

void AutomationComposerModel::setScheduleAndSignal(const AutomationSchedule& schedule) {
    // The picker signals a schedule that differs, and its signal is this model's change.
    if (schedule != this->schedule())
        schedulePicker->setSchedule(schedule);
    else
        Q_EMIT changed();
}

void AutomationComposerModel::takeDraft() {
    if (viewGiven && !shownIn) return;
    const std::optional<AutomationCenter::Draft> draft = center.draft();
    if (!draft) return;
    text = draft->instruction;
    chosenID = draft->workflowID.value_or(QString());
    // A draft that names a workflow deleted since falls back to none.
    if (!workflow()) chosenID.clear();
    center.setDraft(std::nullopt);
    Q_EMIT changed();
}

void AutomationComposerModel::showIn(QObject* view) {
    viewGiven = true;
    shownIn = view;
}

std::optional<QString> AutomationComposerModel::freshId() const {
    if (!newId) return std::nullopt;
    QSet<QString> stored;
    for (const Automation& automation : center.automations())
        stored.insert(automation.id);
    // A clash is one in four billion per stored automation; a source that keeps clashing is
    // broken, and no record is better than one that shares its id.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString id = newId();
        if (wellFormedId(id) && !stored.contains(id)) return id;
    }
    return std::nullopt;
}

QString AutomationComposerModel::whyNotSaved(const FileIO::WriteResult& saved) {
    using Cause = FileIO::WriteResult::Cause;
    switch (saved.cause) {
    case Cause::diskFull:
        return QStringLiteral("Ixo couldn't save this automation: the disk is full. Free some "
                              "space, then try again.");
    case Cause::notAllowed:
        return QStringLiteral("Ixo couldn't save this automation: it isn't allowed to write to "
                              "its folder. Check the folder's permissions, then try again.");
    case Cause::notAFolder:
        return QStringLiteral("Ixo couldn't save this automation: a file stands where its "
                              "folder should be. Move that file away, then try again.");
    case Cause::none:
    case Cause::other:
        break;
    }
    return QStringLiteral("Ixo couldn't save this automation (") + saved.reason +
           QStringLiteral("). Try again.");
}

bool AutomationComposerModel::create() {
    if (!valid() || savingNow) return false;
    const std::optional<QString> id = freshId();
    if (!id) {
        Log::error(QStringLiteral("Automations: no unused id could be drawn for a new one"));
        return false;
    }
    const QString trimmed = text.trimmed();
    const std::optional<Workflow> chosen = workflow();
    QString name = chosen ? chosen->name : Automation::nameFor(trimmed);
    if (!chosen) {
        for (const Example& example : examples()) {
            if (example.instruction == trimmed) {
                name = example.title;
                break;
            }
        }
    }
    Automation automation = Automation::make(name, trimmed, schedule());
    automation.id = *id;
    if (chosen) automation.workflowID = chosen->id;
    automation.allowRisky = risky;
    automation.waitUntilIdle = waitIdle;
    savingNow = true;
    // Known at once when the centre saves at once; otherwise true while the save is under way.
    auto added = std::make_shared<std::optional<bool>>();
    finishCreate(QPointer<AutomationComposerModel>(this), center.add(automation), added);
    if (!added->has_value()) Q_EMIT changed();
    return added->value_or(true);
}

QCoro::Task<void>
AutomationComposerModel::finishCreate(QPointer<AutomationComposerModel> self,
                                      QCoro::Task<FileIO::WriteResult> saving,
                                      std::shared_ptr<std::optional<bool>> added) {
    const FileIO::WriteResult saved = co_await std::move(saving);
    *added = bool(saved);
    if (!self) co_return;
    self->savingNow = false;
    if (!saved) {
        // The draft stays for another try; nothing was added.
        self->saveProblem = whyNotSaved(saved);
        Q_EMIT self->changed();
        co_return;
    }
    self->reset();
    Q_EMIT self->done();
}

void AutomationComposerModel::cancel() {
    reset();
    Q_EMIT done();
}

} // namespace ixo
