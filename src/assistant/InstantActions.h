#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// One-step requests the assistant does itself at once, without a computer-use model: a new
// tab, the previous page, the volume, opening an app or a known site, pressing one named
// button. This holds what the decision needs apart from behaviour: the catalogue, the
// question the live session answers on every transcript delta, and two parsers that pull an
// application name and a control label out of the user's words. Free of side effects; any
// thread.
namespace InstantActions {

// One catalogue row. Every row does exactly one of: a key combination, a command, a scroll.
struct Action {
    QString id;      // how the live session names the action in its answer, e.g. "new_tab"
    QString meaning; // the description of the choice offered to the live session
    QString done;    // what was done, past tense: told to the voice model and logged
    // One key combination in the computer controller's key names, modifiers first; empty when
    // the row runs a command or scrolls.
    QStringList keys;
    // A program and its arguments, run without a shell; empty when the row presses keys or
    // scrolls.
    QStringList command;
    // The scroll amount for the front window, a fraction of its height (positive: down); 0
    // when the row does not scroll.
    double scroll = 0;
};

// The catalogue: 17 rows, in the order they are offered.
const QList<Action>& actions();

// The "instant" choice question sent with the session's decisions: "none", one choice per
// catalogue row, then "open_app", "open_site" and "press" (which the assistant carries out
// with its own logic).
QJsonObject question();

// The installed application the words ask to open or switch to ("hey Ixo, open Firefox
// please"), spelled as in `installed`; none unless the whole request is that and the name is
// in the list.
std::optional<QString> appNamed(const QString& words, const QStringList& installed);

// The label of the one control the words ask to press ("click on the Log in button" → "log
// in"), lower case, one to five words; none otherwise.
std::optional<QString> pressLabel(const QString& words);

} // namespace InstantActions

} // namespace ixo
