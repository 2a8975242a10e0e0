#include "platform/AtspiBackend.h"

#include "platform/AccessibilitySwitch.h"
#include "platform/ProgramProcesses.h"

#include "base/Clock.h"
#include "base/Worker.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

// GLib and libatspi only here: their macros and names must not reach the rest of the code.
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <dlfcn.h>

// ---- Keeping libatspi's connections off the main thread ----------------------------------------
//
// libatspi hands each D-Bus connection it opens to a GLib main context: the accessibility bus in
// atspi_init(), and a direct connection to an application when that application's answer to
// GetApplicationBusAddress arrives (a reply handled on whichever thread dispatches the bus: the
// accessibility thread). For both it names g_main_context_default() outright, which neither
// atspi_set_main_context() nor a thread-default context changes. The default context is the one
// Qt's event dispatcher iterates on the main thread, so from the moment such a connection is
// attached there the main thread may dispatch it: run libatspi's handlers beside the
// accessibility thread, or handle a watch that the accessibility thread is just then moving to
// its own context (libdbus aborts: "dbus_watch_handle() ... watch != NULL").
//
// So the library's own calls are answered here. libatspi calls its exported
// atspi_dbus_connection_setup_with_g_main() through its procedure linkage table, and this
// definition in the program comes first in the process's symbol lookup: a connection meant for
// the default context is set up on the accessibility thread's context instead, before any of its
// sources is attached anywhere. Nothing else in this process uses libatspi.
namespace {
// The accessibility thread's context once it exists; set before libatspi first connects.
std::atomic<GMainContext*> accessibilityContext{nullptr};
} // namespace

extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection,
                                                        GMainContext* context) {
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const Setup library =
        reinterpret_cast<Setup>(::dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (!library) return;
    GMainContext* ours = accessibilityContext.load();
    if (ours && (!context || context == g_main_context_default())) context = ours;
    library(connection, context);
}

namespace ixo {

namespace {

using Attribute = AccessibilityBackend::Attribute;
using Element = AccessibilityBackend::Element;
using Value = AccessibilityBackend::Value;

// Applications seen for the first time get longer: they may still be building their tree.
constexpr int startupTimeoutMs = 3000;
// Asking the session bus where the accessibility bus is; the bus launcher may be started on
// demand for it.
constexpr int addressTimeoutMs = 3000;
// An application that let a call run out is not asked again for this long.
constexpr double hungPauseSeconds = 5;
// A missing accessibility bus is looked for again after this long.
constexpr double retrySeconds = 10;
// Parent walks and hit-test descents never go deeper than this: a broken tree can loop.
constexpr int maxDepth = 64;
// The walk for the focused element looks at this many elements at most, for this long.
constexpr int focusWalkLimit = 4000;
constexpr double focusWalkSeconds = 2;
// Longest shown text read as a value (labels, buttons and links are short).
constexpr int valueLimit = 4096;

const QString noBus = QStringLiteral("no accessibility bus");

// ---- Small owners for GLib and D-Bus values ----------------------------------------------------

template <typename T> class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller owns (what libatspi's getters hand out).
    explicit GObjectRef(T* owned) : object(owned) {}
    GObjectRef(GObjectRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() { reset(); }

    T* get() const { return object; }
    T* release() { return std::exchange(object, nullptr); }
    explicit operator bool() const { return object != nullptr; }
    void reset() {
        if (object) g_object_unref(object);
        object = nullptr;
    }

private:
    T* object = nullptr;
};

class GChars {
public:
    explicit GChars(gchar* owned) : text(owned) {}
    GChars(const GChars&) = delete;
    GChars& operator=(const GChars&) = delete;
    ~GChars() { g_free(text); }
    QString toString() const { return text ? QString::fromUtf8(text) : QString(); }
    const gchar* get() const { return text; }

private:
    gchar* text;
};

class GErrorSlot {
public:
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot&) = delete;
    GErrorSlot& operator=(const GErrorSlot&) = delete;
    ~GErrorSlot() { g_clear_error(&error); }
    GError** out() {
        g_clear_error(&error);
        return &error;
    }
    GError* get() const { return error; }

private:
    GError* error = nullptr;
};

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct DBusMessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};

class DBusErrorSlot {
public:
    DBusErrorSlot() { dbus_error_init(&error); }
    DBusErrorSlot(const DBusErrorSlot&) = delete;
    DBusErrorSlot& operator=(const DBusErrorSlot&) = delete;
    ~DBusErrorSlot() { dbus_error_free(&error); }
    DBusError* get() { return &error; }

private:
    DBusError error;
};

// ---- The accessibility thread ------------------------------------------------------------------

struct Core {
    // The thread every libatspi call runs on: the worker of the live backend, which the
    // composition root owns. Held weakly: the root decides how long the thread lives, and an
    // element dropped on the worker's own thread must never end the worker there.
    std::mutex threadLock;
    std::weak_ptr<Worker> worker;
    std::thread::id threadId;

    // Everything below is touched on the worker's thread only.
    enum class State { Unknown, Connected, Missing };
    State state = State::Unknown;
    double retryAt = 0;
    // Our own main context for libatspi's D-Bus connections. Nobody but this thread iterates
    // it; left on the default context, the main thread's event loop would run libatspi's
    // handlers at the same time as this thread.
    GMainContext* context = nullptr;
    // Our reference to the accessibility bus, to notice when it goes away.
    DBusConnection* bus = nullptr;
    QHash<QByteArray, qint64> pids;
    QHash<QByteArray, double> hungUntil;
    QString failure;
};

// libatspi's connection and caches are process-wide (the library keeps them in globals and is
// not safe across threads), and so is this mirror of them: created on first use and never
// destroyed, so elements dropped late (at exit, on any thread) still find which thread their
// release belongs on. The thread itself is the backend's worker, owned by the composition
// root; only one backend is live at a time.
Core& core() {
    static Core* instance = new Core;
    return *instance;
}

bool onWorkerThread() {
    Core& c = core();
    std::lock_guard lock(c.threadLock);
    return c.threadId != std::thread::id() && c.threadId == std::this_thread::get_id();
}

std::shared_ptr<Worker> liveWorker() {
    Core& c = core();
    std::lock_guard lock(c.threadLock);
    return c.worker.lock();
}

void fail(const QString& why) {
    Core& c = core();
    if (c.failure.isEmpty()) c.failure = why.left(200);
}

// Runs `body` on the accessibility thread and waits for it; empty without a live backend.
template <typename F> auto onQueue(F&& body) -> decltype(body()) {
    // Checked before the worker is held: a hold taken on its own thread must never be the
    // last one.
    if (onWorkerThread()) return body();
    decltype(body()) result{};
    if (std::shared_ptr<Worker> worker = liveWorker()) worker->sync([&] { result = body(); });
    return result;
}

class AtspiNode final : public AccessibilityBackend::Node {
public:
    // Takes over one reference to `owned`.
    explicit AtspiNode(AtspiAccessible* owned) : object(owned) {}
    ~AtspiNode() override {
        // libatspi's bookkeeping for a released object belongs on its thread too.
        // With the thread gone (the process is ending), the reference is left to the end.
        AtspiAccessible* owned = object;
        if (onWorkerThread())
            g_object_unref(owned);
        else if (std::shared_ptr<Worker> worker = liveWorker())
            worker->post([owned] { g_object_unref(owned); });
    }
    AtspiAccessible* const object;
};

Element wrap(AtspiAccessible* owned) {
    if (!owned) return nullptr;
    return std::make_shared<const AtspiNode>(owned);
}

AtspiAccessible* unwrap(const Element& element) {
    const auto* node = dynamic_cast<const AtspiNode*>(element.get());
    return node ? node->object : nullptr;
}

QByteArray busNameOf(AtspiAccessible* object) {
    const AtspiObject* base = ATSPI_OBJECT(object);
    if (!base->app || !base->app->bus_name) return {};
    return QByteArray(base->app->bus_name);
}

// ---- Connecting ---------------------------------------------------------------------------------

// Whether the session bus can tell where the accessibility bus is. Asked before libatspi is,
// because libatspi aborts the process when a call finds no bus.
bool accessibilityBusAnswers() {
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) return true;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return false;
    }
    const AccessibilitySwitch::Address bus =
        AccessibilitySwitch::busAddress(session, addressTimeoutMs);
    if (bus.address.isEmpty()) {
        fail(noBus + QStringLiteral(" (") + bus.error + QLatin1Char(')'));
        return false;
    }
    return true;
}

