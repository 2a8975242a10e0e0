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
#include <mutex>
#include <optional>
#include <vector>

namespace ixo {

class PostedEventLedger;

// Reading and pressing the controls of other applications through the desktop's
// accessibility service: one object over one service, made by the composition root and
// handed to whoever reads controls.
//
// The plain members run on the caller's thread and block it for the service's round trips
// (each bounded by a time-out), so they belong on the accessibility thread: inside a job of
// offMain() or of backend().dispatch(), or in tests over an in-memory tree. Main-thread code
// uses offMain() and the ...Async forms, which run there and resume on the main thread.
// Whatever cannot be read (the element went away, its application does not answer, there is
// no accessibility bus, or the object was made without a service) reads as absent: nil, false
// or no matches.
class AX : public std::enable_shared_from_this<AX> {
public:
    using Element = AccessibilityBackend::Element;
    using Application = AccessibilityBackend::Application;
    using Attribute = AccessibilityBackend::Attribute;

    // Over `backend`; none: no accessibility service, every read is absent. Held by a
    // shared_ptr: the ...Async forms keep it alive until their jobs have run. Every press goes
    // into `ledger` (when given) before it is done, beside the program's posted input.
    explicit AX(std::shared_ptr<AccessibilityBackend> backend,
                std::shared_ptr<PostedEventLedger> ledger = nullptr);
    ~AX();
    AX(const AX&) = delete;
    AX& operator=(const AX&) = delete;

    // The service behind every member (a quiet one when none was given). Safe from any thread.
    AccessibilityBackend& backend() const { return *service; }

    // The 19 roles a user acts on (buttons, links, menu items, fields, rows ...).
    static const QSet<QString>& actionable();

    // Labels are cut to this many characters (graphemes).
    static constexpr qsizetype labelLimit = 120;

    // Typed reads: absent when missing, unreadable or of another type.
    std::optional<QString> string(const Element& element, Attribute name) const;
    Element element(const Element& element, Attribute name) const;
    std::optional<std::vector<Element>> elements(const Element& element, Attribute name) const;

    // The description of the element under a point in screen coordinates.
    std::optional<AXInfo> infoAt(QPointF point) const;
    // The description of the element with the keyboard focus, desktop-wide.
    std::optional<AXInfo> focusedInfo() const;
    // The element under a point (none: the one with the keyboard focus), described, with the
    // process id of its application (0 when it does not say). No info when nothing is there.
    // `foundAt`: when the service named the element (Clock's monotonic time), before its
    // description was read; none when nothing was found.
    struct Located {
        std::optional<AXInfo> info;
        qint64 pid = 0;
        std::optional<Clock::Duration> foundAt;
    };
    Located locate(std::optional<QPointF> point) const;
    // The description of `element`, or of its nearest actionable ancestor within four parents.
    AXInfo describe(const Element& element) const;
    // The element's frame in screen pixels.
    std::optional<QRectF> frame(const Element& element) const;
    // Whether the element is on screen; none when that can't be read.
    std::optional<bool> showing(const Element& element) const;
    // The running application with that name or program name (compared without regard to
    // case, never this process), else the front application unless that is this process.
    std::optional<Application> targetApp(const std::optional<QString>& name) const;
    // Presses the element. True when the application reports that it did.
    bool press(const Element& element) const;
    // The readable label: title, description, placeholder, shown value, help, or the text of
    // one of the first four children.
    std::optional<QString> labelOf(const Element& element) const;

    // The spoken word for a role: "button", "field", ... "control" for any other.
    static QString friendlyRole(const std::optional<QString>& role);
    // The roles a word stands for ("button", "text field", "AXSlider"); nothing for an empty
    // word or one outside the table.
    static std::optional<QSet<QString>> roles(const QString& word);
    // The form in which labels are compared: lower case, without ellipses, single blanks.
    static QString normalize(const QString& text);

    // One result of find().
    struct Match {
        Element element;
        // describe() of the element: possibly of an actionable ancestor.
        AXInfo info;
        // 100 equal, 70 starts with, 50 contains the label; plus 10 for an actionable role.
        int score = 0;
    };

