// The places self-test over the production place memory: the offline checks pass, the
// summary's singular and plural, the model's first move read from a reply, the browser read
// polled on virtual time, and the accessibility diagnosis over an in-memory tree.
#include "selftest/PlacesSelfTest.h"

#include "accessibility/AX.h"
#include "knowledge/FilePlaceStore.h"
#include "settings/Settings.h"
#include "support/FakeAccessibilityTree.h"
#include "support/VirtualClock.h"

#include <QHash>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeAccessibilityTree;

namespace {

const QString pass = QStringLiteral("\u2713 ");
const QString fail = QStringLiteral("\u2717 ");

class PlacesSelfTestRun : public ::testing::Test {
protected:
    PlacesSelfTest::Environment environment() {
        PlacesSelfTest::Environment e;
        e.print = [this](const QString& line) { lines << line; };
        e.settings = &settings;
        return e;
    }

    // Runs the task on virtual time until it is done.
    bool finish(QCoro::Task<bool> task) {
        std::optional<bool> result;
        auto runner = [&]() -> QCoro::Task<void> { result = co_await std::move(task); };
        QCoro::Task<void> running = runner();
        for (int i = 0; i < 200 && !result; ++i)
            clock.advance(seconds(0.25));
        EXPECT_TRUE(result.has_value()) << "the run did not end";
        return result.value_or(false);
    }

    QStringList failures() const {
        QStringList out;
        for (const QString& line : lines)
            if (line.startsWith(fail)) out << line;
        return out;
    }

    test::VirtualClock clock;
    QTemporaryDir folder;
    Settings settings{std::make_unique<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                                  QSettings::IniFormat)};
    QStringList lines;
};

using Page = std::optional<std::pair<QString, QString>>;

} // namespace

TEST_F(PlacesSelfTestRun, EveryOfflineCheckPasses) {
    EXPECT_TRUE(finish(PlacesSelfTest::run(environment(), false, false)))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(failures(), QStringList());
    ASSERT_EQ(lines.size(), 33) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[29], pass + QStringLiteral("a site keeps its 12 busiest pages"));
    EXPECT_EQ(lines.last(), QStringLiteral("All places checks passed"));
}

TEST_F(PlacesSelfTestRun, WithoutSettingsOnlyTheInstructionChecksFail) {
    PlacesSelfTest::Environment e = environment();
    e.settings = nullptr;
    EXPECT_FALSE(finish(PlacesSelfTest::run(e, false, false)));
    EXPECT_EQ(
        failures(),
        (QStringList{fail + QStringLiteral("the backend's instructions include it"),
                     fail + QStringLiteral("and say nothing about places when there are none"),
                     fail + QStringLiteral("GPT-Live knows the site is the user's own")}));
    EXPECT_EQ(lines.last(), QStringLiteral("3 places checks failed"));
}

TEST(PlacesSelfTest, SummaryLine) {
    const struct {
        int failures;
        const char* line;
    } cases[] = {
        {0, "All places checks passed"},
        {1, "1 places check failed"},
        {2, "2 places checks failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacesSelfTest::summary(c.failures), QString::fromUtf8(c.line));
}

TEST(PlacesSelfTest, FirstMoveOfAReply) {
    const QJsonObject computer{{QStringLiteral("type"), QStringLiteral("computer_call")}};
    const QJsonObject openUrl{{QStringLiteral("type"), QStringLiteral("function_call")},
                              {QStringLiteral("name"), QStringLiteral("open_url")},
                              {QStringLiteral("arguments"), QStringLiteral("{\"url\":\"x\"}")}};
    const QJsonObject nameless{{QStringLiteral("type"), QStringLiteral("function_call")}};
    const QJsonObject message{
        {QStringLiteral("type"), QStringLiteral("message")},
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("Which store?")}}}}};
    const auto reply = [](QJsonArray output) {
        return QJsonObject{{QStringLiteral("output"), output}};
    };
    const struct {
        QJsonObject reply;
        QString move;
    } cases[] = {
        // Function calls are looked for first, wherever they stand.
        {reply({computer, openUrl}), QStringLiteral("open_url {\"url\":\"x\"}")},
        {reply({computer}), QStringLiteral("computer (looked at the screen first)")},
        {reply({nameless}), QStringLiteral("? ")},
        {reply({QStringLiteral("not an object"), message}), QStringLiteral("said: Which store?")},
        {reply({}), QStringLiteral("said: nothing")},
        {QJsonObject{{QStringLiteral("output"), QStringLiteral("text")}},
         QStringLiteral("said: nothing")},
        {QJsonObject(), QStringLiteral("said: nothing")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacesSelfTest::firstMove(c.reply), c.move);
}