// Match rules libatspi adds for keeping caches it does not use here (nobody runs its event
// loop): dropping them spares us every change in every application while a screen reader
// has the applications send them.
void dropEventMatches(DBusConnection* bus) {
    for (const char* member : {"ChildrenChanged", "PropertyChange", "StateChanged"}) {
        const QByteArray rule = QByteArrayLiteral("type='signal',interface='") +
                                ATSPI_DBUS_INTERFACE_EVENT_OBJECT +
                                QByteArrayLiteral("',member='") + member + '\'';
        dbus_bus_remove_match(bus, rule.constData(), nullptr);
    }
}

void disconnect() {
    Core& c = core();
    atspi_exit();
    if (c.bus) dbus_connection_unref(c.bus);
    c.bus = nullptr;
    c.pids.clear();
    c.hungUntil.clear();
    c.state = Core::State::Unknown;
}

bool connected() {
    Core& c = core();
    if (c.state == Core::State::Connected) {
        if (dbus_connection_get_is_connected(c.bus)) return true;
        // The accessibility bus went away (its launcher was restarted): start over.
        disconnect();
    }
    const double now = Clock::monotonicSeconds();
    if (c.state == Core::State::Missing && now < c.retryAt) {
        fail(noBus);
        return false;
    }
    const auto missing = [&] {
        c.state = Core::State::Missing;
        c.retryAt = now + retrySeconds;
        return false;
    };
    if (!accessibilityBusAnswers()) return missing();
    // Before atspi_init(): the accessibility bus is set up on our context from the start.
    if (!c.context) {
        c.context = g_main_context_new();
        accessibilityContext = c.context;
    }
    atspi_set_timeout(AtspiBackend::callTimeoutMs, startupTimeoutMs);
    const int initialised = atspi_init();
    DBusConnection* bus = initialised == 2 ? nullptr : atspi_get_a11y_bus();
    if (!bus) {
        // Leaves libatspi uninitialised, so the next attempt starts from scratch; calling it
        // now would abort the process.
        atspi_exit();
        fail(noBus + QStringLiteral(" (cannot connect)"));
        return missing();
    }
    atspi_set_main_context(c.context);
    // atspi_set_main_context() does nothing once set; a bus of a later connection moves here
    // (when the library's own call already put it here, this does nothing).
    atspi_dbus_connection_setup_with_g_main(bus, c.context);
    dropEventMatches(bus);
    c.bus = dbus_connection_ref(bus);
    c.state = Core::State::Connected;
    return true;
}

// Runs libatspi's pending work (replies, the bus's own messages) on this thread.
void pump() {
    Core& c = core();
    for (int i = 0; i < 1000 && g_main_context_iteration(c.context, FALSE); ++i) {
    }
}

