#pragma once

#include "account/AuthSession.h"
#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "knowledge/FileWorkflowStore.h"
#include "platform/LoginItem.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/FakeAppearance.h"
#include "support/FakeBackend.h"
#include "support/FakePermissionProbes.h"
#include "support/FakeUpdater.h"
#include "support/LogFolder.h"
#include "support/MemorySecretStore.h"
#include "support/RecordingDesktopOpener.h"
#include "support/TestServices.h"
#include "window/MainWindow.h"
#include "window/SettingsRouter.h"
#include "window/Theme.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace ixo::test {

// Everything the main window is made from, over fakes: the settings in a file of a temporary
// folder (which also holds the log), the palette over an appearance the test switches, grants
// the test sets, the account against the fake backend on loopback with its session in memory,
// an updater the test steers and an opener that opens nothing. parts() hands them to a window.
class MainWindowServices {
public:
    MainWindowServices() {
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("support")));
        IxoService::use(loopbackServices(backend));
        Settings::Environment environment{[] { return QString(); },
                                          LoginItem(folder.filePath(QStringLiteral("autostart")))};
        settings = std::make_unique<Settings>(
            std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat),
            std::move(environment));
        router = std::make_unique<SettingsRouter>(*settings);
        account = std::make_unique<IxoAccount>(keychain);
        workflows = std::make_unique<FileWorkflowStore>(folder.filePath(QStringLiteral("support")));
    }

    QString settingsFile() const { return folder.filePath(QStringLiteral("Ixo.conf")); }

    // A session good for an hour, as a previous run left it in the keychain, then the account
    // started on it; it reads the session at once.
    void startSignedIn(const QString& accessToken) {
        AuthSession session{accessToken, accessToken + QStringLiteral("-refresh"),
                            QDateTime::currentDateTimeUtc().addSecs(3600), QStringLiteral("user-1"),
                            QStringLiteral("ada@example.com")};
        secrets->items.insert({Keychain::service, IxoAccount::keychainAccount},
                              QString::fromUtf8(session.toJson()));
        account->start();
    }

    MainWindowParts parts() {
        MainWindowParts parts;
        parts.settings = settings.get();
        parts.permissions = &permissions;
        parts.account = account.get();
        parts.router = router.get();
        parts.theme = &theme;
        parts.updater = &updater;
        parts.opener = &opener;
        parts.site = QUrl(QStringLiteral("https://ixo.example/"));
        parts.onTalk = [this] { calls << QStringLiteral("talk"); };
        parts.onTeach = [this] { calls << QStringLiteral("teach"); };
        parts.onRunWorkflow = [this](const Workflow&) { calls << QStringLiteral("run"); };
        parts.workflows = workflows.get();
        parts.draftAutomation = [this](const QString& id) {
            calls << QStringLiteral("draft ") + id;
        };
        return parts;
    }

    test::LogFolder folder;
    FakeBackend backend;
    FakeAppearance appearance;
    Theme theme{appearance};
    std::shared_ptr<FakePermissionProbes> probes = std::make_shared<FakePermissionProbes>();
    Permissions permissions{probes};
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<Keychain> keychain = std::make_shared<Keychain>(secrets);
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SettingsRouter> router;
    std::unique_ptr<IxoAccount> account;
    // The saved workflows, in the support folder's "Workflows".
    std::unique_ptr<FileWorkflowStore> workflows;
    FakeUpdater updater;
    RecordingDesktopOpener opener;
    // What the window's closures were asked: "talk", "teach", "run", "draft <workflow id>".
    QStringList calls;
};

} // namespace ixo::test
