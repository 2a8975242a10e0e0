// The accessibility helpers over an in-memory tree: descriptions and labels, the JSON record,
// the role and label tables, the control search (scores, order, bounds, the role filter),
// pressing, the target application, the web-accessibility switch, and the hand-over between
// the accessibility thread and the main thread.
#include "accessibility/AX.h"
#include "base/AppPaths.h"
#include "base/Text.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/Settle.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

using namespace ixo;
using Attribute = AccessibilityBackend::Attribute;
using test::FakeAccessibilityTree;
using NodePtr = FakeAccessibilityTree::NodePtr;

namespace {

const QString button = QStringLiteral("AXButton");
const QString staticText = QStringLiteral("AXStaticText");
const QString group = QStringLiteral("AXGroup");
const QString linkRole = QStringLiteral("AXLink");
const QString textField = QStringLiteral("AXTextField");

using test::settle;

class AXTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        tree = std::make_shared<FakeAccessibilityTree>();
        ax = std::make_shared<AX>(tree);
        mailNode = tree->addApplication(QStringLiteral("Mail"), 4242,
                                        QStringLiteral("/usr/lib/mail/mail-client"));
        inbox = tree->add(mailNode, QStringLiteral("AXWindow"), QStringLiteral("Inbox"));
    }
    void TearDown() override { tree->drain(); }

    AX::Application mail() const {
        AX::Application app;
        app.element = mailNode;
        app.pid = 4242;
        app.name = QStringLiteral("Mail");
        app.executable = QStringLiteral("/usr/lib/mail/mail-client");
        return app;
    }

    NodePtr add(const NodePtr& parent, const QString& role, const QString& title = {}) {
        return tree->add(parent, role, title);
    }

    // `count` unlabelled groups under `parent`.
    void addFillers(const NodePtr& parent, int count) {
        for (int i = 0; i < count; ++i)
            add(parent, group);
    }

    test::LogFolder folder;
    std::shared_ptr<FakeAccessibilityTree> tree;
    std::shared_ptr<AX> ax;
    NodePtr mailNode;
    NodePtr inbox;
};

std::vector<int> scores(const std::vector<AX::Match>& matches) {
    std::vector<int> out;
    for (const auto& m : matches)
        out.push_back(m.score);
    return out;
}

} // namespace

// ---- describe, labelOf ----------------------------------------------------------------------