// libatspi opens direct connections to applications that offer one and names the default main
// context for them; the setup above gives them ours instead. Should a build ever bind the
// library's call past it (keepsConnectionsOnItsThread() is false), each is still moved to ours
// right after the call that opened it, which leaves the main thread a short window.
void keepConnectionsHere() {
    Core& c = core();
    GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop || !desktop.get()->children) return;
    GPtrArray* apps = desktop.get()->children;
    for (guint i = 0; i < apps->len; ++i) {
        auto* app = static_cast<AtspiAccessible*>(g_ptr_array_index(apps, i));
        if (!app) continue;
        AtspiApplication* owner = ATSPI_OBJECT(app)->app;
        if (owner && owner->bus) atspi_dbus_connection_setup_with_g_main(owner->bus, c.context);
    }
}

// One operation: on the accessibility thread, connected, with libatspi's pending work run
// before and after. Without a bus the result is empty (null, false, nullopt).
template <typename F> auto operation(F&& body) -> decltype(body()) {
    return onQueue([&]() -> decltype(body()) {
        if (!connected()) return {};
        pump();
        auto result = body();
        keepConnectionsHere();
        pump();
        return result;
    });
}

// ---- One call to an application -----------------------------------------------------------------

// Guards one libatspi call. libatspi reports some failures only by returning an empty value
// (an empty name, -1 children); a call that returned one only after waiting out its time-out
// failed too, and marks its application as not answering.
class Call {
public:
    explicit Call(AtspiAccessible* object) {
        if (!object) {
            allowed = false;
            return;
        }
        busName = busNameOf(object);
        Core& c = core();
        const auto until = c.hungUntil.constFind(busName);
        if (until != c.hungUntil.constEnd() && Clock::monotonicSeconds() < *until) {
            fail(QStringLiteral("application ") + QString::fromUtf8(busName) +
                 QStringLiteral(" did not answer"));
            allowed = false;
            return;
        }
        started = Clock::monotonicSeconds();
    }

    // Whether the call may be made at all.
    bool ok() const { return allowed; }

    // Whether the call failed, given its error and whether its result is one that libatspi
    // also returns on failure.
    bool failed(const GError* error, bool emptyResult = false) {
        const bool slow =
            Clock::monotonicSeconds() - started >= 0.9 * AtspiBackend::callTimeoutMs / 1000.0;
        if (!error && !(emptyResult && slow)) return false;
        if (slow) {
            core().hungUntil.insert(busName, Clock::monotonicSeconds() + hungPauseSeconds);
            fail(QStringLiteral("application ") + QString::fromUtf8(busName) +
                 QStringLiteral(" did not answer"));
        } else {
            fail(QString::fromUtf8(error->message));
        }
        return true;
    }

private:
    QByteArray busName;
    double started = 0;
    bool allowed = true;
};

std::optional<QString> readName(AtspiAccessible* object) {
    Call call(object);
    if (!call.ok()) return std::nullopt;
    GErrorSlot error;
    GChars name(atspi_accessible_get_name(object, error.out()));
    const QString text = name.toString();
    if (call.failed(error.get(), text.isEmpty())) return std::nullopt;
    return text;
}

std::optional<QString> readDescription(AtspiAccessible* object) {
    Call call(object);
    if (!call.ok()) return std::nullopt;
    GErrorSlot error;
    GChars description(atspi_accessible_get_description(object, error.out()));
    const QString text = description.toString();
    if (call.failed(error.get(), text.isEmpty())) return std::nullopt;
    return text;
}

struct States {
    bool read = false;
    bool active = false;
    bool focused = false;
    bool showing = false;
    bool editable = false;
    bool multiLine = false;
};

States readStates(AtspiAccessible* object) {
    Call call(object);
    if (!call.ok()) return {};
    GObjectRef<AtspiStateSet> set(atspi_accessible_get_state_set(object));
    // libatspi answers a failed read with the "defunct" state.
    const bool defunct = !set || atspi_state_set_contains(set.get(), ATSPI_STATE_DEFUNCT);
    if (defunct) {
        call.failed(nullptr, true);
        return {};
    }
    States states;
    states.read = true;
    states.active = atspi_state_set_contains(set.get(), ATSPI_STATE_ACTIVE);
    states.focused = atspi_state_set_contains(set.get(), ATSPI_STATE_FOCUSED);
    states.showing = atspi_state_set_contains(set.get(), ATSPI_STATE_SHOWING);
    states.editable = atspi_state_set_contains(set.get(), ATSPI_STATE_EDITABLE);
    states.multiLine = atspi_state_set_contains(set.get(), ATSPI_STATE_MULTI_LINE);
    return states;
}

struct RoleInfo {
    AtspiRole atspi = ATSPI_ROLE_INVALID;
    AtspiBackend::Roles ours;
};

std::optional<RoleInfo> readRole(AtspiAccessible* object) {
    Call call(object);
    if (!call.ok()) return std::nullopt;
    GErrorSlot error;
    const AtspiRole role = atspi_accessible_get_role(object, error.out());
    if (call.failed(error.get())) return std::nullopt;
    GChars name(atspi_role_get_name(role));
    bool editable = false;
    bool multiLine = false;
    // Only text and choice roles read differently by state; the rest spare the round trip.
    if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_COMBO_BOX) {
        const States states = readStates(object);
        if (!states.read) return std::nullopt;
        editable = states.editable;
        multiLine = states.multiLine;
    }
    return RoleInfo{role, AtspiBackend::rolesFor(name.toString(), editable, multiLine)};
}

std::optional<int> readChildCount(AtspiAccessible* object) {
    Call call(object);
    if (!call.ok()) return std::nullopt;
    GErrorSlot error;
    const int count = atspi_accessible_get_child_count(object, error.out());
    if (call.failed(error.get(), count < 0) || count < 0) return std::nullopt;
    return count;
}

