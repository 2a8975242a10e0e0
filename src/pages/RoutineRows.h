#pragma once

#include "pages/RoutineTexts.h"
#include "routines/RoutineCenter.h"
#include "routines/RoutineFinder.h"
#include "routines/RoutineSuggestion.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace ixo {

// What the rows of routine noticing show: a waiting suggestion, a repeated task still being
// watched, a suggestion Ixo passed on, a browser that needs permission. Each row is a map of
// texts and flags for QML; the words are computed here so they can be checked without a view.
namespace RoutineRows {

// The suggestion's frequency, then its apps joined with ", " when there are any.
QString meta(const RoutineSuggestion& suggestion);
// {id, name, summary, meta, request (between curly quotes), app (the first, or empty),
// settingUp}.
QVariantMap suggestion(const RoutineSuggestion& suggestion, bool settingUp);

// "In " and the apps as an English list, or "A task you repeat".
QString patternTitle(const RoutinePattern& pattern);
// "Ready", else the occurrences capped at 3, " of 3".
QString patternCount(const RoutinePattern& pattern);
// {id, app, title, steps (joined with " → ", empty without steps), progress, ready, count,
// fraction}.
QVariantMap pattern(const RoutinePattern& pattern, const RoutineTexts& texts);

// Why it was passed on, then its frequency: "You asked Ixo not to suggest it." for a dismissed
// one, else its reason, else its summary.
QString passedSubtitle(const RoutineSuggestion& suggestion);
// {id, name, subtitle}.
QVariantMap passed(const RoutineSuggestion& suggestion);

// {id, name, denied, title, subtitle, button} of a browser whose front tab may not be read yet.
QVariantMap browser(const RoutineCenter::BrowserAccess& browser);

} // namespace RoutineRows

// The actions of the suggestion rows and the passed card, shared by the cards that show them.
// Each is one call of the routine centre by the suggestion's id; an unknown id changes nothing.
class RoutineRowActions : public QObject {
    Q_OBJECT

public:
    explicit RoutineRowActions(RoutineCenter& routines, QObject* parent = nullptr);

    // "Set it up": a model writes it up as a workflow in the background.
    Q_INVOKABLE void setUp(const QString& id);
    // "Show Ixo": hidden for a week and handed to the teaching flow.
    Q_INVOKABLE void showIxo(const QString& id);
    // "Not now": hidden for a week.
    Q_INVOKABLE void snooze(const QString& id);
    // "Never suggest".
    Q_INVOKABLE void dismiss(const QString& id);
    // "Suggest it", from the passed card.
    Q_INVOKABLE void suggestAgain(const QString& id);

protected:
    RoutineCenter& routines;
};

} // namespace ixo
