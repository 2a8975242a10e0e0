// What a launch passes on of its launcher's startup id: the id only when it is one, and the time
// it carries only from an id that is passed on.
#include "app/InstanceChannel.h"
#include "platform/DesktopWindows.h"

#include <gtest/gtest.h>

using namespace ixo;

namespace {

// No X server answers here, so an id without a usable time leaves the launch without one.
const QByteArray noServer = QByteArrayLiteral(":987654");

} // namespace

TEST(LaunchActivationTest, PassesOnOnlyAStartupIdOfSaneFormAndLength) {
    const QByteArray atBound =
        QByteArray(maxStartupIdLength - 6, 'a') + QByteArrayLiteral("_TIME1");
    const struct {
        const char* name;
        QByteArray id;
        bool kept;
        std::uint32_t time;
    } cases[] = {
        {"none", {}, false, 0},
        {"a launcher's", "panel-12-host-ixo-0_TIME4242", true, 4242},
        {"without a time", "xdg-launch/ixo-77", true, 0},
        {"a time past X's", "panel-1_TIME4294967296", true, 0},
        {"at the bound", atBound, true, 1},
        {"one byte over", atBound + '7', false, 0},
        {"a hundred kilobytes", QByteArray(100 * 1024, 'x') + "_TIME5", false, 0},
        {"with a space", "two words_TIME5", false, 0},
        {"with a tab", "tab\there_TIME5", false, 0},
        {"with a line break", "line\nbreak_TIME5", false, 0},
        {"with DEL", "del\x7f_TIME5", false, 0},
        {"not ASCII", "caf\xc3\xa9_TIME5", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isStartupId(c.id), c.kept);
        const LaunchActivation launch = launchActivation(c.id, noServer);
        EXPECT_EQ(launch.startupId, c.kept ? c.id : QByteArray());
        EXPECT_EQ(launch.userTime, c.time);
        // What is passed on always fits the line a launch hands over, and comes back whole.
        const InstanceChannel::Message message{
            InstanceChannel::Message::Type::Activate, {}, launch};
        EXPECT_LE(message.encoded().size(), InstanceChannel::maxLine);
        EXPECT_EQ(InstanceChannel::Message::parse(message.encoded()), message);
    }
}