std::optional<std::vector<Element>> readChildren(AtspiAccessible* object, std::size_t limit) {
    const auto count = readChildCount(object);
    if (!count) return std::nullopt;
    std::vector<Element> children;
    const int wanted = int(std::min<std::size_t>(std::size_t(*count), limit));
    children.reserve(std::size_t(wanted));
    for (int i = 0; i < wanted; ++i) {
        Call call(object);
        if (!call.ok()) return std::nullopt;
        GErrorSlot error;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, error.out());
        Element wrapped = wrap(child);
        // A child that went away meanwhile is left out; an application that stopped answering
        // fails the whole list.
        if (call.failed(error.get(), !child)) {
            if (!child && !error.get()) return std::nullopt;
            continue;
        }
        if (wrapped) children.push_back(std::move(wrapped));
    }
    return children;
}

GObjectRef<AtspiAccessible> readParent(AtspiAccessible* object) {
    Call call(object);
    if (!call.ok()) return {};
    GErrorSlot error;
    GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(object, error.out()));
    if (call.failed(error.get(), !parent)) return {};
    return parent;
}

// The top-level window `object` sits in: the ancestor whose parent is the application.
Element readWindow(AtspiAccessible* object) {
    GObjectRef<AtspiAccessible> current(static_cast<AtspiAccessible*>(g_object_ref(object)));
    for (int depth = 0; depth < maxDepth; ++depth) {
        GObjectRef<AtspiAccessible> parent = readParent(current.get());
        if (!parent) return nullptr;
        const auto parentRole = readRole(parent.get());
        if (!parentRole) return nullptr;
        if (parentRole->atspi == ATSPI_ROLE_APPLICATION) {
            // The element itself is a window when its parent is the application.
            return wrap(current.release());
        }
        if (parentRole->atspi == ATSPI_ROLE_DESKTOP_FRAME) return nullptr;
        current = std::move(parent);
    }
    return nullptr;
}

std::optional<QRectF> readFrame(AtspiAccessible* object) {
    GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(object));
    if (!component) return std::nullopt;
    Call call(object);
    if (!call.ok()) return std::nullopt;
    GErrorSlot error;
    AtspiRect* rect =
        atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out());
    const bool failed = call.failed(error.get(), !rect);
    std::optional<QRectF> frame;
    if (!failed && rect && rect->width >= 0 && rect->height >= 0)
        frame = QRectF(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return frame;
}

std::optional<qint64> readProcessId(AtspiAccessible* object) {
    Core& c = core();
    const QByteArray busName = busNameOf(object);
    if (busName.isEmpty()) return std::nullopt;
    const auto known = c.pids.constFind(busName);
    if (known != c.pids.constEnd()) return *known;
    // Asked of the bus itself with our time-out; libatspi's own call waits without one.
    std::unique_ptr<DBusMessage, DBusMessageUnref> request(dbus_message_new_method_call(
        DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID"));
    if (!request) return std::nullopt;
    const char* name = busName.constData();
    dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusErrorSlot error;
    std::unique_ptr<DBusMessage, DBusMessageUnref> reply(dbus_connection_send_with_reply_and_block(
        c.bus, request.get(), AtspiBackend::callTimeoutMs, error.get()));
    dbus_uint32_t pid = 0;
    if (!reply || !dbus_message_get_args(reply.get(), error.get(), DBUS_TYPE_UINT32, &pid,
                                         DBUS_TYPE_INVALID)) {
        fail(QStringLiteral("no process id for ") + QString::fromUtf8(busName));
        return std::nullopt;
    }
    c.pids.insert(busName, qint64(pid));
    return qint64(pid);
}

std::optional<QString> readIdentifier(AtspiAccessible* object) {
    Call call(object);
    if (!call.ok()) return std::nullopt;
    GErrorSlot error;
    GChars id(atspi_accessible_get_accessible_id(object, error.out()));
    const QString text = id.toString();
    if (call.failed(error.get(), text.isEmpty())) return std::nullopt;
    return text;
}

std::optional<QString> readPlaceholder(AtspiAccessible* object) {
    Call call(object);
    if (!call.ok()) return std::nullopt;
    GErrorSlot error;
    std::unique_ptr<GHashTable, HashTableUnref> attributes(
        atspi_accessible_get_attributes(object, error.out()));
    if (call.failed(error.get(), !attributes) || !attributes) return std::nullopt;
    const auto* hint =
        static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), "placeholder-text"));
    if (!hint) return std::nullopt;
    return QString::fromUtf8(hint);
}

// The text a label, a button or a link shows. Never called for editable or password fields.
std::optional<QString> readShownText(AtspiAccessible* object, const QString& role) {
    GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (text) {
        Call call(object);
        if (!call.ok()) return std::nullopt;
        GErrorSlot error;
        const int count = atspi_text_get_character_count(text.get(), error.out());
        if (call.failed(error.get(), count < 0) || count < 0) return std::nullopt;
        Call read(object);
        if (!read.ok()) return std::nullopt;
        GChars shown(atspi_text_get_text(text.get(), 0, std::min(count, valueLimit), error.out()));
        if (read.failed(error.get())) return std::nullopt;
        return shown.toString();
    }
    // Toolkits whose labels offer no text interface show their text as the name.
    if (role == QLatin1String("AXStaticText")) return readName(object);
    return std::nullopt;
}

bool showsText(const QString& role) {
    return role == QLatin1String("AXStaticText") || role == QLatin1String("AXButton") ||
           role == QLatin1String("AXLink");
}

bool takesText(const QString& role) {
    return role == QLatin1String("AXTextField") || role == QLatin1String("AXTextArea") ||
           role == QLatin1String("AXComboBox") || role == QLatin1String("AXSearchField");
}

struct ActionList {
    GObjectRef<AtspiAction> action;
    std::vector<QString> atspiNames;
};

