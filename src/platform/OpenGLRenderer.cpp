#include "platform/OpenGLRenderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace ixo::OpenGLRenderer {

std::optional<QString> name() {
    QOpenGLContext context;
    if (!context.create()) return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<QString> renderer;
    if (text) renderer = QString::fromLatin1(text);
    context.doneCurrent();
    return renderer;
}

bool drawsInSoftware(const QString& renderer) {
    for (const QLatin1String software :
         {QLatin1String("llvmpipe"), QLatin1String("softpipe"),
          QLatin1String("software rasterizer"), QLatin1String("swrast")})
        if (renderer.contains(software, Qt::CaseInsensitive)) return true;
    return false;
}

} // namespace ixo::OpenGLRenderer
