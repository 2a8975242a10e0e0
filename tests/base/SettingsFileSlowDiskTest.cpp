// A settings file on a disk that takes its time (a network home): the save the worker makes
// waits on the disk, and the main thread never waits with it. The slow disk is real: the kernel
// holds each open of the file (fanotify's permission events) until the test lets it go.
#include "base/FileIO.h"
#include "base/SettingsFile.h"
#include "base/Worker.h"
#include "support/SettingsOnDisk.h"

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

} // namespace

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
