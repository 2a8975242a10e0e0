#include "platform/LockFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using namespace ixo;
using namespace Qt::StringLiterals;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

} // namespace

TEST(LockFileTest, OneHolderAtATimeAndTheLockGoesWithItsHolder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"app.lock"_s);
    const mode_t previous = ::umask(0);
    auto first = std::make_unique<LockFile>(path);
    EXPECT_EQ(first->tryLock(), LockFile::Outcome::Locked);
    ::umask(previous);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(first->tryLock(), LockFile::Outcome::Locked);

    // Another holder in this very process is locked out as one in another process would be.
    LockFile second(path);
    EXPECT_EQ(second.tryLock(), LockFile::Outcome::Taken);
    EXPECT_FALSE(second.isLocked());
    first->unlock();
    EXPECT_EQ(second.tryLock(), LockFile::Outcome::Locked);
    EXPECT_EQ(first->tryLock(), LockFile::Outcome::Taken);
    first.reset();

    // The file stays behind a holder that went; it is not a lock by itself.
    LockFile third(path);
    EXPECT_EQ(third.tryLock(), LockFile::Outcome::Taken);
    second.unlock();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(third.tryLock(), LockFile::Outcome::Locked);
}

TEST(LockFileTest, ALinkAtItsNameOrAMissingFolderIsAFailureNotALock) {
    QTemporaryDir dir;
    const QString target = dir.filePath(u"target"_s);
    const QString link = dir.filePath(u"app.lock"_s);
    ASSERT_TRUE(QFile::link(target, link));
    LockFile linked(link);
    EXPECT_EQ(linked.tryLock(), LockFile::Outcome::CannotOpen);
    EXPECT_FALSE(linked.error().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target));

    LockFile nowhere(dir.filePath(u"gone/app.lock"_s));
    EXPECT_EQ(nowhere.tryLock(), LockFile::Outcome::CannotOpen);
    EXPECT_FALSE(nowhere.isLocked());
}
