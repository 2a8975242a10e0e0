// The quit's deadline: a quit held by a write that never returns ends at the bound, with the
// quit's status and a line that says why; one that ends in time goes on as it would.
#include "platform/QuitDeadline.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ixo;
using namespace std::chrono_literals;

TEST(QuitDeadline, AQuitHeldByAWriteThatNeverReturnsEndsAtTheBound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Opening a FIFO to write waits for a reader that never comes: a write that never returns.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("held")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    EXPECT_EXIT(
        {
            QuitDeadline deadline;
            deadline.arm(100ms, 7);
            ::open(fifo.constData(), O_WRONLY);
            ::_exit(1);
        },
        ::testing::ExitedWithCode(7), "the quit did not end within 100 ms");
}

TEST(QuitDeadline, AQuitThatEndsInTimeGoesOn) {
    // Armed for far longer than any test: its going must end the wait at once.
    QuitDeadline deadline;
    deadline.arm(std::chrono::hours(1), 7);
}
