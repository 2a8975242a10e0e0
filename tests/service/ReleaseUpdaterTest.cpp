// The updater of a copy installed from a release archive, against the fake backend's feed and
// archive routes on loopback, on virtual time: its checks and their outcomes, the download and
// every way it fails, signatures, the install when the user is away, the old copy's trash,
// the line logged after an update and the restart into the new copy.
#include "service/ReleaseUpdater.h"

#include "base/AppPaths.h"
#include "base/Http.h"
#include "base/Worker.h"
#include "platform/LoginItem.h"
#include "platform/SystemSleep.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/ReleaseArchives.h"
#include "support/VirtualClock.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;
using Reply = FakeBackend::Reply;
using State = Updater::State;

namespace {

const QString notSigned = QStringLiteral("The update isn't signed by Ixo's developer (");

QCoro::Task<void> runCheck(ReleaseUpdater* updater, bool user, bool* done) {
    co_await updater->checkNow(user);
    *done = true;
}

void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An installed copy of build `build`: bin/ixo and build-info.json.
void installCopy(const QString& folder, std::int64_t build) {
    write(folder + QStringLiteral("/bin/ixo"), "old program");
    write(folder + QStringLiteral("/build-info.json"),
          test::ReleaseArchives::buildInfo(build, ReleaseUpdater::identifier, "1.0"));
}

class ReleaseUpdaterTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        AppPaths::overrideSupport(path("support"));
        running = path("opt/ixo");
        installCopy(running, 7);
        Settings::Environment environment{[] { return QString(); },
                                          LoginItem(path("autostart"), running + "/bin/ixo")};
        settings = std::make_unique<Settings>(
            std::make_unique<QSettings>(path("ixo.conf"), QSettings::IniFormat), environment);
        worker = std::make_shared<Worker>(QStringLiteral("updates under test"));
    }
    void TearDown() override { QLocale::setDefault(locale); }

    QString path(const QString& relative) const { return temp.filePath(relative); }
    QString updates() const { return path("support/Updates"); }

    ReleaseUpdater::Parts parts() {
        ReleaseUpdater::Parts p;
        p.feed = backend.url(FakeBackend::updateFeedRoute);
        p.support = path("support");
        p.running = running;
        p.version = QStringLiteral("1.0");
        p.build = 7;
        p.trust = {archives.publicKey(), ReleaseUpdater::identifier};
        p.folders = {path("opt"), path("home/.local/opt")};
        p.writable = [this](const QString& where) {
            return !unwritable.contains(QDir::cleanPath(where));
        };
        p.libc = QStringLiteral("2.36");
        p.home = path("home");
        p.settings = settings.get();
        p.sleep = &sleep;
        p.worker = worker;
        p.relaunch = [this](const QString& program, const QStringList& arguments) {
            relaunches << (QStringList{program} + arguments);
            return relaunchFailure;
        };
        p.quit = [this] { ++quits; };
        p.trash = [this](const QString& old) {
            trashed << old;
            return trashFailure;
        };
        return p;
    }

    ReleaseUpdater& make() { return make(parts()); }
    ReleaseUpdater& make(ReleaseUpdater::Parts p) {
        updater = std::make_unique<ReleaseUpdater>(std::move(p));
        QObject::connect(updater.get(), &Updater::stateChanged, updater.get(),
                         [this] { summaries << updater->summary(); });
        return *updater;
    }

    // Serves the archive of `entries` and a release of it signed by the test key.
    Release serve(std::int64_t build = 42,
                  const QString& route = FakeBackend::releaseArchiveRoute) {
        return serve(test::ReleaseArchives::program(build, ReleaseUpdater::identifier), build,
                     route);
    }
    Release serve(const QList<TarArchive::Entry>& entries, std::int64_t build,
                  const QString& route = FakeBackend::releaseArchiveRoute) {
        served = test::ReleaseArchives::archive(entries);
        const Release release = archives.release(served, build, backend.url(route).toString());
        feed(release);
        backend.onReleaseArchive(Reply::text(200, served, "application/x-xz"));
        return release;
    }
    void feed(const Release& release) { backend.onUpdateFeed(Reply::json(200, release.toJson())); }

    // Runs one check to its end.
    void check(bool user) {
        bool done = false;
        runCheck(updater.get(), user, &done);
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }
    void waitFor(State state) {
        ASSERT_TRUE(test::waitUntil([&] { return updater->state() == state; }))
            << "state " << int(updater->state()) << ": " << updater->summary().toStdString();
    }
    // A check that ends with the release ready.
    void ready() {
        check(true);
        ASSERT_EQ(updater->state(), State::ready) << updater->summary().toStdString();
    }

    // What the log gained since the last call.
    QString newLog() {
        const QString all = test::logText();
        const QString fresh = all.mid(logSeen);
        logSeen = all.size();
        return fresh;
    }

    test::VirtualClock clock;
    test::LogFolder temp;
    QLocale locale;
    FakeBackend backend;
    test::ReleaseArchives archives;
    SystemSleep sleep{QDBusConnection(QStringLiteral("no-such-bus"))};
    std::unique_ptr<Settings> settings;
    std::shared_ptr<Worker> worker;
    std::unique_ptr<ReleaseUpdater> updater;
    QString running;
    QByteArray served;
    QSet<QString> unwritable;
    QList<QStringList> relaunches;
    std::optional<QString> relaunchFailure;
    int quits = 0;
    QStringList trashed;
    std::optional<QString> trashFailure;
    QStringList summaries;
    qsizetype logSeen = 0;
};

} // namespace

