#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace ixo::test {

// A sound server that is there and says nothing: it takes every connection on a Unix socket
// and reads whatever the client sends (the client's greeting and authentication), but never
// writes a byte back, as a hung server does. Point PULSE_SERVER at address(). Serves from a
// thread of its own, so a test waiting in a blocking call does not make it refuse.
class SilentSoundServer {
public:
    explicit SilentSoundServer(const QString& path) : socketPath(QFile::encodeName(path)) {
        listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (listening < 0 || std::size_t(socketPath.size()) >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
        if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening, 16) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0)
            return;
        open = true;
        thread = std::thread([this] { serve(); });
    }

    ~SilentSoundServer() {
        if (thread.joinable()) {
            ::close(stopPipe[1]);
            thread.join();
            ::close(stopPipe[0]);
        }
        if (listening >= 0) ::close(listening);
        ::unlink(socketPath.constData());
    }

    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

    bool isOpen() const { return open; }
    // PULSE_SERVER's value for it.
    QByteArray address() const { return "unix:" + socketPath; }
    // How many connections it has taken so far.
    int connections() const { return taken.load(); }

private:
    void serve() {
        std::vector<pollfd> watched{{stopPipe[0], POLLIN, 0}, {listening, POLLIN, 0}};
        for (;;) {
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents != 0) break;
            if (watched[1].revents & POLLIN) {
                const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    watched.push_back({client, POLLIN, 0});
                    ++taken;
                }
            }
            for (std::size_t i = 2; i < watched.size();) {
                char discarded[4096];
                if (watched[i].revents != 0 &&
                    ::read(watched[i].fd, discarded, sizeof discarded) <= 0) {
                    ::close(watched[i].fd);
                    watched.erase(watched.begin() + std::ptrdiff_t(i));
                    continue;
                }
                ++i;
            }
        }
        for (std::size_t i = 2; i < watched.size(); ++i)
            ::close(watched[i].fd);
    }

    QByteArray socketPath;
    int listening = -1;
    int stopPipe[2] = {-1, -1};
    bool open = false;
    std::atomic<int> taken{0};
    std::thread thread;
};

} // namespace ixo::test
