// One-step requests: the catalogue and its question, and the two parsers that read an
// application name and a control label out of the user's words.
#include "assistant/InstantActions.h"

#include "support/GoldenJson.h"

#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

using namespace ixo;

TEST(InstantActionsTest, EveryRowDoesExactlyOneThing) {
    const auto& actions = InstantActions::actions();
    ASSERT_EQ(actions.size(), 17);
    QSet<QString> ids;
    for (const auto& action : actions) {
        SCOPED_TRACE(action.id.toStdString());
        const int ways =
            int(!action.keys.isEmpty()) + int(!action.command.isEmpty()) + int(action.scroll != 0);
        EXPECT_EQ(ways, 1);
        EXPECT_FALSE(ids.contains(action.id));
        ids.insert(action.id);
        EXPECT_FALSE(action.meaning.isEmpty());
        EXPECT_FALSE(action.done.isEmpty());
        // Texts go to the voice model as they stand: they name this desktop, not another.
        EXPECT_FALSE(action.meaning.contains(QStringLiteral("Mac")));
        // A command is an argument vector, never a shell line.
        if (!action.command.isEmpty()) {
            EXPECT_FALSE(action.command.first().contains(QLatin1Char(' ')));
        }
    }
    // The three choices the assistant carries out itself have no row.
    for (const char* own : {"open_app", "open_site", "press", "none"})
        EXPECT_FALSE(ids.contains(QString::fromUtf8(own)));
}

// The whole catalogue, row by row (id, meaning, done text and what it does), to review in one
// place against what each row promises.
TEST(InstantActionsTest, TheCatalogueRowByRow) {
    QJsonArray rows;
    for (const auto& action : InstantActions::actions()) {
        QJsonObject row{{QStringLiteral("id"), action.id},
                        {QStringLiteral("meaning"), action.meaning},
                        {QStringLiteral("done"), action.done}};
        if (!action.keys.isEmpty()) row.insert(QStringLiteral("keys"), action.keys.join(u'+'));
        if (!action.command.isEmpty())
            row.insert(QStringLiteral("command"), QJsonArray::fromStringList(action.command));
        if (action.scroll != 0) row.insert(QStringLiteral("scroll"), action.scroll);
        rows.append(row);
    }
    EXPECT_TRUE(test::matchesGoldenJson(rows, QStringLiteral("assistant/instant-actions.json")));
}

TEST(InstantActionsTest, QuestionOffersNoneEveryRowAndTheThreeOwnChoices) {
    const QJsonObject question = InstantActions::question();
    EXPECT_EQ(question.keys(), (QStringList{"choices", "instructions", "name", "type"}));
    EXPECT_EQ(question.value(QStringLiteral("type")).toString(), QStringLiteral("choice"));
    EXPECT_EQ(question.value(QStringLiteral("name")).toString(), QStringLiteral("instant"));
    EXPECT_TRUE(question.value(QStringLiteral("instructions"))
                    .toString()
                    .startsWith(QStringLiteral(
                        "Is the user's whole request just one of these simple actions")));

    const QJsonArray choices = question.value(QStringLiteral("choices")).toArray();
    ASSERT_EQ(choices.size(), 21);
    QStringList values;
    for (const QJsonValue& c : choices) {
        const QJsonObject choice = c.toObject();
        EXPECT_EQ(choice.keys(), (QStringList{"description", "value"}));
        values.append(choice.value(QStringLiteral("value")).toString());
    }
    QStringList expected{QStringLiteral("none")};
    for (const auto& action : InstantActions::actions())
        expected.append(action.id);
    expected << QStringLiteral("open_app") << QStringLiteral("open_site")
             << QStringLiteral("press");
    EXPECT_EQ(values, expected);
    EXPECT_EQ(choices[1].toObject().value(QStringLiteral("description")).toString(),
              QStringLiteral("Open a new tab"));
    EXPECT_EQ(
        choices[20].toObject().value(QStringLiteral("description")).toString(),
        QStringLiteral(
            "Click or press one button, link, tab or menu item they name by its label, like “click "
            "Next” or “press Log in”"));
}

TEST(InstantActionsTest, AppNamedFindsOnlyAnInstalledApplication) {
    const QStringList installed{QStringLiteral("Firefox"),    QStringLiteral("Google Chrome"),
                                QStringLiteral("Notes"),      QStringLiteral("Calendar"),
                                QStringLiteral("App Center"), QStringLiteral("GNOME-Terminal"),
                                QStringLiteral("notes"),      QStringLiteral("draw.io")};
    struct Case {
        const char* words;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"Hey Ixo, open Firefox please", QStringLiteral("Firefox")},
        {"switch to Google Chrome", QStringLiteral("Google Chrome")},
        {"bring up Notes", QStringLiteral("Notes")}, // the first spelling in the list wins
        {"open the Calendar app", QStringLiteral("Calendar")},
        {"open Notes.", QStringLiteral("Notes")},
        {"okay so could you launch my calendar application for me now?",
         QStringLiteral("Calendar")},
        {"open App Center", QStringLiteral("App Center")},          // "app" goes only from the back
        {"start gnome-terminal", QStringLiteral("GNOME-Terminal")}, // hyphens stay inside a name
        {"open draw.io!", QStringLiteral("draw.io")},               // full stops too
        {"open the app", std::nullopt},
        {"open Photoshop", std::nullopt},
        {"please close Firefox", std::nullopt},
        {"open Firefox and Notes", std::nullopt},
        {"hey ixo", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstantActions::appNamed(QString::fromUtf8(c.words), installed), c.expected)
            << c.words;
}

TEST(InstantActionsTest, PressLabelTakesOneToFiveWords) {
    struct Case {
        const char* words;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"click on the Log in button please", QStringLiteral("log in")},
        {"press Next", QStringLiteral("next")},
        {"hit the send button for me", QStringLiteral("send")},
        {"tap sign-in", QStringLiteral("sign in")}, // hyphens separate in labels
        {"Ixo, could you select “Don’t save”", QStringLiteral("don’t save")},
        {"choose option 2.", QStringLiteral("option 2")}, // only a trailing "option" goes
        {"click", std::nullopt},
        {"click the button", std::nullopt},
        {"click on", std::nullopt},
        {"click the big blue button at the top left", std::nullopt},
        {"open the menu", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstantActions::pressLabel(QString::fromUtf8(c.words)), c.expected) << c.words;
}
