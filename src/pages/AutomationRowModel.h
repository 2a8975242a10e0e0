#pragma once

#include "base/Clock.h"
#include "knowledge/Workflow.h"
#include "pages/AutomationText.h"
#include "pages/SchedulePickerModel.h"
#include "routines/Automation.h"
#include "routines/CalendarContext.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace ixo {

class AutomationCenter;

// One automation in the list of the Automations page: its header (name, schedule line, live
// status, run now or stop, the on/off switch) and its editor (name, instruction, schedule, the
// two options, the recent runs, save, discard, skip). The header reads the centre's record as
// it is now; the editor works on a copy, the draft, that follows the record while the user has
// not changed it and stays as the user left it once changed, until "Save changes" writes it or
// "Discard" drops it. Every action goes to the centre at once. Main thread only; the centre
// must outlive the row.
class AutomationRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString automationId READ automationId CONSTANT)
    // The header, from the stored record.
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString scheduleLine READ scheduleLine NOTIFY changed)
    // The application whose icon the header shows; empty: the clock symbol.
    Q_PROPERTY(QString iconApp READ iconApp NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // "running", "waiting", "run" (the newest run, in statusRun) or "" (no status line).
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QVariantMap statusRun READ statusRun NOTIFY changed)
    Q_PROPERTY(bool runNowEnabled READ runNowEnabled NOTIFY changed)
    Q_PROPERTY(QString switchTip READ switchTip NOTIFY changed)
    // The recent runs the editor lists: at most 6, newest first.
    Q_PROPERTY(QVariantList runs READ runs NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    // The editor, from the draft.
    Q_PROPERTY(QString draftName READ draftName WRITE setDraftName NOTIFY draftChanged)
    Q_PROPERTY(QString draftInstruction READ draftInstruction WRITE setDraftInstruction NOTIFY
                   draftChanged)
    Q_PROPERTY(
        bool draftAllowRisky READ draftAllowRisky WRITE setDraftAllowRisky NOTIFY draftChanged)
    Q_PROPERTY(bool draftWaitUntilIdle READ draftWaitUntilIdle WRITE setDraftWaitUntilIdle NOTIFY
                   draftChanged)
    Q_PROPERTY(ixo::SchedulePickerModel* schedule READ schedule CONSTANT)
    Q_PROPERTY(bool dirty READ dirty NOTIFY draftChanged)
    Q_PROPERTY(bool showSkip READ showSkip NOTIFY draftChanged)
    Q_PROPERTY(QString instructionLabel READ instructionLabel NOTIFY changed)
    Q_PROPERTY(QString instructionPlaceholder READ instructionPlaceholder NOTIFY changed)

public:
    // Whether an application of that name has an icon (AppIcons by default).
    using IconCheck = std::function<bool(const QString& app)>;

    static inline const QString runningText = QStringLiteral("Running now \u00B7 Esc stops it");
    static inline const QString waitingText =
        QStringLiteral("Due now \u00B7 waiting until you step away from the computer");

    // The row of the stored automation `automation`; the draft starts as a copy of it.
    AutomationRowModel(AutomationCenter& center, const Automation& automation,
                       const CalendarContext& calendar, const Clock& clock = Clock::instance(),
                       IconCheck hasIcon = {}, QObject* parent = nullptr);

    QString automationId() const { return stored.id; }
    const Automation& automation() const { return stored; }
    const Automation& draft() const { return edited; }

    // The saved workflow the automation runs, looked up by the page; none when it has none
    // or it was deleted.
    void setWorkflow(std::optional<Workflow> workflow);
    const std::optional<Workflow>& workflow() const { return linkedWorkflow; }

    QString name() const { return stored.name; }
    bool enabled() const { return stored.enabled; }
    QString scheduleLine() const;
    QString iconApp() const;
    bool running() const;
    QString status() const;
    QString statusText() const;
    QVariantMap statusRun() const;
    bool runNowEnabled() const;
    QString switchTip() const;
    QVariantList runs() const;
    bool expanded() const { return open; }
    void setExpanded(bool expanded);

    QString draftName() const { return edited.name; }
    void setDraftName(const QString& name);
    QString draftInstruction() const { return edited.instruction; }
    void setDraftInstruction(const QString& instruction);
    bool draftAllowRisky() const { return edited.allowRisky; }
    void setDraftAllowRisky(bool allow);
    bool draftWaitUntilIdle() const { return edited.waitUntilIdle; }
    void setDraftWaitUntilIdle(bool wait);
    SchedulePickerModel* schedule() const { return picker; }

    // The draft differs from the stored record in its name, instruction, schedule (any of its
    // fields), allowRisky or waitUntilIdle; nothing else of the record counts.
    bool dirty() const;
    bool showSkip() const;
    QString instructionLabel() const;
    QString instructionPlaceholder() const;

    Q_INVOKABLE void runNow();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void skip();
    // Writes the draft's five editable fields into the centre's record as it is now, so runs
    // recorded and a pause made meanwhile stay. A blank name becomes one made from the
    // instruction. Nothing when the automation is gone.
    Q_INVOKABLE void save();
    // The draft becomes the stored record again.
    Q_INVOKABLE void discard();

    // One run line: {id, icon, color (a Theme colour's name), lead ("Done 5 minutes ago"),
    // rest (" · 2 min · " and the summary, or " · " and the summary), richText (both, the
    // lead semibold, the summary escaped)}. No duration when compact or for 0 seconds.
    static QVariantMap runLine(const AutomationRun& run, bool compact, const AutomationText& words);

Q_SIGNALS:
    // The stored record, the running or waiting state or the workflow changed.
    void changed();
    void draftChanged();
    void expandedChanged();

private:
    void follow();
    void setDraft(const Automation& draft);
    static bool differs(const Automation& a, const Automation& b);

    AutomationCenter& center;
    AutomationText words;
    IconCheck hasIcon;
    Automation stored;
    Automation edited;
    std::optional<Workflow> linkedWorkflow;
    SchedulePickerModel* picker;
    bool open = false;
    // While the row itself writes the picker's schedule, the picker's echo is not an edit.
    bool syncing = false;
};

} // namespace ixo
