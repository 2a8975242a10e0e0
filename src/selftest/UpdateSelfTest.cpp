#include "selftest/UpdateSelfTest.h"

#include "account/IxoService.h"
#include "base/AppPaths.h"
#include "base/Worker.h"
#include "platform/AppRelaunch.h"
#include "platform/FolderSwap.h"
#include "selftest/CheckPrinter.h"
#include "service/InstallPlace.h"
#include "service/ProblemReport.h"
#include "service/ReleaseUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <memory>

namespace ixo::UpdateSelfTest {

namespace {

QString versionAndBuild(const QString& version, std::int64_t build) {
    return version + QStringLiteral(" (") + QString::number(build) + QLatin1Char(')');
}

// The end of every run that doesn't reopen: the line, the marker, status 1.
bool notInstalled(CheckPrinter& out, const QString& marker, const QString& why) {
    out.check(false, QStringLiteral("Not installed: ") + why);
    writeMarker(marker, QStringLiteral("failed: ") + why);
    QCoreApplication::exit(1);
    return false;
}

} // namespace

QCoro::Task<bool> run(QString feed, QString marker, std::optional<QString> folder) {
    CheckPrinter out;
    const std::optional<QString> running =
        InstallPlace::installOf(QCoreApplication::applicationFilePath());
    const QString here = programFolder();
    const QByteArray key = ReleaseUpdater::builtInKey();
    const bool development = ReleaseUpdater::builtAsDevelopment();
    out.say(QStringLiteral("Running Ixo ") + versionAndBuild(Reports::version(), Reports::build()) +
            QStringLiteral(" from ") + here);
    out.say(QStringLiteral("Signed by team ") +
            (key.isEmpty() ? QStringLiteral("none") : UpdatePackage::keyId(key)) +
            (development ? QStringLiteral(", a development build") : QString()));

    // The same rule as the feed setting's, but no falling back to the site's feed: the run is
    // about the feed it was given.
    const QUrl url(feed, QUrl::StrictMode);
    if (!IxoService::isSafeServiceAddress(url))
        co_return notInstalled(out, marker,
                               QStringLiteral("The update feed must be an https address, or "
                                              "http to this computer."));

    ReleaseUpdater::Parts parts;
    parts.feed = url;
    parts.support = AppPaths::support();
    parts.running = running.value_or(QString());
    parts.version = Reports::version();
    parts.build = Reports::build();
    parts.trust = {key, ReleaseUpdater::identifier};
    parts.developmentBuild = development;
    parts.libc = FolderSwap::libcVersion();
    parts.home = QDir::homePath();
    parts.worker = std::make_shared<Worker>(QStringLiteral("ixo.updates"));
    if (folder) {
        // The release goes to the folder given, and this copy is kept as it is: the running
        // copy never counts as replaceable.
        parts.folders = {QDir(*folder).absolutePath()};
        const QString keep = QDir::cleanPath(parts.running);
        parts.writable = [keep](const QString& path) {
            return QDir::cleanPath(path) != keep && InstallPlace::writable(path);
        };
    } else {
        parts.folders = InstallPlace::folders();
    }
    // The reopening is what the harness waits for: when it can't be scheduled the run fails
    // instead of quitting into silence.
    auto notReopened = std::make_shared<std::optional<QString>>();
    parts.relaunch = [notReopened](const QString& program, const QStringList& arguments) {
        *notReopened = AppRelaunch::now(program, arguments, 0.2);
        return *notReopened;
    };
    parts.quit = [notReopened] {
        if (!*notReopened) QCoreApplication::quit();
    };
    ReleaseUpdater updater(std::move(parts));

    co_await updater.checkNow(true);
    const std::optional<Release> release = updater.pending();
    if (updater.state() != Updater::State::ready || !release)
        co_return notInstalled(out, marker, updater.summary());

    out.check(true, QStringLiteral("Downloaded and checked Ixo ") +
                        versionAndBuild(release->version, release->build) +
                        QStringLiteral("; installing and reopening"));
    out.say(QStringLiteral("Old copy: ") + here);
    // The old copy stays where it is: it is nobody's to throw away here.
    updater.install({QStringLiteral("--update-selftest-done"), marker}, false);
    if (updater.state() == Updater::State::failed)
        co_return notInstalled(out, marker, updater.summary());
    if (*notReopened)
        co_return notInstalled(out, marker,
                               QStringLiteral("Couldn't reopen the new copy: ") + **notReopened);
    co_return true;
}

} // namespace ixo::UpdateSelfTest
