// The set-up of a signed-in copy of the binary: the session lands where the account reads it,
// the settings file points at the fake backend, and a failed write is said, not passed over.
#include "support/SignedIn.h"

#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "support/FakeBackend.h"
#include "support/MemorySecretStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo::test {
namespace {

TEST(SignedIn, TheStoredSessionIsTheOneTheAccountReadsAndARefusingKeyringFails) {
    auto store = std::make_shared<MemorySecretStore>();
    Keychain keychain(store);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const AuthSession session = sessionForAnHour(QStringLiteral("a-1"), QStringLiteral("r-1"));
    EXPECT_EQ(session.accessToken, QStringLiteral("a-1"));
    EXPECT_EQ(session.refreshToken, QStringLiteral("r-1"));
    EXPECT_GE(before.secsTo(session.expiresAt), 3599);
    EXPECT_LE(before.secsTo(session.expiresAt), 3601);

    ASSERT_TRUE(storeSession(keychain, session));
    const auto stored = store->items.value({Keychain::service, IxoAccount::keychainAccount});
    const std::optional<AuthSession> read = AuthSession::fromJson(stored.toUtf8());
    ASSERT_TRUE(read) << stored.toStdString();
    EXPECT_EQ(read->accessToken, session.accessToken);
    EXPECT_EQ(read->refreshToken, session.refreshToken);
    EXPECT_EQ(read->userID, QStringLiteral("user-1"));
    EXPECT_EQ(read->email, QStringLiteral("ada@example.com"));
    EXPECT_LE(std::abs(read->expiresAt.secsTo(session.expiresAt)), 1);

    store->failWrites = true;
    const ::testing::AssertionResult refused = storeSession(keychain, session);
    EXPECT_FALSE(refused);
    EXPECT_NE(std::string(refused.message()).find("ixo-session"), std::string::npos)
        << refused.message();
}

TEST(SignedIn, TheSettingsPointAtTheBackendWithTheExtraKeysAndAnUnwritableFileFails) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FakeBackend backend;

    // The folder is made; the extra keys come after the addresses and may replace them.
    const QString conf = folder.filePath(QStringLiteral("config/Ixo/Ixo.conf"));
    QVariantMap extra = onboardedWithoutWakeWord();
    extra.insert(QStringLiteral("ixoRest"), QStringLiteral("http://elsewhere/"));
    ASSERT_TRUE(
        writeBackendSettings(conf, backend, backend.url(QStringLiteral("backend/")), extra));
    const QSettings written(conf, QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("ixoServer")).toString(),
              backend.url(QStringLiteral("backend/")).toString());
    EXPECT_EQ(written.value(QStringLiteral("ixoAuth")).toString(),
              backend.baseUrl().toString() + QStringLiteral("auth/v1/"));
    EXPECT_EQ(written.value(QStringLiteral("ixoRest")).toString(),
              QStringLiteral("http://elsewhere/"));
    EXPECT_TRUE(written.value(QStringLiteral("onboarded")).toBool());
    EXPECT_FALSE(written.value(QStringLiteral("wakeWord"), true).toBool());
    EXPECT_EQ(written.allKeys().size(), 5) << written.allKeys().join(u' ').toStdString();

    // A file where the folder should be, and a folder where the file should be.
    QFile blocker(folder.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("taken.conf"))));
    for (const QString& path : {folder.filePath(QStringLiteral("blocker/Ixo.conf")),
                                folder.filePath(QStringLiteral("taken.conf"))}) {
        const ::testing::AssertionResult failed =
            writeBackendSettings(path, backend, backend.baseUrl());
        EXPECT_FALSE(failed) << path.toStdString();
        EXPECT_NE(std::string(failed.message()).find("could not"), std::string::npos)
            << failed.message();
    }
}

} // namespace
} // namespace ixo::test
