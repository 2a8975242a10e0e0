#pragma once

#include "agent/AgentTurn.h"

#include <QJsonArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ixo {

class IxoRelay;
class Settings;

// What the computer-use models share: the key names they write, the tools that change the
// screen, and the factory of their sessions.
namespace ComputerModels {

// A model's key combination ("ctrl+s", "super+Tab", "Return") as the controller's key names
// ("CTRL", "s"; "CMD", "Tab"; "RETURN"). A lone "+" is PLUS and a lone space SPACE; empty
// pieces are dropped, so an empty or all-separator text gives no keys.
QStringList keys(const QString& combo);

// The function tools after which the screen has changed: "open_app", "open_url",
// "run_applescript", "press_element".
const QSet<QString>& screenTools();

// Added to the instructions of the Claude and Gemini sessions: how their actions run here.
const QString& instructionsAppendix();

// The session for `model`: effort from `reasoning` (else the settings' reasoning effort),
// tier from `tier` (else the settings' computer tier; "ultrafast" on a model without it
// becomes "priority"), vendor from the model id (Claude, Gemini, and OpenAI for every other
// id). Every request goes through `relay`, which must outlive the session.
std::shared_ptr<ComputerSession> session(const QString& model, const QString& instructions,
                                         const QJsonArray& tools, const Settings& settings,
                                         IxoRelay& relay,
                                         const std::optional<QString>& reasoning = std::nullopt,
                                         const std::optional<QString>& tier = std::nullopt);

} // namespace ComputerModels
} // namespace ixo
