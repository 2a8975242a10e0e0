// The Permissions pane's model over the real grants on fake probes: the rows for each set of
// grants, when the reset card shows (only where the desktop keeps grants to reset), and what
// the rows' and the card's buttons ask of the desktop.
#include "window/PermissionsPaneModel.h"
#include "window/WindowModelFixture.h"

namespace ixo {
namespace {

class PermissionsPaneModelTest : public test::WindowModelFixture {
protected:
    // "Microphone ✗ · Accessibility ✓ · …" from the rows as the pane shows them.
    QString rowsLine() const {
        QStringList parts;
        for (const QVariant& row : model.rows()) {
            const QVariantMap map = row.toMap();
            parts << map[QStringLiteral("title")].toString() +
                         (map[QStringLiteral("granted")].toBool() ? QStringLiteral(" ✓")
                                                                  : QStringLiteral(" ✗"));
        }
        return parts.join(QStringLiteral(" · "));
    }

    PermissionsPaneModel model{permissions};
};

TEST_F(PermissionsPaneModelTest, RowsFollowTheGrantsAndTheResetCardFollowsItsRule) {
    struct Case {
        bool microphone, accessibility, screen;
        const char* rows;
        bool resetWhereResettable;
    };
    const Case cases[] = {
        {true, true, true, "Microphone ✓ · Accessibility ✓ · Screen Recording ✓", false},
        // The microphone plays no part in the reset card.
        {false, true, true, "Microphone ✗ · Accessibility ✓ · Screen Recording ✓", false},
        {true, true, false, "Microphone ✓ · Accessibility ✓ · Screen Recording ✗", true},
        {true, false, true, "Microphone ✓ · Accessibility ✗ · Screen Recording ✓", true},
        {false, false, false, "Microphone ✗ · Accessibility ✗ · Screen Recording ✗", true},
    };
    for (bool resettable : {false, true}) {
        probes->setKeepsGrants(resettable);
        for (const Case& c : cases) {
            SCOPED_TRACE(
                QStringLiteral("%1 resettable %2").arg(c.rows).arg(resettable).toStdString());
            grant(c.microphone, c.accessibility, c.screen);
            EXPECT_EQ(rowsLine(), QString::fromUtf8(c.rows));
            EXPECT_EQ(model.resetShown(), resettable && c.resetWhereResettable);
        }
    }
    const QVariantMap screen = model.rows()[2].toMap();
    EXPECT_EQ(screen[QStringLiteral("detail")].toString(),
              QStringLiteral("To see what's on screen while it works."));
    EXPECT_EQ(screen[QStringLiteral("icon")].toString(),
              QStringLiteral("rectangle.dashed.badge.record"));
}

TEST_F(PermissionsPaneModelTest, AGrantGivenMeanwhileRedrawsTheRows) {
    grant(false, false, false);
    int changes = 0;
    QObject::connect(&model, &PermissionsPaneModel::changed, [&] { ++changes; });
    grant(true, false, false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rowsLine(), QStringLiteral("Microphone ✓ · Accessibility ✗ · Screen Recording ✗"));
}

TEST_F(PermissionsPaneModelTest, ButtonsAskTheDesktopForTheirGrant) {
    grant(false, false, false);
    struct Case {
        int row;
        const char* asked; // the probe call that shows the request reached the desktop
    };
    const Case cases[] = {{0, "open Microphone"}, {1, "enable"}, {2, "open ScreenCapture"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        model.allow(c.row);
        EXPECT_TRUE(
            test::waitUntil([&] { return probes->count(QString::fromUtf8(c.asked)) == 1; }));
    }
    probes->setKeepsGrants(true);
    model.reset();
    EXPECT_TRUE(
        test::waitUntil([&] { return probes->count(QStringLiteral("reset PostEvent")) == 1; }));
    EXPECT_EQ(probes->count(QStringLiteral("reset Accessibility")), 1);
    EXPECT_EQ(probes->count(QStringLiteral("reset ScreenCapture")), 1);
}

} // namespace
} // namespace ixo
