// The short duration text: seconds up to 59, then minutes with the rest in seconds.
#include "window/TimeText.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

TEST(TimeTextTest, SpokenDurations) {
    const std::pair<qint64, const char*> cases[] = {
        {-5, "0 s"},       {0, "0 s"},          {59, "59 s"},     {60, "1 min"},
        {61, "1 min 1 s"}, {150, "2 min 30 s"}, {3600, "60 min"}, {3725, "62 min 5 s"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TimeText::spoken(seconds), QString::fromUtf8(text)) << seconds;
}

} // namespace
} // namespace ixo
