#pragma once

#include "service/InstallPlace.h"
#include "service/Release.h"
#include "service/UpdatePackage.h"
#include "service/Updater.h"

#include <QCoroTask>
#include <QDateTime>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class DesktopOpener;
class Settings;
class SystemSleep;
class Timer;
class Worker;

// The updater of a copy installed from a release archive (an install folder holding bin/ixo,
// share/ and build-info.json). It reads the release feed 60 s after start(), then hourly and
// 30 s after each wake; fetches a newer release into the support folder's "Updates" (0700),
// checks its signature against the key built into this copy before unpacking anything, and
// once the user has left Ixo alone for two install ticks in a row (a minute apart), puts it
// in place of the running copy in one step and restarts into it. Main thread only.
class ReleaseUpdater : public Updater {
    Q_OBJECT

public:
    // Starts `program` with `arguments` once this process has ended; none, or why it can't.
    using Relaunch =
        std::function<std::optional<QString>(const QString& program, const QStringList& arguments)>;

    struct Parts {
        // The release feed: https, or http to this computer (see feedFrom()).
        QUrl feed;
        // The support folder; downloads are unpacked in its "Updates".
        QString support;
        // The install folder this copy runs from (see InstallPlace::installOf()); empty when
        // it runs from anywhere else, and then it never updates itself.
        QString running;
        // The running copy's version and build.
        QString version;
        std::int64_t build = 0;
        // The release key built in and the program's identifier. Without a key nothing updates.
        UpdatePackage::Trust trust;
        // A development build never installs by itself; the user restarts into a ready update.
        bool developmentBuild = false;
        // Where an update may go when the running copy can't be replaced, in order.
        QStringList folders;
        InstallPlace::Writable writable = InstallPlace::writable;
        // The C library's version, which a release's "minimumSystem" is compared with.
        QString libc;
        // The home folder: an update installed in its .local/opt keeps the link .local/bin/ixo
        // and the desktop entry in .local/share/applications.
        QString home;
        // "autoUpdate", "updatedTo" and the autostart entry. Must outlive the updater.
        Settings* settings = nullptr;
        // Checks again after a wake; none: no wake checks.
        SystemSleep* sleep = nullptr;
        // Checks and unpacks a download off the main thread.
        std::shared_ptr<Worker> worker;
        // openDownload() opens `site` through it.
        std::shared_ptr<DesktopOpener> opener;
        QUrl site;
        // The restart into the new copy, the normal quit that follows it, and the trash the
        // old copy goes to (none when it went, else why not).
        Relaunch relaunch;
        std::function<void()> quit;
        std::function<std::optional<QString>(const QString& path)> trash;
        // A download longer than this stops: the feed's size is not signed.
        qint64 maxDownload = qint64(512) * 1024 * 1024;
    };

    explicit ReleaseUpdater(Parts parts, QObject* parent = nullptr);

    // Updater
    State state() const override { return current; }
    QString version() const override;
    QString currentVersion() const override { return parts.version; }
    bool canUpdate() const override;
    QString summary() const override;
    void check(bool userInitiated) override;
    void install(QStringList arguments, bool trashOld) override;
    void openDownload() override;
    void start() override;
    void setBusyTest(std::function<bool()> busy) override;

    // The same check, for callers that wait for its end.
    QCoro::Task<void> checkNow(bool userInitiated);

    // The release the state is about (downloading, ready, installing, manual).
    std::optional<Release> pending() const;
    // When the feed was last read and understood.
    std::optional<QDateTime> lastCheck() const { return checked; }
    // The failure message in `failed`.
    QString failure() const { return failureText; }
    // Where the next install puts the program, as the last check chose it.
    std::optional<QString> target() const { return destination; }
    // Consecutive install ticks that found the user away.
    int quietTicks() const { return quiet; }

    // The feed to read: the "ixoUpdateFeed" setting when it is text naming an https address
    // or an http address on this computer, else `builtIn`. A setting that is refused is
    // logged, once per call.
    static QUrl feedFrom(const QVariant& setting, const QUrl& builtIn);
    // The release key built into this program (IXO_UPDATE_PUBLIC_KEY, base64 of the raw
    // 32-byte Ed25519 key), or in a test build the tests' key (IXO_TRUST_TEST_RELEASE_KEY);
    // empty when there is none.
    static QByteArray builtInKey();
    // Whether this program was built as a development build (IXO_DEVELOPMENT_BUILD).
    static bool builtAsDevelopment();
    // The identifier a release's build-info.json must name.
    static const QString identifier;

    static constexpr double firstCheckDelay = 60;
    static constexpr double checkInterval = 3600;
    static constexpr double wakeCheckDelay = 30;
    static constexpr double installTickInterval = 60;
    static constexpr double feedTimeout = 20;
    // The longest feed taken: one release's fields and its notes are a few kilobytes.
    static constexpr qint64 maxFeedBytes = 256 * 1024;
    static constexpr double downloadTimeout = 300;

private:
    void setState(State state);
    QCoro::Task<void> download(Release release);
    void checkSoon(double delay);
    void installIfQuiet();
    void removeUpdates() const;
    void keepUserEntries(const QString& destination) const;
    void noticeUpdate();

    Parts parts;
    State current = State::idle;
    std::optional<Release> release;
    std::optional<UpdatePackage::Unpacked> unpacked;
    QString failureText;
    std::optional<QDateTime> checked;
    std::optional<QString> destination;
    std::function<bool()> busy = [] { return false; };
    bool started = false;
    int quiet = 0;
    Timer* hourly = nullptr;
    Timer* installTicks = nullptr;
};

} // namespace ixo
