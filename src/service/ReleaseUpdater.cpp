#include "service/ReleaseUpdater.h"

#include "account/IxoService.h"
#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/Http.h"
#include "base/Log.h"
#include "base/Timer.h"
#include "base/Worker.h"
#include "platform/DesktopOpener.h"
#include "platform/LoginItem.h"
#include "platform/SystemSleep.h"
#include "service/IdleUpdater.h"
#include "service/UpdateInstall.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QUrlQuery>

#ifndef IXO_UPDATE_PUBLIC_KEY
#define IXO_UPDATE_PUBLIC_KEY ""
#endif
#ifndef IXO_TEST_RELEASE_KEY
#define IXO_TEST_RELEASE_KEY ""
#endif
#ifndef IXO_DEVELOPMENT_BUILD
#define IXO_DEVELOPMENT_BUILD 0
#endif

namespace ixo {

namespace {

const QString updatedToKey = QStringLiteral("updatedTo");
const QString notDownloaded = QStringLiteral("The update couldn't be downloaded.");

QString versionAndBuild(const QString& version, std::int64_t build) {
    return version + QStringLiteral(" (") + QString::number(build) + QLatin1Char(')');
}

// A failure as the log shows it: the user's text, and the reason after it when there is one.
QString logText(const QString& failure) {
    const QString reason = failure.section(QLatin1Char('\t'), 1);
    const QString text = UpdatePackage::userText(failure);
    return reason.isEmpty() ? text : text + QStringLiteral(" (") + reason + QLatin1Char(')');
}

} // namespace

const QString ReleaseUpdater::identifier = QStringLiteral("app.ixo.Ixo");

ReleaseUpdater::ReleaseUpdater(Parts given, QObject* parent)
    : Updater(parent), parts(std::move(given)) {
    if (parts.settings)
        connect(parts.settings, &Settings::autoUpdateChanged, this, [this] {
            // The ready line says whether the update installs by itself.
            if (current == State::ready) Q_EMIT stateChanged();
        });
}

QByteArray ReleaseUpdater::builtInKey() {
    const QByteArray release = QByteArray::fromBase64(QByteArrayLiteral(IXO_UPDATE_PUBLIC_KEY));
    // A test build's key (the build refuses both at once).
    return release.isEmpty() ? QByteArray::fromBase64(QByteArrayLiteral(IXO_TEST_RELEASE_KEY))
                             : release;
}

bool ReleaseUpdater::builtAsDevelopment() {
    return IXO_DEVELOPMENT_BUILD != 0;
}

QUrl ReleaseUpdater::feedFrom(const QVariant& setting, const QUrl& builtIn) {
    if (!setting.isValid() || setting.typeId() != QMetaType::QString) return builtIn;
    const QUrl url(setting.toString(), QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() && IxoService::isSafeServiceAddress(url)) return url;
    Log::info(QStringLiteral("Ignoring the \"ixoUpdateFeed\" setting: it must be an https address "
                             "(or http to this computer); reading ") +
              builtIn.toString() + QStringLiteral(" instead"));
    return builtIn;
}

bool ReleaseUpdater::canUpdate() const {
    return !parts.trust.publicKey.isEmpty() && !parts.running.isEmpty();
}

QString ReleaseUpdater::version() const {
    const std::optional<Release> about = pending();
    return about ? about->version : QString();
}

std::optional<Release> ReleaseUpdater::pending() const {
    switch (current) {
    case State::downloading:
    case State::ready:
    case State::installing:
    case State::manual:
        return release;
    default:
        return std::nullopt;
    }
}

QString ReleaseUpdater::summary() const {
    const QString v = release ? release->version : QString();
    switch (current) {
    case State::idle:
    case State::upToDate:
        if (!canUpdate()) return IdleUpdater::cannotUpdateSummary;
        if (!checked) return QStringLiteral("Ixo checks for updates by itself.");
        return QStringLiteral("Up to date · checked ") +
               QLocale().toString(checked->time(), QLocale::ShortFormat);
    case State::checking:
        return QStringLiteral("Checking for updates…");
    case State::downloading:
        return QStringLiteral("Downloading Ixo ") + v + QStringLiteral("…");
    case State::ready:
        if (parts.settings && parts.settings->autoUpdate() && !parts.developmentBuild)
            return QStringLiteral("Ixo ") + v +
                   QStringLiteral(" is ready. Ixo restarts into it next time you're not using it.");
        return QStringLiteral("Ixo ") + v + QStringLiteral(" is ready. Restart Ixo to use it.");
    case State::installing:
        return QStringLiteral("Installing Ixo ") + v + QStringLiteral("…");
    case State::manual:
        return QStringLiteral("Ixo ") + v +
               QStringLiteral(" is available. Download it from the website.");
    case State::failed:
        return failureText;
    }
    return {};
}

void ReleaseUpdater::setState(State state) {
    current = state;
    Q_EMIT stateChanged();
}

void ReleaseUpdater::setBusyTest(std::function<bool()> test) {
    busy = test ? std::move(test) : [] { return false; };
}

void ReleaseUpdater::check(bool userInitiated) {
    checkNow(userInitiated);
}

QCoro::Task<void> ReleaseUpdater::checkNow(bool userInitiated) {
    if (!canUpdate()) {
        if (userInitiated) {
            failureText = QStringLiteral("This copy of Ixo can't update itself.");
            setState(State::failed);
        }
        co_return;
    }
    // One check or download at a time, and none while an update waits or installs. The state
    // is set before the first wait, so a second check started meanwhile stops here.
    if (current == State::checking || current == State::downloading || current == State::ready ||
        current == State::installing)
        co_return;
    setState(State::checking);

    QPointer<ReleaseUpdater> self(this);
    std::optional<QString> problem;
    std::optional<Release> found;
    Http::Request request;
    request.url = parts.feed;
    request.timeout = seconds(feedTimeout);
    request.maxBytes = maxFeedBytes;
    request.setHeader(
        "User-Agent",
        (QStringLiteral("Ixo/") + versionAndBuild(parts.version, parts.build)).toUtf8());
    request.setHeader("Cache-Control", "no-cache");
    request.setHeader("Pragma", "no-cache");
    try {
        const Http::Reply reply = co_await Http::send(std::move(request));
        if (!self) co_return;
        if (reply.status != 200) {
            problem = QStringLiteral("The update feed isn't available.");
        } else {
            std::variant<Release, QString> read = Release::read(reply.body);
            if (QString* error = std::get_if<QString>(&read))
                problem = *error;
            else
                found = std::get<Release>(std::move(read));
        }
    } catch (const TransportError& error) {
        problem = QString::fromStdString(error.what());
    }
    if (!self) co_return;
    if (problem) {
        Log::info(QStringLiteral("Update check failed: ") + *problem);
        if (userInitiated) {
            failureText = QStringLiteral("Couldn't check for updates: ") + *problem;
            setState(State::failed);
        } else {
            setState(State::idle);
        }
        co_return;
    }

    checked = Clock::now();
    if (found->build > parts.build && InstallPlace::runsOn(found->minimumSystem, parts.libc)) {
        Log::info(QStringLiteral("Update available: Ixo ") +
                  versionAndBuild(found->version, found->build) + QStringLiteral(", running ") +
                  versionAndBuild(parts.version, parts.build));
        const std::optional<QString> place =
            InstallPlace::installTarget(parts.running, parts.folders, parts.writable);
        release = *found;
        if (!place) {
            setState(State::manual);
            co_return;
        }
        destination = place;
        co_await download(*found);
        co_return;
    }
    release.reset();
    setState(State::upToDate);
}

QCoro::Task<void> ReleaseUpdater::download(Release wanted) {
    release = wanted;
    setState(State::downloading);
    QPointer<ReleaseUpdater> self(this);
    const QString work = parts.support + QStringLiteral("/Updates");
    std::optional<QString> problem;

    // Only a web address: the signature protects what comes back, not where it is read.
    QUrl url(wanted.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        problem = QStringLiteral("The update's address is invalid.");
    } else {
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("build"), QString::number(wanted.build));
        url.setQuery(query);
    }

