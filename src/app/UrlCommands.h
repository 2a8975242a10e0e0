#pragma once

#include "window/Navigation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QSettings;

namespace ixo {

// What URL commands act on. The application delegate implements it over the assistant, the
// main window and the automations; tests use a recording fake. Main thread only.
class UrlCommandTarget {
public:
    // The main window's pages and settings panes a command can open.
    using Page = MainPage;
    using Pane = SettingsPane;

    struct Automation {
        QString id;
        QString name;
    };

    virtual ~UrlCommandTarget() = default;

    // The trigger, as a double tap would fire it (the welcome tour may take it instead).
    virtual void triggered() = 0;
    // Whether a conversation is open (the assistant has a live transport).
    virtual bool conversationOpen() const = 0;
    // Begins a conversation with the microphone, typed with `typed` when given (an empty text
    // is a typed conversation too).
    virtual void begin(const std::optional<QString>& typed) = 0;
    // Ends the conversation, giving `reason` for the log.
    virtual void end(const QString& reason) = 0;
    // Speaks `text` with a synthetic voice into the conversation as if the user said it.
    virtual void simulateSpeech(const QString& text) = 0;
    // Shows the main window at `page`, or at settings pane `pane`.
    virtual void openWindow(std::optional<Page> page, std::optional<Pane> pane) = 0;
    // The saved automations, in list order.
    virtual QList<Automation> automations() const = 0;
    virtual void runAutomation(const QString& id) = 0;
};

// Commands from other programs, scripts and links: "ixo://ask?text=Hello". The host names
// the command (letter case matters), query items carry its text. Addresses come from outside
// (another launch, a browser, a script), so each is parsed and checked here before anything
// acts on it.
namespace UrlCommands {

// One command address, parsed.
struct Address {
    // The host exactly as written, letter case kept; empty when the address has none.
    QString command;
    // The value of the first "text" / "run" query item: none when there is no such item or
    // it has no equals sign, empty for "text=". Percent escapes are decoded; '+' stays '+'.
    std::optional<QString> text;
    std::optional<QString> run;
};

// Longest address taken, in UTF-16 units: more than any command needs, and small enough
// that nobody can make us parse megabytes.
inline constexpr qsizetype maxAddress = 8192;

// The address, or none when it is not a well-formed URL (bad escapes, bad host or port...)
// or longer than maxAddress. Spaces are taken as %20. The scheme does not matter here.
std::optional<Address> parse(const QString& address);

// Whether `text` is meant for us: it starts with "ixo:" (scheme in any case) and is not
// longer than maxAddress. Says nothing about whether it parses.
bool isCommandAddress(const QString& text);

// The first command address among a launch's arguments (the program path excluded).
std::optional<QString> addressIn(const QStringList& arguments);

// The command word of `address` for the log, shortened; "?" when it does not parse.
QString describe(const QString& address);

struct Options {
    // Whether "simulate" may act outside test runs (Reporter::testing()); by default the
    // user-defaults key "allowSimulate".
    std::function<bool()> allowSimulate = [] { return simulateAllowedBySettings(); };

    static bool simulateAllowedBySettings();
};

// The user-defaults key "allowSimulate" in `store`: on only for a stored true (or "true").
bool simulateAllowedIn(const QSettings& store);
// The same for the value stored under that key.
bool simulateAllowedIn(const QVariant& value);

// Parses `address`, logs "URL command: <command>" and carries the command out on `target`.
// A malformed address, an unknown command and "simulate" outside test runs without
// allowSimulate are refused with a log line and change nothing.
void handle(const QString& address, UrlCommandTarget& target, const Options& options = {});

} // namespace UrlCommands
} // namespace ixo
