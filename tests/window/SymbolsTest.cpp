// The window's symbol names and the desktop icons that draw them.
#include "window/Symbols.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace ixo {
namespace {

TEST(SymbolsTest, EverySymbolOfTheWindowHasAnInstalledIcon) {
    const char* used[] = {"house",
                          "point.3.connected.trianglepath.dotted",
                          "clock.arrow.circlepath",
                          "brain.head.profile",
                          "slider.horizontal.3",
                          "cpu",
                          "lock.shield",
                          "person.crop.circle",
                          "hand.raised",
                          "gearshape",
                          "questionmark.circle",
                          "sidebar.left",
                          "waveform",
                          "arrow.down.circle.fill",
                          "xmark",
                          "envelope",
                          "key",
                          "rectangle.portrait.and.arrow.right",
                          "chevron.up.chevron.down",
                          "checkmark"};
    const QStringList known = Symbols::known();
    for (const char* symbol : used)
        EXPECT_TRUE(known.contains(QLatin1String(symbol))) << symbol;
    // A name written twice loses one of its icons without a word: each is there once.
    QStringList twice;
    for (const QString& symbol : known)
        if (known.count(symbol) > 1 && !twice.contains(symbol)) twice.append(symbol);
    EXPECT_TRUE(twice.isEmpty()) << twice.join(QLatin1Char(' ')).toStdString();
    for (const QString& symbol : known) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_TRUE(Symbols::iconName(symbol).endsWith(QLatin1String("-symbolic")));
        const QString file = Symbols::iconFile(symbol);
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        EXPECT_TRUE(file.endsWith(Symbols::iconName(symbol) + QLatin1String(".svg")));
    }
    EXPECT_EQ(Symbols::iconName(QStringLiteral("house")), QStringLiteral("user-home-symbolic"));
    EXPECT_EQ(Symbols::iconName(QStringLiteral("xmark")), QStringLiteral("window-close-symbolic"));
}

TEST(SymbolsTest, AnUnknownSymbolGetsTheNeutralIcon) {
    for (const char* symbol : {"no.such.symbol", "", "../../etc/passwd"}) {
        EXPECT_EQ(Symbols::iconName(QLatin1String(symbol)),
                  QStringLiteral("media-record-symbolic"));
        EXPECT_TRUE(QFileInfo(Symbols::iconFile(QLatin1String(symbol))).isFile());
    }
}

} // namespace
} // namespace ixo