    const QString archive =
        work + QStringLiteral("/Ixo-") + QString::number(wanted.build) + QStringLiteral(".tar.xz");
    if (!problem) {
        removeUpdates();
        if (const FileIO::WriteResult made = FileIO::ensurePrivateFolder(work); !made)
            problem = made.error;
    }
    if (!problem) {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            problem = notDownloaded + QLatin1Char('\t') + file.errorString();
        } else {
            Http::Request request;
            request.url = url;
            request.timeout = seconds(downloadTimeout);
            try {
                const Http::Reply reply =
                    co_await Http::download(std::move(request), file, parts.maxDownload);
                if (!self) co_return;
                if (reply.status != 200)
                    problem =
                        notDownloaded + QStringLiteral("\tHTTP ") + QString::number(reply.status);
            } catch (const TransportError& error) {
                const QString text = QString::fromStdString(error.what());
                // Too long or not writable: the download's own fault, said the same way.
                problem = error.code == QNetworkReply::UnknownContentError
                              ? notDownloaded + QLatin1Char('\t') + text
                              : text;
            }
            if (!self) co_return;
            file.close();
        }
    }

    if (!problem) {
        using Outcome = std::variant<UpdatePackage::Unpacked, QString>;
        std::function<Outcome()> job = [archive, wanted, work, trust = parts.trust] {
            Outcome outcome = UpdatePackage::verifyAndUnpack(archive, wanted, work, trust);
            QFile::remove(archive);
            return outcome;
        };
        Outcome outcome;
        if (std::shared_ptr<Worker> worker = parts.worker) {
            try {
                outcome = co_await worker->run<Outcome>(std::move(job));
            } catch (const std::exception& error) {
                outcome = QString::fromStdString(error.what());
            }
        } else {
            outcome = job();
        }
        if (!self) co_return;
        if (QString* error = std::get_if<QString>(&outcome))
            problem = *error;
        else
            unpacked = std::get<UpdatePackage::Unpacked>(std::move(outcome));
    }

    if (problem) {
        removeUpdates();
        Log::error(QStringLiteral("Update failed: ") + logText(*problem));
        failureText = UpdatePackage::userText(*problem);
        release.reset();
        unpacked.reset();
        setState(State::failed);
        co_return;
    }

    quiet = 0;
    setState(State::ready);
    Log::info(QStringLiteral("Update Ixo ") + versionAndBuild(wanted.version, wanted.build) +
              QStringLiteral(" is downloaded and checked"));
    if (!installTicks) {
        installTicks = new Timer(this);
        connect(installTicks, &Timer::timeout, this, [this] { installIfQuiet(); });
    }
    installTicks->start(seconds(installTickInterval));
}

