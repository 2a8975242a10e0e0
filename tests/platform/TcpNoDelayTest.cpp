// Nagle's algorithm turned off on the process's own connections to a port.
#include "platform/TcpNoDelay.h"
#include "support/EventLoop.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace ixo;

TEST(TcpNoDelayTest, OnlyTheConnectionsToThePortChangeAndOnlyOnce) {
    QTcpServer server;
    QTcpServer other;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    QTcpSocket toServer;
    QTcpSocket toOther;
    toServer.connectToHost(QHostAddress::LocalHost, server.serverPort());
    toOther.connectToHost(QHostAddress::LocalHost, other.serverPort());
    ASSERT_TRUE(test::waitUntil([&] {
        return toServer.state() == QAbstractSocket::ConnectedState &&
               toOther.state() == QAbstractSocket::ConnectedState && server.hasPendingConnections();
    }));
    QTcpSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    ASSERT_EQ(toServer.socketOption(QAbstractSocket::LowDelayOption).toInt(), 0);

    const TcpNoDelay::Result first = TcpNoDelay::toPort(server.serverPort());
    EXPECT_EQ(first.sockets, 1) << "the server's side of the connection has another peer port";
    EXPECT_EQ(first.changed, 1);
    EXPECT_EQ(toServer.socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    EXPECT_EQ(toOther.socketOption(QAbstractSocket::LowDelayOption).toInt(), 0);
    EXPECT_EQ(accepted->socketOption(QAbstractSocket::LowDelayOption).toInt(), 0);

    const TcpNoDelay::Result again = TcpNoDelay::toPort(server.serverPort());
    EXPECT_EQ(again.sockets, 1);
    EXPECT_EQ(again.changed, 0);
    EXPECT_EQ(TcpNoDelay::toPort(0).sockets, 0);
}
