#pragma once

#include "knowledge/Site.h"
#include "knowledge/Workflow.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

class PlaceStore;

namespace Realtime {
struct Decision;
}

// Decisions on the user's unfinished words. While the user is still talking, the live session
// answers a fixed set of questions after every transcript delta (is the request ready, a stop,
// several tasks, a teaching request, a saved workflow, which app or site it needs, and, with
// instant actions on, whether it is one simple step). This builds that question set, the
// "decisions" trigger of the session configuration, and reads each answer event into a Read.
namespace Anticipation {

// One decision event, read. Probabilities and confidences are 0 to 1; 0 when not answered.
struct Read {
    double ready = 0;                // the user has said enough to start a computer task
    std::optional<QString> workflow; // id of the saved workflow chosen
    double workflowConfidence = 0;
    double teach = 0;           // a request to learn a new workflow
    std::optional<QString> app; // installed application chosen
    double appConfidence = 0;
    std::optional<QString> site; // site id chosen
    double siteConfidence = 0;
    double several = 0;             // two or more separate tasks
    double stop = 0;                // a request to stop
    std::optional<QString> instant; // instant action chosen
    double instantConfidence = 0;

    bool operator==(const Read&) const = default;
};

// A site offered as a site choice.
using Site = ixo::Site;

// Sixteen well-known sites, offered after the user's own.
const QList<Site>& sites();

// At most this many workflows are offered as choices.
inline constexpr int maxWorkflowChoices = 100;
// The profile is cut to this many characters in the context text.
inline constexpr int profileExcerpt = 600;

// The trigger object, the one element of the configuration's "triggers": `apps` the installed
// application names, `userContext` the memory's profile, `workflows` the saved workflows,
// `frontApp` the application in front, `instant` whether instant actions are on, `places` the
// user's own sites and pages (first among the site choices).
QJsonObject trigger(const QStringList& apps, const QString& userContext,
                    const QList<Workflow>& workflows, const std::optional<QString>& frontApp,
                    bool instant, const QList<Site>& places);

// A "decision.event" on the user's words, read; none for other events and damaged ones. A
// damaged answer loses only itself.
std::optional<Read> read(const QJsonObject& event);
// The same for a decision event already taken apart.
Read read(const Realtime::Decision& decision);

// The site for a chosen id: the user's own place in `places` first, then the table; none
// when neither knows it. `places` may be null.
std::optional<Site> site(const QString& id, const PlaceStore* places);

// Application names for the app choices, at most `limit`: the installed applications that
// have windows open first (in the order of `running`), then the other installed ones in
// ascending order. `installed`: the visible application entries (as the desktop snapshot
// holds them), of which this program and uninstallers are left out.
QStringList appChoices(int limit, const QStringList& installed, const QStringList& running);
// The same over the entries of `folders` (the desktop's own when empty), with `running` as the
// applications that have windows open (entry names, in order).
QStringList installedApps(int limit, const QStringList& folders, const QStringList& running);

} // namespace Anticipation

} // namespace ixo