TEST_F(AXTest, DescribeClimbsAtMostFourParentsToAnActionableAncestor) {
    struct Case {
        const char* name;
        // Builds under the window; returns the element to describe and the one expected to be
        // described.
        std::function<std::pair<NodePtr, NodePtr>(AXTest&)> build;
        QString role;
        std::optional<QString> label;
    };
    const std::vector<Case> cases = {
        {"a text inside a button describes the button, with the button's label",
         [](AXTest& t) {
             auto sendButton = t.add(t.inbox, button, QStringLiteral("Send"));
             auto text = t.add(sendButton, staticText, QStringLiteral("Send now"));
             return std::pair{text, sendButton};
         },
         button, QStringLiteral("Send")},
        {"a button without a label of its own keeps the text's label",
         [](AXTest& t) {
             auto bare = t.add(t.inbox, button);
             auto text = t.add(bare, staticText, QStringLiteral("Attach"));
             return std::pair{text, bare};
         },
         button, QStringLiteral("Attach")},
        {"an actionable ancestor four levels up is found",
         [](AXTest& t) {
             auto row = t.add(t.inbox, QStringLiteral("AXRow"), QStringLiteral("Invoice"));
             auto a = t.add(row, group);
             auto b = t.add(a, group);
             auto c = t.add(b, group);
             auto text = t.add(c, staticText, QStringLiteral("March"));
             return std::pair{text, row};
         },
         QStringLiteral("AXRow"), QStringLiteral("Invoice")},
        {"one five levels up is too far: the text describes itself",
         [](AXTest& t) {
             auto row = t.add(t.inbox, QStringLiteral("AXRow"), QStringLiteral("Invoice"));
             auto a = t.add(row, group);
             auto b = t.add(a, group);
             auto c = t.add(b, group);
             auto d = t.add(c, group);
             auto text = t.add(d, staticText, QStringLiteral("March"));
             return std::pair{text, text};
         },
         staticText, QStringLiteral("March")},
        {"an actionable element describes itself, whatever its parent",
         [](AXTest& t) {
             auto outer = t.add(t.inbox, QStringLiteral("AXRow"), QStringLiteral("Invoice"));
             auto inner = t.add(outer, QStringLiteral("AXCheckBox"), QStringLiteral("Paid"));
             return std::pair{inner, inner};
         },
         QStringLiteral("AXCheckBox"), QStringLiteral("Paid")},
        {"a parent that cannot be read stops the climb",
         [](AXTest& t) {
             auto outer = t.add(t.inbox, button, QStringLiteral("Send"));
             auto lost = t.add(outer, group);
             auto text = t.add(lost, staticText, QStringLiteral("Later"));
             lost->gone = true;
             return std::pair{text, text};
         },
         staticText, QStringLiteral("Later")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [start, expected] = c.build(*this);
        FakeAccessibilityTree::setFrame(start, QRectF(1, 2, 3, 4));
        FakeAccessibilityTree::setFrame(expected, QRectF(10, 20, 300, 40));
        const AXInfo info = ax->describe(start);
        EXPECT_EQ(info.role, c.role);
        EXPECT_EQ(info.label, c.label);
        // Window, application and frame are the described element's.
        EXPECT_EQ(info.window, QStringLiteral("Inbox"));
        EXPECT_EQ(info.app, QStringLiteral("Mail"));
        EXPECT_EQ(info.bundleID, QStringLiteral("mail-client"));
        EXPECT_EQ(info.x, 10);
        EXPECT_EQ(info.y, 20);
        EXPECT_EQ(info.width, 300);
        EXPECT_EQ(info.height, 40);
    }
}

TEST_F(AXTest, TheLabelIsTheFirstReadableTextInOrder) {
    struct Case {
        const char* name;
        QString role;
        std::vector<std::pair<Attribute, AccessibilityBackend::Value>> values;
        // Children: (role, value) pairs, in order.
        std::vector<std::pair<QString, QString>> children;
        std::optional<QString> label;
    };
    const std::vector<Case> cases = {
        {"blank title, description",
         group,
         {{Attribute::Title, QStringLiteral(" \n\t")},
          {Attribute::Description, QStringLiteral("Close")}},
         {},
         QStringLiteral("Close")},
        {"title before description, trimmed",
         button,
         {{Attribute::Title, QStringLiteral("  Save \n")},
          {Attribute::Description, QStringLiteral("Close")}},
         {},
         QStringLiteral("Save")},
        {"placeholder before value and help",
         textField,
         {{Attribute::Placeholder, QStringLiteral("Search mail")},
          {Attribute::Help, QStringLiteral("Find")}},
         {},
         QStringLiteral("Search mail")},
        {"a link's shown text",
         linkRole,
         {{Attribute::Value, QStringLiteral("Unsubscribe")},
          {Attribute::Help, QStringLiteral("Opens a page")}},
         {},
         QStringLiteral("Unsubscribe")},
        {"a field's value is what was typed, never a label",
         textField,
         {{Attribute::Value, QStringLiteral("hunter2")}},
         {},
         std::nullopt},
        {"help comes last",
         group,
         {{Attribute::Help, QStringLiteral("Opens the settings")}},
         {},
         QStringLiteral("Opens the settings")},
        {"a title of another type is skipped",
         group,
         {{Attribute::Title, QStringList{QStringLiteral("Wrong")}},
          {Attribute::Description, QStringLiteral("Right")}},
         {},
         QStringLiteral("Right")},
        {"the third child's text, unchanged",
         group,
         {},
         {{group, {}}, {button, QStringLiteral("Skip")}, {staticText, QStringLiteral(" Done ")}},
         QStringLiteral(" Done ")},
        {"a fifth child is not looked at",
         group,
         {},
         {{group, {}}, {group, {}}, {group, {}}, {group, {}}, {staticText, QStringLiteral("Done")}},
         std::nullopt},
        {"an empty child text is skipped",
         group,
         {},
         {{staticText, QString()}, {staticText, QStringLiteral("Later")}},
         QStringLiteral("Later")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = add(inbox, c.role);
        for (const auto& [name, value] : c.values)
            FakeAccessibilityTree::set(element, name, value);
        for (const auto& [role, value] : c.children) {
            auto child = add(element, role);
            if (!value.isNull()) FakeAccessibilityTree::set(child, Attribute::Value, value);
        }
        EXPECT_EQ(ax->labelOf(element), c.label);
    }
}

TEST_F(AXTest, LabelsAreCutTo120Graphemes) {
    // Each family emoji is one grapheme of seven UTF-16 units; a cut by units would split one.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char* name;
        QString title;
        QString label;
    };
    const std::vector<Case> cases = {
        {"300 letters", QString(300, QLatin1Char('a')), QString(120, QLatin1Char('a'))},
        {"exactly 120", QString(120, QLatin1Char('b')), QString(120, QLatin1Char('b'))},
        {"emoji", family.repeated(130), family.repeated(120)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = add(inbox, button, c.title);
        const AXInfo info = ax->describe(element);
        EXPECT_EQ(info.label, c.label);
        EXPECT_EQ(Text::graphemeCount(*info.label), 120);
    }
}

TEST_F(AXTest, APasswordFieldIsSecureAndSaysSoInItsJson) {
    auto password = add(inbox, textField, QStringLiteral("Password"));
    FakeAccessibilityTree::set(password, Attribute::Subrole, QStringLiteral("AXSecureTextField"));
    FakeAccessibilityTree::set(password, Attribute::Value, QStringLiteral("hunter2"));
    auto plain = add(inbox, textField, QStringLiteral("Name"));

    const AXInfo secure = ax->describe(password);
    EXPECT_TRUE(secure.secure);
    EXPECT_EQ(secure.toJson().value(QStringLiteral("secure")), QJsonValue(true));
    EXPECT_FALSE(secure.summary().contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(ax->describe(plain).secure);
    EXPECT_EQ(ax->describe(plain).toJson().value(QStringLiteral("secure")), QJsonValue(false));
}

// ---- AXInfo ---------------------------------------------------------------------------------

TEST(AXInfoTest, JsonWritesPresentFieldsOnlyAndReadsBack) {
    AXInfo full;
    full.app = QStringLiteral("Mail");
    full.bundleID = QStringLiteral("mail-client");
    full.window = QStringLiteral("Inbox");
    full.role = QStringLiteral("AXButton");
    full.subrole = QStringLiteral("AXToggle");
    full.label = QStringLiteral("Send");
    full.identifier = QStringLiteral("send-button");
    full.x = 10.5;
    full.y = 20;
    full.width = 300;
    full.height = 40;
    full.secure = true;
    const QJsonObject json = full.toJson();
    EXPECT_EQ(json, (QJsonObject{{"app", "Mail"},
                                 {"bundleID", "mail-client"},
                                 {"window", "Inbox"},
                                 {"role", "AXButton"},
                                 {"subrole", "AXToggle"},
                                 {"label", "Send"},
                                 {"identifier", "send-button"},
                                 {"x", 10.5},
                                 {"y", 20},
                                 {"width", 300},
                                 {"height", 40},
                                 {"secure", true}}));
    EXPECT_EQ(AXInfo::fromJson(json), full);

    // Absent fields leave no key and no null; "secure" is always there.
    EXPECT_EQ(AXInfo().toJson(), (QJsonObject{{"secure", false}}));
    AXInfo partial;
    partial.role = QStringLiteral("AXLink");
    EXPECT_EQ(partial.toJson(), (QJsonObject{{"role", "AXLink"}, {"secure", false}}));
}

TEST(AXInfoTest, ReadingRequiresSecureAndRejectsMistypedFields) {
    struct Case {
        const char* name;
        QJsonObject json;
        std::optional<AXInfo> expected;
    };
    AXInfo onlyRole;
    onlyRole.role = QStringLiteral("AXButton");
    const std::vector<Case> cases = {
        {"secure alone", {{"secure", false}}, AXInfo()},
        {"nulls read as absent",
         {{"secure", false},
          {"app", QJsonValue::Null},
          {"x", QJsonValue::Null},
          {"role", "AXButton"}},
         onlyRole},
        {"no secure", {{"role", "AXButton"}}, std::nullopt},
        {"secure as text", {{"secure", "true"}}, std::nullopt},
        {"secure null", {{"secure", QJsonValue::Null}}, std::nullopt},
        {"a number as text", {{"secure", false}, {"x", "12"}}, std::nullopt},
        {"a name as number", {{"secure", false}, {"app", 5}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AXInfo::fromJson(c.json), c.expected);
    }
}

TEST(AXInfoTest, EqualRecordsHashAlikeAndEveryFieldCounts) {
    AXInfo a;
    a.role = QStringLiteral("AXButton");
    a.label = QStringLiteral("Send");
    a.x = 1;
    AXInfo b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // A field moved to a neighbour is another record.
    AXInfo c;
    c.role = QStringLiteral("AXButton");
    c.window = QStringLiteral("Send");
    c.x = 1;
    AXInfo d = a;
    d.secure = true;
    const QSet<AXInfo> set = {a, b, c, d};
    EXPECT_EQ(set.size(), 3);
}

TEST(AXInfoTest, SummaryAndTextInput) {
    const auto info = [](std::optional<QString> role, std::optional<QString> label,
                         std::optional<QString> window, std::optional<QString> app) {
        AXInfo i;
        i.role = std::move(role);
        i.label = std::move(label);
        i.window = std::move(window);
        i.app = std::move(app);
        return i;
    };
    const QString b = QStringLiteral("AXButton");
    EXPECT_EQ(
        info(b, QStringLiteral("Send"), QStringLiteral("Inbox"), QStringLiteral("Mail")).summary(),
        QStringLiteral("button \u201CSend\u201D in \u201CInbox\u201D (Mail)"));
    EXPECT_EQ(info(b, {}, {}, {}).summary(), QStringLiteral("button"));
    EXPECT_EQ(info(b, QString(), QString(), QString()).summary(), QStringLiteral("button"));
    EXPECT_EQ(info({}, QStringLiteral("Send"), {}, QStringLiteral("Mail")).summary(),
              QStringLiteral("control \u201CSend\u201D (Mail)"));
    EXPECT_EQ(info(QStringLiteral("AXTextArea"), {}, QStringLiteral("Draft"), {}).summary(),
              QStringLiteral("field in \u201CDraft\u201D"));

    for (const char* role : {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"})
        EXPECT_TRUE(info(QString::fromLatin1(role), {}, {}, {}).isTextInput()) << role;
    for (const char* role : {"AXButton", "AXStaticText", "AXPopUpButton"})
        EXPECT_FALSE(info(QString::fromLatin1(role), {}, {}, {}).isTextInput()) << role;
    EXPECT_FALSE(AXInfo().isTextInput());
}

// ---- Tables ---------------------------------------------------------------------------------

TEST(AXTablesTest, FriendlyRoles) {
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {QStringLiteral("AXMenuButton"), QStringLiteral("button")},
        {QStringLiteral("AXMenuBarItem"), QStringLiteral("menu item")},
        {QStringLiteral("AXSwitch"), QStringLiteral("checkbox")},
        {QStringLiteral("AXRadioButton"), QStringLiteral("tab")},
        {QStringLiteral("AXComboBox"), QStringLiteral("dropdown")},
        {QStringLiteral("AXSearchField"), QStringLiteral("field")},
        {QStringLiteral("AXCell"), QStringLiteral("row")},
        {QStringLiteral("AXStaticText"), QStringLiteral("text")},
        {QStringLiteral("AXImage"), QStringLiteral("image")},
        {QStringLiteral("AXSlider"), QStringLiteral("control")},
        {std::nullopt, QStringLiteral("control")},
    };
    for (const auto& [role, word] : cases)
        EXPECT_EQ(AX::friendlyRole(role), word) << role.value_or("-").toStdString();
}

TEST(AXTablesTest, RoleWords) {
    using Set = QSet<QString>;
    const Set fields = {QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                        QStringLiteral("AXSearchField"), QStringLiteral("AXComboBox")};
    const std::vector<std::pair<QString, std::optional<Set>>> cases = {
        {QStringLiteral("  Text Field \n"), fields},
        {QStringLiteral("search"), fields},
        {QStringLiteral("Button"), Set{QStringLiteral("AXButton"), QStringLiteral("AXMenuButton"),
                                       QStringLiteral("AXPopUpButton")}},
        {QStringLiteral("menu"),
         Set{QStringLiteral("AXMenuItem"), QStringLiteral("AXMenuBarItem")}},
        {QStringLiteral("toggle"), Set{QStringLiteral("AXCheckBox"), QStringLiteral("AXSwitch")}},
        {QStringLiteral("select"),
         Set{QStringLiteral("AXPopUpButton"), QStringLiteral("AXComboBox")}},
        {QStringLiteral("item"), Set{QStringLiteral("AXRow"), QStringLiteral("AXCell")}},
        // A role name stands for itself, exactly as given.
        {QStringLiteral("AXSlider"), Set{QStringLiteral("AXSlider")}},
        {QStringLiteral(" axSlider"), Set{QStringLiteral(" axSlider")}},
        {QStringLiteral("widget"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(AX::roles(word), expected) << word.toStdString();
}

TEST(AXTablesTest, NormalizeFoldsCaseEllipsesAndBlanks) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("Save As\u2026"), QStringLiteral("save as")},
        {QStringLiteral("SAVE AS..."), QStringLiteral("save as")},
        {QStringLiteral("  Save \n\t As \u2026 "), QStringLiteral("save as")},
        {QStringLiteral("Wait...."), QStringLiteral("wait.")},
        {QStringLiteral("\u2026"), QString()},
        {QStringLiteral(" \u00A0 "), QString()},
    };
    for (const auto& [text, normal] : cases)
        EXPECT_EQ(AX::normalize(text), normal) << text.toStdString();
}

// ---- find -----------------------------------------------------------------------------------

TEST_F(AXTest, FindScoresEachKindOfMatch) {
    struct Case {
        const char* name;
        QString role;
        Attribute attribute;
        QString text;
        std::optional<int> score;
    };
    const std::vector<Case> cases = {
        {"equal after normalising, actionable", button, Attribute::Title,
         QStringLiteral("Save\u2026"), 110},
        {"equal", staticText, Attribute::Title, QStringLiteral("SAVE"), 100},
        {"starts with, actionable", button, Attribute::Description, QStringLiteral("Save  as"), 80},
        {"a shown value that starts with it", staticText, Attribute::Value,
         QStringLiteral("Saved to disk"), 70},
        {"contains, actionable", linkRole, Attribute::Description,
         QStringLiteral("please save now"), 60},
        {"contains", group, Attribute::Title, QStringLiteral("Autosave"), 50},
        {"a field's placeholder", textField, Attribute::Placeholder, QStringLiteral("Save name"),
         80},
        {"a field's typed value is not searched", textField, Attribute::Value,
         QStringLiteral("save"), std::nullopt},
        {"help is not searched", group, Attribute::Help, QStringLiteral("save"), std::nullopt},
        {"no match", button, Attribute::Title, QStringLiteral("Send"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inbox->children.clear();
        auto element = add(inbox, c.role);
        FakeAccessibilityTree::set(element, c.attribute, c.text);
        const auto matches = ax->find(QStringLiteral("save"), std::nullopt, mail(), 5);
        if (!c.score) {
            EXPECT_TRUE(matches.empty());
            continue;
        }
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].score, *c.score);
        EXPECT_EQ(matches[0].element, FakeAccessibilityTree::element(element));
    }
}

TEST_F(AXTest, FindRanksBestFirstKeepsWalkOrderAmongEqualsAndReturnsFive) {
    // Walk order is breadth first: the window's children, then theirs.
    auto deep = add(inbox, group);
    auto deepSend = add(deep, button, QStringLiteral("Send"));         // 110, third level
    auto later = add(inbox, staticText, QStringLiteral("Send later")); // 70
    auto first = add(inbox, button, QStringLiteral("Send"));           // 110, second level
    auto text = add(inbox, staticText, QStringLiteral("send"));        // 100
    auto second = add(inbox, button, QStringLiteral("SEND"));          // 110, second level
    add(inbox, group, QStringLiteral("Resend"));                       // 50: sixth, dropped
    const auto matches = ax->find(QStringLiteral("Send"), std::nullopt, mail(), 5);
    ASSERT_EQ(matches.size(), 5u);
    EXPECT_EQ(scores(matches), (std::vector<int>{110, 110, 110, 100, 70}));
    const std::vector<NodePtr> order = {first, second, deepSend, text, later};
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(matches[i].element, FakeAccessibilityTree::element(order[i])) << i;
    EXPECT_EQ(matches[0].info.label, QStringLiteral("Send"));
    EXPECT_EQ(matches[0].info.role, button);
}

TEST_F(AXTest, AMatchedTextIsReportedWithTheButtonAroundIt) {
    auto keep = add(inbox, button, QStringLiteral("Keep"));
    auto note = add(keep, staticText);
    FakeAccessibilityTree::set(note, Attribute::Value, QStringLiteral("Saved to disk"));
    const auto matches = ax->find(QStringLiteral("save"), std::nullopt, mail(), 5);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].score, 70);
    EXPECT_EQ(matches[0].element, FakeAccessibilityTree::element(note));
    EXPECT_EQ(matches[0].info.role, button);
    EXPECT_EQ(matches[0].info.label, QStringLiteral("Keep"));
}

TEST_F(AXTest, TheRoleFilterLimitsScoringButTheWalkStillEntersEveryChild) {
    auto sendLink = add(inbox, linkRole, QStringLiteral("Send"));
    auto inLink = add(sendLink, button, QStringLiteral("Send"));
    auto caption = add(inbox, staticText, QStringLiteral("Send"));
    auto inText = add(caption, button, QStringLiteral("Send"));
    struct Case {
        const char* name;
        std::optional<QString> role;
        std::vector<NodePtr> found;
    };
    const std::vector<Case> cases = {
        {"button", QStringLiteral("button"), {inLink, inText}},
        {"a role name", QStringLiteral("AXLink"), {sendLink}},
        {"a word outside the table is no filter",
         QStringLiteral("gizmo"),
         {sendLink, inLink, inText, caption}},
        {"no role", std::nullopt, {sendLink, inLink, inText, caption}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto matches = ax->find(QStringLiteral("send"), c.role, mail(), 5);
        ASSERT_EQ(matches.size(), c.found.size());
        for (std::size_t i = 0; i < c.found.size(); ++i)
            EXPECT_EQ(matches[i].element, FakeAccessibilityTree::element(c.found[i])) << i;
    }
}

TEST_F(AXTest, ALabelThatNormalisesToNothingReadsNothing) {
    add(inbox, button, QStringLiteral("Save"));
    for (const char* label : {"", "   ", "\u2026", " ... "}) {
        EXPECT_TRUE(ax->find(QString::fromUtf8(label), std::nullopt, mail(), 5).empty()) << label;
    }
    EXPECT_EQ(tree->reads, 0);
}

TEST_F(AXTest, TheBudgetAndTheElementCapBoundTheWalk) {
    test::VirtualClock clock;
    add(inbox, button, QStringLiteral("Save"));

    // A budget of nothing stops before the first element.
    EXPECT_TRUE(ax->find(QStringLiteral("save"), std::nullopt, mail(), 0).empty());

    // Time runs out while walking: what was found by then is ranked and returned.
    inbox->children.clear();
    add(inbox, group, QStringLiteral("Autosave")); // visited second: found
    addFillers(inbox, 3);
    add(inbox, button, QStringLiteral("Save")); // visited sixth: too late
    tree->onRead = [&](const NodePtr&) { clock.advance(seconds(0.1)); };
    const auto partial = ax->find(QStringLiteral("save"), std::nullopt, mail(), 0.45);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].score, 50);
    tree->onRead = nullptr;

    // 8000 elements are visited at most: the window and 7999 of its children.
    for (const int index : {7998, 7999}) {
        SCOPED_TRACE(index);
        inbox->children.clear();
        addFillers(inbox, 9000);
        FakeAccessibilityTree::set(inbox->children[std::size_t(index)], Attribute::Title,
                                   QStringLiteral("Save"));
        const auto matches = ax->find(QStringLiteral("save"), std::nullopt, mail(), 60);
        EXPECT_EQ(matches.size(), index == 7998 ? 1u : 0u);
    }
}

TEST_F(AXTest, WindowsToWalk) {
    // Focused window first, then the first three windows, none of them twice.
    mailNode->children.clear();
    std::vector<NodePtr> windows;
    for (int i = 0; i < 5; ++i) {
        windows.push_back(add(mailNode, QStringLiteral("AXWindow"), QStringLiteral("W%1").arg(i)));
        add(windows.back(), button, QStringLiteral("Send"));
    }
    const auto windowsOf = [&](const std::vector<AX::Match>& matches) {
        QStringList titles;
        for (const auto& m : matches)
            titles << m.info.window.value_or(QString());
        return titles;
    };

    mailNode->focusedWindow = windows[1];
    EXPECT_EQ(windowsOf(ax->find(QStringLiteral("Send"), std::nullopt, mail(), 5)),
              (QStringList{"W1", "W0", "W2"}));

    mailNode->focusedWindow = windows[4];
    EXPECT_EQ(windowsOf(ax->find(QStringLiteral("Send"), std::nullopt, mail(), 5)),
              (QStringList{"W4", "W0", "W1", "W2"}));

    // Without windows the application element itself is walked.
    mailNode->focusedWindow.reset();
    FakeAccessibilityTree::set(mailNode, Attribute::Windows, std::vector<AX::Element>{});
    const auto fromApp = ax->find(QStringLiteral("Send"), std::nullopt, mail(), 5);
    EXPECT_EQ(fromApp.size(), 5u);
}

TEST_F(AXTest, ElementsThatGoAwayMidSearchAreSkippedWithTheirChildrenAndLogged) {
    auto closing = add(inbox, group, QStringLiteral("Send options"));
    add(closing, button, QStringLiteral("Send"));
    auto kept = add(inbox, button, QStringLiteral("Send"));
    tree->onRead = [&](const NodePtr& node) {
        if (node == closing) closing->gone = true;
    };
    const auto matches = ax->find(QStringLiteral("send"), std::nullopt, mail(), 5);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].element, FakeAccessibilityTree::element(kept));
    // The application's name is outside text: between the log's marks; its pid is ours.
    EXPECT_TRUE(test::logText().contains(
        QStringLiteral("Accessibility: searching ") + Log::userWords(QStringLiteral("Mail")) +
        QStringLiteral(" (pid 4242) skipped 1 of 3 elements that could not be read: the element "
                       "is gone")))
        << test::logText().toStdString();
}

