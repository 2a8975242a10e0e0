// The main window's frame in the user settings file: what reads back as a frame to restore,
// what is ignored (and left stored), and where a window without one opens.
#include "window/WindowFrame.h"
#include "settings/Settings.h"
#include "support/SettingsOnDisk.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

class WindowFrameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString file() const { return dir.filePath(QStringLiteral("Ixo.conf")); }

    // The settings file as a launch finds it.
    void store(const std::optional<QVariant>& stored) {
        QSettings raw(file(), QSettings::IniFormat);
        if (stored)
            raw.setValue(WindowFrame::key(), *stored);
        else
            raw.remove(WindowFrame::key());
    }

    std::unique_ptr<Settings> open() {
        Settings::Environment environment{[] { return QString(); },
                                          LoginItem(dir.filePath(QStringLiteral("autostart")))};
        return std::make_unique<Settings>(std::make_unique<QSettings>(file(), QSettings::IniFormat),
                                          std::move(environment));
    }

    // What the file holds, as the next launch reads it.
    QVariant onDisk() { return test::settingOnDisk(file(), WindowFrame::key()); }

    QTemporaryDir dir;
};

TEST_F(WindowFrameTest, OnlyAWellFormedFrameOfAtLeastTheMinimumOnAScreenIsRestored) {
    const QList<QRect> oneScreen = {QRect(0, 0, 1280, 800)};
    const QList<QRect> twoScreens = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)};
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        QList<QRect> screens;
        std::optional<QRect> restored;
    };
    const QList<Case> cases = {
        {"absent", std::nullopt, oneScreen, std::nullopt},
        {"well formed", QStringLiteral("100 40 1060 720"), oneScreen, QRect(100, 40, 1060, 720)},
        {"exactly the minimum", QStringLiteral("0 0 900 620"), oneScreen, QRect(0, 0, 900, 620)},
        {"on the second screen", QStringLiteral("1500 100 1000 700"), twoScreens,
         QRect(1500, 100, 1000, 700)},
        {"three numbers", QStringLiteral("100 40 1060"), oneScreen, std::nullopt},
        {"five numbers", QStringLiteral("100 40 1060 720 1"), oneScreen, std::nullopt},
        {"not numbers", QStringLiteral("a b c d"), oneScreen, std::nullopt},
        {"fractions", QStringLiteral("100 40 1060.5 720"), oneScreen, std::nullopt},
        {"empty", QString(), oneScreen, std::nullopt},
        {"narrower than the minimum", QStringLiteral("100 40 899 720"), oneScreen, std::nullopt},
        {"lower than the minimum", QStringLiteral("100 40 1060 619"), oneScreen, std::nullopt},
        {"negative size", QStringLiteral("100 40 -1060 -720"), oneScreen, std::nullopt},
        {"a list", QStringList{QStringLiteral("100"), QStringLiteral("40")}, oneScreen,
         std::nullopt},
        {"a rectangle value", QRect(100, 40, 1060, 720), oneScreen, std::nullopt},
        {"a number", 42, oneScreen, std::nullopt},
        {"off every screen", QStringLiteral("3000 2000 1060 720"), twoScreens, std::nullopt},
        {"a sliver left of the screen", QStringLiteral("-1000 0 1060 720"), oneScreen,
         std::nullopt},
        {"enough left of the screen", QStringLiteral("-900 0 1060 720"), oneScreen,
         QRect(-900, 0, 1060, 720)},
        {"a screen that went away", QStringLiteral("1500 100 1000 700"), oneScreen, std::nullopt},
        {"no screens", QStringLiteral("100 40 1060 720"), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.stored);
        const auto settings = open();
        EXPECT_EQ(WindowFrame::restored(*settings, c.screens), c.restored);
        // Whatever was ignored stays as it was.
        EXPECT_EQ(settings->storedValue(WindowFrame::key()), c.stored.value_or(QVariant()));
    }
}

TEST_F(WindowFrameTest, WithoutAUsableFrameTheDefaultSizeIsCentredOnThePrimaryScreen) {
    const QRect primary(0, 0, 1280, 800);
    store(QStringLiteral("100 40 800 600"));
    const auto settings = open();
    EXPECT_EQ(WindowFrame::initial(*settings, {primary}, primary), QRect(110, 40, 1060, 720));
    EXPECT_EQ(onDisk(), QVariant(QStringLiteral("100 40 800 600"))) << "left stored";
    // A screen smaller than the window keeps the window's top left on it.
    EXPECT_EQ(WindowFrame::centred(QSize(1060, 720), QRect(200, 100, 1000, 600)),
              QRect(200, 100, 1060, 720));
}

TEST_F(WindowFrameTest, ASavedFrameIsWhatTheNextLaunchRestores) {
    store(QStringList{QStringLiteral("junk")});
    {
        const auto settings = open();
        WindowFrame::save(*settings, QRect(60, 30, 1100, 700));
    }
    EXPECT_EQ(onDisk(), QVariant(QStringLiteral("60 30 1100 700")));
    const auto next = open();
    EXPECT_EQ(WindowFrame::initial(*next, {QRect(0, 0, 1280, 800)}, QRect(0, 0, 1280, 800)),
              QRect(60, 30, 1100, 700));
}

} // namespace
} // namespace ixo
