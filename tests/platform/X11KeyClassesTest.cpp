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
