#pragma once

#include <QString>

#include <optional>

namespace ixo::OpenGLRenderer {

// What draws OpenGL on this display: the renderer's name (GL_RENDERER, "llvmpipe (LLVM 15.0.6,
// 256 bits)", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), read through a context made for the
// question and dropped again; none when no context can be made. Needs the application object.
std::optional<QString> name();

// Whether `renderer` draws on the processor rather than a graphics card: Mesa's llvmpipe,
// softpipe and the old swrast ("Software Rasterizer").
bool drawsInSoftware(const QString& renderer);

} // namespace ixo::OpenGLRenderer