// ---- The rest of AX ---------------------------------------------------------------------------

TEST_F(AXTest, TargetAppByNameOrProgramNeverThisProcess) {
    const qint64 self = QCoreApplication::applicationPid();
    tree->addApplication(QStringLiteral("Firefox"), 11,
                         QStringLiteral("/usr/lib/firefox-esr/firefox-esr"));
    auto us =
        tree->addApplication(QStringLiteral("ixo_tests"), self, QStringLiteral("/x/ixo_tests"));
    tree->front = mailNode;
    struct Case {
        const char* name;
        std::optional<QString> wanted;
        std::optional<qint64> pid;
    };
    const std::vector<Case> cases = {
        {"name, any case", QStringLiteral("firefox"), 11},
        {"program name", QStringLiteral("FIREFOX-ESR"), 11},
        {"a partial name is no match: the front application", QStringLiteral("saf"), 4242},
        {"not trimmed", QStringLiteral(" firefox"), 4242},
        {"this process never", QStringLiteral("ixo_tests"), 4242},
        {"no name", std::nullopt, 4242},
        {"empty name", QString(), 4242},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = ax->targetApp(c.wanted);
        ASSERT_EQ(app.has_value(), c.pid.has_value());
        if (app) {
            EXPECT_EQ(app->pid, *c.pid);
        }
    }
    tree->front = us;
    EXPECT_EQ(ax->targetApp(QStringLiteral("ixo_tests")), std::nullopt);
    tree->front = nullptr;
    EXPECT_EQ(ax->targetApp(std::nullopt), std::nullopt);
}