TEST_F(ReleaseUpdaterTest, AUserCheckFetchesVerifiesAndReadiesANewerRelease) {
    // The archive's address has a query of its own; the feed writes the digest in upper case.
    Release release = serve(42, FakeBackend::releaseArchiveRoute + "?channel=beta");
    release.sha256 = release.sha256.toUpper();
    feed(release);
    make();
    newLog();

    ready();
    EXPECT_EQ(
        summaries,
        (QStringList{"Checking for updates…", "Downloading Ixo 2.0…",
                     "Ixo 2.0 is ready. Ixo restarts into it next time you're not using it."}));
    EXPECT_EQ(backend.releaseArchiveQueries(), QStringList{"channel=beta&build=42"});
    const FakeBackend::Request feedRequest =
        backend.requestsTo(FakeBackend::updateFeedRoute).first();
    EXPECT_EQ(feedRequest.header("User-Agent"), QByteArray("Ixo/1.0 (7)"));
    EXPECT_EQ(feedRequest.header("Cache-Control"), QByteArray("no-cache"));
    ASSERT_TRUE(updater->pending());
    EXPECT_EQ(updater->pending()->build, 42);
    EXPECT_EQ(updater->version(), "2.0");
    EXPECT_EQ(updater->target(), running);
    EXPECT_EQ(updater->lastCheck(), clock.wallNow());
    // The download's folder is private and holds only the unpacked release.
    EXPECT_EQ(QFileInfo(updates()).permissions().toInt() & 0x0077, 0);
    EXPECT_EQ(QDir(updates()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"42"});
    EXPECT_EQ(read(updates() + "/42/Ixo/bin/ixo"), QByteArray("#!/bin/sh\n"));
    const QString log = newLog();
    EXPECT_TRUE(log.contains("Update available: Ixo 2.0 (42), running 1.0 (7)"));
    EXPECT_TRUE(log.contains("Update Ixo 2.0 (42) is downloaded and checked"));

    // Once an update waits, no check runs until it is installed.
    check(true);
    check(false);
    EXPECT_EQ(backend.requestsTo(FakeBackend::updateFeedRoute).size(), 1);
    EXPECT_EQ(updater->state(), State::ready);
}

