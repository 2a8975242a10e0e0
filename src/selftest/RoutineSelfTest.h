#pragma once

#include "routines/ActivityEvent.h"
#include "routines/CalendarContext.h"
#include "selftest/CheckPrinter.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

class AccessibilityBackend;
class IxoAccount;
struct RoutinePattern;

// "--routines-selftest [live] [capture]": checks routine noticing's rules on a made-up week
// (SampleWeek) without the user's history. Offline, always: the finder, outliner, describer
// input and lesson on the week; what is kept of addresses, titles and typing; the activity log
// in a throw-away folder. "live" adds the models' judgement and write-up through the signed-in
// account; "capture" drives the real watcher with input posted as the user's hand would. One
// line per check (CheckPrinter), then the summary. Main thread.
namespace RoutineSelfTest {

// The feature the planted task's clicks on "Export" give.
inline const QString exportFeature = QStringLiteral("click:com.google.Chrome|button|export");

// "All routine checks passed", or the count of failures.
QString summary(int failures);

// The checks on the week. `now` and `calendar` are the run's: days and "today" are theirs.
// `progress` words a watched pattern's way to a suggestion (none: its counts alone).
void checkFinder(CheckPrinter& out, const std::vector<ActivityEvent>& week, const QDateTime& now,
                 const CalendarContext& calendar,
                 const std::function<QString(const RoutinePattern&)>& progress = {});
void checkPrivacyRules(CheckPrinter& out, const QDateTime& now);
// The log's rules in a new folder under `temporary`, which it removes again when they pass.
void checkLog(CheckPrinter& out, const QString& temporary, const QDateTime& now,
              const CalendarContext& calendar);

// What the live checks ask the models with.
struct Models {
    QString memoryModel;
    QString workflowModel;
};
// The models' checks on the week: whether the payout task is worth offering, its write-up, and
// whether the daily mail is passed over. Each request in turn.
QCoro::Task<void> checkModel(CheckPrinter& out, IxoAccount& account, Models models,
                             std::vector<ActivityEvent> week, QDateTime now,
                             CalendarContext calendar);

// The centre of the first push button labelled `label` in the active window (else the first
// window) of the application with process id `pid`: a depth-first walk down to depth 7, the
// button's description compared first, then its name. Blocks on the service: call it on the
// accessibility thread.
std::optional<QPointF> findButton(AccessibilityBackend& backend, qint64 pid, const QString& label);

// A raw day file's line without its time: the typed-text check reads only what the watcher
// wrote, never the time stamp, whose digits could hold the typed ones by chance.
QString withoutTime(const QByteArray& line);

// The whole mode; true when every check passed.
QCoro::Task<bool> run(QStringList words,
                      std::function<QString(const RoutinePattern&)> progress = {});

} // namespace RoutineSelfTest
} // namespace ixo
