// What the X11 keyboard source hands up of a key: its class and, for shortcuts, its name,
// never the text it types.
#include "platform/X11KeyEventSource.h"

#include <gtest/gtest.h>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/keysym.h>

using namespace ixo;
using Class = KeyEvent::Class;

TEST(X11KeyClassesTest, EachKeysymHasItsClassAndShortcutName) {
    struct Case {
        std::uint32_t keysym;
        Class keyClass;
        const char* name;
    };
    const Case cases[] = {
        {XK_a, Class::characters, "A"},
        {XK_z, Class::characters, "Z"},
        {XK_t, Class::characters, "T"},
        {XK_1, Class::characters, "1"},
        {XK_slash, Class::characters, "/"},
        {XK_udiaeresis, Class::characters, "\u00DC"},
        {XK_space, Class::characters, "Space"},
        {XK_KP_7, Class::characters, "7"},
        {XK_Return, Class::enter, "Return"},
        {XK_KP_Enter, Class::enter, "KP_Enter"},
        {XK_Tab, Class::tab, "Tab"},
        {XK_ISO_Left_Tab, Class::tab, "ISO_Left_Tab"},
        // BackSpace deletes backwards, Delete forwards.
        {XK_BackSpace, Class::backspace, "BackSpace"},
        {XK_Delete, Class::forwardDelete, "Delete"},
        {XK_KP_Delete, Class::forwardDelete, "KP_Delete"},
        {XK_Escape, Class::escape, "Escape"},
        {XK_Home, Class::home, "Home"},
        {XK_End, Class::end, "End"},
        {XK_Prior, Class::pageUp, "Prior"},
        {XK_Next, Class::pageDown, "Next"},
        {XK_KP_Home, Class::home, "KP_Home"},
        {XK_Left, Class::left, "Left"},
        {XK_Right, Class::right, "Right"},
        {XK_Up, Class::up, "Up"},
        {XK_KP_Down, Class::down, "KP_Down"},
        {XK_F5, Class::other, "F5"},
        {XK_Shift_L, Class::other, "Shift_L"},
        {XK_Super_L, Class::other, "Super_L"},
        {XK_dead_acute, Class::other, "dead_acute"},
        {0 /* NoSymbol */, Class::other, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11KeyEventSource::classOf(c.keysym), c.keyClass) << c.name;
        EXPECT_EQ(X11KeyEventSource::shortcutNameOf(c.keysym), QString::fromUtf8(c.name)) << c.name;
    }
}

// The keyboard source (hot keys, the trigger's double tap) and the mouse-and-keyboard watch
// (the user's take-over) name a key alike, whichever name the layout gives a modifier.
TEST(X11KeyClassesTest, EachModifierSymbolNamesTheSameKey) {
    struct Case {
        std::uint32_t keysym;
        Key key;
        const char* name;
    };
    const Case cases[] = {
        {XK_Shift_L, Key::shift, "Shift_L"},          {XK_Shift_R, Key::shift, "Shift_R"},
        {XK_Control_R, Key::control, "Control_R"},    {XK_Alt_L, Key::option, "Alt_L"},
        {XK_Meta_R, Key::option, "Meta_R"},           {XK_ISO_Level3_Shift, Key::option, "AltGr"},
        {XK_Mode_switch, Key::option, "Mode_switch"}, {XK_Super_L, Key::command, "Super_L"},
        {XK_Hyper_R, Key::command, "Hyper_R"},        {0x10081000 + 0x1D0, Key::function, "XF86Fn"},
        {XK_Escape, Key::escape, "Escape"},           {XK_space, Key::space, "space"},
        {XK_Caps_Lock, Key::other, "Caps_Lock"},      {XK_a, Key::other, "a"},
        {0 /* NoSymbol */, Key::other, "NoSymbol"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11KeyEventSource::keyOf(c.keysym), c.key) << c.name;
}