    static constexpr std::size_t maxMatches = 5;
    static constexpr int maxVisited = 8000;

    // The controls of `app` whose label matches `label`, best first, at most five. A
    // breadth-first walk from the focused window and the first three windows that stops after
    // `budgetSeconds` or 8000 elements and ranks what it found. `role`: a role word as roles()
    // reads it, or none.
    std::vector<Match> find(const QString& label, const std::optional<QString>& role,
                            const Application& app, double budgetSeconds) const;

    // Whether the application is a web browser whose pages we read (the Chromium family,
    // Firefox, Epiphany), told by its program's file name.
    static bool isBrowser(const Application& app);
    // The same told by the program's file name alone ("firefox", "google-chrome").
    static bool isBrowserProgram(const QString& program);

    // Asks a browser engine (the Chromium family, Firefox, Electron applications) to expose
    // the accessibility tree of its pages. On this desktop that is the session's switch for
    // assistive technologies; true only when this call turned it on. Each process id is tried
    // once for the life of this object, whatever the outcome.
    bool enableWebAccessibility(const Application& app);

    // ---- Main thread ------------------------------------------------------------------------

    // Runs `job` on the accessibility thread and resumes on the main thread with its result.
    // A job still running after `limit` is left to finish on its own and the caller gets
    // `whenLate` (logged). Main thread only.
    template <typename T>
    QCoro::Task<T> offMain(std::function<T()> job, T whenLate, Clock::Duration limit,
                           QString what) const {
        auto result = std::make_shared<std::optional<T>>();
        auto finished = std::make_shared<bool>(false);
        // Written on the accessibility thread before the hand-over to the main thread, read on
        // the main thread after it; a late result is written where nobody reads any more.
        std::function<void()> wrapped = storing<T>(job, result);
        // Every argument named: GCC 12 destroys temporaries of a co_await expression twice.
        std::shared_ptr<AccessibilityBackend> backend = service;
        co_await runOffMain(backend, wrapped, limit, what, finished);
        if (!*finished || !result->has_value()) co_return whenLate;
        co_return std::move(**result);
    }

    QCoro::Task<std::optional<AXInfo>> infoAtAsync(QPointF point) const;
    QCoro::Task<std::optional<AXInfo>> focusedInfoAsync() const;
    QCoro::Task<Located> locateAsync(std::optional<QPointF> point, Clock::Duration limit) const;
    QCoro::Task<std::optional<Application>> targetAppAsync(std::optional<QString> name) const;
    QCoro::Task<std::vector<Match>> findAsync(QString label, std::optional<QString> role,
                                              Application app, double budgetSeconds) const;
    QCoro::Task<bool> pressAsync(Element element) const;
    QCoro::Task<bool> enableWebAccessibilityAsync(Application app);

private:
    std::shared_ptr<PostedEventLedger> ledger;
    static QCoro::Task<void> runOffMain(std::shared_ptr<AccessibilityBackend> backend,
                                        std::function<void()> job, Clock::Duration limit,
                                        QString what, std::shared_ptr<bool> finished);

    // Built outside the coroutine, so that no lambda or temporary of the coroutine's own holds
    // the job (see docs/DEVELOPING.md on GCC 12).
    template <typename T>
    static std::function<void()> storing(std::function<T()> job,
                                         std::shared_ptr<std::optional<T>> result) {
        return [job = std::move(job), result = std::move(result)] { *result = job(); };
    }

    std::optional<AXInfo>
    describeFound(const char* what,
                  const std::function<Element(AccessibilityBackend&)>& find) const;

    std::shared_ptr<AccessibilityBackend> service;
    // Process ids whose web accessibility was already handled. The press tools, the
    // front-page reader and the tour all ask, from detached jobs, so the look-up and the
    // insertion happen under one lock.
    std::mutex webMutex;
    QSet<qint64> webHandled;
};

} // namespace ixo