std::optional<ActionList> readActions(AtspiAccessible* object) {
    ActionList list;
    list.action = GObjectRef<AtspiAction>(atspi_accessible_get_action_iface(object));
    if (!list.action) return list;
    Call call(object);
    if (!call.ok()) return std::nullopt;
    GErrorSlot error;
    const int count = atspi_action_get_n_actions(list.action.get(), error.out());
    if (call.failed(error.get(), count < 0) || count < 0) return std::nullopt;
    for (int i = 0; i < count; ++i) {
        Call named(object);
        if (!named.ok()) return std::nullopt;
        GChars name(atspi_action_get_action_name(list.action.get(), i, error.out()));
        if (named.failed(error.get())) return std::nullopt;
        list.atspiNames.push_back(name.toString());
    }
    return list;
}

// The address of the page a browser's document shows: Firefox names it "DocURL" among the
// document's attributes, the Chromium family and WebKit "URI".
std::optional<QString> readDocumentAddress(AtspiAccessible* object) {
    GObjectRef<AtspiDocument> document(atspi_accessible_get_document_iface(object));
    if (!document) return std::nullopt;
    Call call(object);
    if (!call.ok()) return std::nullopt;
    GErrorSlot error;
    std::unique_ptr<GHashTable, HashTableUnref> attributes(
        atspi_document_get_document_attributes(document.get(), error.out()));
    if (call.failed(error.get(), !attributes) || !attributes) return std::nullopt;
    for (const char* name : {"DocURL", "URI"}) {
        const auto* address =
            static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), name));
        if (address && *address) return QString::fromUtf8(address);
    }
    return std::nullopt;
}

// The active window among an application's windows, if any.
Element readActiveWindow(AtspiAccessible* app) {
    auto windows = readChildren(app, std::size_t(-1));
    if (!windows) return nullptr;
    for (Element& window : *windows) {
        if (readStates(unwrap(window)).active) return std::move(window);
    }
    return nullptr;
}

// The element in the focused state inside `window`: breadth first through what is on screen;
// the last focused element met is the deepest (a focused list and its focused row: the row).
Element readFocusedWithin(const Element& window) {
    Element focused;
    std::deque<Element> queue{window};
    const double deadline = Clock::monotonicSeconds() + focusWalkSeconds;
    for (int visited = 0; !queue.empty() && visited < focusWalkLimit; ++visited) {
        if (Clock::monotonicSeconds() >= deadline) break;
        Element next = std::move(queue.front());
        queue.pop_front();
        AtspiAccessible* object = unwrap(next);
        const States states = readStates(object);
        if (!states.read || !states.showing) continue;
        if (states.focused) focused = next;
        if (auto children = readChildren(object, std::size_t(-1))) {
            for (Element& child : *children)
                queue.push_back(std::move(child));
        }
    }
    return focused;
}

// Reads attributes of one element, sharing the role between them.
class Reader {
public:
    explicit Reader(AtspiAccessible* object) : object(object) {}

    // nullopt with `failed` set when the element could not be read.
    std::optional<Value> read(Attribute name) {
        switch (name) {
        case Attribute::Role: {
            const auto info = role();
            if (!info) return std::nullopt;
            return Value(info->ours.role);
        }
        case Attribute::Subrole: {
            const auto info = role();
            if (!info || info->ours.subrole.isEmpty()) return std::nullopt;
            return Value(info->ours.subrole);
        }
        case Attribute::Title:
            return text(readName(object), true);
        case Attribute::Description:
            return text(readDescription(object), true);
        case Attribute::Placeholder: {
            const auto info = role();
            if (!info || !takesText(info->ours.role)) return std::nullopt;
            return text(readPlaceholder(object), false);
        }
        case Attribute::Value: {
            const auto info = role();
            if (!info || !showsText(info->ours.role)) return std::nullopt;
            return text(readShownText(object, info->ours.role), true);
        }
        case Attribute::Help:
            return std::nullopt; // AT-SPI 2.46 has no help text
        case Attribute::Identifier:
            return text(readIdentifier(object), false);
        case Attribute::Children: {
            auto children = readChildren(object, std::size_t(-1));
            if (!children) {
                failed = true;
                return std::nullopt;
            }
            return Value(std::move(*children));
        }
        case Attribute::Parent: {
            GObjectRef<AtspiAccessible> parent = readParent(object);
            if (!parent) return std::nullopt;
            return Value(wrap(parent.release()));
        }
        case Attribute::Window: {
            Element window = readWindow(object);
            if (!window) return std::nullopt;
            return Value(std::move(window));
        }
        case Attribute::FocusedWindow: {
            Element window = readActiveWindow(object);
            if (!window) return std::nullopt;
            return Value(std::move(window));
        }
        case Attribute::FocusedElement: {
            const Element window = readActiveWindow(object);
            if (!window) return std::nullopt;
            Element focused = readFocusedWithin(window);
            if (!focused) return std::nullopt;
            return Value(std::move(focused));
        }
        case Attribute::URL:
            return text(readDocumentAddress(object), true);
        case Attribute::Showing: {
            const States states = readStates(object);
            if (!states.read) return std::nullopt;
            return Value(qint64(states.showing));
        }
        case Attribute::Windows: {
            auto windows = readChildren(object, std::size_t(-1));
            if (!windows) return std::nullopt;
            return Value(std::move(*windows));
        }
        case Attribute::Frame: {
            const auto frame = readFrame(object);
            if (!frame) return std::nullopt;
            return Value(*frame);
        }
        case Attribute::ProcessId: {
            const auto pid = readProcessId(object);
            if (!pid) return std::nullopt;
            return Value(*pid);
        }
        case Attribute::Actions: {
            const auto actions = readActions(object);
            if (!actions) return std::nullopt;
            QStringList names;
            for (const QString& atspiName : actions->atspiNames) {
                const QString ours = AtspiBackend::actionFor(atspiName);
                if (!names.contains(ours)) names.append(ours);
            }
            return Value(names);
        }
        }
        return std::nullopt;
    }

