#pragma once

#include "platform/AccessibilityBackend.h"

#include <memory>

namespace ixo {

class Worker;

// The desktop's accessibility service over AT-SPI2 (libatspi).
//
// libatspi keeps process-wide state that is not safe across threads, so every call runs on
// one thread: the worker handed in by the composition root ("ixo.accessibility"). dispatch()
// queues a job there, and a call made from any other thread waits its turn there. Only one
// backend is live at a time (libatspi's state is the process's); the worker must outlive
// it, and once the worker is gone every call answers empty and dispatched jobs are dropped. Each
// call to an application is bounded by a time-out of one second; an application that let one run
// out is not asked again for five seconds, so a hung application costs one time-out per search, not
// one per element. Without an accessibility bus (none in the session, or it stopped) every call
// fails at once, and the bus is looked for again ten seconds later.
//
// The focused element is found by walking the active window for the element in the focused
// state; the element under a point by asking the window under it (the active one first, else
// the smallest) for its deepest child there. Windows of this process are left out of the
// latter: our overlay lets clicks through to what lies below.
class AtspiBackend final : public AccessibilityBackend {
public:
    // Runs libatspi on `worker` (held weakly: its owner decides how long it lives); none:
    // there is no thread, every call answers empty.
    explicit AtspiBackend(std::shared_ptr<Worker> worker);
    ~AtspiBackend() override;

    void dispatch(std::function<void()> job) override;
    bool isAvailable() override;
    std::optional<Value> attribute(const Element& element, Attribute name) override;
    std::optional<std::vector<std::optional<Value>>>
    attributes(const Element& element, const std::vector<Attribute>& names) override;
    std::optional<std::vector<Element>> children(const Element& element,
                                                 std::size_t limit) override;
    bool same(const Element& a, const Element& b) override;
    bool performAction(const Element& element, const QString& action) override;
    Element elementAt(QPointF point) override;
    Element focusedElement() override;
    std::vector<Application> applications() override;
    std::optional<Application> frontApplication() override;
    std::optional<Application> applicationWithPid(qint64 pid) override;
    QString takeFailure() override;
    // Sets org.a11y.Status.IsEnabled on the session bus, the switch GNOME's "assistive
    // technologies" setting and at-spi-bus-launcher keep in step.
    bool enableAssistiveTechnologies() override;
    std::optional<bool> assistiveTechnologiesEnabled() override;

    // Our role and subrole for an AT-SPI role name ("push button", "password text"). Text
    // roles depend on the element's states.
    struct Roles {
        QString role;
        QString subrole;
        bool operator==(const Roles&) const = default;
    };
    static Roles rolesFor(const QString& atspiRole, bool editable, bool multiLine);
    // Our name for an AT-SPI action: "AXPress" for those that press or toggle a control
    // ("Press", "click", "activate", "Toggle" ...); any other name unchanged.
    static QString actionFor(const QString& atspiAction);

    // Milliseconds one call to an application may take.
    static constexpr int callTimeoutMs = 1000;

    // Whether every D-Bus connection libatspi opens is set up on the accessibility thread's own
    // main context, never on the default one that the main thread's event loop runs: true when
    // the program's setup function is the one the library reaches (see AtspiBackend.cpp).
    static bool keepsConnectionsOnItsThread();

private:
    std::weak_ptr<Worker> thread;
};

} // namespace ixo
