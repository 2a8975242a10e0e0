// The renderer's name asked of a child process: only a short printable first line of a child
// that ended well counts; a child that fails, cannot start or hangs answers nothing, once.
#include "platform/GraphicsFacts.h"

#include "support/EventLoop.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

// Whatever the event loop still holds: a second answer would come through it.
void drain() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Answers {
    int count = 0;
    std::optional<QString> last;
};

std::function<void(std::optional<QString>)> into(const std::shared_ptr<Answers>& answers) {
    return [answers](std::optional<QString> renderer) {
        ++answers->count;
        answers->last = std::move(renderer);
    };
}

TEST(GraphicsFactsTest, OnlyAShortPrintableLineOfAChildThatEndedWellIsAnAnswer) {
    test::VirtualClock clock;
    const struct {
        const char* name;
        const char* script;
        std::optional<QString> answer;
    } cases[] = {
        {"a name", "printf 'Mesa Intel(R) UHD Graphics 620 (KBL GT2)\\nmore\\n'",
         QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)")},
        {"a name and a failure", "echo llvmpipe; exit 1", std::nullopt},
        {"killed", "echo llvmpipe; kill -9 $$", std::nullopt},
        {"nothing printed", "exit 0", std::nullopt},
        {"a control character", "printf 'llvm\\033[2Jpipe\\n'", std::nullopt},
        {"too long for a name", "head -c 300 /dev/zero | tr '\\0' x; echo", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = makeDesktopGraphicsFacts(QStringLiteral("/bin/sh"),
                                              {QStringLiteral("-c"), QLatin1String(c.script)});
        auto answers = std::make_shared<Answers>();
        facts->probeRenderer(into(answers));
        ASSERT_TRUE(test::waitUntil([&] { return answers->count > 0; }));
        EXPECT_EQ(answers->last, c.answer);
        drain();
        EXPECT_EQ(answers->count, 1);
    }
}

TEST(GraphicsFactsTest, AChildThatHangsOrCannotStartAnswersNothingOnce) {
    test::VirtualClock clock;
    QTemporaryDir folder;
    auto missing = makeDesktopGraphicsFacts(folder.filePath(QStringLiteral("missing")), {});
    auto notStarted = std::make_shared<Answers>();
    missing->probeRenderer(into(notStarted));
    ASSERT_TRUE(test::waitUntil([&] { return notStarted->count > 0; }));
    EXPECT_EQ(notStarted->last, std::nullopt);

    // It would answer, too late.
    auto hanging =
        makeDesktopGraphicsFacts(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("sleep 30; echo late")}, 10);
    auto hung = std::make_shared<Answers>();
    hanging->probeRenderer(into(hung));
    clock.advance(seconds(9.9));
    drain();
    EXPECT_EQ(hung->count, 0);
    clock.advance(seconds(0.1));
    ASSERT_TRUE(test::waitUntil([&] { return hung->count > 0; }));
    EXPECT_EQ(hung->last, std::nullopt);
    drain();
    EXPECT_EQ(hung->count, 1);
}

// The child's process id, once it has written it into `file`; 0 before.
qint64 pidIn(const QString& file) {
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly)) return 0;
    return written.readLine().trimmed().toLongLong();
}

bool running(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// A child that prints without end is cut off once its output passes what a name needs: it
// ends (its pipe closed under it) and answers nothing, long before its time is up; its output
// is never read whole.
TEST(GraphicsFactsTest, AChildThatPrintsWithoutEndIsCutOffAndAnswersNothing) {
    test::VirtualClock clock;
    auto facts = makeDesktopGraphicsFacts(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo llvmpipe; while :; do echo llvmpipe; done")});
    auto answers = std::make_shared<Answers>();
    facts->probeRenderer(into(answers));
    ASSERT_TRUE(test::waitUntil([&] { return answers->count > 0; }, 20000))
        << "its output was read on and on";
    EXPECT_EQ(answers->last, std::nullopt);
}

// The probe ends with the program: a child still running when the facts go (at the quit) is
// ended with them, and answers nobody.
TEST(GraphicsFactsTest, AChildStillRunningEndsWhenTheProgramIsDoneWithIt) {
    test::VirtualClock clock;
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    auto facts = makeDesktopGraphicsFacts(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; exec sleep 300").arg(pidFile)});
    auto answers = std::make_shared<Answers>();
    facts->probeRenderer(into(answers));
    ASSERT_TRUE(test::waitUntil([&] { return pidIn(pidFile) > 0; }));
    const qint64 pid = pidIn(pidFile);
    EXPECT_TRUE(running(pid));
    facts.reset();
    drain();
    EXPECT_TRUE(test::waitUntil([&] { return !running(pid); }, 10000)) << "left running";
    EXPECT_EQ(answers->count, 0);
}

} // namespace
} // namespace ixo