TEST_F(AXTest, PressUsesThePressActionOnly) {
    struct Case {
        const char* name;
        QStringList actions;
        bool gone = false;
        bool fails = false;
        bool pressed;
        int presses;
    };
    const std::vector<Case> cases = {
        {"press", {QStringLiteral("SetFocus"), QStringLiteral("AXPress")}, false, false, true, 1},
        {"no press action", {QStringLiteral("SetFocus")}, false, false, false, 0},
        {"the application refuses", {QStringLiteral("AXPress")}, false, true, false, 1},
        {"gone", {QStringLiteral("AXPress")}, true, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = add(inbox, button, QStringLiteral("Send"));
        FakeAccessibilityTree::set(element, Attribute::Actions, c.actions);
        element->gone = c.gone;
        element->pressFails = c.fails;
        EXPECT_EQ(ax->press(element), c.pressed);
        EXPECT_EQ(element->presses, c.presses);
    }
    // An element without an action list at all.
    EXPECT_FALSE(ax->press(add(inbox, staticText, QStringLiteral("Send"))));
}

TEST_F(AXTest, TheElementUnderAPointAndTheFocusedElementAreDescribed) {
    auto sendButton = add(inbox, button, QStringLiteral("Send"));
    auto caption = add(sendButton, staticText, QStringLiteral("Send now"));
    auto field = add(inbox, textField, QStringLiteral("To"));
    FakeAccessibilityTree::setFrame(inbox, QRectF(0, 0, 800, 600));
    FakeAccessibilityTree::setFrame(sendButton, QRectF(10, 10, 100, 30));
    FakeAccessibilityTree::setFrame(caption, QRectF(20, 15, 50, 20));
    tree->focused = field;

    const auto under = ax->infoAt(QPointF(30, 20));
    ASSERT_TRUE(under);
    EXPECT_EQ(under->summary(),
              QStringLiteral("button \u201CSend\u201D in \u201CInbox\u201D (Mail)"));
    EXPECT_EQ(under->x, 10);
    EXPECT_EQ(ax->infoAt(QPointF(900, 900)), std::nullopt);
    const auto focused = ax->focusedInfo();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->role, textField);
    EXPECT_EQ(focused->label, QStringLiteral("To"));

    // Without the service nothing is read at all.
    tree->available = false;
    const int before = tree->reads;
    EXPECT_EQ(ax->infoAt(QPointF(30, 20)), std::nullopt);
    EXPECT_EQ(ax->focusedInfo(), std::nullopt);
    EXPECT_EQ(tree->reads, before);
}