void ReleaseUpdater::installIfQuiet() {
    if (current != State::ready) return;
    if (!parts.settings || !parts.settings->autoUpdate() || parts.developmentBuild) return;
    if (busy()) {
        quiet = 0;
        return;
    }
    if (++quiet >= 2) install({}, true);
}

void ReleaseUpdater::install(QStringList arguments, bool trashOld) {
    if (current != State::ready || !release || !unpacked) return;
    if (installTicks) installTicks->stop();
    const Release installing = *release;
    setState(State::installing);

    const QString running = parts.running;
    const QString place = destination.value_or(running);
    // Afterwards the running program's own path names the old file: the new one is taken now.
    const QString program = place + QStringLiteral("/bin/ixo");
    if (const std::optional<QString> failure = UpdateInstall::putInPlace(*unpacked, place)) {
        Log::error(QStringLiteral("Update install failed: ") + *failure);
        // Nothing of the download is used again: the next check fetches it anew.
        removeUpdates();
        unpacked.reset();
        release.reset();
        failureText = QStringLiteral("Couldn't install the update: ") + *failure;
        setState(State::failed);
        return;
    }
    unpacked.reset();

    const QString clean = QDir::cleanPath(place);
    if (clean != QDir::cleanPath(running)) {
        Log::info(QStringLiteral("Installed the update at ") + clean +
                  QStringLiteral(" instead of ") + running +
                  QStringLiteral(", which Ixo can't update in place"));
        if (InstallPlace::mayTrash(running, clean, parts.folders, trashOld)) {
            const std::optional<QString> left =
                parts.trash ? parts.trash(running)
                            : std::optional<QString>(QStringLiteral("there is no trash"));
            if (!left)
                Log::info(QStringLiteral("Moved the old copy at ") + running +
                          QStringLiteral(" to the Trash"));
            else
                Log::info(QStringLiteral("Left the old copy at ") + running + QStringLiteral(": ") +
                          *left);
        }
    }
    removeUpdates();
    keepUserEntries(clean);
    if (parts.settings) parts.settings->setStoredValue(updatedToKey, installing.version);
    Log::info(QStringLiteral("Installed Ixo ") +
              versionAndBuild(installing.version, installing.build) +
              QStringLiteral("; restarting"));
    const std::optional<QString> notScheduled =
        parts.relaunch ? parts.relaunch(program, arguments)
                       : std::optional<QString>(QStringLiteral("there is no way to restart"));
    if (notScheduled) Log::error(QStringLiteral("Couldn't schedule the restart: ") + *notScheduled);
    if (parts.quit) parts.quit();
}