    bool failed = false;

private:
    const std::optional<RoleInfo>& role() {
        if (!roleRead) {
            roleRead = true;
            roleInfo = readRole(object);
            if (!roleInfo) failed = true;
        }
        return roleInfo;
    }

    // AT-SPI has no "no name": an empty one is none. A read that failed leaves `failed` set
    // only where libatspi says so; an empty text otherwise reads as absent.
    std::optional<Value> text(const std::optional<QString>& read, bool emptyIsAbsent) {
        if (!read) return std::nullopt;
        if (emptyIsAbsent && read->isEmpty()) return std::nullopt;
        return Value(*read);
    }

    AtspiAccessible* object;
    bool roleRead = false;
    std::optional<RoleInfo> roleInfo;
};

std::vector<GObjectRef<AtspiAccessible>> desktopApplications() {
    std::vector<GObjectRef<AtspiAccessible>> apps;
    GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return apps;
    GErrorSlot error;
    const int count = atspi_accessible_get_child_count(desktop.get(), error.out());
    if (count < 0 || error.get()) {
        fail(error.get() ? QString::fromUtf8(error.get()->message)
                         : QStringLiteral("the registry did not answer"));
        return apps;
    }
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.get(), i, error.out());
        if (app) apps.emplace_back(app);
    }
    return apps;
}

std::optional<AccessibilityBackend::Application> readApplication(AtspiAccessible* app) {
    const auto pid = readProcessId(app);
    if (!pid) return std::nullopt;
    AccessibilityBackend::Application info;
    info.pid = *pid;
    info.name = readName(app).value_or(QString());
    info.executable = ProgramProcesses::executableOf(*pid);
    info.element = wrap(static_cast<AtspiAccessible*>(g_object_ref(app)));
    return info;
}

bool sameObject(AtspiAccessible* a, AtspiAccessible* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    const AtspiObject* x = ATSPI_OBJECT(a);
    const AtspiObject* y = ATSPI_OBJECT(b);
    return x->path && y->path && qstrcmp(x->path, y->path) == 0 && busNameOf(a) == busNameOf(b);
}

} // namespace

// ---- The backend -------------------------------------------------------------------------------

bool AtspiBackend::keepsConnectionsOnItsThread() {
    // The definition every caller in the process reaches, libatspi's own calls included, must be
    // the one in this program, not the library's.
    void* reached = ::dlsym(RTLD_DEFAULT, "atspi_dbus_connection_setup_with_g_main");
    Dl_info found{}, here{};
    return reached && ::dladdr(reached, &found) != 0 &&
           ::dladdr(reinterpret_cast<void*>(&onWorkerThread), &here) != 0 &&
           found.dli_fbase == here.dli_fbase;
}

AtspiBackend::AtspiBackend(std::shared_ptr<Worker> worker) : thread(worker) {
    Core& c = core();
    std::lock_guard lock(c.threadLock);
    c.worker = worker;
    c.threadId = worker ? worker->threadId() : std::thread::id();
}

// The thread stays known to the core: elements of this backend dropped later still find it
// while the worker lives.
AtspiBackend::~AtspiBackend() = default;

void AtspiBackend::dispatch(std::function<void()> job) {
    // Jobs for a worker that is gone are dropped, as the worker drops its own at the end.
    if (std::shared_ptr<Worker> worker = thread.lock()) worker->post(std::move(job));
}

bool AtspiBackend::isAvailable() {
    return onQueue([] { return connected(); });
}

std::optional<AccessibilityBackend::Value> AtspiBackend::attribute(const Element& element,
                                                                   Attribute name) {
    return operation([&]() -> std::optional<Value> {
        AtspiAccessible* object = unwrap(element);
        if (!object) return std::nullopt;
        Reader reader(object);
        return reader.read(name);
    });
}

std::optional<std::vector<std::optional<AccessibilityBackend::Value>>>
AtspiBackend::attributes(const Element& element, const std::vector<Attribute>& names) {
    return operation([&]() -> std::optional<std::vector<std::optional<Value>>> {
        AtspiAccessible* object = unwrap(element);
        if (!object) return std::nullopt;
        Reader reader(object);
        std::vector<std::optional<Value>> values;
        values.reserve(names.size());
        for (const Attribute name : names) {
            values.push_back(reader.read(name));
            // A role or child list that cannot be read means the element cannot be.
            if (reader.failed) return std::nullopt;
        }
        return values;
    });
}

std::optional<std::vector<AccessibilityBackend::Element>>
AtspiBackend::children(const Element& element, std::size_t limit) {
    return operation([&]() -> std::optional<std::vector<Element>> {
        AtspiAccessible* object = unwrap(element);
        if (!object) return std::nullopt;
        return readChildren(object, limit);
    });
}

bool AtspiBackend::same(const Element& a, const Element& b) {
    // Reads only fields libatspi set when it made the objects; no call.
    return onQueue([&] { return sameObject(unwrap(a), unwrap(b)); });
}

bool AtspiBackend::performAction(const Element& element, const QString& action) {
    return operation([&]() -> bool {
        AtspiAccessible* object = unwrap(element);
        if (!object) return false;
        const auto actions = readActions(object);
        if (!actions || !actions->action) return false;
        for (std::size_t i = 0; i < actions->atspiNames.size(); ++i) {
            if (actionFor(actions->atspiNames[i]) != action) continue;
            Call call(object);
            if (!call.ok()) return false;
            GErrorSlot error;
            const gboolean done =
                atspi_action_do_action(actions->action.get(), int(i), error.out());
            if (call.failed(error.get(), !done)) return false;
            return done;
        }
        return false;
    });
}