TEST_F(AXTest, AProgramReplacedByAnUpdateWhileItRunsKeepsItsProgramName) {
    // /proc marks the file of such a process " (deleted)"; the program is still "vault".
    const NodePtr vault = tree->addApplication(QStringLiteral("Vault"), 5151,
                                               QStringLiteral("/usr/bin/vault (deleted)"));
    const NodePtr window = add(vault, QStringLiteral("AXWindow"), QStringLiteral("Passwords"));
    const NodePtr lock = add(window, button, QStringLiteral("Lock"));
    EXPECT_EQ(ax->describe(lock).bundleID, QStringLiteral("vault"));
}

TEST_F(AXTest, WebAccessibilityIsSwitchedOnOncePerProcessForBrowserEnginesOnly) {
    QTemporaryDir electron;
    ASSERT_TRUE(QDir(electron.path()).mkpath(QStringLiteral("resources")));
    QFile asar(electron.path() + QStringLiteral("/resources/app.asar"));
    ASSERT_TRUE(asar.open(QIODevice::WriteOnly));
    asar.close();

    const auto app = [](qint64 pid, QString executable) {
        AX::Application a;
        a.pid = pid;
        a.executable = std::move(executable);
        return a;
    };
    struct Case {
        const char* name;
        AX::Application app;
        bool switchOn = false; // the switch is on before the call
        bool switchFails = false;
        bool switched;
        int attempts;
    };
    const std::vector<Case> cases = {
        {"a Chromium browser", app(9001, QStringLiteral("/usr/lib/chromium/chromium")), false,
         false, true, 1},
        {"the same process again", app(9001, QStringLiteral("/usr/lib/chromium/chromium")), false,
         false, false, 0},
        {"Firefox, switch already on",
         app(9002, QStringLiteral("/usr/lib/firefox-esr/firefox-esr")), true, false, false, 1},
        {"an Electron application", app(9003, electron.path() + QStringLiteral("/slack")), false,
         false, true, 1},
        {"the switch cannot be set", app(9004, QStringLiteral("/opt/google/chrome/chrome")), false,
         true, false, 1},
        {"and that process is not tried again",
         app(9004, QStringLiteral("/opt/google/chrome/chrome")), false, false, false, 0},
        {"neither a browser nor Electron", app(9005, QStringLiteral("/usr/bin/gedit")), false,
         false, false, 0},
        {"no program known", app(9006, QString()), false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree->assistiveTechnologies = c.switchOn;
        tree->switchFails = c.switchFails;
        tree->switchAttempts = 0;
        EXPECT_EQ(ax->enableWebAccessibility(c.app), c.switched);
        EXPECT_EQ(tree->switchAttempts, c.attempts);
    }
}

TEST_F(AXTest, ConcurrentCallsForOneProcessTryTheSwitchOnce) {
    AX::Application browser;
    browser.pid = 9100;
    browser.executable = QStringLiteral("/opt/brave.com/brave/brave");
    std::atomic<int> switched{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            if (ax->enableWebAccessibility(browser)) ++switched;
        });
    }
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(switched, 1);
    EXPECT_EQ(tree->switchAttempts, 1);
}

