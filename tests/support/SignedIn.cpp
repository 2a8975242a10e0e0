#include "support/SignedIn.h"

#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "support/FakeBackend.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace ixo::test {

AuthSession sessionForAnHour(const QString& accessToken, const QString& refreshToken) {
    return AuthSession{accessToken, refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600),
                       QStringLiteral("user-1"), QStringLiteral("ada@example.com")};
}

::testing::AssertionResult storeSession(Keychain& keychain, const AuthSession& session) {
    auto writing = keychain.write(QString::fromUtf8(session.toJson()), IxoAccount::keychainAccount);
    if (!QCoro::waitFor(std::move(writing)))
        return ::testing::AssertionFailure()
               << "the keyring did not store the session under \""
               << IxoAccount::keychainAccount.toStdString() << "\" (see the log)";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult writeBackendSettings(const QString& settingsFile,
                                                const FakeBackend& backend, const QUrl& server,
                                                const QVariantMap& extra) {
    const QString folder = QFileInfo(settingsFile).path();
    if (!QDir().mkpath(folder))
        return ::testing::AssertionFailure() << "could not make " << folder.toStdString();
    QSettings conf(settingsFile, QSettings::IniFormat);
    conf.setValue(QStringLiteral("ixoServer"), server.toString());
    conf.setValue(QStringLiteral("ixoAuth"), backend.url(QStringLiteral("auth/v1/")).toString());
    conf.setValue(QStringLiteral("ixoRest"), backend.url(QStringLiteral("rest/v1/")).toString());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        conf.setValue(it.key(), it.value());
    conf.sync();
    switch (conf.status()) {
    case QSettings::NoError:
        return ::testing::AssertionSuccess();
    case QSettings::AccessError:
        return ::testing::AssertionFailure() << "could not write " << settingsFile.toStdString();
    case QSettings::FormatError:
        return ::testing::AssertionFailure()
               << settingsFile.toStdString() << " holds something that is no settings file";
    }
    return ::testing::AssertionFailure() << "could not write " << settingsFile.toStdString();
}

QVariantMap onboardedWithoutWakeWord() {
    return {{QStringLiteral("onboarded"), true}, {QStringLiteral("wakeWord"), false}};
}

} // namespace ixo::test
