#pragma once

#include "base/Clock.h"
#include "pages/RoutineTexts.h"
#include "routines/CalendarContext.h"
#include "routines/RoutineCenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

namespace ixo {

class DesktopOpener;
class Settings;

// The routines card of the data and privacy pane: the switch that turns routine noticing on
// (through the explanation) and off, its one-line state, pausing and resuming, the browsers that
// still need access, what has been recorded with its review and folder, and deleting all of it
// after a confirmation. It reads and writes the shared settings and the routine centre and keeps
// three flags of its own (explaining, reviewing, confirming the deletion), which start over
// with each card. Main thread only.
class RoutinesPrivacyCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool noticing READ noticing NOTIFY changed)
    // The switch shows on while noticing is on, and while the explanation is open.
    Q_PROPERTY(bool switchOn READ switchOn NOTIFY changed)
    Q_PROPERTY(bool explaining READ explaining NOTIFY changed)
    // The explanation is shown: explaining while noticing is still off.
    Q_PROPERTY(bool showExplanation READ showExplanation NOTIFY changed)
    Q_PROPERTY(bool reviewing READ reviewing NOTIFY changed)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(QString pauseTitle READ pauseTitle NOTIFY changed)
    Q_PROPERTY(QString pauseSubtitle READ pauseSubtitle NOTIFY changed)
    Q_PROPERTY(QString recordedText READ recordedText NOTIFY changed)
    Q_PROPERTY(QString reviewButton READ reviewButton NOTIFY changed)
    // One map per browser the centre lists: {id, name, denied, title, subtitle, button}.
    Q_PROPERTY(QVariantList browsers READ browsers NOTIFY changed)

public:
    RoutinesPrivacyCardModel(RoutineCenter& routines, Settings& settings,
                             std::shared_ptr<DesktopOpener> opener, const CalendarContext& calendar,
                             const Clock& clock = Clock::instance(), QObject* parent = nullptr);
    ~RoutinesPrivacyCardModel() override;

    bool noticing() const;
    bool switchOn() const { return noticing() || explainingFlag; }
    bool explaining() const { return explainingFlag; }
    bool showExplanation() const { return explainingFlag && !noticing(); }
    bool reviewing() const { return reviewingFlag; }
    bool confirmingDelete() const { return confirmFlag; }
    QString summary() const;
    bool paused() const;
    QString pauseTitle() const;
    QString pauseSubtitle() const;
    QString recordedText() const;
    QString reviewButton() const;
    QVariantList browsers() const;

    // The card came into view: the totals are counted and the browsers checked again.
    Q_INVOKABLE void shown();
    // The switch was flipped: on opens the explanation (noticing stays off); off closes it and
    // turns noticing off, which deletes the activity log.
    Q_INVOKABLE void setSwitch(bool on);
    // The explanation's two buttons.
    Q_INVOKABLE void turnOn();
    Q_INVOKABLE void closeExplanation();
    Q_INVOKABLE void pauseForAnHour();
    Q_INVOKABLE void pauseUntilTomorrow();
    Q_INVOKABLE void resume();
    // "Review" loads the newest events and opens the review; "Hide" closes it.
    Q_INVOKABLE void toggleReview();
    // Opens the activity log's folder in the file manager (its nearest existing parent while
    // nothing has been recorded yet). False when nothing could open it.
    Q_INVOKABLE bool showActivityFolder();
    Q_INVOKABLE void allow(const QString& browserId);
    Q_INVOKABLE void askToDelete();
    Q_INVOKABLE void cancelDelete();
    // "Delete" in the confirmation.
    Q_INVOKABLE void confirmDelete();

    // The card's words: times, what was recorded, how long "Until tomorrow" lasts.
    const RoutineTexts& texts() const { return wording; }

    static inline const QString offSummary =
        QStringLiteral("Off. Ixo only notices what you do while you're talking to it.");
    static inline const QString onSummary =
        QStringLiteral("On. A private log on this computer, deleted after 7 days.");
    static inline const QString waitingSummary =
        QStringLiteral("On, but waiting for Accessibility (Settings \u2192 Permissions).");

Q_SIGNALS:
    void changed();

private:
    void setFlag(bool& flag, bool value);

    QPointer<RoutineCenter> routines;
    Settings& settings;
    std::shared_ptr<DesktopOpener> opener;
    RoutineTexts wording;
    bool explainingFlag = false;
    bool reviewingFlag = false;
    bool confirmFlag = false;
};

} // namespace ixo