AccessibilityBackend::Element AtspiBackend::elementAt(QPointF point) {
    return operation([&]() -> Element {
        const int x = qRound(point.x());
        const int y = qRound(point.y());
        const qint64 self = QCoreApplication::applicationPid();
        struct Candidate {
            GObjectRef<AtspiAccessible> window;
            bool active = false;
            double area = 0;
        };
        std::optional<Candidate> best;
        for (auto& app : desktopApplications()) {
            if (readProcessId(app.get()) == self) continue;
            const auto windows = readChildren(app.get(), std::size_t(-1));
            if (!windows) continue;
            for (const Element& window : *windows) {
                AtspiAccessible* object = unwrap(window);
                const States states = readStates(object);
                if (!states.showing) continue;
                const auto frame = readFrame(object);
                if (!frame || !frame->contains(QPointF(x, y))) continue;
                const double area = frame->width() * frame->height();
                // Stacking order is not part of AT-SPI: the active window wins, else the
                // smallest, which is what popups and dialogs over a main window are.
                const bool better = !best || (states.active && !best->active) ||
                                    (states.active == best->active && area < best->area);
                if (better) {
                    best = Candidate{GObjectRef<AtspiAccessible>(
                                         static_cast<AtspiAccessible*>(g_object_ref(object))),
                                     states.active, area};
                }
            }
        }
        if (!best) return nullptr;
        GObjectRef<AtspiAccessible> current = std::move(best->window);
        for (int depth = 0; depth < maxDepth; ++depth) {
            GObjectRef<AtspiComponent> component(
                atspi_accessible_get_component_iface(current.get()));
            if (!component) break;
            Call call(current.get());
            if (!call.ok()) break;
            GErrorSlot error;
            GObjectRef<AtspiAccessible> child(atspi_component_get_accessible_at_point(
                component.get(), x, y, ATSPI_COORD_TYPE_SCREEN, error.out()));
            if (call.failed(error.get(), !child) || !child) break;
            if (sameObject(child.get(), current.get())) break;
            current = std::move(child);
        }
        return wrap(current.release());
    });
}

AccessibilityBackend::Element AtspiBackend::focusedElement() {
    return operation([&]() -> Element {
        Element activeWindow;
        for (auto& app : desktopApplications()) {
            const auto windows = readChildren(app.get(), std::size_t(-1));
            if (!windows) continue;
            for (const Element& window : *windows) {
                if (readStates(unwrap(window)).active) {
                    activeWindow = window;
                    break;
                }
            }
            if (activeWindow) break;
        }
        if (!activeWindow) return nullptr;
        return readFocusedWithin(activeWindow);
    });
}

std::vector<AccessibilityBackend::Application> AtspiBackend::applications() {
    return operation([&] {
        std::vector<Application> result;
        for (auto& app : desktopApplications()) {
            if (auto info = readApplication(app.get())) result.push_back(std::move(*info));
        }
        return result;
    });
}

std::optional<AccessibilityBackend::Application> AtspiBackend::frontApplication() {
    return operation([&]() -> std::optional<Application> {
        for (auto& app : desktopApplications()) {
            const auto windows = readChildren(app.get(), std::size_t(-1));
            if (!windows) continue;
            for (const Element& window : *windows) {
                if (readStates(unwrap(window)).active) return readApplication(app.get());
            }
        }
        return std::nullopt;
    });
}

std::optional<AccessibilityBackend::Application> AtspiBackend::applicationWithPid(qint64 pid) {
    return operation([&]() -> std::optional<Application> {
        // Process ids are known per connection after the first look, so an application that
        // does not answer is not asked for its name unless it is the one wanted.
        for (auto& app : desktopApplications()) {
            if (readProcessId(app.get()) == pid) return readApplication(app.get());
        }
        return std::nullopt;
    });
}

QString AtspiBackend::takeFailure() {
    return onQueue([] { return std::exchange(core().failure, QString()); });
}

bool AtspiBackend::enableAssistiveTechnologies() {
    return onQueue([] {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected()) {
            fail(QStringLiteral("no session bus"));
            return false;
        }
        const AccessibilitySwitch::Reading current =
            AccessibilitySwitch::read(session, callTimeoutMs);
        if (!current.enabled) {
            fail(QStringLiteral("the accessibility switch cannot be read: ") + current.error);
            return false;
        }
        if (*current.enabled) return false;
        const QString error = AccessibilitySwitch::switchOn(session, callTimeoutMs);
        if (!error.isEmpty()) {
            fail(QStringLiteral("the accessibility switch cannot be set: ") + error);
            return false;
        }
        return true;
    });
}

std::optional<bool> AtspiBackend::assistiveTechnologiesEnabled() {
    return onQueue([]() -> std::optional<bool> {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected()) {
            fail(QStringLiteral("no session bus"));
            return std::nullopt;
        }
        const AccessibilitySwitch::Reading current =
            AccessibilitySwitch::read(session, callTimeoutMs);
        if (!current.enabled)
            fail(QStringLiteral("the accessibility switch cannot be read: ") + current.error);
        return current.enabled;
    });
}

