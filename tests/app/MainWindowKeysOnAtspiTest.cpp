// The main window as someone without a mouse meets it in the real binary: signed in against the
// fake backend, on a private X server under a window manager, with an accessibility bus. Tab,
// Return and Escape are typed through the server's XTEST device, and what has the keyboard focus
// is read from the accessibility service, as a screen reader reads it. Runs only inside
// tests/support/with-atspi --secret-service and with-window-manager (CTest:
// MainWindowKeysOnAtspi).
#include "accessibility/AX.h"
#include "account/Keychain.h"
#include "base/Worker.h"
#include "platform/AtspiBackend.h"
#include "platform/InputPoster.h"
#include "platform/SecretStore.h"
#include "platform/X11InputPoster.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FileContents.h"
#include "support/Sandboxes.h"
#include "support/Settle.h"
#include "support/SignedIn.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace ixo;

namespace {

// One stop of the keyboard's walk: what a screen reader says of the focused element.
struct Stop {
    QString role;
    QString name;
    QRectF frame;
    bool operator==(const Stop&) const = default;
    std::string text() const { return (role + QStringLiteral(" \"") + name + u'"').toStdString(); }
};

// What a screen reader must find on the way, and in which role.
struct Wanted {
    const char* role;
    const char* name;
};

class MainWindowKeysOnAtspi : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::inAtspiSandbox()) GTEST_SKIP() << "needs tests/support/with-atspi";
        if (!test::inSecretServiceSandbox())
            GTEST_SKIP() << "needs tests/support/with-atspi --secret-service";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(test::makeFolders(folder.path(), {"data", "config/Ixo"}));
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(worker));
        keys = std::make_shared<X11InputPoster>(nullptr, qgetenv("DISPLAY"));
        // The child's windows and the bus are read, not signalled: a steady tick lets the waits
        // look again.
        poll.setInterval(50);
        poll.start();
    }

    void TearDown() override { test::killLeftOver({&ixo}); }

    QString conf() const { return folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")); }
    std::string diagnostics() {
        return ("log:\n" + test::fileText(folder.filePath(QStringLiteral("data/Ixo/ixo.log"))) +
                "\nstderr:\n" + QString::fromLocal8Bit(ixo.readAllStandardError()))
            .toStdString();
    }

    QProcessEnvironment environment() const {
        auto env =
            test::childEnvironment(test::childFoldersIn(folder.path(), QStringLiteral("xcb")));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        return env;
    }

    // Signed in and past the tour. The private desktop grants neither the microphone nor
    // accessibility, so the main window opens on Home at once to say so.
    void openHome() {
        auto keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
        ASSERT_TRUE(
            test::storeSession(*keychain, test::sessionForAnHour(QStringLiteral("keys-access"),
                                                                 QStringLiteral("keys-refresh"))));
        ASSERT_TRUE(test::writeBackendSettings(conf(), backend,
                                               backend.url(QStringLiteral("backend/")),
                                               test::onboardedWithoutWakeWord()));
        ixo.setProcessEnvironment(environment());
        ixo.start(QStringLiteral(IXO_BINARY), {});
        ASSERT_TRUE(ixo.waitForStarted(30000));
        // Under a window manager the window is a child of its frame: the bus tells it is up.
        ASSERT_EQ(ixo.state(), QProcess::Running) << diagnostics();
        ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("Talk to Ixo")); }, 60000))
            << "the main window never showed its talk button on the accessibility bus\n"
            << tree() << diagnostics();
    }

    std::optional<AX::Application> appOnBus() {
        const auto app = test::settle(ax->targetAppAsync(QStringLiteral("ixo")));
        if (!app || !*app || (*app)->pid != ixo.processId()) return std::nullopt;
        return **app;
    }

    // The element with the keyboard focus in Ixo's active window, as the bus says now (an
    // empty stop when none is; nothing when Ixo is not on the bus).
    std::optional<Stop> focused() {
        const std::optional<AX::Application> app = appOnBus();
        if (!app) return std::nullopt;
        using Attribute = AccessibilityBackend::Attribute;
        std::function<std::optional<Stop>()> read = [ax = ax,
                                                     root = app->element]() -> std::optional<Stop> {
            const AX::Element element = ax->element(root, Attribute::FocusedElement);
            Stop stop;
            // The keyboard's focus on something the bus does not show: a screen reader says
            // nothing there.
            if (!element) return stop;
            stop.role = ax->string(element, Attribute::Role).value_or(QString());
            stop.name = ax->string(element, Attribute::Title).value_or(QString());
            stop.frame = ax->frame(element).value_or(QRectF());
            return stop;
        };
        return test::settle(worker->run<std::optional<Stop>>(std::move(read)))
            .value_or(std::nullopt);
    }

    void press(std::uint32_t keysym, bool shift = false) {
        InputPoster::Modifiers held;
        if (shift) held |= InputPoster::Modifier::shift;
        keys->key(keysym, true, held);
        keys->key(keysym, false, held);
    }

    // Presses the key and waits, bounded, for the focus to move off `from`; the new stop, or
    // none when it stayed (a trap, or a key the window ignored).
    std::optional<Stop> moveWith(std::uint32_t keysym, const std::optional<Stop>& from,
                                 bool shift = false) {
        press(keysym, shift);
        std::optional<Stop> now;
        test::waitUntil(
            [&] {
                now = focused();
                return now && now != from;
            },
            5000);
        if (now == from) return std::nullopt;
        return now;
    }

    // Tab after Tab from where the focus is, until it comes back to where it began: the stops
    // in order, or the ones met before it got stuck (`stuck` set).
    std::vector<Stop> walk(bool& stuck, const char* where) {
        std::vector<Stop> stops;
        stuck = false;
        std::optional<Stop> at = focused();
        for (int step = 0; step < 60; ++step) {
            std::optional<Stop> next = moveWith(Keysym::tab, at);
            if (!next) {
                stuck = true;
                break;
            }
            std::printf("%s, Tab %d: %s\n", where, step + 1, next->text().c_str());
            if (!stops.empty() && *next == stops.front()) break;
            stops.push_back(*next);
            at = next;
        }
        return stops;
    }

    // Tabs on until the focus is on `name`, at most once round.
    std::optional<Stop> tabTo(const QString& name) {
        std::optional<Stop> at = focused();
        for (int step = 0; step < 60 && at; ++step) {
            if (at->name == name) return at;
            at = moveWith(Keysym::tab, at);
        }
        return std::nullopt;
    }

    // Where a text shows in Ixo's windows now, on screen.
    bool shows(const QString& text) {
        const std::optional<AX::Application> app = appOnBus();
        if (!app) return false;
        const auto matches = test::settle(ax->findAsync(text, std::nullopt, *app, 5));
        return matches && !matches->empty() && matches->front().score >= 100;
    }

    // Ixo's windows on the bus, roles and names, for a failure's message.
    std::string tree() {
        const std::optional<AX::Application> app = appOnBus();
        if (!app) return "Ixo is not on the accessibility bus\n";
        using Attribute = AccessibilityBackend::Attribute;
        std::function<QString()> dump = [ax = ax, root = app->element]() {
            QString out;
            std::vector<std::pair<AX::Element, int>> walk;
            for (const AX::Element& window :
                 ax->elements(root, Attribute::Windows).value_or(std::vector<AX::Element>{}))
                walk.push_back({window, 0});
            for (std::size_t next = 0; next < walk.size() && next < 400; ++next) {
                const auto [element, depth] = walk[next];
                out += QString(depth * 2, u' ') +
                       ax->string(element, Attribute::Role).value_or(QStringLiteral("?")) +
                       QStringLiteral(" \"") +
                       ax->string(element, Attribute::Title).value_or(QString()) +
                       QStringLiteral("\"\n");
                for (const AX::Element& child : ax->elements(element, Attribute::Children)
                                                    .value_or(std::vector<AX::Element>{}))
                    walk.push_back({child, depth + 1});
            }
            return out;
        };
        return test::settle(worker->run<QString>(std::move(dump)))
            .value_or(QString())
            .toStdString();
    }

    static std::string listed(const std::vector<Stop>& stops) {
        std::string out;
        for (const Stop& stop : stops)
            out += "  " + stop.text() + "\n";
        return out;
    }
    static bool has(const std::vector<Stop>& stops, const Wanted& wanted) {
        return std::any_of(stops.begin(), stops.end(), [&](const Stop& stop) {
            return stop.role == QLatin1String(wanted.role) &&
                   stop.name == QLatin1String(wanted.name);
        });
    }

    QTemporaryDir folder;
    test::FakeBackend backend;
    // Outlives the reader, as the composition root's does.
    std::shared_ptr<Worker> worker = std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    std::shared_ptr<AX> ax;
    std::shared_ptr<X11InputPoster> keys;
    QTimer poll;
    QProcess ixo;
};

} // namespace

