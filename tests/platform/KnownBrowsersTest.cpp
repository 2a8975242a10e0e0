// The browsers Ixo knows: one short name for each, whether it is named from its program, its
// desktop file id or its desktop entry.
#include "platform/KnownBrowsers.h"

#include <gtest/gtest.h>

using namespace ixo;

TEST(KnownBrowsersTest, EveryBrowserHasOneShortNameWhereverItIsNamedFrom) {
    const struct {
        const char* idOrProgram;
        const char* entryName; // the desktop entry's Name, where the caller has it
        const char* said;
    } cases[] = {
        {"chromium", "", "Chromium"},
        {"chromium.desktop", "Chromium Web Browser", "Chromium"},
        {"org.chromium.Chromium.desktop", "Chromium", "Chromium"},
        {"google-chrome", "", "Chrome"},
        {"google-chrome.desktop", "Google Chrome", "Chrome"},
        {"msedge", "", "Edge"},
        {"firefox-esr", "", "Firefox ESR"},
        {"firefox-esr.desktop", "Firefox ESR", "Firefox ESR"},
        {"firefox.desktop", "Firefox Web Browser", "Firefox"},
        {"epiphany", "", "Web"},
        // A browser outside the tables: its entry's Name made short, else the id.
        {"falkon.desktop", "Falkon Web Browser", "Falkon"},
        {"falkon", "", "falkon"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KnownBrowsers::displayName(QString::fromUtf8(c.idOrProgram),
                                             QString::fromUtf8(c.entryName)),
                  QString::fromUtf8(c.said))
            << c.idOrProgram;
}
