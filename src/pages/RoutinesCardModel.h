#pragma once

#include "base/Clock.h"
#include "pages/RoutineRows.h"
#include "pages/RoutineTexts.h"
#include "routines/CalendarContext.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace ixo {

class FileWorkflowStore;
class Permissions;
class RoutineCenter;
class Settings;

// The routines card of the Workflows page. While noticing is off it invites the user to turn
// it on, through an explanation of what is noted and what never is; while it is on it shows the
// waiting suggestions, the state of noticing with its controls, the browsers that still need
// permission, the repeated tasks being watched and the suggestions Ixo passed on. The page makes
// a new model each time it shows the card, so the open explanation and the folded passed card
// start over. Colours are names of the Theme's colours. Main thread only; the centre, the
// settings, the store and the grants must outlive the model.
class RoutinesCardModel : public RoutineRowActions {
    Q_OBJECT
    Q_PROPERTY(bool noticing READ noticing NOTIFY changed)
    Q_PROPERTY(bool explaining READ explaining NOTIFY changed)
    Q_PROPERTY(QString invitationFooter READ invitationFooter NOTIFY changed)
    Q_PROPERTY(QString suggestionsTitle READ suggestionsTitle NOTIFY changed)
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(QString statusTint READ statusTint NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY changed)
    Q_PROPERTY(QString statusAccessory READ statusAccessory NOTIFY changed)
    Q_PROPERTY(bool lookNowShown READ lookNowShown NOTIFY changed)
    Q_PROPERTY(bool lookNowEnabled READ lookNowEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList browsers READ browsers NOTIFY changed)
    Q_PROPERTY(QString watchingTitle READ watchingTitle NOTIFY changed)
    Q_PROPERTY(QVariantList patterns READ patterns NOTIFY changed)
    Q_PROPERTY(QString passedTitle READ passedTitle NOTIFY changed)
    Q_PROPERTY(QVariantList passed READ passed NOTIFY changed)
    Q_PROPERTY(bool passedOpen READ passedOpen NOTIFY changed)

public:
    struct Parts {
        RoutineCenter* routines = nullptr;
        Settings* settings = nullptr;
        // Its drafting names mark the suggestions being set up; none: none is.
        FileWorkflowStore* store = nullptr;
        // "Allow…" asks for the accessibility grant; none: the button does nothing.
        Permissions* permissions = nullptr;
        CalendarContext calendar;
        // Opens the data and privacy pane.
        std::function<void()> onPrivacy;
    };

    // The watching card's footer: the thresholds spelled out.
    static const QString watchingFooter;

    // `parts.routines` and `parts.settings` are required.
    explicit RoutinesCardModel(Parts parts, const Clock& clock = Clock::instance(),
                               QObject* parent = nullptr);
    ~RoutinesCardModel() override;

    bool noticing() const;
    bool explaining() const { return explanationOpen; }
    // The invitation's footer; none while the explanation is open.
    QString invitationFooter() const;
    // "Routines", or "Ixo noticed · " and the number of waiting suggestions.
    QString suggestionsTitle() const;
    // One suggestion row per waiting suggestion (RoutineRows::suggestion), in waiting order.
    QVariantList suggestions() const;

    // The status row by the centre's status.
    QString statusIcon() const;
    QString statusTint() const;
    QString statusTitle() const;
    QString statusSubtitle() const;
    // "resume", "allow" or "controls" (Look now, Pause, Privacy…).
    QString statusAccessory() const;
    // "Look now" with two days of activity at least; not while an analysis runs.
    bool lookNowShown() const;
    bool lookNowEnabled() const;

    QVariantList browsers() const;
    QString watchingTitle() const;
    QVariantList patterns() const;
    QString passedTitle() const;
    QVariantList passed() const;
    bool passedOpen() const { return passedUnfolded; }

    // The card appeared: recount the activity and check the browsers.
    Q_INVOKABLE void shown();
    // The noticed stack appeared: find the repeated tasks again.
    Q_INVOKABLE void noticedShown();
    // "Turn on…" and "Not now" open and close the explanation; "Turn on" turns noticing on.
    Q_INVOKABLE void explain();
    Q_INVOKABLE void cancelExplanation();
    Q_INVOKABLE void turnOn();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void allowAccessibility();
    // Starts an analysis and returns at once; nothing while one runs.
    Q_INVOKABLE void lookNow();
    // "Pause": an hour.
    Q_INVOKABLE void pause();
    Q_INVOKABLE void privacy();
    Q_INVOKABLE void allowBrowser(const QString& id);
    Q_INVOKABLE void togglePassed();

    const RoutineTexts& texts() const { return wording; }

Q_SIGNALS:
    void changed();

private:
    bool settingUp(const RoutineSuggestion& suggestion) const;

    Parts parts;
    RoutineTexts wording;
    bool explanationOpen = false;
    bool passedUnfolded = false;
};

} // namespace ixo
