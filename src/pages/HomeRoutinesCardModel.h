#pragma once

#include "pages/RoutineRows.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace ixo {

class FileWorkflowStore;
class RoutineCenter;
class Settings;

// What the home page shows of routine noticing: the waiting suggestion that costs the user the
// most time (with "See all N" when there are more), or, while noticing is off, a small
// invitation the user can follow or close for good ("routinesInvitationHidden" in the user
// settings file), or nothing. Main thread only; the centre, the settings and the store must
// outlive the model.
class HomeRoutinesCardModel : public RoutineRowActions {
    Q_OBJECT
    // "suggestion", "invitation" or "none".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // The first waiting suggestion's row (RoutineRows::suggestion); empty in the other states.
    Q_PROPERTY(QVariantMap row READ row NOTIFY changed)
    Q_PROPERTY(bool seeAllShown READ seeAllShown NOTIFY changed)
    Q_PROPERTY(QString seeAllText READ seeAllText NOTIFY changed)

public:
    // The user settings file's key of the closed invitation.
    static inline const QString hiddenKey = QStringLiteral("routinesInvitationHidden");

    // `store` none: no suggestion is being set up. `onOpen` opens the Workflows page.
    HomeRoutinesCardModel(RoutineCenter& routines, Settings& settings, FileWorkflowStore* store,
                          std::function<void()> onOpen, QObject* parent = nullptr);

    QString state() const;
    QVariantMap row() const;
    // In the suggestion state with two waiting suggestions or more (the row shows one).
    bool seeAllShown() const;
    // "See all " and the number of waiting suggestions.
    QString seeAllText() const;

    // "See all" and "Learn more".
    Q_INVOKABLE void open();
    // The invitation's close button: hidden from now on, also after a restart.
    Q_INVOKABLE void hideInvitation();
    // Whether the settings file says the invitation was closed: true only for a stored true
    // (a Boolean or the text "true"); absent or any other value reads false.
    static bool invitationHidden(const Settings& settings);

Q_SIGNALS:
    void changed();

private:
    Settings& settings;
    FileWorkflowStore* store;
    std::function<void()> onOpen;
};

} // namespace ixo
