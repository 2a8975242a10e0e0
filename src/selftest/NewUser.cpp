#include "selftest/NewUser.h"

#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "base/Log.h"
#include "base/SettingsFile.h"
#include "platform/AppRelaunch.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QSettings>

namespace ixo::NewUser {

namespace {

QString copies(int count) {
    return count == 1 ? QStringLiteral("1 copy")
                      : QString::number(count) + QStringLiteral(" copies");
}

} // namespace

QCoro::Task<bool> reset(Parts parts) {
    const auto print = [&parts](const QString& line) {
        if (parts.print) parts.print(line);
    };
    QStringList done;
    print(QStringLiteral("Making Ixo new again…"));

    Modes::OtherCopies others;
    if (parts.quitOtherCopies) others = co_await parts.quitOtherCopies();
    if (others.left > 0) {
        print(QStringLiteral("  couldn't quit the running Ixo (") + copies(others.left) +
              QStringLiteral(" still running)"));
        done << copies(others.left) + QStringLiteral(" of Ixo still running");
    } else if (others.found > 0) {
        print(QStringLiteral("  quit the running Ixo"));
        done << QStringLiteral("quit the running Ixo");
    }

    if (parts.account) {
        // The stored session is read at start-up; until then nobody counts as signed in.
        co_await parts.account->start();
    }
    if (parts.account && parts.account->signedIn()) {
        co_await parts.account->signOut();
        std::optional<QString> kept;
        if (parts.keychain && !parts.keychain->disabled())
            kept = co_await parts.keychain->read(IxoAccount::keychainAccount);
        if (kept) {
            print(QStringLiteral("  signed out, but the saved session is still in the keyring"));
            done << QStringLiteral("signed out, session still in the keyring");
        } else {
            print(QStringLiteral("  signed out"));
            done << QStringLiteral("signed out");
        }
    }

    std::optional<QString> notCleared = QStringLiteral("nothing to reset");
    if (parts.permissions) notCleared = co_await parts.permissions->reset();
    if (!notCleared) {
        print(QStringLiteral("  cleared Ixo's privacy permissions"));
        done << QStringLiteral("permissions cleared");
    } else {
        print(QStringLiteral("  couldn't clear permissions: ") + *notCleared);
        done << QStringLiteral("permissions not cleared (") + *notCleared + QLatin1Char(')');
    }

    bool forgotten = false;
    if (parts.settings) {
        QVariantMap removed;
        for (const QString& key : tourKeys)
            removed.insert(key, QVariant());
        forgotten = !SettingsFile::write(*parts.settings, removed);
    }
    if (forgotten) {
        print(QStringLiteral("  forgot the welcome tour"));
        done << QStringLiteral("welcome tour forgotten");
    } else {
        print(QStringLiteral("  couldn't forget the welcome tour: the settings file could not be "
                             "written"));
        done << QStringLiteral("welcome tour not forgotten");
    }

    Log::info(QStringLiteral("Reset to a new user: ") + done.join(QStringLiteral(", ")));

    print(QStringLiteral("Opening Ixo as a new user"));
    const std::optional<QString> failed =
        parts.relaunch ? parts.relaunch()
                       : std::optional<QString>(QStringLiteral("nothing to start it with"));
    if (failed) {
        print(QStringLiteral("  couldn't open Ixo: ") + *failed);
        Log::info(QStringLiteral("Couldn't open Ixo as a new user: ") + *failed);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> runMode(Parts parts) {
    const bool reopened = co_await reset(std::move(parts));
    Log::flush();
    // The new copy starts once this process has gone.
    QCoreApplication::exit(reopened ? 0 : 1);
    co_return reopened;
}

Parts desktopParts(const Modes::Desktop& desktop, std::function<void(const QString&)> print) {
    Parts parts;
    parts.quitOtherCopies = desktop.quitOtherCopies;
    parts.account = desktop.account;
    parts.keychain = desktop.keychain;
    parts.permissions = desktop.permissions;
    parts.settings = std::shared_ptr<QSettings>(Settings::openStandardStore());
    parts.relaunch = [] { return AppRelaunch::now(QCoreApplication::applicationFilePath(), {}); };
    parts.print = std::move(print);
    return parts;
}

} // namespace ixo::NewUser
