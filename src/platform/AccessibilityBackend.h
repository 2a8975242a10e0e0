#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace ixo {

// The desktop's accessibility service: the elements of other applications' windows, their
// attributes and their actions (on Linux, AT-SPI2 over its own D-Bus bus).
//
// Every call is a round trip to another process and blocks its thread until the answer comes
// or the call's time-out passes, so none of this runs on the main thread: dispatch() hands a
// job to the thread the backend's calls belong to. A call that fails (the element or its
// application is gone, the application does not answer, there is no accessibility bus) reads
// as absent, never as an error or a crash.
//
// Roles, subroles and action names are our own names, whatever the service calls them:
// "AXButton", "AXTextField", "AXStaticText" ...; a password field is an "AXTextField" with the
// subrole "AXSecureTextField"; pressing is the action "AXPress".
class AccessibilityBackend {
public:
    // One element as the service hands it out. Only the backend that made it can read it.
    class Node {
    public:
        virtual ~Node() = default;
    };
    // Copies share the element; null means none. Safe to hold and drop on any thread.
    using Element = std::shared_ptr<const Node>;

    enum class Attribute {
        Role,        // QString
        Subrole,     // QString
        Title,       // QString: the element's name
        Description, // QString
        Placeholder, // QString: the hint an empty text field shows
        // QString: the text that static text, a button or a link shows. Other roles have no
        // value here; typed text, above all that of password fields, is never read.
        Value,
        Help,          // QString
        Identifier,    // QString: the id the application gave the element
        Children,      // std::vector<Element>
        Parent,        // Element
        Window,        // Element: the top-level window the element sits in
        FocusedWindow, // Element: of an application element, its active window
        Windows,       // std::vector<Element>: of an application element
        Frame,         // QRectF: screen coordinates in pixels, origin top left, y downwards
        ProcessId,     // qint64
        Actions,       // QStringList
        // Element: of an application element, the element with the keyboard focus in its
        // active window.
        FocusedElement,
        // QString: of a web area (a browser's page), the address of the page it shows.
        URL,
        // qint64: 1 while the element is on screen, 0 while it is not. A browser keeps the
        // pages of its tabs behind the front one in the tree, off screen.
        Showing,
    };
    // A value of another type than the attribute's reads as absent to callers.
    using Value = std::variant<QString, qint64, QRectF, Element, std::vector<Element>, QStringList>;

    // A running application that shows elements through the service.
    struct Application {
        Element element;
        qint64 pid = 0;
        // What the application calls itself.
        QString name;
        // Absolute path of its program; empty when it cannot be read.
        QString executable;
    };

    virtual ~AccessibilityBackend() = default;

    // Runs `job` on the thread the backend's calls belong to, after the jobs queued before,
    // and returns at once. Safe from any thread.
    virtual void dispatch(std::function<void()> job) = 0;

    // Whether the service answers at all. False without an accessibility bus.
    virtual bool isAvailable() = 0;

    // One attribute; nullopt when the element lacks it or cannot be read.
    virtual std::optional<Value> attribute(const Element& element, Attribute name) = 0;
    // Several attributes of one element in one request, in the order asked. nullopt when the
    // element cannot be read at all (gone, or its application does not answer); otherwise one
    // entry per name, nullopt for each the element lacks.
    virtual std::optional<std::vector<std::optional<Value>>>
    attributes(const Element& element, const std::vector<Attribute>& names) = 0;
    // The first `limit` children, for callers that look at a few only.
    virtual std::optional<std::vector<Element>> children(const Element& element,
                                                         std::size_t limit) = 0;
    // Whether two handles name the same element.
    virtual bool same(const Element& a, const Element& b) = 0;
    // Performs the named action (as Attribute::Actions lists it). True when the application
    // reported that it did.
    virtual bool performAction(const Element& element, const QString& action) = 0;

    // The deepest element under a point in screen coordinates; null when there is none.
    virtual Element elementAt(QPointF point) = 0;
    // The element with the keyboard focus, desktop-wide; null when there is none.
    virtual Element focusedElement() = 0;

    // The applications the service knows, in its order.
    virtual std::vector<Application> applications() = 0;
    // The application whose window is active, if any.
    virtual std::optional<Application> frontApplication() = 0;
    // The application with that process id, if the service knows it. Reads that one only.
    virtual std::optional<Application> applicationWithPid(qint64 pid) = 0;

    // Why the first call that failed since the last take failed, in a few words for the log
    // ("application :1.42 did not answer"); empty when none failed. Never holds element text.
    virtual QString takeFailure() = 0;

    // Turns on the desktop's switch for assistive technologies, which browser engines read
    // to decide whether to build the accessibility tree of their pages. True only when this
    // call turned it on; false when it was already on or could not be changed.
    virtual bool enableAssistiveTechnologies() = 0;
    // Whether that switch is on; none when it cannot be read.
    virtual std::optional<bool> assistiveTechnologiesEnabled() = 0;
};

} // namespace ixo
