// The live transports' incoming messages: read in order, large ones off the main thread with
// the later ones waiting behind them, and nothing handed on once the owner let go.
#include "voice/IncomingFrames.h"

#include "support/EventLoop.h"

#include <QThreadPool>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

// An event of type `type` padded to at least `bytes` bytes.
QByteArray event(const QString& type, qsizetype bytes = 0) {
    QByteArray text = R"({"type":")" + type.toUtf8() + R"(","delta":")";
    text += QByteArray(std::max<qsizetype>(bytes - text.size() - 2, 0), 'A');
    text += "\"}";
    return text;
}

const qsizetype large = Json::offMainThreadFrom + 4096;

struct Received {
    QStringList types;
    QList<qsizetype> sizes;
    QStringList from;
};

} // namespace

TEST(IncomingFramesTest, LargeMessagesAreReadOffTheMainThreadAndLaterOnesWaitForThem) {
    Received got;
    IncomingFrames frames([&](const IncomingFrames::Frame& frame) {
        got.types << (frame.object ? frame.object->value("type").toString() : QStringLiteral("-"));
        got.sizes << frame.bytes;
        got.from << QString::fromLatin1(frame.from);
    });

    frames.add(event("first"), "data channel");
    EXPECT_EQ(got.types, QStringList{"first"}) << "a small message with nothing ahead goes at once";

    // Queued before the large read starts: it runs while that read is on its way, unless the
    // read holds the main thread.
    bool ranBeforeTheLargeOne = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ranBeforeTheLargeOne = got.types.size() == 1; },
        Qt::QueuedConnection);
    const QByteArray big = event("big", large);
    frames.add(QString::fromUtf8(big), "side channel");
    frames.add(event("after"), "data channel");
    frames.add(QByteArray("not json"), "data channel");
    frames.add(event("big2", large), "side channel");
    frames.add(event("last"), "data channel");
    EXPECT_EQ(got.types, QStringList{"first"}) << "nothing passes the large message";
    EXPECT_EQ(frames.waiting(), 5);

    ASSERT_TRUE(test::waitUntil([&] { return got.types.size() == 6; }));
    EXPECT_TRUE(ranBeforeTheLargeOne);
    EXPECT_EQ(got.types, (QStringList{"first", "big", "after", "-", "big2", "last"}));
    EXPECT_EQ(got.sizes[1], big.size());
    EXPECT_EQ(got.sizes[3], 8);
    EXPECT_EQ(got.from, (QStringList{"data channel", "side channel", "data channel", "data channel",
                                     "side channel", "data channel"}));
    EXPECT_EQ(frames.waiting(), 0);
}

TEST(IncomingFramesTest, NothingIsHandedOnAfterAClearOrTheOwnersEnd) {
    Received got;
    auto frames = std::make_unique<IncomingFrames>([&](const IncomingFrames::Frame& frame) {
        got.types << frame.object->value("type").toString();
    });
    frames->add(event("dropped", large));
    frames->add(event("dropped too"));
    frames->clear();
    frames->add(event("kept"));
    ASSERT_TRUE(test::waitUntil([&] { return !got.types.isEmpty(); }));

    // The owner lets go while a large read is on its way.
    frames->add(event("gone", large));
    frames.reset();
    // Every read done and its result handed to the main thread's queue, then that queue run.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(got.types, QStringList{"kept"});
}

TEST(IncomingFramesTest, ACallbackMayEndItsOwner) {
    std::unique_ptr<IncomingFrames> frames;
    QStringList got;
    frames = std::make_unique<IncomingFrames>([&](const IncomingFrames::Frame& frame) {
        got << frame.object->value("type").toString();
        frames.reset();
    });
    frames->add(event("big", large));
    ASSERT_TRUE(frames) << "a large message is handed on later, not inside add()";
    frames->add(event("behind"));
    ASSERT_TRUE(test::waitUntil([&] { return !got.isEmpty(); }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(got, QStringList{"big"});
    EXPECT_FALSE(frames);
}
