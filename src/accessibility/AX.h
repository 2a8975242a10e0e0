#pragma once

#include "accessibility/AXInfo.h"
#include "base/Clock.h"
#include "platform/AccessibilityBackend.h"

#include <QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo::AX {

// Reading and pressing the controls of other applications through the desktop's
// accessibility service.
//
// The plain functions run on the caller's thread and block it for the service's round trips
// (each bounded by a time-out), so they belong on the accessibility thread: inside a job of
// offMain() or of backend()->dispatch(), or in tests over an in-memory tree. Main-thread code
// uses offMain() and the ...Async forms, which run there and resume on the main thread.
// Whatever cannot be read (the element went away, its application does not answer, there is
// no accessibility bus) reads as absent: nil, false or no matches.

using Element = AccessibilityBackend::Element;
using Application = AccessibilityBackend::Application;
using Attribute = AccessibilityBackend::Attribute;

// The service behind every helper: AT-SPI unless a test installed another. Safe from any
// thread.
void setBackend(std::shared_ptr<AccessibilityBackend> backend);
std::shared_ptr<AccessibilityBackend> backend();

// The 19 roles a user acts on (buttons, links, menu items, fields, rows ...).
const QSet<QString>& actionable();

// Labels are cut to this many characters (graphemes).
inline constexpr qsizetype labelLimit = 120;

// Typed reads: absent when missing, unreadable or of another type.
std::optional<QString> string(const Element& element, Attribute name);
Element element(const Element& element, Attribute name);
std::optional<std::vector<Element>> elements(const Element& element, Attribute name);

// The description of the element under a point in screen coordinates.
std::optional<AXInfo> infoAt(QPointF point);
// The description of the element with the keyboard focus, desktop-wide.
std::optional<AXInfo> focusedInfo();
// The description of `element`, or of its nearest actionable ancestor within four parents.
AXInfo describe(const Element& element);
// The element's frame in screen pixels.
std::optional<QRectF> frame(const Element& element);
// The running application with that name or program name (compared without regard to case,
// never this process), else the front application unless that is this process.
std::optional<Application> targetApp(const std::optional<QString>& name);
// Presses the element. True when the application reports that it did.
bool press(const Element& element);
// The readable label: title, description, placeholder, shown value, help, or the text of one
// of the first four children.
std::optional<QString> labelOf(const Element& element);

// The spoken word for a role: "button", "field", ... "control" for any other.
QString friendlyRole(const std::optional<QString>& role);
// The roles a word stands for ("button", "text field", "AXSlider"); nothing for an empty
// word or one outside the table.
std::optional<QSet<QString>> roles(const QString& word);
// The form in which labels are compared: lower case, without ellipses, single blanks.
QString normalize(const QString& text);

// One result of find().
struct Match {
    Element element;
    // describe() of the element: possibly of an actionable ancestor.
    AXInfo info;
    // 100 equal, 70 starts with, 50 contains the label; plus 10 for an actionable role.
    int score = 0;
};

inline constexpr std::size_t maxMatches = 5;
inline constexpr int maxVisited = 8000;

// The controls of `app` whose label matches `label`, best first, at most five. A breadth-first
// walk from the focused window and the first three windows that stops after `budgetSeconds`
// or 8000 elements and ranks what it found. `role`: a role word as roles() reads it, or none.
std::vector<Match> find(const QString& label, const std::optional<QString>& role,
                        const Application& app, double budgetSeconds);

// Whether the application is a web browser whose pages we read (the Chromium family, Firefox,
// Epiphany), told by its program's file name.
bool isBrowser(const Application& app);

// Asks a browser engine (the Chromium family, Firefox, Electron applications) to expose the
// accessibility tree of its pages. On this desktop that is the session's switch for assistive
// technologies; true only when this call turned it on. Each process id is tried once for the
// life of this process, whatever the outcome.
bool enableWebAccessibility(const Application& app);

// ---- Main thread ----------------------------------------------------------------------------

namespace detail {
QCoro::Task<void> runOffMain(std::shared_ptr<AccessibilityBackend> backend,
                             std::function<void()> job, Clock::Duration limit, QString what,
                             std::shared_ptr<bool> finished);

// Built outside the coroutine, so that no lambda or temporary of the coroutine's own holds
// the job (see docs/DEVELOPING.md on GCC 12).
template <typename T>
std::function<void()> storing(std::function<T()> job, std::shared_ptr<std::optional<T>> result) {
    return [job = std::move(job), result = std::move(result)] { *result = job(); };
}
} // namespace detail

// Runs `job` on the accessibility thread and resumes on the main thread with its result. A job
// still running after `limit` is left to finish on its own and the caller gets `whenLate`
// (logged). Main thread only.
template <typename T>
QCoro::Task<T> offMain(std::function<T()> job, T whenLate, Clock::Duration limit, QString what) {
    auto result = std::make_shared<std::optional<T>>();
    auto finished = std::make_shared<bool>(false);
    // Written on the accessibility thread before the hand-over to the main thread, read on
    // the main thread after it; a late result is written where nobody reads any more.
    std::function<void()> wrapped = detail::storing<T>(job, result);
    // Every argument named: GCC 12 destroys temporaries of a co_await expression twice.
    std::shared_ptr<AccessibilityBackend> service = backend();
    co_await detail::runOffMain(service, wrapped, limit, what, finished);
    if (!*finished || !result->has_value()) co_return whenLate;
    co_return std::move(**result);
}

QCoro::Task<std::optional<AXInfo>> infoAtAsync(QPointF point);
QCoro::Task<std::optional<AXInfo>> focusedInfoAsync();
QCoro::Task<std::optional<Application>> targetAppAsync(std::optional<QString> name);
QCoro::Task<std::vector<Match>> findAsync(QString label, std::optional<QString> role,
                                          Application app, double budgetSeconds);
QCoro::Task<bool> pressAsync(Element element);
QCoro::Task<bool> enableWebAccessibilityAsync(Application app);

} // namespace ixo::AX
