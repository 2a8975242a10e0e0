#pragma once

#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "base/AppPaths.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakePermissionProbes.h"
#include "support/LogFolder.h"
#include "support/TestServices.h"
#include "support/VirtualClock.h"
#include "window/SettingsRouter.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ixo::test {

// What the window's view models stand on: a settings file and the router over it, the
// grants over fake probes, and an account (no keychain) whose service is the fake backend
// on loopback. Log and support files go to a folder of the test's own.
class WindowModelFixture : public ::testing::Test {
protected:
    // The grants as the desktop now answers them, once the grants have read them.
    void grant(bool microphone, bool accessibility, bool screenRecording) {
        probes->set(microphone, accessibility, accessibility, screenRecording);
        auto done = std::make_shared<bool>(false);
        refreshInto(done);
        EXPECT_TRUE(waitUntil([&] { return *done; }));
    }

    // Set before anything below can log or ask for an address.
    struct Places {
        Places(const QString& support, const FakeBackend& backend) {
            AppPaths::overrideSupport(support);
            IxoService::use(loopbackServices(backend));
        }
    };

    test::LogFolder folder;
    VirtualClock clock;
    FakeBackend backend;
    Places places{folder.path(), backend};
    Settings settings{std::make_unique<QSettings>(folder.filePath(QStringLiteral("ixo.conf")),
                                                  QSettings::IniFormat)};
    SettingsRouter router{settings};
    std::shared_ptr<FakePermissionProbes> probes = std::make_shared<FakePermissionProbes>();
    Permissions permissions{probes};
    IxoAccount account{nullptr};

private:
    QCoro::Task<void> refreshInto(std::shared_ptr<bool> done) {
        co_await permissions.refresh();
        *done = true;
    }
};

} // namespace ixo::test