AtspiBackend::Roles AtspiBackend::rolesFor(const QString& atspiRole, bool editable,
                                           bool multiLine) {
    const QString field = multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    if (atspiRole == QLatin1String("text"))
        return {editable ? field : QStringLiteral("AXStaticText"), {}};
    if (atspiRole == QLatin1String("entry")) return {field, {}};
    if (atspiRole == QLatin1String("password text"))
        return {QStringLiteral("AXTextField"), QStringLiteral("AXSecureTextField")};
    if (atspiRole == QLatin1String("combo box"))
        return {editable ? QStringLiteral("AXComboBox") : QStringLiteral("AXPopUpButton"), {}};

    static const QHash<QString, Roles> table = {
        {QStringLiteral("push button"), {QStringLiteral("AXButton"), {}}},
        {QStringLiteral("push button menu"), {QStringLiteral("AXMenuButton"), {}}},
        {QStringLiteral("toggle button"),
         {QStringLiteral("AXCheckBox"), QStringLiteral("AXToggle")}},
        {QStringLiteral("check box"), {QStringLiteral("AXCheckBox"), {}}},
        {QStringLiteral("switch"), {QStringLiteral("AXSwitch"), {}}},
        {QStringLiteral("radio button"), {QStringLiteral("AXRadioButton"), {}}},
        {QStringLiteral("page tab"), {QStringLiteral("AXTab"), {}}},
        {QStringLiteral("page tab list"), {QStringLiteral("AXTabGroup"), {}}},
        {QStringLiteral("link"), {QStringLiteral("AXLink"), {}}},
        {QStringLiteral("menu item"), {QStringLiteral("AXMenuItem"), {}}},
        {QStringLiteral("check menu item"), {QStringLiteral("AXMenuItem"), {}}},
        {QStringLiteral("radio menu item"), {QStringLiteral("AXMenuItem"), {}}},
        {QStringLiteral("tear off menu item"), {QStringLiteral("AXMenuItem"), {}}},
        // An item that opens a submenu, in a menu bar or in another menu.
        {QStringLiteral("menu"), {QStringLiteral("AXMenuItem"), {}}},
        {QStringLiteral("menu bar"), {QStringLiteral("AXMenuBar"), {}}},
        {QStringLiteral("popup menu"), {QStringLiteral("AXMenu"), {}}},
        {QStringLiteral("list"), {QStringLiteral("AXList"), {}}},
        {QStringLiteral("list box"), {QStringLiteral("AXList"), {}}},
        {QStringLiteral("list item"), {QStringLiteral("AXRow"), {}}},
        {QStringLiteral("tree item"), {QStringLiteral("AXRow"), {}}},
        {QStringLiteral("table row"), {QStringLiteral("AXRow"), {}}},
        {QStringLiteral("table cell"), {QStringLiteral("AXCell"), {}}},
        {QStringLiteral("table"), {QStringLiteral("AXTable"), {}}},
        {QStringLiteral("tree"), {QStringLiteral("AXOutline"), {}}},
        {QStringLiteral("tree table"), {QStringLiteral("AXOutline"), {}}},
        {QStringLiteral("terminal"), {QStringLiteral("AXTextArea"), {}}},
        {QStringLiteral("label"), {QStringLiteral("AXStaticText"), {}}},
        {QStringLiteral("static"), {QStringLiteral("AXStaticText"), {}}},
        {QStringLiteral("caption"), {QStringLiteral("AXStaticText"), {}}},
        {QStringLiteral("heading"), {QStringLiteral("AXHeading"), {}}},
        {QStringLiteral("paragraph"), {QStringLiteral("AXGroup"), {}}},
        {QStringLiteral("image"), {QStringLiteral("AXImage"), {}}},
        {QStringLiteral("icon"), {QStringLiteral("AXImage"), {}}},
        {QStringLiteral("slider"), {QStringLiteral("AXSlider"), {}}},
        {QStringLiteral("spin button"), {QStringLiteral("AXIncrementor"), {}}},
        {QStringLiteral("scroll bar"), {QStringLiteral("AXScrollBar"), {}}},
        {QStringLiteral("scroll pane"), {QStringLiteral("AXScrollArea"), {}}},
        {QStringLiteral("split pane"), {QStringLiteral("AXSplitGroup"), {}}},
        {QStringLiteral("progress bar"), {QStringLiteral("AXProgressIndicator"), {}}},
        {QStringLiteral("level bar"), {QStringLiteral("AXLevelIndicator"), {}}},
        {QStringLiteral("tool bar"), {QStringLiteral("AXToolbar"), {}}},
        {QStringLiteral("frame"), {QStringLiteral("AXWindow"), {}}},
        {QStringLiteral("window"), {QStringLiteral("AXWindow"), {}}},
        {QStringLiteral("dialog"), {QStringLiteral("AXWindow"), QStringLiteral("AXDialog")}},
        {QStringLiteral("alert"), {QStringLiteral("AXWindow"), QStringLiteral("AXDialog")}},
        {QStringLiteral("file chooser"), {QStringLiteral("AXWindow"), QStringLiteral("AXDialog")}},
        {QStringLiteral("application"), {QStringLiteral("AXApplication"), {}}},
        {QStringLiteral("document web"), {QStringLiteral("AXWebArea"), {}}},
        {QStringLiteral("document frame"), {QStringLiteral("AXWebArea"), {}}},
        {QStringLiteral("panel"), {QStringLiteral("AXGroup"), {}}},
        {QStringLiteral("filler"), {QStringLiteral("AXGroup"), {}}},
        {QStringLiteral("section"), {QStringLiteral("AXGroup"), {}}},
        {QStringLiteral("grouping"), {QStringLiteral("AXGroup"), {}}},
        {QStringLiteral("form"), {QStringLiteral("AXGroup"), {}}},
    };
    const auto known = table.constFind(atspiRole);
    if (known != table.constEnd()) return *known;

    // Any other role keeps its own name in our form: "layered pane" -> "AXLayeredPane".
    QString name = QStringLiteral("AX");
    const QStringList words = atspiRole.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words)
        name += word.left(1).toUpper() + word.mid(1);
    if (words.isEmpty()) name += QStringLiteral("Unknown");
    return {name, {}};
}

QString AtspiBackend::actionFor(const QString& atspiAction) {
    static const QSet<QString> presses = {
        QStringLiteral("press"),   QStringLiteral("click"),  QStringLiteral("activate"),
        QStringLiteral("jump"),    QStringLiteral("toggle"), QStringLiteral("check"),
        QStringLiteral("uncheck"),
    };
    if (presses.contains(atspiAction.toLower())) return QStringLiteral("AXPress");
    return atspiAction;
}

} // namespace ixo
