#include "platform/DesktopSnapshot.h"

#include "base/Log.h"
#include "base/Worker.h"
#include "platform/ActiveWindow.h"
#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace ixo {

namespace {

// The watch on the root window: a connection of its own that only ever reads property
// changes. Opened on the worker (opening a display waits on the server); its events are read
// on the main thread when the socket has data, which never waits.
struct RootWatch {
    Display* display = nullptr;
    Atom activeWindow = None;
    ~RootWatch() {
        if (display) XCloseDisplay(display);
    }
};

std::unique_ptr<RootWatch> openRootWatch(const QByteArray& displayName) {
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    if (name.isEmpty()) return nullptr;
    auto watch = std::make_unique<RootWatch>();
    watch->display = XOpenDisplay(name.constData());
    if (!watch->display) return nullptr;
    watch->activeWindow = XInternAtom(watch->display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(watch->display, DefaultRootWindow(watch->display), PropertyChangeMask);
    XFlush(watch->display);
    return watch;
}

class X11DesktopSnapshot final : public DesktopSnapshot,
                                 public std::enable_shared_from_this<X11DesktopSnapshot> {
public:
    X11DesktopSnapshot(std::shared_ptr<Worker> worker, QByteArray displayName, QStringList folders)
        : worker(std::move(worker)), displayName(std::move(displayName)),
          folders(std::move(folders)) {}

    ~X11DesktopSnapshot() override {
        // The notifier goes before the display it reads.
        notifier.reset();
        watcher.reset();
        context.reset();
    }

    void start() {
        context = std::make_unique<QObject>();
        watchFolders();
        // The root watch is opened on the worker and handed back.
        std::weak_ptr<X11DesktopSnapshot> weak = weak_from_this();
        Worker* background = worker.get();
        const QByteArray name = displayName;
        background->post([weak, background, name] {
            std::shared_ptr<RootWatch> opened = openRootWatch(name);
            background->toMainThread([weak, opened]() mutable {
                if (auto self = weak.lock()) self->adopt(std::move(opened));
            });
        });
        refresh();
    }

    State current() const override {
        std::lock_guard lock(mutex);
        return state;
    }

    void refresh() override {
        // Looks that pile up while one runs collapse into one more.
        if (looking) {
            again = true;
            return;
        }
        looking = true;
        std::weak_ptr<X11DesktopSnapshot> weak = weak_from_this();
        Worker* background = worker.get();
        const QByteArray name = displayName;
        const QStringList entryFolders = folders;
        background->post([weak, background, name, entryFolders] {
            State read;
            const QList<DesktopEntries::Entry> entries = DesktopEntries::all(entryFolders);
            read.applications = DesktopEntries::applicationNames(entries);
            read.running = DesktopEntries::runningApplications(entries, name);
            if (const auto front = ActiveWindow::front(name, entryFolders))
                read.front = Front{front->application, front->title, front->pid};
            background->toMainThread([weak, read]() {
                if (auto self = weak.lock()) self->arrived(read);
            });
        });
    }

private:
    void arrived(const State& read) {
        {
            std::lock_guard lock(mutex);
            state = read;
        }
        looking = false;
        if (std::exchange(again, false)) refresh();
        tellRefreshed();
    }

    void adopt(std::shared_ptr<RootWatch> opened) {
        if (!opened) return;
        root = std::move(opened);
        notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(root->display),
                                                     QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, context.get(),
                         [this] { readEvents(); });
        // Changes that came before the watch was up.
        refresh();
    }

    void readEvents() {
        bool changed = false;
        while (XPending(root->display) > 0) {
            XEvent event;
            XNextEvent(root->display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == root->activeWindow)
                changed = true;
        }
        if (changed) refresh();
    }

    void watchFolders() {
        watcher = std::make_unique<QFileSystemWatcher>();
        QStringList existing;
        for (const QString& folder : folders.isEmpty() ? DesktopEntries::folders() : folders)
            if (QDir(folder).exists()) existing << folder;
        if (!existing.isEmpty()) watcher->addPaths(existing);
        QObject::connect(watcher.get(), &QFileSystemWatcher::directoryChanged, context.get(),
                         [this] { refresh(); });
    }

    std::shared_ptr<Worker> worker;
    const QByteArray displayName;
    const QStringList folders;
    std::unique_ptr<QObject> context;
    std::unique_ptr<QFileSystemWatcher> watcher;
    std::shared_ptr<RootWatch> root;
    std::unique_ptr<QSocketNotifier> notifier;
    bool looking = false;
    bool again = false;
    mutable std::mutex mutex;
    State state;
};

} // namespace

std::shared_ptr<DesktopSnapshot> makeDesktopSnapshot(std::shared_ptr<Worker> worker,
                                                     const QByteArray& displayName,
                                                     const QStringList& folders) {
    auto snapshot = std::make_shared<X11DesktopSnapshot>(std::move(worker), displayName, folders);
    snapshot->start();
    return snapshot;
}

} // namespace ixo
