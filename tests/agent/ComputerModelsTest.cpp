// The models' key combinations as the controller's key names.
#include "agent/ComputerModels.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

TEST(ComputerModelsKeys, CombinationsBecomeControllerKeyNames) {
    struct Case {
        QString combo;
        QStringList keys;
    };
    const QList<Case> cases = {
        {"ctrl+s", {"CTRL", "s"}},
        {"super+Tab", {"CMD", "Tab"}},
        {"Return", {"RETURN"}},
        {"Delete", {"FORWARDDELETE"}}, // xdotool's Delete deletes forward
        {"BackSpace", {"BACKSPACE"}},
        {"Page_Down", {"PAGEDOWN"}},
        {"Meta_L+space", {"CMD", "space"}},
        {"KP_Enter", {"RETURN"}},
        {"Prior", {"PAGEUP"}},
        {"next", {"PAGEDOWN"}},
        {"Esc", {"ESCAPE"}},
        {"command+option+shift+4", {"CMD", "ALT", "SHIFT", "4"}},
        {"Control_R+Alt_L+Shift_R", {"CTRL", "ALT", "SHIFT"}},
        {"os+SPACEBAR", {"CMD", "SPACE"}},
        {"kp_delete", {"FORWARDDELETE"}},
        // Unknown names pass on as written, without underscores.
        {"arrow_left", {"arrowleft"}},
        {"F5", {"F5"}},
        {"ctrl+Arrow_Up", {"CTRL", "ArrowUp"}},
        // Blanks around each name go; blanks inside stay.
        {" ctrl \t+\t s ", {"CTRL", "s"}},
        {"page up", {"page up"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputerModels::keys(c.combo), c.keys) << c.combo.toStdString();
}

TEST(ComputerModelsKeys, SeparatorsAndBlanksAlone) {
    struct Case {
        QString combo;
        QStringList keys;
    };
    const QList<Case> cases = {
        {"+", {"PLUS"}},      {" ", {"SPACE"}},
        {" + ", {}}, // not a lone plus: two blank pieces, both dropped
        {"ctrl++", {"CTRL"}}, {"", {}},
        {"++", {}},           {"  ", {}},
        {"\t", {}},           {"ctrl+ +s", {"CTRL", "s"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputerModels::keys(c.combo), c.keys) << '"' << c.combo.toStdString() << '"';
}

} // namespace
} // namespace ixo
