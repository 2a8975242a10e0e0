// The keychain over an in-memory store: failures reach the log without the secret, and the
// disabled switch keeps every call away from the store.
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "support/MemorySecretStore.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include "support/LogFile.h"
#include "support/LogFolder.h"

#include <gtest/gtest.h>

using namespace ixo;

namespace {

const QString account = QStringLiteral("ixo-session");
const QString secret = QStringLiteral(R"({"access_token":"s3cr3t-t0ken"})");

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }

    QString log() { return test::logText(); }

    test::LogFolder folder;
    std::shared_ptr<test::MemorySecretStore> store = std::make_shared<test::MemorySecretStore>();
    Keychain keychain{store};
};

} // namespace

TEST_F(KeychainTest, StoresUnderTheApplicationServiceAndLogsNothingWhenAllGoesWell) {
    EXPECT_TRUE(QCoro::waitFor(keychain.write(secret, account)));
    EXPECT_EQ(store->items.value({QStringLiteral("app.ixo.mac"), account}), secret);
    EXPECT_EQ(QCoro::waitFor(keychain.read(account)), secret);
    QCoro::waitFor(keychain.remove(account));
    EXPECT_TRUE(store->items.isEmpty());
    EXPECT_FALSE(log().contains(Log::errorMark));
}

TEST_F(KeychainTest, AFailedWriteReportsFalseKeepsTheOldTextAndLogsAnErrorWithoutTheSecret) {
    store->items.insert({Keychain::service, account}, QStringLiteral("earlier"));
    store->failWrites = true;

    EXPECT_FALSE(QCoro::waitFor(keychain.write(secret, account)));
    EXPECT_EQ(QCoro::waitFor(keychain.read(account)), QStringLiteral("earlier"));

    const QString text = log();
    EXPECT_TRUE(
        text.contains(Log::errorMark + QStringLiteral("Keychain write failed for ixo-session\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t"))) << text.toStdString();
}

TEST_F(KeychainTest, AFailedRemoveIsLogged) {
    store->items.insert({Keychain::service, account}, secret);
    store->failRemoves = true;

    QCoro::waitFor(keychain.remove(account));

    const QString text = log();
    EXPECT_TRUE(
        text.contains(Log::errorMark + QStringLiteral("Keychain delete failed for ixo-session\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t"))) << text.toStdString();
}

// While disabled the store is never asked at all: on a desktop even a read can make the
// keyring ask the user to unlock it.
TEST_F(KeychainTest, WhileDisabledNothingReachesTheStore) {
    store->items.insert({Keychain::service, account}, secret);
    keychain.setDisabled(true);

    EXPECT_EQ(QCoro::waitFor(keychain.read(account)), std::nullopt);
    EXPECT_TRUE(QCoro::waitFor(keychain.write(QStringLiteral("other"), account)));
    QCoro::waitFor(keychain.remove(account));

    EXPECT_EQ(store->reads + store->writes + store->removes, 0);
    EXPECT_EQ(store->items.value({Keychain::service, account}), secret);
    EXPECT_FALSE(log().contains(Log::errorMark));
}
