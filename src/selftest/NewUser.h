#pragma once

#include "selftest/ModeDesktop.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace ixo {

class IxoAccount;
class Keychain;
class Permissions;

// "--new-user": puts Ixo back where a new user first meets it and opens it again, so the
// welcome tour can be tried from its start. It ends this user's other running copies, signs
// out (the session's keyring item goes), resets the grants the desktop keeps for Ixo (X11 keeps
// none, and says so), forgets the welcome tour's three keys and starts Ixo anew once this
// process has gone. Nothing else changes: no file, no other setting, not the desktop's
// accessibility switch. Each step prints a line that says what happened.
namespace NewUser {

// The welcome tour's keys in the user settings file, the only ones the reset removes.
inline const QStringList tourKeys = {QStringLiteral("onboarded"), QStringLiteral("onboardingStep"),
                                     QStringLiteral("onboardingRelaunched")};

struct Parts {
    // Ends the other copies; empty: none is looked for.
    std::function<QCoro::Task<Modes::OtherCopies>()> quitOtherCopies = {};
    // The user's account; none: nobody is signed in.
    IxoAccount* account = nullptr;
    // The account's keychain, read back after the sign-out; none or off: not read.
    std::shared_ptr<Keychain> keychain = {};
    // The grants; none: nothing to reset.
    Permissions* permissions = nullptr;
    // The user settings file.
    std::shared_ptr<QSettings> settings = {};
    // Starts the program again once this process has ended: none when the start was arranged,
    // else why not.
    std::function<std::optional<QString>()> relaunch = {};
    std::function<void(const QString&)> print = {};
};

// The reset's steps in order. True when the new copy is on its way (the caller then quits).
QCoro::Task<bool> reset(Parts parts);

// The mode: the reset, then the end of this process, 0 once the new copy is on its way, else 1.
QCoro::Task<bool> runMode(Parts parts);

// The parts over the desktop's services and this program's own files.
Parts desktopParts(const Modes::Desktop& desktop, std::function<void(const QString&)> print);

} // namespace NewUser
} // namespace ixo