// ---- The main thread's side -------------------------------------------------------------------

TEST_F(AXTest, MainThreadCallsReadOnTheAccessibilityThreadAndResumeOnTheMainThread) {
    auto sendButton = add(inbox, button, QStringLiteral("Send"));
    FakeAccessibilityTree::set(sendButton, Attribute::Actions,
                               QStringList{QStringLiteral("AXPress")});
    tree->focused = sendButton;

    const auto matches =
        settle(ax->findAsync(QStringLiteral("Send"), QStringLiteral("button"), mail(), 1));
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->size(), 1u);
    EXPECT_EQ((*matches)[0].score, 110);
    EXPECT_EQ(settle(ax->pressAsync((*matches)[0].element)), true);
    EXPECT_EQ(sendButton->presses, 1);
    const auto focused = settle(ax->focusedInfoAsync());
    ASSERT_TRUE(focused && *focused);
    EXPECT_EQ((*focused)->label, QStringLiteral("Send"));
    const auto target = settle(ax->targetAppAsync(QStringLiteral("mail")));
    ASSERT_TRUE(target && *target);
    EXPECT_EQ((*target)->pid, 4242);

    EXPECT_GT(tree->reads, 0);
    EXPECT_EQ(tree->readsOnMainThread, 0);
}

TEST_F(AXTest, AStuckSearchReleasesTheMainThreadAtItsLimitWithNothing) {
    test::VirtualClock clock;
    add(inbox, button, QStringLiteral("Send"));
    std::mutex mutex;
    std::condition_variable wake;
    bool release = false;
    tree->onRead = [&](const NodePtr&) {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return release; });
    };

    std::optional<std::vector<AX::Match>> result;
    const QString label = QStringLiteral("Send");
    const std::optional<QString> anyRole;
    const AX::Application app = mail();
    auto run = [&]() -> QCoro::Task<void> {
        result = co_await ax->findAsync(label, anyRole, app, 0.5);
    };
    auto task = run();
    clock.advance(seconds(10));
    EXPECT_FALSE(result.has_value());
    clock.advance(seconds(0.5));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->empty());
    EXPECT_TRUE(test::logText().contains(
        QStringLiteral("Accessibility: the search in ") + Log::userWords(QStringLiteral("Mail")) +
        QStringLiteral(" (pid 4242) did not finish within 10.5 s")))
        << test::logText().toStdString();

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    tree->drain();
    QCoreApplication::processEvents();
}
