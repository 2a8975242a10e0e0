#pragma once

// What the write-up's and the coordinator's tests share: a model's answer for a taught workflow
// and the backend's reply that carries it.
#include "base/Json.h"
#include "support/FakeBackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ixo::test {

inline QJsonObject draftTarget(const QString& label, const QString& hint) {
    return QJsonObject{{"app", "Thunderbird"}, {"window", "Inbox"}, {"role", "button"},
                       {"label", label},       {"url", ""},         {"hint", hint}};
}

// A whole, well-formed answer: two required inputs and an optional one, two steps, phrases
// and a note.
inline QJsonObject draftAnswer(const QString& name = QStringLiteral("Send the weekly report")) {
    return QJsonObject{
        {"name", name},
        {"summary", "Emails the weekly report to the team."},
        {"app", "Thunderbird"},
        {"start_url", ""},
        {"success_check", "The report is in Sent."},
        {"inputs", QJsonArray{QJsonObject{{"name", "week"},
                                          {"description", "the week of the report"},
                                          {"example", "week 12"},
                                          {"required", true}},
                              QJsonObject{{"name", "note"},
                                          {"description", "a note for the team, none by default"},
                                          {"example", ""},
                                          {"required", false}},
                              QJsonObject{{"name", "recipient"},
                                          {"description", "who gets it"},
                                          {"example", "ada@example.com"},
                                          {"required", true}}}},
        {"steps", QJsonArray{QJsonObject{{"instruction", "Click \u201CWrite\u201D in the toolbar"},
                                         {"target", draftTarget("Write", "toolbar, top left")},
                                         {"input", ""},
                                         {"expect", "A new message window opens"},
                                         {"confirm", false}},
                             QJsonObject{{"instruction", "Click \u201CSend\u201D"},
                                         {"target", draftTarget("Send", "")},
                                         {"input", "{recipient}"},
                                         {"expect", ""},
                                         {"confirm", true}}}},
        {"phrases", QJsonArray{"send the weekly report", "send the report for week 12"}},
        {"notes", QJsonArray{"Attach the PDF, not the sheet"}},
    };
}

// The backend's reply whose answer text is `answer`.
inline FakeBackend::Reply answering(const QString& answer) {
    return FakeBackend::Reply::json(
        200, {{"id", "resp_1"},
              {"output",
               QJsonArray{QJsonObject{{"type", "reasoning"}, {"summary", QJsonArray()}},
                          QJsonObject{{"type", "message"},
                                      {"content", QJsonArray{QJsonObject{{"type", "output_text"},
                                                                         {"text", answer}}}}}}}});
}

inline FakeBackend::Reply answering(const QJsonObject& draft) {
    return answering(QString::fromUtf8(Json::compact(draft)));
}

// A failed request: HTTP 500 with the backend's error object.
inline FakeBackend::Reply failing(const QString& message) {
    return FakeBackend::Reply::json(500, {{"error", QJsonObject{{"message", message}}}});
}

} // namespace ixo::test