void ReleaseUpdater::keepUserEntries(const QString& installed) const {
    if (parts.home.isEmpty()) return;
    const QString home = QDir::cleanPath(parts.home);
    if (installed != home + QStringLiteral("/.local/opt/ixo")) return;
    const QString program = installed + QStringLiteral("/bin/ixo");

    // The command on the PATH: a link we own, never a file the user put there.
    const QString link = home + QStringLiteral("/.local/bin/ixo");
    const QFileInfo linkInfo(link);
    if (linkInfo.isSymLink() || !linkInfo.exists()) {
        if (!linkInfo.isSymLink() || linkInfo.symLinkTarget() != program) {
            QDir().mkpath(home + QStringLiteral("/.local/bin"));
            QFile::remove(link);
            if (!QFile::link(program, link))
                Log::info(QStringLiteral("Couldn't link ") + link + QStringLiteral(" to ") +
                          program);
        }
    }

    // The desktop entry, starting this copy and showing its icon.
    const QString applications = home + QStringLiteral("/.local/share/applications");
    QByteArray entry = LoginItem::entryFor(program);
    const std::optional<QByteArray> packaged = FileIO::readRegularFile(
        installed + QStringLiteral("/share/applications/ixo.desktop"), LoginItem::maxBytes);
    if (packaged) {
        QList<QByteArray> lines = packaged->split('\n');
        for (QByteArray& line : lines) {
            if (line.startsWith("Exec="))
                line = "Exec=" + LoginItem::execValue(program).toUtf8() + " %u";
            else if (line.startsWith("Icon="))
                line = "Icon=" + QFile::encodeName(
                                     installed +
                                     QStringLiteral("/share/icons/hicolor/scalable/apps/ixo.svg"));
        }
        entry = lines.join('\n');
    }
    QDir().mkpath(applications);
    // A link to the user's own copy stays a link; that copy is replaced.
    const FileIO::WriteResult written =
        FileIO::writeAtomicallyKeepingLink(applications + QStringLiteral("/ixo.desktop"), entry,
                                           FileIO::SharedFile, LoginItem::maxBytes);
    if (!written) Log::info(QStringLiteral("Couldn't write the desktop entry: ") + written.error);
}

void ReleaseUpdater::removeUpdates() const {
    if (parts.support.isEmpty()) return;
    QDir(parts.support + QStringLiteral("/Updates")).removeRecursively();
}

void ReleaseUpdater::openDownload() {
    if (parts.opener) parts.opener->open(parts.site);
}

void ReleaseUpdater::checkSoon(double delay) {
    Clock::instance().schedule(seconds(delay), [self = QPointer<ReleaseUpdater>(this)] {
        if (self) self->check(false);
    });
}

void ReleaseUpdater::start() {
    if (!canUpdate() || started) return;
    started = true;
    checkSoon(firstCheckDelay);
    hourly = new Timer(this);
    connect(hourly, &Timer::timeout, this, [this] { check(false); });
    hourly->start(seconds(checkInterval));
    if (parts.sleep)
        connect(parts.sleep, &SystemSleep::woke, this, [this] { checkSoon(wakeCheckDelay); });
    noticeUpdate();
}

void ReleaseUpdater::noticeUpdate() {
    if (!parts.settings) return;
    const QVariant stored = parts.settings->storedValue(updatedToKey);
    if (stored.typeId() != QMetaType::QString || stored.toString() != parts.version) return;
    parts.settings->setStoredValue(updatedToKey, QVariant());
    Log::info(QStringLiteral("Updated to Ixo ") + versionAndBuild(parts.version, parts.build) +
              QStringLiteral(" at ") + parts.running);
    // The autostart entry starts the program by its path, which may be the new one's.
    parts.settings->applyLaunchAtLogin();
}

} // namespace ixo
