// Which OpenGL renderers draw on the processor: the program then draws its views with Qt
// Quick's software renderer.
#include "platform/OpenGLRenderer.h"

#include <gtest/gtest.h>

using namespace ixo;

TEST(OpenGLRendererTest, OnlyMesasProcessorRenderersCountAsSoftware) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"LLVMPIPE (LLVM 11.0.1, 128 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"swrast", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"SVGA3D; build: RELEASE;  LLVM;", false},
        {"virgl (Mesa Intel(R) Xe Graphics)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(OpenGLRenderer::drawsInSoftware(QString::fromUtf8(c.renderer)), c.software);
    }
}
