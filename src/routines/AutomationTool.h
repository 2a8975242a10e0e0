#pragma once

#include "assistant/AutomationsBrief.h"
#include "base/FileIO.h"
#include "routines/Automation.h"
#include "routines/CalendarContext.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace ixo {

class WorkflowStore;

// What the automation tool and the instruction blocks need of the automations' owner (the
// automation centre): its list, and a way to add one.
class AutomationBook {
public:
    virtual ~AutomationBook() = default;

    // The automations in the owner's order.
    virtual QList<Automation> automations() const = 0;
    // Takes a new automation: keeps it (with its next run, when it is enabled) once it is
    // saved, and answers the save's outcome. When the save fails the automation is not kept,
    // and the failure is the answer.
    virtual QCoro::Task<FileIO::WriteResult> add(Automation automation) = 0;
};

// The function tool "create_automation" with which the computer-use model schedules a task
// the user asked for in a conversation. The arguments come from a model: every check is made
// before anything is added, and a refused call changes nothing. Main thread.
namespace AutomationTool {

inline const QString name = QStringLiteral("create_automation");

// The tool's definition, as the models are offered it with the other local tools.
QJsonObject definition();
// The names of the tools answered here: "create_automation".
const QSet<QString>& names();

// The error texts of a refused call.
inline const QString incompleteSchedule =
    QStringLiteral("That schedule isn't complete: give the time as HH:MM, the days for weekly, "
                   "and the date for once.");
inline const QString noInstruction = QStringLiteral("Say what the automation should do.");
// "No saved workflow has the id <id>."
QString unknownWorkflow(const QString& id);

// The schedule the arguments describe: a kind of exactly "once", "daily", "weekdays", "weekly"
// or "monthly"; a 24-hour "HH:MM" time; for weekly at least one day named in English (any
// case); for once a "yyyy-MM-dd" date that exists, taken as the start of that day in
// `calendar`. None for anything less. A value of the wrong JSON type counts as missing.
std::optional<AutomationSchedule> schedule(const QJsonObject& arguments,
                                           const CalendarContext& calendar);

// Answers one function call: none when `tool` is not one of names(); else the JSON text of the
// result for the model ("ok" true: what was created, its schedule sentence, the next run and
// what to tell the user) or of the error. A workflow id must name one of `workflows`' saved
// workflows (a null store has none); it is read before anything is added. The new automation
// goes to `book`, and the answer waits for its save: `book` must outlive the task.
QCoro::Task<std::optional<QString>> handle(QString tool, QJsonObject arguments,
                                           AutomationBook& book, const WorkflowStore* workflows,
                                           CalendarContext calendar);

} // namespace AutomationTool

// The automations' blocks of the models' instructions, made from the owner's list.
namespace AutomationBlocks {

// For the voice model: when to hand such a request over, and the first 12 automations with
// their schedules (lower case) or "paused". Never empty; ends with a line feed.
QString live(const QList<Automation>& automations, const QString& name,
             const CalendarContext& calendar);
// For the computer-use model: when and how to call the tool, and the first 20 automations
// with their schedules or "paused" and the start of their instructions. Ends with a line feed.
QString backend(const QList<Automation>& automations, const QString& name,
                const CalendarContext& calendar);

// The two blocks over a book, behind the interface the instruction builders read. The
// calendar is asked at each call, so a change of zone or locale shows in the next text.
class Brief final : public AutomationsBrief {
public:
    Brief(const AutomationBook& book, std::function<CalendarContext()> calendar);

    QString liveBlock(const QString& name) const override;
    QString backendBlock(const QString& name) const override;

private:
    const AutomationBook& book;
    std::function<CalendarContext()> calendar;
};

} // namespace AutomationBlocks

} // namespace ixo
