// A settings file on a disk that takes its time (a network home): the start reads it for a
// bounded time and the save the worker makes waits on the disk, and the main thread never waits
// with either. The slow disk is real: the kernel holds each open of the file (fanotify's
// permission events) until the test lets it go.
#include "base/FileIO.h"
#include "base/SettingsFile.h"
#include "base/Worker.h"
#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/SettingsOnDisk.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

using namespace ixo;
using namespace std::chrono_literals;

namespace {

// Holds every open of one file until release() (or its end), as a slow disk would.
class HeldOpens {
public:
    explicit HeldOpens(const QString& file) {
        watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (watch < 0) {
            skip = "fanotify needs root (CAP_SYS_ADMIN) to hold a file's opens";
            return;
        }
        if (::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                            QFile::encodeName(file).constData()) != 0 ||
            ::pipe2(stop, O_CLOEXEC) != 0) {
            skip = "the file's opens cannot be held here";
            return;
        }
        thread = std::thread([this] { serve(); });
    }
    ~HeldOpens() {
        release();
        if (thread.joinable()) {
            [[maybe_unused]] const ssize_t n = ::write(stop[1], "x", 1);
            thread.join();
        }
        for (const int fd : {watch, stop[0], stop[1]})
            if (fd >= 0) ::close(fd);
    }

    explicit operator bool() const { return skip.empty(); }
    std::string skip;

    // Whether an open is being held, waiting at most `bound`.
    bool waitUntilHeld(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, bound, [this] { return held > 0; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

private:
    void serve() {
        while (true) {
            pollfd fds[] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t length = ::read(watch, buffer, sizeof buffer);
            if (length <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0) continue;
                {
                    std::unique_lock lock(mutex);
                    ++held;
                    changed.notify_all();
                    changed.wait(lock, [this] { return released; });
                }
                const fanotify_response answer{event->fd, FAN_ALLOW};
                [[maybe_unused]] const ssize_t n = ::write(watch, &answer, sizeof answer);
                ::close(event->fd);
            }
        }
    }

    int watch = -1;
    int stop[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
    std::thread thread;
};

// What opening the settings as the start does gave, and whether it waited for the disk.
struct Opened {
    std::unique_ptr<QSettings> store;
    bool waited = false;
};

// Opens `conf` on this thread as the start does. Once the disk holds a read, `clock`, when
// given, is moved past the bound the start waits for; an opening still not back 10 s after
// that waited for the disk, and the held reads are let go so that it ends.
Opened openAsTheStartDoes(const QString& conf, HeldOpens& slow, test::VirtualClock* clock) {
    std::mutex mutex;
    std::condition_variable changed;
    bool back = false;
    Opened opened;
    std::thread watch([&] {
        if (clock && slow.waitUntilHeld(10s))
            clock->stall(std::chrono::milliseconds(SettingsFile::readBoundMs));
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, 10s, [&back] { return back; })) return;
        opened.waited = true;
        slow.release();
    });
    std::unique_ptr<QSettings> store = SettingsFile::open(conf);
    {
        const std::lock_guard lock(mutex);
        back = true;
    }
    changed.notify_all();
    watch.join();
    opened.store = std::move(store);
    return opened;
}

} // namespace

// The disk holds the read of the settings file at the start (a network home that does not
// answer): once the bound has passed the start goes on from the defaults, never waiting for
// the disk, and leaves the file as it is. Another opening while that read is held goes on at
// once. When the disk answers, the file is read as it was, and a change made meanwhile is saved
// beside its keys.
TEST(SettingsFileOnASlowDisk, TheStartGoesOnFromTheDefaultsWhileTheDiskHoldsTheRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString conf = dir.filePath(QStringLiteral("Ixo.conf"));
    const QByteArray text = "[General]\nvoice=cedar\n";
    ASSERT_TRUE(FileIO::writeAtomically(conf, text, FileIO::SharedFile));
    test::VirtualClock clock;
    HeldOpens slow(conf);
    if (!slow) GTEST_SKIP() << slow.skip;

    const Opened first = openAsTheStartDoes(conf, slow, &clock);
    EXPECT_FALSE(first.waited) << "the start waited for the disk";
    EXPECT_FALSE(first.store->contains(QStringLiteral("voice")));
    EXPECT_FALSE(SettingsFile::unread(*first.store).isEmpty());
    EXPECT_EQ(SettingsFile::pathOf(*first.store), conf);
    const Opened again = openAsTheStartDoes(conf, slow, nullptr);
    EXPECT_FALSE(again.waited) << "a second opening waited for the held read";
    EXPECT_FALSE(SettingsFile::unread(*again.store).isEmpty());

    slow.release();
    EXPECT_TRUE(test::waitUntil(
        [&conf] {
            const std::unique_ptr<QSettings> store = SettingsFile::open(conf);
            return SettingsFile::unread(*store).isEmpty() &&
                   store->value(QStringLiteral("voice")) == QVariant(QStringLiteral("cedar"));
        },
        10000))
        << "the file was not read once the disk answered";
    EXPECT_EQ(test::fileBytes(conf), text);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Ixo.conf")});
    SettingsFile file(std::shared_ptr<QSettings>(first.store.get(), [](QSettings*) {}));
    file.setValue(QStringLiteral("wakeWord"), true);
    EXPECT_EQ(test::settingOnDisk(conf, QStringLiteral("voice")),
              QVariant(QStringLiteral("cedar")));
    EXPECT_EQ(test::settingOnDisk(conf, QStringLiteral("wakeWord")),
              QVariant(QStringLiteral("true")));
}

// Another program changed the file since it was read, so the save reads it again first, and
// the disk holds that read. Meanwhile the main thread's settings answer from memory, and a
// settings file of another part of the program can still be made and written: the save holds no
// lock of Qt's while it waits on the user's disk. Once the disk answers, the change is saved
// beside the other program's.
TEST(SettingsFileOnASlowDisk, TheMainThreadNeverWaitsOnASaveHeldByTheDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString conf = dir.filePath(QStringLiteral("Ixo.conf"));
    ASSERT_TRUE(FileIO::writeAtomically(conf, "[General]\nvoice=cedar\n", FileIO::SharedFile));
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    SettingsFile file(SettingsFile::open(conf));
    file.writeOn(disk);
    ASSERT_TRUE(
        FileIO::writeAtomically(conf, "[General]\nvoice=cedar\ntheirs=1\n", FileIO::SharedFile));
    HeldOpens slow(conf);
    if (!slow) GTEST_SKIP() << slow.skip;

    file.setValue(QStringLiteral("voice"), QStringLiteral("tempo"));
    ASSERT_TRUE(slow.waitUntilHeld(10s)) << "the save never read the file";
    EXPECT_EQ(file.value(QStringLiteral("voice")), QVariant(QStringLiteral("tempo")));
    std::promise<void> made;
    std::thread other([&made, at = dir.filePath(QStringLiteral("other.conf"))] {
        QSettings settings(at, QSettings::IniFormat);
        settings.setValue(QStringLiteral("a"), 1);
        settings.sync();
        made.set_value();
    });
    const bool free = made.get_future().wait_for(5s) == std::future_status::ready;
    slow.release();
    other.join();
    file.flush();
    EXPECT_TRUE(free) << "another settings file waited on the held save";
    EXPECT_EQ(test::settingOnDisk(conf, QStringLiteral("voice")),
              QVariant(QStringLiteral("tempo")));
    EXPECT_EQ(test::settingOnDisk(conf, QStringLiteral("theirs")), QVariant(QStringLiteral("1")));
}
