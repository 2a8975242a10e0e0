// The choice of the views' renderer at start-up: software where OpenGL draws on the processor,
// decided from cheap facts or the answer remembered for the same graphics, and asked of a
// child only when neither tells, never on the start-up path itself.
#include "app/ViewRenderer.h"

#include "support/FakeGraphicsFacts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using Views = ViewRenderer::Views;
using Server = GraphicsFacts::Server;

namespace {

constexpr const char* card = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
constexpr const char* llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";

class ViewRendererTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString cache() const { return folder.filePath(QStringLiteral("renderer.json")); }

    // The renderer as the start-up makes it, counting its switches to the software renderer.
    std::unique_ptr<ViewRenderer> renderer(const std::shared_ptr<test::FakeGraphicsFacts>& facts,
                                           ViewRenderer::Environment environment = {}) {
        ViewRenderer::Parts parts;
        parts.facts = facts;
        parts.environment = std::move(environment);
        parts.cacheFile = cache();
        parts.softwareViews = [this] { ++switches; };
        return std::make_unique<ViewRenderer>(std::move(parts));
    }
    int switches = 0;
};

TEST_F(ViewRendererTest, DecidesFromCheapFactsAndTheRememberedAnswerWithoutAskingOpenGL) {
    const Server none{false, false, false};
    const Server dri3{true, false, false};
    const Server dri2{false, true, false};
    const Server nvidia{false, false, true};
    const QStringList node = {QStringLiteral("renderD128 i915")};
    const struct {
        const char* name;
        std::optional<Server> server;
        QStringList nodes;
        QString alwaysSoftware;
        QString gallium;
        const char* remembered; // the answer remembered for these graphics, if any
        Views views;
    } cases[] = {
        {"a virtual X server without direct rendering", none, node, {}, {}, card, Views::software},
        {"direct rendering but no card to open", dri3, {}, {}, {}, card, Views::software},
        {"a card never asked about", dri3, node, {}, {}, nullptr, Views::unknown},
        {"DRI2 alone, never asked about", dri2, node, {}, {}, nullptr, Views::unknown},
        {"a card found before", dri3, node, {}, {}, card, Views::openGL},
        {"llvmpipe found before", dri3, node, {}, {}, llvmpipe, Views::software},
        {"software forced over a card found before",
         dri3,
         node,
         QStringLiteral("1"),
         {},
         card,
         Views::software},
        {"software forced by an unknown word",
         dri3,
         node,
         QStringLiteral("maybe"),
         {},
         card,
         Views::software},
        {"software switched off", dri3, node, QStringLiteral("0"), {}, card, Views::openGL},
        {"a software gallium driver",
         dri3,
         node,
         {},
         QStringLiteral("llvmpipe"),
         card,
         Views::software},
        {"NVIDIA's GLX never asked about", nvidia, {}, {}, {}, nullptr, Views::unknown},
        {"NVIDIA's GLX found before",
         nvidia,
         {},
         {},
         {},
         "NVIDIA GeForce GTX 1060/PCIe/SSE2",
         Views::openGL},
        {"a server that could not be asked", std::nullopt, {}, {}, {}, nullptr, Views::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(cache());
        test::FakeGraphicsFacts facts;
        facts.serverOffer = c.server;
        facts.nodes = c.nodes;
        const ViewRenderer::Environment plain;
        if (c.remembered) {
            const ViewRenderer::Decision first = ViewRenderer::decide(facts, plain, cache());
            ASSERT_TRUE(
                ViewRenderer::remember(cache(), first.key, QString::fromUtf8(c.remembered)));
        }
        ViewRenderer::Environment environment;
        environment.alwaysSoftware = c.alwaysSoftware;
        environment.galliumDriver = c.gallium;
        const ViewRenderer::Decision decision = ViewRenderer::decide(facts, environment, cache());
        EXPECT_EQ(decision.views, c.views) << decision.reason.toStdString();
        EXPECT_EQ(facts.probes, 0);
    }
}

TEST_F(ViewRendererTest, AKnownAnswerSettlesAtStartWithoutAProbe) {
    auto facts = std::make_shared<test::FakeGraphicsFacts>();
    facts->serverOffer = Server{false, false, false};
    auto onXvfb = renderer(facts);
    onXvfb->start();
    EXPECT_EQ(onXvfb->chosen(), Views::software);
    EXPECT_EQ(switches, 1);
    onXvfb->beforeWindow();
    EXPECT_EQ(switches, 1) << "switched once, before the first window";
    EXPECT_EQ(facts->probes, 0);
    EXPECT_FALSE(QFile::exists(cache())) << "nothing to remember for a certain answer";
}

TEST_F(ViewRendererTest, AnAnswerAskedAsideIsRememberedAndAskedAgainOnlyWhenTheGraphicsChange) {
    auto facts = std::make_shared<test::FakeGraphicsFacts>();
    auto first = renderer(facts);
    first->start();
    EXPECT_EQ(first->chosen(), Views::unknown);
    ASSERT_EQ(facts->probes, 1);
    ASSERT_TRUE(facts->answer(QString::fromUtf8(card)));
    EXPECT_EQ(first->chosen(), Views::openGL);
    first->beforeWindow();
    EXPECT_EQ(first->chosen(), Views::openGL);
    EXPECT_EQ(switches, 0);

    // The next start, same graphics: the remembered answer, no probe.
    auto second = renderer(facts);
    second->start();
    EXPECT_EQ(second->chosen(), Views::openGL);
    EXPECT_EQ(facts->probes, 1);

    // The drivers were upgraded, then the card was swapped: each asks again.
    for (const auto change :
         {+[](test::FakeGraphicsFacts& f) {
              f.libraryText = QStringLiteral("/usr/lib/libGLX_mesa.so.0 2000 1800000000");
          },
          +[](test::FakeGraphicsFacts& f) { f.nodes = {QStringLiteral("renderD128 amdgpu")}; }}) {
        change(*facts);
        const int asked = facts->probes;
        auto next = renderer(facts);
        next->start();
        EXPECT_EQ(next->chosen(), Views::unknown);
        EXPECT_EQ(facts->probes, asked + 1);
        ASSERT_TRUE(facts->answer(QString::fromUtf8(llvmpipe)));
        EXPECT_EQ(next->chosen(), Views::software);
    }
    // The answer last asked is the one remembered.
    auto last = renderer(facts);
    last->start();
    EXPECT_EQ(last->chosen(), Views::software);
    EXPECT_EQ(facts->probes, 3);
}

TEST_F(ViewRendererTest, AWindowBeforeTheAnswerDrawsInSoftwareAndTheLateAnswerServesTheNextStart) {
    auto facts = std::make_shared<test::FakeGraphicsFacts>();
    auto first = renderer(facts);
    first->start();
    first->beforeWindow();
    EXPECT_EQ(first->chosen(), Views::software);
    EXPECT_EQ(switches, 1);
    ASSERT_TRUE(facts->answer(QString::fromUtf8(card)));
    EXPECT_EQ(first->chosen(), Views::software) << "the renderer is fixed at the first window";
    EXPECT_EQ(switches, 1);
    auto second = renderer(facts);
    second->start();
    EXPECT_EQ(second->chosen(), Views::openGL);
    // An answer that comes after its renderer is gone is still remembered.
    facts->libraryText = QStringLiteral("another driver");
    renderer(facts)->start();
    ASSERT_TRUE(facts->answer(QString::fromUtf8(card)));
    auto third = renderer(facts);
    third->start();
    EXPECT_EQ(third->chosen(), Views::openGL);
}

TEST_F(ViewRendererTest, NoAnswerFromTheProbeMeansSoftwareAndNothingRemembered) {
    auto facts = std::make_shared<test::FakeGraphicsFacts>();
    auto first = renderer(facts);
    first->start();
    ASSERT_TRUE(facts->answer(std::nullopt));
    EXPECT_EQ(first->chosen(), Views::software);
    EXPECT_EQ(switches, 1);
    EXPECT_FALSE(QFile::exists(cache()));
}

TEST_F(ViewRendererTest, ADamagedOrForeignRememberedFileIsNeverTrusted) {
    test::FakeGraphicsFacts facts;
    const QString key = ViewRenderer::decide(facts, {}, cache()).key;
    ASSERT_FALSE(key.isEmpty());
    const auto withKey = [&key](const QString& rest) {
        QString escaped = key;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\\\""))
            .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        return (QStringLiteral("{\"key\": \"") + escaped + QStringLiteral("\", ") + rest +
                QLatin1Char('}'))
            .toUtf8();
    };
    // The file as written is trusted: the rows below differ from it in one thing each.
    ASSERT_TRUE(ViewRenderer::remember(cache(), key, QString::fromUtf8(card)));
    ASSERT_EQ(ViewRenderer::decide(facts, {}, cache()).views, Views::openGL);
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"not JSON", "{\"key\": \"serv"},
        {"empty", ""},
        {"an array", "[1, 2]"},
        {"no renderer", withKey(QString())},
        {"a renderer that is no text", withKey(QStringLiteral("\"renderer\": 7"))},
        {"an empty renderer", withKey(QStringLiteral("\"renderer\": \"  \""))},
        {"a renderer that is no name", withKey(QStringLiteral("\"renderer\": \"") +
                                               QString(300, QLatin1Char('x')) + QLatin1Char('"'))},
        {"another machine's graphics",
         "{\"key\": \"server: DRI3\", \"renderer\": \"Mesa Intel(R) UHD Graphics 620\"}"},
        {"too large to be ours",
         withKey(QStringLiteral("\"renderer\": \"Mesa Intel\", \"pad\": \"") +
                 QString(70000, QLatin1Char(' ')) + QLatin1Char('"'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(cache());
        QFile file(cache());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        EXPECT_EQ(ViewRenderer::decide(facts, {}, cache()).views, Views::unknown);
    }
    // A folder or a link where the file should be.
    QFile::remove(cache());
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(ViewRenderer::remember(elsewhere, key, QString::fromUtf8(card)));
    ASSERT_TRUE(QFile::link(elsewhere, cache()));
    EXPECT_EQ(ViewRenderer::decide(facts, {}, cache()).views, Views::unknown);
    QFile::remove(cache());
    ASSERT_TRUE(QDir().mkpath(cache()));
    EXPECT_EQ(ViewRenderer::decide(facts, {}, cache()).views, Views::unknown);
    EXPECT_EQ(facts.probes, 0);
}

} // namespace
