#pragma once

#include "base/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ixo {

// A value that changes from one run of a workflow to the next. Its identity is its name.
struct WorkflowInput {
    QString name;        // snake_case; steps refer to it as {name}
    QString description; // what the value is, with its default when it has one
    QString example;     // may be empty
    bool required = true;

    const QString& id() const { return name; }
    bool operator==(const WorkflowInput&) const = default;
};

// What a step acts on. Every field may be empty.
struct WorkflowTarget {
    QString app;
    QString window; // window title
    QString role;   // button, link, field, menu item, tab, ...
    QString label;  // the exact on-screen label
    QString url;    // address of the page it is on
    QString hint;   // where it is, in words

    bool operator==(const WorkflowTarget&) const = default;
};

struct WorkflowStep {
    QString id;          // unique within the workflow: "s1", "s2", ...
    QString instruction; // imperative, may hold {input_name} references
    WorkflowTarget target;
    QString input;        // the value the step enters; empty when none
    QString expect;       // what should be visible afterwards; may be empty
    bool confirm = false; // commits something hard to undo: the user is asked first

    bool operator==(const WorkflowStep&) const = default;
};

// A procedure the user taught the program. Identity is `id`, which also names its file
// (`id` + ".json" in the workflows folder). A record built in code starts at version 1 with
// both dates now.
struct Workflow {
    QString id;
    QString name;     // short and specific: shown and spoken
    QString summary;  // one sentence: the goal
    QString app;      // the application it starts in; may be empty
    QString startURL; // the address it starts at; may be empty
    QList<WorkflowInput> inputs;
    QList<WorkflowStep> steps;
    QString successCheck; // how to tell the whole task is finished; may be empty
    QStringList phrases;  // ways the user may ask for it
    QStringList notes;    // tips and corrections gathered later
    QDateTime createdAt = Clock::now();
    QDateTime updatedAt = Clock::now(); // set by every save
    std::int64_t version = 1;
    std::int64_t runCount = 0;
    std::optional<QDateTime> lastRunAt;
    std::optional<QString> lastRunResult;
    // The teaching recording it was written from, also that recording's folder name.
    std::optional<QString> recordingID;

    bool operator==(const Workflow&) const = default;

    // The text a model is handed to carry the workflow out: name, id and version, goal,
    // inputs, where to start, the numbered steps, the done-when check and the notes.
    QString guide() const;
    // One line of the index of saved workflows: "[id] name: summary", then the inputs.
    QString indexLine() const;
    // The inputs the task cannot go ahead without, in their order.
    QList<WorkflowInput> requiredInputs() const;

    // ---- The file ----

    // The JSON object of the file: keys as the field names, optionals without a value left
    // out, dates as "YYYY-MM-DDTHH:MM:SSZ" (fractions of a second dropped). None when a date
    // is invalid, since such a file would not read back.
    std::optional<QJsonObject> toJson() const;
    // The file's bytes: toJson() pretty-printed with sorted keys.
    std::optional<QByteArray> fileData() const;
    // A workflow from its JSON object, read strictly: every key that is not optional must be
    // there with a value of its type, at every depth; an optional key may be absent or null;
    // dates only as "YYYY-MM-DDTHH:MM:SSZ". Unknown keys are ignored. On failure, `why` says
    // what was wrong (for the log).
    static std::optional<Workflow> fromJson(const QJsonObject& object, QString* why = nullptr);
    // The same from a file's bytes (UTF-8 JSON holding one object).
    static std::optional<Workflow> fromFileData(const QByteArray& data, QString* why = nullptr);

    // ---- Identifiers that name files ----

    // Longest identifier, in bytes of UTF-8: with ".json" it fits a file name.
    static constexpr qsizetype maxIDBytes = 200;
    // Whether `id` may name a file or folder: not empty, only letters, marks, digits (of any
    // script) and "-", at most maxIDBytes of UTF-8. Every identifier made by makeID() is, and
    // so is a recording's "rec-" + 8 hexadecimal digits.
    static bool isSafeID(const QString& id);
};

} // namespace ixo