TEST_F(PlacesSelfTestRun, OnlyReadsTheBrowserOnceItShowsTheTestPage) {
    PlacesSelfTest::Environment e = environment();
    e.only = true;
    QStringList opened;
    int reads = 0;
    e.openAddress = [&](const QString& address) {
        opened << address;
        return true;
    };
    // The previous page first: not loaded yet, read again.
    e.frontPage = [&]() -> QCoro::Task<Page> {
        ++reads;
        if (reads < 3)
            co_return std::make_pair(QStringLiteral("https://example.org/"),
                                     QStringLiteral("Before"));
        co_return std::make_pair(PlacesSelfTest::testAddress, QStringLiteral("Example Domain"));
    };
    e.frontAppName = []() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("Firefox");
    };
    e.diagnose = []() -> QCoro::Task<QStringList> {
        co_return QStringList{QStringLiteral("  focused window: Example Domain")};
    };
    EXPECT_TRUE(finish(PlacesSelfTest::run(e, true, false)));
    EXPECT_EQ(opened, QStringList{PlacesSelfTest::testAddress});
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(lines, (QStringList{pass + QStringLiteral("read the front browser page: ") +
                                      PlacesSelfTest::testAddress +
                                      QStringLiteral(" \u201cExample Domain\u201d (Firefox)"),
                                  QStringLiteral("  focused window: Example Domain")}));
}

TEST_F(PlacesSelfTestRun, ABrowserThatNeverShowsThePageFailsOnceAfterEveryPoll) {
    PlacesSelfTest::Environment e = environment();
    int reads = 0;
    e.frontPage = [&]() -> QCoro::Task<Page> {
        ++reads;
        co_return std::make_pair(QStringLiteral("https://example.org/"), QStringLiteral("Other"));
    };
    e.diagnose = []() -> QCoro::Task<QStringList> {
        co_return QStringList{QStringLiteral("  walked 3: AXWindow 1")};
    };
    e.unreadable = []() -> QCoro::Task<QStringList> {
        co_return QStringList{QStringLiteral("Restart Web.")};
    };
    EXPECT_FALSE(finish(PlacesSelfTest::run(e, true, false)));
    EXPECT_EQ(reads, 41);
    EXPECT_TRUE(lines.contains(QStringLiteral("  Restart Web.")));
    EXPECT_EQ(failures(),
              QStringList{fail + QStringLiteral("couldn't read the browser's page "
                                                "(front: ?, read: https://example.org/)")});
    EXPECT_TRUE(lines.contains(QStringLiteral("  walked 3: AXWindow 1")));
    EXPECT_EQ(lines.last(), QStringLiteral("1 places check failed"));
}

TEST_F(PlacesSelfTestRun, SignedOutTheModelComparisonOnlyAsksForASignIn) {
    EXPECT_FALSE(finish(PlacesSelfTest::run(environment(), false, true)));
    EXPECT_EQ(failures(),
              QStringList{fail + QStringLiteral("sign in to Ixo (in the app) to ask the model")});
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("without places"))) << line.toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("1 places check failed"));
}