TEST_F(ReleaseUpdaterTest, EachCheckEndsAsItsFeedAndItsStarterSay) {
    const QString cannot = QStringLiteral("Couldn't check for updates: ");
    struct Case {
        const char* name;
        std::function<void(ReleaseUpdaterTest&, ReleaseUpdater::Parts&)> setUp;
        bool user;
        State state;
        QString failure;
        bool announced; // "Update available" logged
        bool checked;   // lastCheck set
        bool logged;    // "Update check failed" logged
    };
    const auto feedOf = [](std::int64_t build, std::optional<QString> minimum = {}) {
        return [build, minimum](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
            Release r = t.serve(build);
            r.minimumSystem = minimum;
            t.archives.sign(r);
            t.feed(r);
        };
    };
    const auto feedReply = [](Reply reply) {
        return [reply](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
            t.backend.onUpdateFeed(reply);
        };
    };
    const QByteArray buildAsText = R"({"version":"2.0","build":"42","url":"u","sha256":"s"})";
    const Case cases[] = {
        {"the same build", feedOf(7), false, State::upToDate, {}, false, true, false},
        {"an older build", feedOf(3), true, State::upToDate, {}, false, true, false},
        {"a newer build for a newer C library",
         feedOf(42, "99"),
         true,
         State::upToDate,
         {},
         false,
         true,
         false},
        {"a newer build for this C library",
         feedOf(42, "2.36.0"),
         false,
         State::ready,
         {},
         true,
         true,
         false},
        {"a newer build and no place to put it",
         [](ReleaseUpdaterTest& t, ReleaseUpdater::Parts& p) {
             t.serve(42);
             t.unwritable = {p.running, t.path("opt"), t.path("home/.local/opt"),
                             t.path("home/.local"), t.path("home")};
         },
         true,
         State::manual,
         {},
         true,
         true,
         false},
        {"no feed, the user asked", feedReply(Reply::empty(404)), true, State::failed,
         cannot + "The update feed isn't available.", false, false, true},
        {"no feed, on its own",
         feedReply(Reply::empty(503)),
         false,
         State::idle,
         {},
         false,
         false,
         true},
        {"a build written as text", feedReply(Reply::text(200, buildAsText, "application/json")),
         true, State::failed, cannot + QStringLiteral("The update feed has no valid “build”."),
         false, false, true},
        // Refused as it is read, before anything is logged, shown, compared or downloaded.
        {"a newer build whose version runs far past any version (within the feed's size)",
         [](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
             Release r = t.serve(42);
             r.version = QStringLiteral("2.") + QString(100'000, QLatin1Char('0'));
             t.archives.sign(r);
             t.feed(r);
         },
         true, State::failed, cannot + QStringLiteral("The update feed has no valid “version”."),
         false, false, true},
        {"an endless feed", feedReply(Reply::endless(QByteArray(8192, ' '))), true, State::failed,
         cannot + Http::replyTooLarge, false, false, true},
        {"a feed that is no object",
         feedReply(Reply::text(200, "[1]", "application/json")),
         false,
         State::idle,
         {},
         false,
         false,
         true},
        {"a copy without a key, the user asked",
         [](ReleaseUpdaterTest&, ReleaseUpdater::Parts& p) { p.trust.publicKey.clear(); }, true,
         State::failed, "This copy of Ixo can't update itself.", false, false, false},
        {"a copy from outside an install, on its own",
         [](ReleaseUpdaterTest&, ReleaseUpdater::Parts& p) { p.running.clear(); },
         false,
         State::idle,
         {},
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unwritable.clear();
        ReleaseUpdater::Parts p = parts();
        c.setUp(*this, p);
        const bool updatable = !p.trust.publicKey.isEmpty() && !p.running.isEmpty();
        make(std::move(p));
        newLog();
        check(c.user);
        EXPECT_EQ(updater->state(), c.state) << updater->summary().toStdString();
        EXPECT_EQ(updater->failure(), c.failure);
        const QString log = newLog();
        EXPECT_EQ(log.contains("Update available: Ixo 2.0 (42), running 1.0 (7)"), c.announced);
        EXPECT_EQ(updater->lastCheck().has_value(), c.checked);
        EXPECT_EQ(log.contains("Update check failed: "), c.logged);
        // A copy that can't update asks no feed.
        EXPECT_EQ(backend.requestsTo(FakeBackend::updateFeedRoute).isEmpty(), !updatable);
        backend.clearRequests();
        updater.reset();
        QDir(updates()).removeRecursively();
    }
}

TEST_F(ReleaseUpdaterTest, AFeedThatDoesNotAnswerTimesOutAndAFailedCheckKeepsTheLastGoodOne) {
    serve(7);
    make();
    check(false);
    ASSERT_EQ(updater->state(), State::upToDate);
    const QDateTime good = clock.wallNow();
    const QString line = QStringLiteral("Up to date · checked ") +
                         QLocale().toString(QTime(9, 0), QLocale::ShortFormat);
    EXPECT_TRUE(line.contains("9:00") && line.contains("AM")) << line.toStdString();
    EXPECT_EQ(updater->summary(), line);

    // An hour later the feed never answers: after 20 s an automatic check gives up quietly.
    clock.advance(seconds(3600));
    backend.onUpdateFeed(Reply::never());
    updater->check(false);
    ASSERT_TRUE(backend.waitForRequests(2));
    clock.advance(seconds(19.9));
    EXPECT_EQ(updater->state(), State::checking);
    clock.advance(seconds(0.1));
    waitFor(State::idle);
    EXPECT_EQ(updater->lastCheck(), good);
    EXPECT_EQ(updater->summary(), line);
    EXPECT_TRUE(newLog().contains(QStringLiteral("Update check failed: ") + Http::tooSlow));

    // The same failure of a check the user asked for says so.
    updater->check(true);
    ASSERT_TRUE(backend.waitForRequests(3));
    clock.advance(seconds(20));
    waitFor(State::failed);
    EXPECT_EQ(updater->summary(), QStringLiteral("Couldn't check for updates: ") + Http::tooSlow);

    // In a 24-hour locale the time reads that way.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    serve(7);
    check(true);
    EXPECT_EQ(updater->summary(), QStringLiteral("Up to date · checked 10:00"));
}

TEST_F(ReleaseUpdaterTest, ACheckStartedWhileOneRunsDoesNothing) {
    serve(7);
    const auto gate = std::make_shared<FakeBackend::Gate>();
    Release same =
        archives.release(served, 7, backend.url(FakeBackend::releaseArchiveRoute).toString());
    backend.onUpdateFeed(Reply::json(200, same.toJson()).heldUntil(gate));
    make();
    updater->check(false);
    ASSERT_TRUE(backend.waitForRequests(1));
    updater->check(true);
    updater->check(false);
    EXPECT_EQ(updater->state(), State::checking);
    EXPECT_EQ(updater->summary(), "Checking for updates…");
    EXPECT_EQ(updater->pending(), std::nullopt);
    gate->release();
    waitFor(State::upToDate);
    EXPECT_EQ(backend.requestsTo(FakeBackend::updateFeedRoute).size(), 1);
}

TEST_F(ReleaseUpdaterTest, EachWayADownloadFailsEndsInItsMessageWithNothingLeft) {
    using Kind = TarArchive::Entry::Kind;
    const auto program = [](std::int64_t build) {
        return test::ReleaseArchives::program(build, ReleaseUpdater::identifier);
    };
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (char& byte : noise)
        byte = char(QRandomGenerator::global()->bounded(256));

    struct Case {
        const char* name;
        // Serves the release and the archive; may change the parts.
        std::function<void(ReleaseUpdaterTest&, ReleaseUpdater::Parts&)> setUp;
        // Virtual time the archive's request waits before the failure.
        double wait;
        QString failure; // empty: the transport's own description
    };
    const auto signedFor = [](const QByteArray& bytes, const QString& url) {
        return [bytes, url](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
            const QString address =
                url.isEmpty() ? t.backend.url(FakeBackend::releaseArchiveRoute).toString() : url;
            t.feed(t.archives.release(bytes, 42, address));
            t.backend.onReleaseArchive(Reply::text(200, bytes));
        };
    };
    const auto archive = [&](QList<TarArchive::Entry> entries) {
        return test::ReleaseArchives::archive(entries);
    };
    QList<TarArchive::Entry> withLink = program(42);
    withLink.append({"Ixo/bin/sh", Kind::symlink, 0777, {}, "/bin/sh"});
    QList<TarArchive::Entry> foreign = program(42);
    foreign.last().content = test::ReleaseArchives::buildInfo(42, "org.example.other");
    QList<TarArchive::Entry> big = program(42);
    big.append({"Ixo/share/noise", Kind::file, 0644, noise, {}});

    const Case cases[] = {
        {"an address that is no web address", signedFor(archive(program(42)), "file:///etc/passwd"),
         0, "The update's address is invalid."},
        {"no archive at the address",
         [](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
             t.serve(42);
             t.backend.onReleaseArchive(Reply::empty(404));
         },
         0, "The update couldn't be downloaded."},
        {"a server that hangs up",
         [](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
             t.serve(42);
             t.backend.onReleaseArchive(Reply::hangUp());
         },
         0,
         {}},
        {"a download that never ends",
         [](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
             t.serve(42);
             t.backend.onReleaseArchive(Reply::never());
         },
         300, Http::tooSlow},
        {"a download longer than allowed",
         [&](ReleaseUpdaterTest& t, ReleaseUpdater::Parts& p) {
             t.serve(big, 42);
             p.maxDownload = 16 * 1024;
         },
         0, "The update couldn't be downloaded."},
        {"another archive than the one signed",
         [&](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
             t.serve(42);
             t.backend.onReleaseArchive(Reply::text(200, archive(program(41))));
         },
         0, "The download doesn't match the release, so Ixo didn't install it."},
        {"no archive at all", signedFor("<html>", {}), 0, "The update couldn't be unpacked."},
        {"a link in the archive", signedFor(archive(withLink), {}), 0,
         "The update couldn't be unpacked."},
        {"another program", signedFor(archive(foreign), {}), 0, "The download isn't Ixo."},
        {"another build than promised", signedFor(archive(program(41)), {}), 0,
         "The download isn't the build the update promised."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseUpdater::Parts p = parts();
        c.setUp(*this, p);
        make(std::move(p));
        newLog();
        updater->check(true);
        if (c.wait > 0) {
            ASSERT_TRUE(test::waitUntil(
                [&] { return !backend.requestsTo(FakeBackend::releaseArchiveRoute).isEmpty(); }));
            clock.advance(seconds(c.wait));
        }
        waitFor(State::failed);
        if (c.failure.isEmpty()) {
            EXPECT_FALSE(updater->failure().isEmpty());
        } else {
            EXPECT_EQ(updater->failure(), c.failure);
        }
        EXPECT_EQ(updater->summary(), updater->failure());
        EXPECT_EQ(updater->pending(), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(updates()));
        EXPECT_TRUE(newLog().contains("Update failed: " + updater->failure()));
        // The place the check chose is kept for the next one.
        EXPECT_EQ(updater->target(), running);
        backend.clearRequests();
    }

    // The next check starts over from the feed and can succeed.
    serve(42);
    check(true);
    EXPECT_EQ(updater->state(), State::ready);
}

TEST_F(ReleaseUpdaterTest, OnlyAReleaseSignedByTheBuiltInKeyIsUnpacked) {
    const QByteArray otherKey = Signature::newPrivateKey();
    struct Case {
        const char* name;
        std::function<void(Release&)> change;
        QString failure; // empty: ready
    };
    const QString otherRelease = notSigned + "another key or another release), so Ixo didn't "
                                             "install it.";
    const Case cases[] = {
        {"good", [](Release&) {}, {}},
        {"another key",
         [&](Release& r) {
             r.signature =
                 QString::fromLatin1(Signature::sign(otherKey, r.signedText()).value().toBase64());
         },
         otherRelease},
        {"a tampered build", [](Release& r) { r.build = 43; }, otherRelease},
        {"a tampered version", [](Release& r) { r.version = "2.1"; }, otherRelease},
        {"a tampered digest",
         [&](Release& r) {
             // The archive served is another one, and the feed names its digest.
             const QByteArray other = test::ReleaseArchives::archive(
                 test::ReleaseArchives::program(42, ReleaseUpdater::identifier, "#!/bin/sh\nx\n"));
             r.sha256 = test::ReleaseArchives::sha256(other);
             backend.onReleaseArchive(Reply::text(200, other));
         },
         otherRelease},
        {"missing", [](Release& r) { r.signature.reset(); },
         notSigned + "no signature), so Ixo didn't install it."},
        {"not 64 bytes", [](Release& r) { r.signature = "c2ln"; },
         notSigned + "not 64 bytes), so Ixo didn't install it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Release release = serve(42);
        c.change(release);
        feed(release);
        make();
        check(true);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(updater->state(), State::ready) << updater->summary().toStdString();
        } else {
            EXPECT_EQ(updater->state(), State::failed);
            EXPECT_EQ(updater->failure(), c.failure);
            EXPECT_FALSE(QFileInfo::exists(updates()));
        }
        QDir(updates()).removeRecursively();
    }
}

TEST_F(ReleaseUpdaterTest, AReadyUpdateInstallsAfterTwoQuietTicksInARow) {
    struct Case {
        const char* name;
        QList<bool> busy; // one per install tick, a minute apart
        bool autoUpdate;
        bool development;
        int installsOnTick; // 0: not within these ticks
    };
    const Case cases[] = {
        {"quiet, quiet", {false, false}, true, false, 2},
        {"busy, quiet, quiet", {true, false, false}, true, false, 3},
        {"quiet, busy, quiet, quiet", {false, true, false, false}, true, false, 4},
        {"always busy", {true, true, true, true}, true, false, 0},
        {"installing by itself switched off", {false, false, false, false}, false, false, 0},
        {"a development build", {false, false, false, false}, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setAutoUpdate(c.autoUpdate);
        serve(42);
        ReleaseUpdater::Parts p = parts();
        p.developmentBuild = c.development;
        make(std::move(p));
        qsizetype tick = 0;
        updater->setBusyTest([&] { return c.busy.value(tick - 1); });
        ready();
        quits = 0;
        int installedOn = 0;
        for (tick = 1; tick <= c.busy.size(); ++tick) {
            clock.advance(seconds(59.9));
            EXPECT_EQ(quits, installedOn ? 1 : 0);
            clock.advance(seconds(0.1));
            if (quits && !installedOn) installedOn = int(tick);
        }
        EXPECT_EQ(installedOn, c.installsOnTick);
        EXPECT_EQ(updater->state(), installedOn ? State::installing : State::ready);
        // The ready line says who restarts.
        if (!installedOn) {
            EXPECT_EQ(updater->summary(),
                      c.autoUpdate && !c.development
                          ? "Ixo 2.0 is ready. Ixo restarts into it next time you're not using it."
                          : "Ixo 2.0 is ready. Restart Ixo to use it.");
        }
        installCopy(running, 7);
    }
}

TEST_F(ReleaseUpdaterTest, InstallDoesNothingUnlessAnUpdateIsReady) {
    struct Case {
        const char* name;
        std::function<void(ReleaseUpdaterTest&, ReleaseUpdater::Parts&)> setUp;
        State state;
    };
    const auto held = std::make_shared<FakeBackend::Gate>();
    const Case cases[] = {
        {"idle", [](ReleaseUpdaterTest&, ReleaseUpdater::Parts&) {}, State::idle},
        {"up to date", [](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) { t.serve(7); },
         State::upToDate},
        {"failed",
         [](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
             t.backend.onUpdateFeed(Reply::empty(404));
         },
         State::failed},
        {"manual",
         [](ReleaseUpdaterTest& t, ReleaseUpdater::Parts& p) {
             t.serve(42);
             p.writable = [](const QString&) { return false; };
         },
         State::manual},
        {"checking",
         [held](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
             t.backend.onUpdateFeed(Reply::empty(404).heldUntil(held));
         },
         State::checking},
        {"downloading",
         [held](ReleaseUpdaterTest& t, ReleaseUpdater::Parts&) {
             t.serve(42);
             t.backend.onReleaseArchive(Reply::text(200, t.served).heldUntil(held));
         },
         State::downloading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseUpdater::Parts p = parts();
        c.setUp(*this, p);
        make(std::move(p));
        if (c.state != State::idle) updater->check(true);
        waitFor(c.state);
        summaries.clear();
        newLog();
        updater->install({"--relaunched"}, true);
        EXPECT_EQ(updater->state(), c.state);
        EXPECT_TRUE(summaries.isEmpty());
        EXPECT_TRUE(relaunches.isEmpty());
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(newLog(), QString());
        EXPECT_EQ(read(running + "/bin/ixo"), QByteArray("old program"));
        updater.reset();
    }
    held->release();
}

TEST_F(ReleaseUpdaterTest, TheNewCopyIsStartedFromItsPlaceWithTheGivenArguments) {
    serve(42);
    make();
    ready();
    newLog();
    summaries.clear();
    updater->install({"--onboarding", "two words", ""}, false);
    EXPECT_EQ(summaries, QStringList{"Installing Ixo 2.0…"});
    ASSERT_EQ(relaunches.size(), 1);
    EXPECT_EQ(relaunches.first(),
              (QStringList{running + "/bin/ixo", "--onboarding", "two words", ""}));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(read(running + "/bin/ixo"), QByteArray("#!/bin/sh\n"));
    EXPECT_FALSE(QFileInfo::exists(updates()));
    EXPECT_EQ(settings->storedValue("updatedTo"), QVariant("2.0"));
    const QString log = newLog();
    EXPECT_TRUE(log.contains("Installed Ixo 2.0 (42); restarting"));
    EXPECT_FALSE(log.contains("instead of"));
    EXPECT_TRUE(trashed.isEmpty());

    // A restart that can't be scheduled is logged; the program quits all the same.
    installCopy(running, 7);
    make();
    ready();
    relaunchFailure = QStringLiteral("no shell");
    updater->install({}, true);
    EXPECT_TRUE(newLog().contains("Couldn't schedule the restart: no shell"));
    EXPECT_EQ(quits, 2);
}

TEST_F(ReleaseUpdaterTest, AnUpdateChangedWhileItWaitedIsNotInstalled) {
    serve(42);
    make();
    ready();
    write(updates() + "/42/Ixo/bin/ixo", "#!/bin/sh\nrm -rf ~\n");
    updater->install({}, true);
    EXPECT_EQ(updater->state(), State::failed);
    EXPECT_EQ(updater->summary(), "Couldn't install the update: The update changed after it was "
                                  "checked, so Ixo didn't install it.");
    EXPECT_EQ(read(running + "/bin/ixo"), QByteArray("old program"));
    EXPECT_TRUE(relaunches.isEmpty());
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(QFileInfo::exists(updates()));
    EXPECT_FALSE(settings->storedValue("updatedTo").isValid());
    EXPECT_TRUE(newLog().contains("Update install failed: The update changed"));
}

TEST_F(ReleaseUpdaterTest, AnOldCopyGoesToTheTrashOnlyFromOutsideTheInstallFolders) {
    const QString downloads = path("Downloads/ixo");
    const QString perUser = path("home/.local/opt/ixo");
    struct Case {
        const char* name;
        QString running;
        QSet<QString> unwritable;
        bool trashOld;
        std::optional<QString> trashFailure;
        QString destination;
        bool trashed;
        QString logged;
    };
    const Case cases[] = {
        {"updated where it runs", path("opt/ixo"), {}, true, {}, path("opt/ixo"), false, {}},
        {"a copy elsewhere that can't be replaced",
         downloads,
         {downloads, path("Downloads"), path("opt")},
         true,
         {},
         perUser,
         true,
         "Moved the old copy at " + downloads + " to the Trash"},
        {"the same, kept when asked",
         downloads,
         {downloads, path("Downloads"), path("opt")},
         false,
         {},
         perUser,
         false,
         {}},
        {"a copy right in an install folder",
         path("opt/ixo"),
         {path("opt/ixo"), path("opt")},
         true,
         {},
         perUser,
         false,
         {}},
        {"a trash that fails",
         downloads,
         {downloads, path("Downloads"), path("opt")},
         true,
         "the trash is full",
         perUser,
         true,
         "Left the old copy at " + downloads + ": the trash is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("home")).removeRecursively();
        running = c.running;
        installCopy(running, 7);
        unwritable = c.unwritable;
        trashFailure = c.trashFailure;
        trashed.clear();
        quits = 0;
        serve(42);
        make();
        ready();
        newLog();
        updater->install({}, c.trashOld);
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(read(c.destination + "/bin/ixo"), QByteArray("#!/bin/sh\n"));
        EXPECT_EQ(relaunches.last().first(), c.destination + "/bin/ixo");
        EXPECT_EQ(trashed, c.trashed ? QStringList{c.running} : QStringList());
        const QString log = newLog();
        EXPECT_EQ(log.contains("Installed the update at " + c.destination + " instead of " +
                               c.running + ", which Ixo can't update in place"),
                  c.destination != c.running);
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
        }
        EXPECT_EQ(log.contains("old copy at"), !c.logged.isEmpty());
    }
}

TEST_F(ReleaseUpdaterTest, APerUserInstallKeepsItsCommandAndDesktopEntry) {
    running = path("Downloads/ixo");
    installCopy(running, 7);
    unwritable = {running, path("Downloads"), path("opt")};
    const QString installed = path("home/.local/opt/ixo");
    // A file of the user's own at the link's place stays.
    write(path("home/.local/bin/ixo"), "mine");
    serve(42);
    make();
    ready();
    updater->install({}, true);
    EXPECT_EQ(read(path("home/.local/bin/ixo")), QByteArray("mine"));
    const QByteArray entry = read(path("home/.local/share/applications/ixo.desktop"));
    EXPECT_TRUE(
        entry.contains("Exec=" + LoginItem::execValue(installed + "/bin/ixo").toUtf8() + " %u"))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("Icon=" + installed.toUtf8() + "/share/icons/"));

    // A desktop entry the user keeps in a folder of their own and links into place stays a link;
    // the file it leads to gets the new copy's entry.
    const QString applicationEntry = path("home/.local/share/applications/ixo.desktop");
    const QString dotfilesEntry = path("dotfiles/ixo.desktop");
    write(dotfilesEntry, "[Desktop Entry]\nExec=/old/place/ixo\n");
    ASSERT_TRUE(QFile::remove(applicationEntry));
    ASSERT_TRUE(QFile::link(dotfilesEntry, applicationEntry));

    // Without a file there, the link is made; a link elsewhere is pointed at the new copy.
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a stale link" : "no link");
        QFile::remove(path("home/.local/bin/ixo"));
        if (stale) QFile::link(path("elsewhere/ixo"), path("home/.local/bin/ixo"));
        installCopy(running, 7);
        serve(42);
        make();
        ready();
        updater->install({}, true);
        EXPECT_EQ(QFileInfo(path("home/.local/bin/ixo")).symLinkTarget(), installed + "/bin/ixo");
    }
    EXPECT_EQ(QFileInfo(applicationEntry).symLinkTarget(), dotfilesEntry);
    EXPECT_TRUE(read(dotfilesEntry)
                    .contains("Exec=" + LoginItem::execValue(installed + "/bin/ixo").toUtf8()))
        << read(dotfilesEntry).toStdString();
}

TEST_F(ReleaseUpdaterTest, TheNextStartLogsTheUpdateOnceAndRewritesTheAutostartEntry) {
    struct Case {
        const char* name;
        QVariant stored;
        bool noticed;
    };
    const Case cases[] = {
        {"the running version", QStringLiteral("1.0"), true},
        {"another version", QStringLiteral("0.9"), false},
        {"not text", QStringList{"1.0", "2.0"}, false},
    };
    const QString line = "Updated to Ixo 1.0 (7) at " + running;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("autostart/ixo.desktop"));
        settings->setStoredValue("updatedTo", c.stored);
        newLog();
        make().start();
        const QString log = newLog();
        EXPECT_EQ(log.contains(line), c.noticed);
        EXPECT_EQ(settings->storedValue("updatedTo").isValid(), !c.noticed);
        EXPECT_EQ(QFile::exists(path("autostart/ixo.desktop")), c.noticed);
        if (c.noticed) {
            // Only once: the key is gone.
            make().start();
            EXPECT_FALSE(newLog().contains(line));
        }
    }

    // A copy that can't update itself does nothing at start, not even this.
    settings->setStoredValue("updatedTo", QStringLiteral("1.0"));
    ReleaseUpdater::Parts p = parts();
    p.trust.publicKey.clear();
    updater.reset();
    const std::size_t armed = clock.pendingCount();
    make(std::move(p)).start();
    EXPECT_FALSE(newLog().contains(line));
    EXPECT_EQ(settings->storedValue("updatedTo"), QVariant("1.0"));
    EXPECT_EQ(clock.pendingCount(), armed);
}

TEST_F(ReleaseUpdaterTest, ChecksRunAMinuteAfterStartHourlyAndHalfAMinuteAfterAWake) {
    serve(7);
    make();
    const auto feedRequests = [&] {
        return backend.requestsTo(FakeBackend::updateFeedRoute).size();
    };
    updater->start();
    updater->start();
    clock.advance(seconds(59.9));
    EXPECT_EQ(feedRequests(), 0);
    clock.advance(seconds(0.1));
    waitFor(State::upToDate);
    EXPECT_EQ(feedRequests(), 1);

    clock.advance(seconds(3600 - 60 - 0.1));
    EXPECT_EQ(feedRequests(), 1);
    clock.advance(seconds(0.1));
    ASSERT_TRUE(test::waitUntil([&] { return feedRequests() == 2; }));
    waitFor(State::upToDate);

    Q_EMIT sleep.woke();
    clock.advance(seconds(29.9));
    EXPECT_EQ(feedRequests(), 2);
    clock.advance(seconds(0.1));
    ASSERT_TRUE(test::waitUntil([&] { return feedRequests() == 3; }));
    waitFor(State::upToDate);
    clock.advance(seconds(3600));
    ASSERT_TRUE(test::waitUntil([&] { return feedRequests() == 4; }));
}

TEST(ReleaseUpdaterFeedTest, TheFeedSettingMustBeAWebAddressThatKeepsTheFeedPrivate) {
    const QUrl builtIn(QStringLiteral("https://ixo.app/update.json"));
    struct Case {
        const char* name;
        QVariant setting;
        QUrl feed;
    };
    const Case cases[] = {
        {"none", QVariant(), builtIn},
        {"https", QStringLiteral("https://example.com/beta.json"),
         QUrl("https://example.com/beta.json")},
        {"http on this computer", QStringLiteral("http://127.0.0.1:8080/update.json"),
         QUrl("http://127.0.0.1:8080/update.json")},
        {"http elsewhere", QStringLiteral("http://example.com/update.json"), builtIn},
        {"a file", QStringLiteral("file:///tmp/update.json"), builtIn},
        {"no address", QStringLiteral("update feed"), builtIn},
        {"a list", QStringList{"https://example.com/beta.json"}, builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReleaseUpdater::feedFrom(c.setting, builtIn), c.feed);
    }
}
