#include "assistant/Assistant.h"

#include "base/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace ixo {

namespace {

// How many phrases a task keeps for progress answers.
constexpr qsizetype keptSteps = 6;

} // namespace

void Assistant::noteProgress(Delegation& delegation, const QString& text) {
    if (text.isEmpty()) return;
    delegation.steps.append(text);
    while (delegation.steps.size() > keptSteps) delegation.steps.removeFirst();
}

} // namespace ixo
