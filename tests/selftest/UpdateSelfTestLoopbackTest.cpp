// The update self-test with the real program on loopback: a copy installed by hand in a
// temporary folder reads a feed from the fake backend, fetches a release signed with the tests'
// key, installs it in another folder and reopens it there; the reopened program, one build
// later, writes the marker. Every release that must not install ends in "failed: " and status 1.
#include "platform/Signature.h"
#include "service/ReleaseUpdater.h"
#include "service/UpdatePackage.h"
#include "support/ChildEnvironment.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/ReleaseArchives.h"
#include "support/TestReleaseKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace ixo;
using test::FakeBackend;
using test::ReleaseArchives;

namespace {

constexpr std::int64_t underTest = IXO_BUILD_UNDER_TEST;

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

struct Outcome {
    int status = -1;
    QString output;
};

class UpdateSelfTestOnLoopback : public testing::Test {
protected:
    void SetUp() override {
        if (ReleaseUpdater::builtInKey() != archives.publicKey())
            GTEST_SKIP() << "this build doesn't trust the tests' release key "
                            "(IXO_TRUST_TEST_RELEASE_KEY)";
        ASSERT_TRUE(temp.isValid());
        // The copy under test, installed by hand as a release folder.
        running = temp.filePath("running/ixo");
        ASSERT_TRUE(QDir().mkpath(running + "/bin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(IXO_BINARY), running + "/bin/ixo"));
        ASSERT_TRUE(
            write(running + "/build-info.json",
                  ReleaseArchives::buildInfo(underTest, ReleaseUpdater::identifier, "1.0")));
        apps = temp.filePath("apps");
        marker = temp.filePath("marker");
        archive = ReleaseArchives::archive(
            ReleaseArchives::program(underTest + 1, ReleaseUpdater::identifier,
                                     read(QStringLiteral(IXO_NEXT_BUILD_PROGRAM))));
        ASSERT_FALSE(archive.isEmpty());
    }

    Release signedRelease(const QByteArray& bytes, std::int64_t build) const {
        return archives.release(bytes, build,
                                backend.url(FakeBackend::releaseArchiveRoute).toString());
    }

    QString feed() const { return backend.url(FakeBackend::updateFeedRoute).toString(); }

    // Runs the copy under test with "--update-selftest <feed> <marker>" and `more`.
    Outcome run(const QString& feedAddress, const QStringList& more = {}) {
        QProcess process;
        QProcessEnvironment env = test::childEnvironment(temp.filePath("child"));
        env.insert("HOME", temp.filePath("home"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(running + "/bin/ixo",
                      QStringList{"--update-selftest", feedAddress, marker} + more);
        Outcome outcome;
        if (!process.waitForStarted()) return outcome;
        if (!test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 120000))
            process.kill();
        process.waitForFinished();
        outcome.output = QString::fromUtf8(process.readAllStandardOutput());
        if (process.exitStatus() == QProcess::NormalExit) outcome.status = process.exitCode();
        return outcome;
    }

    QTemporaryDir temp;
    FakeBackend backend;
    ReleaseArchives archives{test::testReleasePrivateKey()};
    QString running;
    QString apps;
    QString marker;
    QByteArray archive;
};

TEST_F(UpdateSelfTestOnLoopback, TheNewBuildIsInstalledBesideTheOldCopyAndReopenedThere) {
    backend.onUpdateFeed(
        FakeBackend::Reply::json(200, signedRelease(archive, underTest + 1).toJson()));
    backend.onReleaseArchive(FakeBackend::Reply::text(200, archive, "application/x-xz"));

    const Outcome outcome = run(feed(), {"--update-folder", apps});
    EXPECT_EQ(outcome.status, 0) << outcome.output.toStdString();
    const QStringList lines = outcome.output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << outcome.output.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Running Ixo ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" (" + QString::number(underTest) + ") from " + running))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Signed by team " + UpdatePackage::keyId(archives.publicKey())))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "✓ Downloaded and checked Ixo 2.0 (" + QString::number(underTest + 1) +
                            "); installing and reopening");
    EXPECT_EQ(lines[3], "Old copy: " + running);

    // The reopened copy starts once the first has gone and writes the one line, without a line
    // end.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(marker); }, 60000));
    EXPECT_EQ(read(marker),
              QString("reopened build " + QString::number(underTest + 1) + " from " + apps + "/ixo")
                  .toUtf8());
    EXPECT_EQ(backend.releaseArchiveBuilds(), QStringList{QString::number(underTest + 1)});
    // The old copy is kept as it was.
    EXPECT_EQ(QFileInfo(running + "/bin/ixo").size(), QFileInfo(QStringLiteral(IXO_BINARY)).size());
    EXPECT_EQ(read(running + "/build-info.json"),
              ReleaseArchives::buildInfo(underTest, ReleaseUpdater::identifier, "1.0"));
}

TEST_F(UpdateSelfTestOnLoopback, WhatMustNotInstallEndsInFailedAndStatusOne) {
    QByteArray tampered = archive;
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    const QString blocker = temp.filePath("a file");
    ASSERT_TRUE(write(blocker, "not a folder"));

    struct Case {
        const char* name;
        // Sets the feed's and the archive's replies; answers the feed address to give.
        std::function<QString()> arrange;
        QStringList more;
        QString markerStart;
        bool readsFeed = true;
    };
    const QString next = QString::number(underTest + 1);
    const std::vector<Case> cases{
        {"a tampered archive",
         [&] {
             backend.onUpdateFeed(
                 FakeBackend::Reply::json(200, signedRelease(archive, underTest + 1).toJson()));
             backend.onReleaseArchive(FakeBackend::Reply::text(200, tampered, "application/x-xz"));
             return feed();
         },
         {"--update-folder", apps},
         "failed: The download doesn't match the release, so Ixo didn't install it."},
        {"a tampered archive whose digest and size the feed gives",
         [&] {
             Release release = signedRelease(archive, underTest + 1);
             release.sha256 = ReleaseArchives::sha256(tampered);
             release.size = tampered.size();
             backend.onUpdateFeed(FakeBackend::Reply::json(200, release.toJson()));
             backend.onReleaseArchive(FakeBackend::Reply::text(200, tampered, "application/x-xz"));
             return feed();
         },
         {"--update-folder", apps},
         "failed: The update isn't signed by Ixo's developer ("},
        {"a build that isn't newer",
         [&] {
             backend.onUpdateFeed(
                 FakeBackend::Reply::json(200, signedRelease(archive, underTest).toJson()));
             return feed();
         },
         {"--update-folder", apps},
         "failed: Up to date · checked "},
        {"a malformed feed",
         [&] {
             QJsonObject body = signedRelease(archive, underTest + 1).toJson();
             body["build"] = next;
             backend.onUpdateFeed(FakeBackend::Reply::json(200, body));
             return feed();
         },
         {"--update-folder", apps},
         "failed: Couldn't check for updates: "},
        {"an http feed to another host",
         [&] { return QStringLiteral("http://updates.ixo.invalid/update.json"); },
         {"--update-folder", apps},
         "failed: The update feed must be an https address, or http to this computer.",
         false},
        {"an install folder that is a file",
         [&] {
             backend.onUpdateFeed(
                 FakeBackend::Reply::json(200, signedRelease(archive, underTest + 1).toJson()));
             backend.onReleaseArchive(FakeBackend::Reply::text(200, archive, "application/x-xz"));
             return feed();
         },
         {"--update-folder", blocker},
         "failed: Couldn't install the update: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(marker);
        const qsizetype requestsBefore = backend.requests().size();
        const Outcome outcome = run(c.arrange(), c.more);
        EXPECT_EQ(outcome.status, 1) << outcome.output.toStdString();
        const QString written = QString::fromUtf8(read(marker));
        EXPECT_TRUE(written.startsWith(c.markerStart)) << written.toStdString();
        EXPECT_FALSE(written.contains('\n'));
        // The same reason on the last line of the output.
        EXPECT_TRUE(outcome.output.trimmed().endsWith(
            "✗ Not installed: " + written.mid(QStringLiteral("failed: ").size())))
            << outcome.output.toStdString();
        // Nothing was reopened, and the copy under test is still there.
        EXPECT_FALSE(QFileInfo::exists(apps + "/ixo"));
        EXPECT_TRUE(QFileInfo::exists(running + "/bin/ixo"));
        EXPECT_EQ(backend.requests().size() > requestsBefore, c.readsFeed);
    }
    // Only the releases that were newer were fetched.
    EXPECT_EQ(backend.releaseArchiveBuilds(), QStringList(3, next));
}

} // namespace
