#include "routines/RoutineDescriber.h"

#include "base/Json.h"
#include "knowledge/ModelResponses.h"
#include "routines/RoutineSuggestion.h"

#include <QJsonArray>

#include <algorithm>

namespace ixo::RoutineDescriber {

namespace {

QString firstTime(const RoutineFinder::Episode& episode, const LocalCalendar& calendar) {
    if (episode.events.empty()) return QString();
    return calendar.formatted(episode.events.front().at, timePattern);
}

} // namespace

QString input(const RoutineFinder::Candidate& candidate, const QStringList& workflows,
              const CalendarContext& context) {
    const LocalCalendar calendar(context);
    QStringList lines;
    lines << QStringLiteral("Seen ") + QString::number(candidate.episodes.size()) +
                 QStringLiteral(" times on ") + QString::number(candidate.days) +
                 QStringLiteral(" different days in the past week, usually taking about ") +
                 QString::number(RoutineSuggestion::minutes(candidate.typicalSeconds)) +
                 QStringLiteral(" min.");
    lines << QStringLiteral("Apps: ") + candidate.apps().join(QStringLiteral(", ")) +
                 QLatin1Char('.');

    // Oldest first, whatever order the episodes joined in.
    std::vector<QDateTime> starts;
    for (const RoutineFinder::Episode& episode : candidate.episodes)
        if (!episode.events.empty()) starts.push_back(episode.events.front().at);
    std::stable_sort(starts.begin(), starts.end());
    QStringList times;
    for (const QDateTime& start : starts)
        times << calendar.formatted(start, timePattern);
    lines << QStringLiteral("Started at: ") + times.join(QStringLiteral("; ")) + QLatin1Char('.');

    int n = 0;
    for (const RoutineFinder::Episode& example : candidate.examples()) {
        ++n;
        lines << QString();
        lines << QStringLiteral("Example ") + QString::number(n) + QStringLiteral(" (") +
                     firstTime(example, calendar) + QStringLiteral("):");
        int k = 0;
        for (const RoutineStep& step : RoutineFinder::outline(example, candidate, outlineLimit))
            lines << QString::number(++k) + QStringLiteral(". ") + step.text;
    }
    lines << QString();
    if (workflows.isEmpty())
        lines << QStringLiteral("The user has no saved workflows yet.");
    else
        lines << QStringLiteral("The user's saved workflows: ") +
                     workflows.mid(0, workflowLimit).join(QStringLiteral("; ")) + QLatin1Char('.');
    return lines.join(QLatin1Char('\n'));
}

QString instructions() {
    const QStringList lines{
        QStringLiteral("Ixo is a voice assistant that operates a computer with a computer-use "
                       "model. On the user's computer, Ixo noticed a task that seems to repeat, "
                       "and you decide whether Ixo should offer to take it over."),
        QString(),
        QStringLiteral("You get up to three examples of the task from the past week. Each lists "
                       "what the user did: the apps and pages they used and the buttons, links "
                       "and menu items they clicked. Ixo never records what was typed, and "
                       "anything that differed between examples is marked as varying instead of "
                       "named."),
        QString(),
        QStringLiteral(
            "Suggest it (suggest: true) only if it's one concrete, repeatable task with mostly "
            "the same steps each time, that Ixo could do from a short spoken request, and that "
            "would save real effort: for example exporting a report and filing it somewhere, "
            "entering the same kind of record, or moving information from one app into another. "
            "Don't suggest open-ended or judgment-heavy work such as reading or answering email, "
            "chatting, browsing, writing, design or coding, or examples that don't look like the "
            "same task. Don't suggest anything one of the user's saved workflows already does."),
        QString(),
        QStringLiteral("- name: a short task name in the imperative, like \u201CDownload the "
                       "Stripe payout report to Drive\u201D."),
        QStringLiteral("- summary: one friendly sentence to the user about what they keep doing, "
                       "starting with \u201CYou\u201D, like \u201CYou export the week's payouts "
                       "from Stripe and upload them to the Finance folder in Drive most "
                       "mornings.\u201D Mention only what appears in every example."),
        QStringLiteral("- request: what the user could say to Ixo next time, short and natural, "
                       "like \u201CPut the payout report in Drive\u201D."),
        QStringLiteral("- reason: one short sentence on why it is or isn't worth suggesting."),
        QStringLiteral("Never add personal details that aren't in the named steps."),
    };
    return lines.join(QLatin1Char('\n'));
}

const QJsonObject& schema() {
    // Built once; C++ makes the first use thread-safe.
    static const QJsonObject made = [] {
        const QJsonObject text{{QStringLiteral("type"), QStringLiteral("string")}};
        return QJsonObject{
            {QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("additionalProperties"), false},
            {QStringLiteral("required"),
             QJsonArray{QStringLiteral("suggest"), QStringLiteral("name"),
                        QStringLiteral("summary"), QStringLiteral("request"),
                        QStringLiteral("reason")}},
            {QStringLiteral("properties"),
             QJsonObject{
                 {QStringLiteral("suggest"),
                  QJsonObject{{QStringLiteral("type"), QStringLiteral("boolean")}}},
                 {QStringLiteral("name"), text},
                 {QStringLiteral("summary"), text},
                 {QStringLiteral("request"), text},
                 {QStringLiteral("reason"), text},
             }},
        };
    }();
    return made;
}

QJsonObject body(const QString& model, const QString& input) {
    return ModelResponses::structuredBody(model, instructions(), input, QStringLiteral("low"),
                                          QStringLiteral("routine"), schema());
}

Draft decode(const QString& answer) {
    const std::optional<QJsonObject> object = Json::parseObject(answer.toUtf8());
    if (!object)
        throw ModelResponses::APIError(
            QStringLiteral("The routine description is not a JSON object"));
    const auto missing = [](const char* key) {
        return ModelResponses::APIError(QStringLiteral("The routine description has no ") +
                                        QLatin1String(key) + QStringLiteral(" of its type"));
    };
    const auto suggest = Json::boolean(*object, QStringLiteral("suggest"));
    if (!suggest) throw missing("suggest");
    Draft draft;
    draft.suggest = *suggest;
    const std::pair<const char*, QString*> texts[] = {{"name", &draft.name},
                                                      {"summary", &draft.summary},
                                                      {"request", &draft.request},
                                                      {"reason", &draft.reason}};
    for (const auto& [key, field] : texts) {
        const auto value = Json::string(*object, QLatin1String(key));
        if (!value) throw missing(key);
        *field = *value;
    }
    return draft;
}

QCoro::Task<Draft> describe(IxoAccount& account, RoutineFinder::Candidate candidate,
                            QStringList workflows, QString model, CalendarContext calendar) {
    const QJsonObject request = body(model, input(candidate, workflows, calendar));
    QCoro::Task<QString> asking = ModelResponses::responseText(account, request, timeoutSeconds);
    const QString answer = co_await std::move(asking);
    Draft draft = decode(answer);
    co_return draft;
}

} // namespace ixo::RoutineDescriber