// Tab goes round the whole window and comes back where it began: every page of the sidebar,
// Settings, Help and the toolbar's own button on the way, each named as the screen shows it; a
// page's entry opens the page with Return; Settings opens the sheet with the focus inside it,
// Tab stays in the sheet and reaches its close button, its panes and each switch by its row's
// title; Escape closes it and gives the focus back to Settings.
TEST_F(MainWindowKeysOnAtspi, TabReachesEveryControlByNameAndTheSheetKeepsAndGivesBackTheFocus) {
    openHome();
    if (HasFatalFailure()) return;

    bool stuck = false;
    const std::vector<Stop> window = walk(stuck, "window");
    ASSERT_FALSE(stuck) << "Tab went no further after:\n" << listed(window);
    const Wanted inWindow[] = {
        {"AXTab", "Home"},    {"AXTab", "Automations"},
        {"AXTab", "Memory"},  {"AXButton", "Settings"},
        {"AXButton", "Help"}, {"AXButton", "Hide sidebar (Ctrl+Super+S)"},
    };
    for (const Wanted& wanted : inWindow)
        EXPECT_TRUE(has(window, wanted))
            << wanted.role << " \"" << wanted.name << "\" is not on the way:\n"
            << listed(window);
    for (const Stop& stop : window) {
        EXPECT_FALSE(stop.name.trimmed().isEmpty()) << "a stop without a name:\n" << listed(window);
        EXPECT_TRUE(stop.frame.width() > 0 && stop.frame.height() > 0)
            << stop.text() << " has the focus but does not show";
    }

    // A page's entry opens its page: Home's own buttons leave the window.
    ASSERT_TRUE(tabTo(QStringLiteral("Memory"))) << listed(window);
    press(Keysym::returnKey);
    EXPECT_TRUE(test::waitUntil([&] { return !shows(QStringLiteral("Teach a workflow")); }, 10000))
        << "Return on Memory did not open the Memory page";

    // Settings opens the sheet and the focus goes into it.
    const std::optional<Stop> settings = tabTo(QStringLiteral("Settings"));
    ASSERT_TRUE(settings) << listed(window);
    const std::optional<Stop> inside = moveWith(Keysym::returnKey, settings);
    ASSERT_TRUE(inside) << "the focus stayed on Settings behind the sheet";
    std::printf("sheet opened, focus on %s\n", inside->text().c_str());
    // A pane's entry opens its pane.
    ASSERT_TRUE(tabTo(QStringLiteral("General")));
    press(Keysym::returnKey);
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("Your name")); }, 10000))
        << "Return on General did not open the General pane\n"
        << tree();

    const std::vector<Stop> sheet = walk(stuck, "sheet");
    ASSERT_FALSE(stuck) << "Tab went no further after:\n" << listed(sheet);
    const Wanted inSheet[] = {
        {"AXButton", "Close"},
        {"AXTab", "General"},
        {"AXTab", "Permissions"},
        {"AXTab", "Account"},
        {"AXCheckBox", "Backup shortcut"},
        {"AXCheckBox", "Ask before risky actions"},
        {"AXPopUpButton", "Shortcut"},
        {"AXTextField", "Your name"},
        {"AXButton", "Play the chime"},
        // Below the fold: the pane scrolls to it.
        {"AXCheckBox", "Ixo's pointer"},
    };
    for (const Wanted& wanted : inSheet)
        EXPECT_TRUE(has(sheet, wanted))
            << wanted.role << " \"" << wanted.name << "\" is not on the sheet's way:\n"
            << listed(sheet);
    // Behind the sheet's backdrop nothing takes a click, so nothing there takes the focus.
    for (const char* behind :
         {"Home", "Automations", "Memory", "Settings", "Help", "Teach a workflow"})
        EXPECT_FALSE(has(sheet, {"AXTab", behind}) || has(sheet, {"AXButton", behind}))
            << behind << " behind the sheet took the focus:\n"
            << listed(sheet);
    for (const Stop& stop : sheet)
        EXPECT_FALSE(stop.name.trimmed().isEmpty()) << "a stop without a name:\n" << listed(sheet);
    // Shift+Tab from the sheet's first control goes back over the backdrop too: to the
    // toolbar's talk button.
    const std::optional<Stop> first = tabTo(QStringLiteral("General"));
    ASSERT_TRUE(first);
    const std::optional<Stop> before = moveWith(Keysym::tab, first, true);
    ASSERT_TRUE(before) << "Shift+Tab left the focus on General";
    EXPECT_EQ(before->text(), "AXButton \"Talk to Ixo\"");
    EXPECT_GT(before->frame.y(), -1);
    EXPECT_LT(before->frame.y(), first->frame.y()) << "the toolbar's, not the Home page's";

    press(Keysym::escape);
    std::optional<Stop> back;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            back = focused();
            return back && back->name == QStringLiteral("Settings");
        },
        10000))
        << "Escape left the focus on " << (back ? back->text() : "nothing") << diagnostics();
    EXPECT_TRUE(test::waitUntil([&] { return !shows(QStringLiteral("Your name")); }, 10000))
        << "the sheet is still open";
}
