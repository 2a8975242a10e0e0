#pragma once

#include "knowledge/Recording.h"
#include "knowledge/Workflow.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace ixo {

class IxoAccount;
class Worker;

// Turns a taught session (a Recording and its folder of screenshots) into a Workflow with one
// structured model request: a text timeline of every event, up to ten captioned screenshots,
// fixed instructions and the strict schema "workflow". The answer is read strictly, every key
// at every depth with its type, and mapped onto a new workflow or onto a copy of the one the
// session teaches again. Nothing is saved, logged or retried here: the caller decides.
//
// Frames are read only when their name is "frame-" + three or more digits + ".jpg" and the
// file, once links are followed, is a regular file right inside the recording's folder; any
// other name counts as a missing frame, so a recording can never send a file from elsewhere.
namespace WorkflowWriteUp {

// How long the model may take to answer.
inline constexpr double timeoutSeconds = 240;
// The model tried when the first one fails.
inline const QString fallbackModel = QStringLiteral("gpt-6.1-terra");
// Screenshots sent at most, and how many of them may be the user's clicks.
inline constexpr int maxKeyFrames = 10;
inline constexpr int maxClickFrames = 8;
// A bigger frame file counts as missing.
inline constexpr qint64 maxFrameBytes = 8 * 1024 * 1024;

// "mm:ss" of the whole seconds from `start` to `at` (the fraction dropped, a negative span
// taken as 0; minutes are not capped: 3725.9 s gives "62:05").
QString stamp(const QDateTime& at, const QDateTime& start);
// The recording as lines: its title, a header, then one line per event in stored order:
// "[mm:ss] text", with " {role at x,y}" (the centre of the control's frame) for events that are
// not speech and whose control has a whole frame.
QString timeline(const Recording& recording);
// The events whose screenshots are sent: the last 8 clicks (user events with a frame) and the
// other framed events spread over the room left, in time order, clicks first at equal times.
std::vector<RecordedEvent> keyFrames(const Recording& recording);

// Whether `name` is a frame's file name: "frame-" + three or more digits + ".jpg".
bool isFrameName(const QString& name);
// The bytes of the frame `name` in `folder`; none when the name is not a frame's, the file is
// not a regular file right inside the folder (links followed), is bigger than maxFrameBytes or
// cannot be read. Any thread.
std::optional<QByteArray> readFrame(const QString& folder, const QString& name);

// The message content: the timeline, then for each key frame N that can be read its caption
// "Screenshot N at mm:ss: text" and the image as a JPEG data address. A frame that cannot be
// read is left out without taking its number away from the rest. Reads files: any thread.
QJsonArray content(const Recording& recording, const QString& folder);
// The seventeen lines of the model's instructions.
QString instructions();
// The schema "workflow": every object lists all its properties as required and allows no other.
const QJsonObject& schema();
// The whole request body for `model`.
QJsonObject body(const QString& model, const QJsonArray& content);

// The model's answer read onto a workflow: a copy of `existing` one version up (its id, dates
// and runs kept, its notes replaced), or a new one with an id made from the name; the content
// copied exactly as written, steps numbered "s1", "s2" ...; `recordingID` the recording's id.
// Throws ModelResponses::APIError naming the first key that is missing or of another type, or
// saying the answer is not a JSON object.
Workflow workflowFrom(const QString& answer, const Recording& recording,
                      const std::optional<Workflow>& existing);

// Reads the frames (on `files` after the writes queued there, else on the calling thread),
// asks `model` through the account's "v1/responses" within timeoutSeconds and maps the answer.
// Throws whatever the request or the reading of the answer throws. Main thread.
QCoro::Task<Workflow> distill(IxoAccount& account, Recording recording, QString folder,
                              std::optional<Workflow> existing, QString model,
                              std::shared_ptr<Worker> files);

} // namespace WorkflowWriteUp
} // namespace ixo
