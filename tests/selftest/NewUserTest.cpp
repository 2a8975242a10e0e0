// The new-user reset over an account on the fake backend, an in-memory keychain, grants over
// fake probes and a settings file of the test's own: the lines it prints and logs follow what
// each step really did, and it removes the tour's three keys and nothing else.
#include "selftest/NewUser.h"

#include "account/AuthSession.h"
#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "settings/Permissions.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakePermissionProbes.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/MemorySecretStore.h"
#include "support/TestServices.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using Service = PermissionProbes::Service;

namespace {

QCoro::Task<Modes::OtherCopies> answer(Modes::OtherCopies result) {
    co_return result;
}

QCoro::Task<void> runInto(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out) {
    *out = co_await std::move(task);
}

} // namespace

TEST(NewUserTest, EachLineSaysWhatTheStepDidAndOnlyTheTourKeysLeaveTheSettings) {
    struct Case {
        const char* name;
        Modes::OtherCopies others;
        bool signedIn;
        bool keyringKeepsItem;
        // The reason the desktop gives for not resetting; empty: it resets.
        QString resetRefused;
        // A file stands where the settings file's folder should be, so no save can write it.
        bool settingsUnwritable;
        std::optional<QString> relaunchFails;
        QStringList lines;
        QString logged;
        bool reopened;
    };
    const QString x11 = QStringLiteral("this desktop keeps no per-application grant to reset");
    const Case cases[] = {
        {"every step done",
         {1, 0},
         true,
         false,
         {},
         false,
         std::nullopt,
         {"Making Ixo new again…", "  quit the running Ixo", "  signed out",
          "  cleared Ixo's privacy permissions", "  forgot the welcome tour",
          "Opening Ixo as a new user"},
         "Reset to a new user: quit the running Ixo, signed out, permissions cleared, welcome "
         "tour forgotten",
         true},
        {"alone, signed out, on a desktop that keeps no grants",
         {0, 0},
         false,
         false,
         x11,
         false,
         std::nullopt,
         {"Making Ixo new again…", "  couldn't clear permissions: " + x11,
          "  forgot the welcome tour", "Opening Ixo as a new user"},
         "Reset to a new user: permissions not cleared (" + x11 + "), welcome tour forgotten",
         true},
        {"nothing goes as asked",
         {2, 1},
         true,
         true,
         x11,
         true,
         QStringLiteral("no shell"),
         {"Making Ixo new again…", "  couldn't quit the running Ixo (1 copy still running)",
          "  signed out, but the saved session is still in the keyring",
          "  couldn't clear permissions: " + x11,
          "  couldn't forget the welcome tour: the settings file could not be written",
          "Opening Ixo as a new user", "  couldn't open Ixo: no shell"},
         "Reset to a new user: 1 copy of Ixo still running, signed out, session still in the "
         "keyring, permissions not cleared (" +
             x11 + "), welcome tour not forgotten",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogFolder folder;
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("support")));
        test::VirtualClock clock;
        test::FakeBackend backend;
        IxoService::use(test::loopbackServices(backend));

        auto store = std::make_shared<test::MemorySecretStore>();
        if (c.signedIn) {
            const AuthSession session{QStringLiteral("access"), QStringLiteral("refresh"),
                                      clock.wallNow().addSecs(3600), QStringLiteral("user-1"),
                                      QStringLiteral("ada@example.com")};
            store->items.insert({Keychain::service, IxoAccount::keychainAccount},
                                QString::fromUtf8(session.toJson()));
        }
        store->failRemoves = c.keyringKeepsItem;
        auto keychain = std::make_shared<Keychain>(store);
        IxoAccount account(keychain);

        auto probes = std::make_shared<test::FakePermissionProbes>();
        for (const Service service :
             {Service::Accessibility, Service::ScreenCapture, Service::PostEvent})
            probes->setResetOutcome(service, {c.resetRefused.isEmpty(), c.resetRefused});
        Permissions permissions(probes);

        const QString conf = folder.filePath(QStringLiteral("config/Ixo.conf"));
        if (c.settingsUnwritable) {
            QFile inTheWay(folder.filePath(QStringLiteral("config")));
            ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("config")));
        }
        auto settings = std::make_shared<QSettings>(conf, QSettings::IniFormat);
        for (const QString& key : NewUser::tourKeys)
            settings->setValue(key, QStringLiteral("set"));
        settings->setValue(QStringLiteral("wakeWord"), true);
        settings->setValue(QStringLiteral("userName"), QStringLiteral("Ada"));
        settings->sync();

        QStringList printed;
        int relaunches = 0;
        int quits = 0;
        NewUser::Parts parts;
        parts.quitOtherCopies = [&quits, others = c.others]() -> QCoro::Task<Modes::OtherCopies> {
            ++quits;
            return answer(others);
        };
        parts.account = &account;
        parts.keychain = keychain;
        parts.permissions = &permissions;
        parts.settings = settings;
        parts.relaunch = [&relaunches, fails = c.relaunchFails] {
            ++relaunches;
            return fails;
        };
        parts.print = [&printed](const QString& line) { printed << line; };

        auto out = std::make_shared<std::optional<bool>>();
        auto running = runInto(NewUser::reset(parts), out);
        ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));

        EXPECT_EQ(printed, c.lines);
        EXPECT_EQ(**out, c.reopened);
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(relaunches, 1);
        EXPECT_FALSE(account.signedIn());
        EXPECT_EQ(store->items.contains({Keychain::service, IxoAccount::keychainAccount}),
                  c.signedIn && c.keyringKeepsItem);
        EXPECT_TRUE(test::logText().contains(QStringLiteral(" ") + c.logged + QLatin1Char('\n')))
            << test::logText().toStdString();
        // The grants are only reset: nothing is switched on, prompted or opened.
        for (const QString& call : probes->calls()) {
            EXPECT_FALSE(call == QStringLiteral("enable") ||
                         call.startsWith(QStringLiteral("open ")))
                << call.toStdString();
        }
        if (!c.settingsUnwritable) {
            const QSettings after(conf, QSettings::IniFormat);
            EXPECT_EQ(after.allKeys(), (QStringList{"userName", "wakeWord"}));
            EXPECT_EQ(after.value(QStringLiteral("userName")).toString(), QStringLiteral("Ada"));
        }
    }
}
