#pragma once

#include "base/SerialQueue.h"
#include "platform/AccessibilityBackend.h"

#include <atomic>
#include <map>
#include <memory>

namespace ixo::test {

// An in-memory accessibility service for unit tests: applications, their windows and
// elements, each with the attributes a test gives it. Like the real service it runs the jobs
// handed to dispatch() on a thread of its own.
//
// Tests build the tree before they read it; a test that changes it while a search runs does so
// from onRead, which runs on the reading thread.
class FakeAccessibilityTree final : public AccessibilityBackend {
public:
    struct Node final : AccessibilityBackend::Node {
        // Attributes as stored; Parent, Children, Window, Windows, ProcessId and, of an
        // application, FocusedElement (`focused` when it lies in the application) are worked
        // out from the tree unless a value is stored for them here (of any type).
        std::map<Attribute, Value> values;
        std::vector<std::shared_ptr<Node>> children;
        std::weak_ptr<Node> parent;
        // Applications only.
        bool isApplication = false;
        qint64 pid = 0;
        QString executable;
        std::weak_ptr<Node> focusedWindow;
        // A node that is gone fails every read, as an element closed meanwhile does.
        bool gone = false;
        // Presses that reached it, and whether its application reports them as done.
        int presses = 0;
        bool pressFails = false;
        // Called on every press, on the pressing thread, as the application acts on it.
        std::function<void()> onPress;
    };
    using NodePtr = std::shared_ptr<Node>;

    FakeAccessibilityTree();
    ~FakeAccessibilityTree() override;

    // ---- Building ----
    NodePtr addApplication(const QString& name, qint64 pid, const QString& executable = {});
    // Appends a child with that role and, when given, title.
    NodePtr add(const NodePtr& parent, const QString& role, const QString& title = {});
    static void set(const NodePtr& node, Attribute name, Value value);
    static void setFrame(const NodePtr& node, QRectF frame);
    static Element element(const NodePtr& node) { return node; }
    static NodePtr node(const Element& element);

    // ---- What the service reports ----
    bool available = true;
    NodePtr focused;
    NodePtr front;
    // The session's switch for assistive technologies, and whether setting it fails.
    bool assistiveTechnologies = false;
    bool switchFails = false;
    std::atomic<int> switchAttempts{0};
    // Called before every read with the node read (null when the element is not one of
    // ours), on the reading thread.
    std::function<void(const NodePtr&)> onRead;

    // Reads made, and those made on the main thread (which must not happen off tests).
    std::atomic<int> reads{0};
    std::atomic<int> readsOnMainThread{0};
    // Waits until the jobs dispatched so far have run.
    void drain() { queue->drain(); }

    // ---- AccessibilityBackend ----
    void dispatch(std::function<void()> job) override;
    bool isAvailable() override { return available; }
    std::optional<Value> attribute(const Element& element, Attribute name) override;
    std::optional<std::vector<std::optional<Value>>>
    attributes(const Element& element, const std::vector<Attribute>& names) override;
    std::optional<std::vector<Element>> children(const Element& element,
                                                 std::size_t limit) override;
    bool same(const Element& a, const Element& b) override { return a && a == b; }
    bool performAction(const Element& element, const QString& action) override;
    Element elementAt(QPointF point) override;
    Element focusedElement() override { return focused; }
    std::vector<Application> applications() override;
    std::optional<Application> frontApplication() override;
    std::optional<Application> applicationWithPid(qint64 pid) override;
    QString takeFailure() override;
    bool enableAssistiveTechnologies() override;
    std::optional<bool> assistiveTechnologiesEnabled() override {
        if (!available) return std::nullopt;
        return assistiveTechnologies;
    }

private:
    // The node to read, or null (with the failure noted) when it cannot be read.
    NodePtr readable(const Element& element);
    std::optional<Value> read(const NodePtr& node, Attribute name) const;
    Application applicationOf(const NodePtr& app) const;

    std::vector<NodePtr> apps;
    QString failure;
    // Held by pointer: a look-up's job may hold the last reference to the tree (through the
    // reader it belongs to) and end it on this very thread, which cannot join itself.
    std::unique_ptr<SerialQueue> queue =
        std::make_unique<SerialQueue>(QStringLiteral("ixo.accessibility"));
};

} // namespace ixo::test
