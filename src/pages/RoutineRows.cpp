#include "pages/RoutineRows.h"

#include "pages/DotSeparator.h"
#include "platform/PrivateBrowsing.h"

#include <algorithm>

namespace ixo {

namespace RoutineRows {

QString meta(const RoutineSuggestion& suggestion) {
    QStringList parts{suggestion.frequency()};
    const QString apps = suggestion.apps.join(QStringLiteral(", "));
    if (!apps.isEmpty()) parts.append(apps);
    return parts.join(dotSeparator);
}

QVariantMap suggestion(const RoutineSuggestion& suggestion, bool settingUp) {
    return {
        {QStringLiteral("id"), suggestion.id},
        {QStringLiteral("name"), suggestion.name},
        {QStringLiteral("summary"), suggestion.summary},
        {QStringLiteral("meta"), meta(suggestion)},
        {QStringLiteral("request"),
         QStringLiteral("\u201c") + suggestion.request + QStringLiteral("\u201d")},
        {QStringLiteral("app"), suggestion.apps.value(0)},
        {QStringLiteral("settingUp"), settingUp},
    };
}

QString patternTitle(const RoutinePattern& pattern) {
    if (pattern.apps.isEmpty()) return QStringLiteral("A task you repeat");
    return QStringLiteral("In ") + RoutineTexts::list(pattern.apps);
}

QString patternCount(const RoutinePattern& pattern) {
    if (pattern.isReady()) return QStringLiteral("Ready");
    const qint64 seen = std::min(pattern.occurrences, RoutineTexts::readyOccurrences);
    return QString::number(seen) + QStringLiteral(" of ") +
           QString::number(RoutineTexts::readyOccurrences);
}

QVariantMap pattern(const RoutinePattern& pattern, const RoutineTexts& texts) {
    return {
        {QStringLiteral("id"), pattern.id},
        {QStringLiteral("app"), pattern.apps.value(0)},
        {QStringLiteral("title"), patternTitle(pattern)},
        {QStringLiteral("steps"), pattern.steps.join(QStringLiteral(" \u2192 "))},
        {QStringLiteral("progress"), texts.progress(pattern)},
        {QStringLiteral("ready"), pattern.isReady()},
        {QStringLiteral("count"), patternCount(pattern)},
        {QStringLiteral("fraction"), pattern.progress()},
    };
}

QString passedSubtitle(const RoutineSuggestion& suggestion) {
    QString why;
    if (suggestion.status == RoutineSuggestion::Status::Dismissed)
        why = QStringLiteral("You asked Ixo not to suggest it.");
    else
        why = suggestion.reason.value_or(suggestion.summary);
    return why + dotSeparator + suggestion.frequency();
}

QVariantMap passed(const RoutineSuggestion& suggestion) {
    return {
        {QStringLiteral("id"), suggestion.id},
        {QStringLiteral("name"), suggestion.name},
        {QStringLiteral("subtitle"), passedSubtitle(suggestion)},
    };
}

QVariantMap browser(const RoutineCenter::BrowserAccess& browser) {
    const QString title = browser.denied ? QStringLiteral("Ixo can't check ") + browser.name
                                         : QStringLiteral("Let Ixo check ") + browser.name;
    // A check for private windows is promised only for a browser that has one; of one without,
    // Ixo can't tell private windows apart, and the advice says what to do about it.
    const QString subtitle =
        PrivateBrowsing::tellsPrivateWindows(browser.id)
            ? QStringLiteral("Ixo checks for private windows before noting anything in ") +
                  browser.name + QStringLiteral(". Until you allow it, it notes nothing there.")
            : QStringLiteral("So Ixo can note ") + browser.name +
                  QStringLiteral("'s page addresses. Ixo can't tell when a window of ") +
                  browser.name + QStringLiteral(" is private, so add ") + browser.name +
                  QStringLiteral(" to the apps Ixo never watches if you browse privately in it.");
    return {
        {QStringLiteral("id"), browser.id},
        {QStringLiteral("name"), browser.name},
        {QStringLiteral("denied"), browser.denied},
        {QStringLiteral("title"), title},
        {QStringLiteral("subtitle"), subtitle},
        {QStringLiteral("button"),
         browser.denied ? QStringLiteral("Open Settings\u2026") : QStringLiteral("Allow\u2026")},
    };
}

} // namespace RoutineRows

RoutineRowActions::RoutineRowActions(RoutineCenter& routines, QObject* parent)
    : QObject(parent), routines(routines) {}

void RoutineRowActions::setUp(const QString& id) {
    routines.setUp(id, false);
}

void RoutineRowActions::showIxo(const QString& id) {
    routines.showIxo(id);
}

void RoutineRowActions::snooze(const QString& id) {
    routines.snooze(id);
}

void RoutineRowActions::dismiss(const QString& id) {
    routines.dismiss(id);
}

void RoutineRowActions::suggestAgain(const QString& id) {
    routines.suggestAgain(id);
}

} // namespace ixo
