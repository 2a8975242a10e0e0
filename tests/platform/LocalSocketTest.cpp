#include "platform/LocalSocket.h"

#include "support/EventLoop.h"
#include "support/StaleSocket.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ixo;
using namespace Qt::StringLiterals;

TEST(LocalSocketTest, AddressesFitUpToTheKernelsLimit) {
    const qsizetype limit = qsizetype(sizeof(sockaddr_un::sun_path));
    const struct {
        qsizetype bytes;
        bool fits;
    } cases[] = {{1, true}, {limit - 1, true}, {limit, false}, {limit + 40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString path = u"/"_s + QString(c.bytes - 1, QLatin1Char('s'));
        EXPECT_EQ(LocalSocket::fitsAddress(path), c.fits);
    }
    // Bytes in the file system's encoding count, not characters.
    EXPECT_FALSE(LocalSocket::fitsAddress(u"/"_s + QString(limit / 2, QChar(0x00e9))));
}

TEST(LocalSocketTest, ConnectsOnlyToAListenerAndNamesItsProcess) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString live = dir.filePath(u"live.sock"_s);
    QLocalServer server;
    ASSERT_TRUE(server.listen(live));

    // A socket file nobody listens on (left by a process that was killed), a plain file, none.
    const QString stale = dir.filePath(u"stale.sock"_s);
    ASSERT_TRUE(test::leaveStaleSocket(stale));
    const QString plain = dir.filePath(u"plain"_s);
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& nobody :
         {stale, plain, dir.filePath(u"none.sock"_s), QString(),
          dir.filePath(QString(int(sizeof(sockaddr_un::sun_path)), QLatin1Char('l')))}) {
        SCOPED_TRACE(nobody.toStdString());
        EXPECT_FALSE(LocalSocket::Connection::open(nobody));
    }

    auto connection = LocalSocket::Connection::open(live);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->peer().pid, qint64(::getpid()));
    EXPECT_EQ(connection->peer().uid, qint64(::getuid()));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QLocalSocket* accepted = server.nextPendingConnection();
    ASSERT_TRUE(accepted);
    const auto seen = LocalSocket::peerOf(accepted->socketDescriptor());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pid, qint64(::getpid()));
    EXPECT_EQ(seen->uid, qint64(::getuid()));
    EXPECT_FALSE(LocalSocket::peerOf(-1));

    // Moved, the connection stays open; destroyed, it closes its descriptor.
    std::optional<LocalSocket::Connection> moved(std::move(*connection));
    connection.reset();
    ASSERT_EQ(::write(int(moved->descriptor()), "x", 1), 1);
    ASSERT_TRUE(test::waitUntil([&] { return accepted->bytesAvailable() == 1; }, 5000));
    moved.reset();
    ASSERT_TRUE(
        test::waitUntil([&] { return accepted->state() == QLocalSocket::UnconnectedState; }, 5000));
}

TEST(LocalSocketTest, AReleasedDescriptorIsTheNewOwnersToClose) {
    QTemporaryDir dir;
    const QString live = dir.filePath(u"live.sock"_s);
    QLocalServer server;
    ASSERT_TRUE(server.listen(live));
    qintptr descriptor = -1;
    {
        auto connection = LocalSocket::Connection::open(live);
        ASSERT_TRUE(connection);
        descriptor = connection->release();
        EXPECT_EQ(connection->descriptor(), -1);
    }
    ASSERT_EQ(::write(int(descriptor), "x", 1), 1);
    ::close(int(descriptor));
}
