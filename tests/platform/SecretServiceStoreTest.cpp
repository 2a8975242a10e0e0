// The keychain over a real Secret Service. The OnPrivateBus suite runs only inside
// tests/support/with-secret-service, which gives it a throwaway session bus and an
// unlocked keyring (CTest: KeychainSecretServiceTest); secret-tool, a second client,
// confirms what the service really holds.
#include "platform/SecretServiceStore.h"
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/LogFile.h"

#include "support/LogFolder.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

using namespace ixo;

namespace {

template <typename T>
QCoro::Task<void> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    *out = co_await std::move(task);
}

QCoro::Task<bool> finished(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// Set once a call went unanswered: the calls after it would wait just as long.
bool serviceSilent = false;

// Runs `task` to its end. The answer comes from another process over D-Bus, so this waits
// on the event loop for real I/O, with a generous bound in case the service never answers.
template <typename T> T awaitService(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    auto running = storeResult(std::move(task), out);
    const auto answered = [&] { return out->has_value(); };
    if (!answered() && (serviceSilent || !test::waitUntil(answered, 10000))) {
        serviceSilent = true;
        ADD_FAILURE() << "the Secret Service did not answer";
        return T{};
    }
    return **out;
}

void awaitService(QCoro::Task<void> task) {
    awaitService(finished(std::move(task)));
}

struct Found {
    int items = 0;
    QStringList secrets;
};

// What a second client finds filed under our service name for `account`.
Found secretToolSearch(const QString& account) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                Keychain::service, QStringLiteral("user"), account});
    if (!tool.waitForFinished(20000)) {
        ADD_FAILURE() << "secret-tool did not finish";
        return {};
    }
    Found found;
    const QStringList lines =
        QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('['))) ++found.items;
        if (line.startsWith(QStringLiteral("secret = "))) found.secrets.append(line.mid(9));
    }
    return found;
}

class SecretServiceOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Never the keyring of whoever runs the tests: only the launcher's sandbox will do.
        if (!test::inSecretServiceSandbox())
            GTEST_SKIP() << "needs tests/support/with-secret-service";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
    }

    QString log() { return test::logText(); }

    test::LogFolder folder;
    std::shared_ptr<Keychain> keychain;
};

} // namespace

TEST_F(SecretServiceOnPrivateBus, WritesReadsReplacesAndDeletesOneItem) {
    const QString account = QStringLiteral("ixo-session");
    // Session records are JSON; the text must survive as UTF-8, not Latin-1.
    const QString first = QStringLiteral(R"({"token":"first","name":"Zoë ☃ 🐦"})");
    const QString second = QStringLiteral(R"({"token":"second"})");

    EXPECT_TRUE(awaitService(keychain->write(first, account)));
    EXPECT_EQ(awaitService(keychain->read(account)), first);

    EXPECT_TRUE(awaitService(keychain->write(second, account)));
    EXPECT_EQ(awaitService(keychain->read(account)), second);
    const Found afterReplace = secretToolSearch(account);
    EXPECT_EQ(afterReplace.items, 1);
    EXPECT_EQ(afterReplace.secrets, QStringList{second});

    awaitService(keychain->remove(account));
    EXPECT_EQ(awaitService(keychain->read(account)), std::nullopt);
    EXPECT_EQ(secretToolSearch(account).items, 0);
    EXPECT_FALSE(log().contains(Log::errorMark)) << log().toStdString();
}

TEST_F(SecretServiceOnPrivateBus, MissingItemsReadAsNothingAndDeleteWithoutFailure) {
    const QString account = QStringLiteral("never-written");
    const QString neighbour = QStringLiteral("neighbour");
    ASSERT_TRUE(awaitService(keychain->write(QStringLiteral("kept"), neighbour)));

    EXPECT_EQ(awaitService(keychain->read(account)), std::nullopt);
    EXPECT_TRUE(awaitService(SecretServiceStore().remove(Keychain::service, account)));
    awaitService(keychain->remove(account));

    // Accounts are separate items: neither the read nor the deletes touched the neighbour.
    EXPECT_EQ(awaitService(keychain->read(neighbour)), QStringLiteral("kept"));
    EXPECT_FALSE(log().contains(Log::errorMark)) << log().toStdString();
}

TEST_F(SecretServiceOnPrivateBus, WhileDisabledAnExistingItemIsNeitherReadNorChanged) {
    const QString account = QStringLiteral("ixo-session-disabled");
    ASSERT_TRUE(awaitService(keychain->write(QStringLiteral("original"), account)));

    keychain->setDisabled(true);
    EXPECT_EQ(awaitService(keychain->read(account)), std::nullopt);
    awaitService(keychain->write(QStringLiteral("changed"), account));
    awaitService(keychain->remove(account));
    keychain->setDisabled(false);

    EXPECT_EQ(secretToolSearch(account).secrets, QStringList{QStringLiteral("original")});
    EXPECT_EQ(awaitService(keychain->read(account)), QStringLiteral("original"));
}

// With no Secret Service to talk to, every call reports failure, and a write never claims
// success. The bus address names a socket that does not exist, so this runs safely outside
// the launcher (each case is its own process there).
TEST(SecretServiceStoreTest, ReportsFailureWhenNoServiceAnswers) {
    QTemporaryDir nowhere;
    ASSERT_TRUE(nowhere.isValid());
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere.path().toUtf8() + "/no-bus");

    SecretServiceStore store;
    const QString service = QStringLiteral("app.ixo.test");
    const QString account = QStringLiteral("nobody");
    EXPECT_FALSE(awaitService(store.write(service, account, QStringLiteral("secret"))));
    EXPECT_EQ(awaitService(store.read(service, account)), std::nullopt);
    EXPECT_FALSE(awaitService(store.remove(service, account)));

    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}
