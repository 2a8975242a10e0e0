// Whether a permission prompt is on screen, by the size rule over the client list.
#include "platform/SystemPrompt.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

ClientWindow window(const char* owner, QRect bounds) {
    ClientWindow w;
    w.owner = QString::fromUtf8(owner);
    w.bounds = bounds;
    return w;
}

TEST(SystemPromptTest, AnOwnersWindowCountsWhenWiderThan100AndTallerThan60) {
    const QSet<QString> owners{QStringLiteral("Polkit-agent"), QStringLiteral("Prompter")};
    struct Case {
        const char* name;
        std::optional<QList<ClientWindow>> windows;
        bool showing;
    };
    const Case cases[] = {
        {"no list", std::nullopt, false},
        {"empty list", QList<ClientWindow>{}, false},
        {"400 wide, 80 tall", QList{window("Prompter", {10, 10, 400, 80})}, true},
        {"50 tall", QList{window("Prompter", {10, 10, 400, 50})}, false},
        {"exactly 100 by 61", QList{window("Prompter", {0, 0, 100, 61})}, false},
        {"exactly 101 by 60", QList{window("Prompter", {0, 0, 101, 60})}, false},
        {"101 by 61", QList{window("Polkit-agent", {0, 0, 101, 61})}, true},
        {"another owner", QList{window("Firefox", {0, 0, 800, 600})}, false},
        {"no owner", QList{window("", {0, 0, 800, 600})}, false},
        {"no bounds", QList{window("Prompter", {})}, false},
        {"one among others",
         QList{window("Firefox", {0, 0, 800, 600}), window("", {}),
               window("Prompter", {200, 200, 300, 120})},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemPrompt::showing(c.windows, owners), c.showing);
    }
}

TEST(SystemPromptTest, ThisDesktopShowsNoPromptWindowsAtAll) {
    EXPECT_TRUE(SystemPrompt::owners().isEmpty());
    const QList<ClientWindow> big{window("Polkit-gnome-authentication-agent-1", {0, 0, 500, 300})};
    EXPECT_FALSE(SystemPrompt::showing(big, SystemPrompt::owners()));
    EXPECT_FALSE(SystemPrompt::showing());
}

} // namespace
} // namespace ixo
