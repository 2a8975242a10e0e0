#include "support/FakeAccessibilityTree.h"

#include "base/MainThread.h"

namespace ixo::test {

using Attribute = AccessibilityBackend::Attribute;

FakeAccessibilityTree::FakeAccessibilityTree() = default;

FakeAccessibilityTree::~FakeAccessibilityTree() {
    if (queue->isCurrent()) {
        // Ended by the job that runs now: the main thread joins the thread once it is over.
        runOnMain([ending = std::shared_ptr<SerialQueue>(std::move(queue))] {});
        return;
    }
    queue->drain();
}

FakeAccessibilityTree::NodePtr
FakeAccessibilityTree::addApplication(const QString& name, qint64 pid, const QString& executable) {
    auto app = std::make_shared<Node>();
    app->isApplication = true;
    app->pid = pid;
    app->executable = executable;
    app->values[Attribute::Role] = QStringLiteral("AXApplication");
    app->values[Attribute::Title] = name;
    apps.push_back(app);
    return app;
}

FakeAccessibilityTree::NodePtr
FakeAccessibilityTree::add(const NodePtr& parent, const QString& role, const QString& title) {
    auto child = std::make_shared<Node>();
    child->values[Attribute::Role] = role;
    if (!title.isEmpty()) child->values[Attribute::Title] = title;
    child->parent = parent;
    parent->children.push_back(child);
    return child;
}

void FakeAccessibilityTree::set(const NodePtr& node, Attribute name, Value value) {
    node->values[name] = std::move(value);
}

void FakeAccessibilityTree::setFrame(const NodePtr& node, QRectF frame) {
    node->values[Attribute::Frame] = frame;
}

FakeAccessibilityTree::NodePtr FakeAccessibilityTree::node(const Element& element) {
    return std::const_pointer_cast<Node>(std::dynamic_pointer_cast<const Node>(element));
}

void FakeAccessibilityTree::dispatch(std::function<void()> job) {
    queue->async(std::move(job));
}

FakeAccessibilityTree::NodePtr FakeAccessibilityTree::readable(const Element& element) {
    ++reads;
    if (isMainThread()) ++readsOnMainThread;
    NodePtr found = node(element);
    if (onRead) onRead(found);
    if (!found || found->gone) {
        if (failure.isEmpty()) failure = QStringLiteral("the element is gone");
        return nullptr;
    }
    return found;
}

std::optional<AccessibilityBackend::Value> FakeAccessibilityTree::read(const NodePtr& node,
                                                                       Attribute name) const {
    const auto stored = node->values.find(name);
    if (stored != node->values.end()) return stored->second;
    switch (name) {
    case Attribute::Children:
    case Attribute::Windows: {
        std::vector<Element> children(node->children.begin(), node->children.end());
        return Value(std::move(children));
    }
    case Attribute::Parent: {
        NodePtr parent = node->parent.lock();
        if (!parent) return std::nullopt;
        return Value(Element(parent));
    }
    case Attribute::Window: {
        NodePtr current = node;
        while (NodePtr parent = current->parent.lock()) {
            if (parent->isApplication) return Value(Element(current));
            current = parent;
        }
        return std::nullopt;
    }
    case Attribute::FocusedWindow: {
        NodePtr window = node->focusedWindow.lock();
        if (!window) return std::nullopt;
        return Value(Element(window));
    }
    case Attribute::FocusedElement: {
        // `focused`, when it lies in this application.
        if (!node->isApplication || !focused) return std::nullopt;
        NodePtr current = focused;
        while (current && current != node)
            current = current->parent.lock();
        if (!current) return std::nullopt;
        return Value(Element(focused));
    }
    case Attribute::ProcessId: {
        NodePtr current = node;
        while (current && !current->isApplication)
            current = current->parent.lock();
        if (!current) return std::nullopt;
        return Value(current->pid);
    }
    default:
        return std::nullopt;
    }
}

std::optional<AccessibilityBackend::Value> FakeAccessibilityTree::attribute(const Element& element,
                                                                            Attribute name) {
    const NodePtr found = readable(element);
    if (!found) return std::nullopt;
    return read(found, name);
}

std::optional<std::vector<std::optional<AccessibilityBackend::Value>>>
FakeAccessibilityTree::attributes(const Element& element, const std::vector<Attribute>& names) {
    const NodePtr found = readable(element);
    if (!found) return std::nullopt;
    std::vector<std::optional<Value>> values;
    for (const Attribute name : names)
        values.push_back(read(found, name));
    return values;
}

std::optional<std::vector<AccessibilityBackend::Element>>
FakeAccessibilityTree::children(const Element& element, std::size_t limit) {
    const NodePtr found = readable(element);
    if (!found) return std::nullopt;
    std::vector<Element> result;
    for (std::size_t i = 0; i < found->children.size() && i < limit; ++i)
        result.push_back(found->children[i]);
    return result;
}

bool FakeAccessibilityTree::performAction(const Element& element, const QString& action) {
    const NodePtr found = readable(element);
    if (!found) return false;
    const auto actions = read(found, Attribute::Actions);
    const QStringList* names = actions ? std::get_if<QStringList>(&*actions) : nullptr;
    if (!names || !names->contains(action)) return false;
    ++found->presses;
    if (found->onPress) found->onPress();
    return !found->pressFails;
}

AccessibilityBackend::Element FakeAccessibilityTree::elementAt(QPointF point) {
    // The deepest node whose frame holds the point, trying windows in order.
    std::function<NodePtr(const NodePtr&)> deepest = [&](const NodePtr& node) -> NodePtr {
        if (node->gone) return nullptr;
        const auto frame = node->values.find(Attribute::Frame);
        const QRectF* rect =
            frame == node->values.end() ? nullptr : std::get_if<QRectF>(&frame->second);
        if (!rect || !rect->contains(point)) return nullptr;
        for (const NodePtr& child : node->children) {
            if (NodePtr inner = deepest(child)) return inner;
        }
        return node;
    };
    for (const NodePtr& app : apps) {
        for (const NodePtr& window : app->children) {
            if (NodePtr hit = deepest(window)) return hit;
        }
    }
    return nullptr;
}

AccessibilityBackend::Application FakeAccessibilityTree::applicationOf(const NodePtr& app) const {
    Application info;
    info.element = app;
    info.pid = app->pid;
    info.executable = app->executable;
    const auto title = read(app, Attribute::Title);
    if (title && std::holds_alternative<QString>(*title)) info.name = std::get<QString>(*title);
    return info;
}

std::vector<AccessibilityBackend::Application> FakeAccessibilityTree::applications() {
    std::vector<Application> result;
    for (const NodePtr& app : apps)
        result.push_back(applicationOf(app));
    return result;
}

std::optional<AccessibilityBackend::Application> FakeAccessibilityTree::frontApplication() {
    if (!front) return std::nullopt;
    return applicationOf(front);
}

std::optional<AccessibilityBackend::Application>
FakeAccessibilityTree::applicationWithPid(qint64 pid) {
    for (const NodePtr& app : apps) {
        if (app->pid == pid) return applicationOf(app);
    }
    return std::nullopt;
}

QString FakeAccessibilityTree::takeFailure() {
    return std::exchange(failure, QString());
}

bool FakeAccessibilityTree::enableAssistiveTechnologies() {
    ++switchAttempts;
    if (assistiveTechnologies || switchFails) return false;
    assistiveTechnologies = true;
    return true;
}

} // namespace ixo::test
