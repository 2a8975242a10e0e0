#pragma once

#include "selftest/CheckPrinter.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class AX;
class FilePlaceStore;
class IxoAccount;
class MemoryStore;
class Settings;

// "--places-selftest [live] [model]": the rules of the place memory, checked against the
// production place store, page trail, instruction builders and live trigger with fixed fixtures
// of one shop owner's sites: how an address is cleaned, when two addresses are one page, how a
// site is named, which pages of a task are kept, what the instructions say about known places,
// what the live trigger offers, how many pages a site keeps and that places survive a restart.
// Stores live in memory, except three that share a temporary file "ixo-places-<UUID>.json",
// removed after the last check. Nothing is written to the user's place store or memory.
//
// The options that need the real machine: "live" opens a test page in the default browser and
// reads it back as the front browser page (alone, without the offline checks, when "only" is
// anywhere on the command line); "model" asks the configured computer-use model, through the
// backend, how it would start a request with and without the known places.
namespace PlacesSelfTest {

// The test page of the browser read.
inline const QString testAddress = QStringLiteral("https://example.com/?ixo=places-selftest");

// What the run works with. Every part may be absent: the pieces that need it fail their check.
struct Environment {
    CheckPrinter::Print print;
    // Read by the instruction builders only.
    const Settings* settings = nullptr;
    MemoryStore* memory = nullptr;
    // The model comparison's session and request; none: signed out.
    IxoAccount* account = nullptr;
    // The browser read: opens an address with the default browser, reads the front browser
    // page, names the front application, and prints the accessibility diagnosis.
    std::function<bool(const QString& address)> openAddress;
    std::function<QCoro::Task<std::optional<std::pair<QString, QString>>>()> frontPage;
    std::function<QCoro::Task<std::optional<QString>>()> frontAppName;
    std::function<QCoro::Task<QStringList>()> diagnose;
    // What the user is told about each running browser whose pages can't be read, printed when
    // the read fails.
    std::function<QCoro::Task<QStringList>()> unreadable;
    // Whether "only" is on the command line.
    bool only = false;
    // The polls of the browser read.
    int browserPolls = 40;
};

// The summary line: "All places checks passed", "1 places check failed", "2 places checks
// failed".
QString summary(int failures);

// The 32 offline checks into `printer` with store A (kept for the model comparison).
void offlineChecks(CheckPrinter& printer, const Environment& environment,
                   std::unique_ptr<FilePlaceStore>& storeA);

// The whole run; true when no check failed.
QCoro::Task<bool> run(Environment environment, bool live, bool model);

// The model comparison on its own (the model's first move with and without `store`'s places).
QCoro::Task<bool> checkModel(const Environment& environment, const FilePlaceStore& store);

// The move summarised from a Responses reply: the first function call ("open_url {...}"),
// else "computer (looked at the screen first)" when a computer call came, else what was said.
QString firstMove(const QJsonObject& reply);

// The processes of a program, lowest pid first (ProgramProcesses::running).
using ProgramLister = std::function<QList<qint64>(const QString& program)>;

// For each known browser that runs (its lowest pid) and does not show its pages to the
// accessibility service, the sentence that tells the user what helps
// (BrowserPage::unreadableSentence, for the session's switch as it is). Blocks: on the
// accessibility thread.
QStringList unreadableBrowsers(const AX& ax, const ProgramLister& running);

// What the accessibility service shows of the front application, as the lines of the
// diagnosis (each starting with two spaces): whether its tabs may be read and the switch for
// assistive technologies, its focused window, the roles from the focused element up (at most
// 30), where the first web area lies and its address, and the roles of the window's tree
// counted (at most 5000 elements visited). No line without a front application. On the
// accessibility thread: it blocks for the service's round trips.
QStringList diagnosis(AX& ax);

// The mode: the user's settings and memory read, the keychain's session when "model" asked
// for it, the desktop's browser and accessibility for "live".
QCoro::Task<bool> runMode(bool live, bool model, bool only);

} // namespace PlacesSelfTest
} // namespace ixo