TEST(PlacesSelfTestDiagnosis, WalksTheFrontWindowAndFindsItsWebArea) {
    auto tree = std::make_shared<FakeAccessibilityTree>();
    const auto app = tree->addApplication(QStringLiteral("Firefox"), 4242,
                                          QStringLiteral("/usr/lib/firefox/firefox"));
    const auto window = tree->add(app, QStringLiteral("AXWindow"), QStringLiteral("Example"));
    app->focusedWindow = window;
    const auto toolbar = tree->add(window, QStringLiteral("AXToolbar"));
    tree->add(toolbar, QStringLiteral("AXButton"), QStringLiteral("Back"));
    tree->add(toolbar, QStringLiteral("AXButton"), QStringLiteral("Forward"));
    const auto page = tree->add(window, QStringLiteral("AXWebArea"), QStringLiteral("Example"));
    FakeAccessibilityTree::set(page, AccessibilityBackend::Attribute::URL,
                               PlacesSelfTest::testAddress);
    // A focus 35 levels deep: the chain stops at 30 roles.
    auto deep = page;
    for (int i = 0; i < 35; ++i)
        deep = tree->add(deep, QStringLiteral("AXGroup"));
    tree->focused = deep;
    tree->front = app;
    tree->assistiveTechnologies = true;

    AX ax(tree);
    const QStringList lines = PlacesSelfTest::diagnosis(ax);
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("  scripting allowed: ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(", accessibility: true")));
    EXPECT_EQ(lines[1], QStringLiteral("  focused window: Example"));
    EXPECT_EQ(lines[2], QStringLiteral("  focus: ") +
                            QStringList(30, QStringLiteral("AXGroup")).join(QStringLiteral(" < ")));
    EXPECT_EQ(lines[3], QStringLiteral("  web area at depth 1 after 3 elements, AXURL ") +
                            PlacesSelfTest::testAddress);
    EXPECT_EQ(lines[4], QStringLiteral("  walked 40: AXGroup 35, AXButton 2, AXWindow 1, "
                                       "AXToolbar 1, AXWebArea 1"));
}

TEST(PlacesSelfTestDiagnosis, NothingWithoutAFrontApplication) {
    auto tree = std::make_shared<FakeAccessibilityTree>();
    AX ax(tree);
    EXPECT_EQ(PlacesSelfTest::diagnosis(ax), QStringList());
}

// Each running browser that shows no page to the accessibility service is named once, with the
// advice that fits it: one on the bus with an empty window (a Chromium started without the
// option), and one not on the bus (started before the switch). A browser whose page shows, and
// one that does not run, are not named. With the session's switch off no restart helps, and
// none is advised.
TEST(PlacesSelfTestUnreadable, NamesEachRunningBrowserThatShowsNoPage) {
    auto tree = std::make_shared<FakeAccessibilityTree>();
    const auto chromium = tree->addApplication(QStringLiteral("Chromium"), 10,
                                               QStringLiteral("/usr/lib/chromium/chromium"));
    chromium->focusedWindow =
        tree->add(chromium, QStringLiteral("AXWindow"), QStringLiteral("Example - Chromium"));
    const auto firefox = tree->addApplication(QStringLiteral("Firefox"), 20,
                                              QStringLiteral("/usr/lib/firefox-esr/firefox-esr"));
    const auto window = tree->add(firefox, QStringLiteral("AXWindow"), QStringLiteral("Example"));
    firefox->focusedWindow = window;
    tree->add(tree->add(window, QStringLiteral("AXGroup")), QStringLiteral("AXWebArea"));
    // A browser outside the Chromium family with no window: only the restart.
    tree->addApplication(QStringLiteral("Web"), 40, QStringLiteral("/usr/bin/epiphany"));
    const QHash<QString, QList<qint64>> running = {
        {QStringLiteral("epiphany"), {40}},
        {QStringLiteral("chromium"), {10, 11, 12}},
        {QStringLiteral("firefox-esr"), {20}},
        {QStringLiteral("brave"), {30}},
    };
    AX ax(tree);
    const auto sentences = [&] {
        return PlacesSelfTest::unreadableBrowsers(
            ax, [&](const QString& program) { return running.value(program); });
    };
    tree->assistiveTechnologies = true;
    EXPECT_EQ(sentences(),
              (QStringList{QStringLiteral("Ixo can't read the pages in Brave. Quit Brave and "
                                          "start it again with the option "
                                          "--force-renderer-accessibility."),
                           QStringLiteral("Ixo can't read the pages in Chromium. Quit Chromium "
                                          "and start it again with the option "
                                          "--force-renderer-accessibility."),
                           QStringLiteral("Ixo can't read the pages in Web. Restart Web so that "
                                          "Ixo can read them.")}));
    tree->assistiveTechnologies = false;
    const QString switchOff = QStringLiteral(
        " while the desktop's assistive technologies are off. Turn them on in the desktop's "
        "Accessibility settings.");
    EXPECT_EQ(sentences(),
              (QStringList{QStringLiteral("Ixo can't read the pages in Brave") + switchOff,
                           QStringLiteral("Ixo can't read the pages in Chromium") + switchOff,
                           QStringLiteral("Ixo can't read the pages in Web") + switchOff}));
    tree->drain();
}
