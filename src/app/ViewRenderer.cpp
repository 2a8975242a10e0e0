#include "app/ViewRenderer.h"

#include "base/FileIO.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/GraphicsFacts.h"
#include "platform/OpenGLRenderer.h"

#include <QJsonObject>

namespace ixo {

namespace {

// Mesa reads these as booleans: any other non-empty value is taken as set here, which can
// only choose the software renderer where OpenGL might not have needed it.
bool isSet(const QString& value) {
    const QString v = value.trimmed().toLower();
    return !v.isEmpty() && v != QLatin1String("0") && v != QLatin1String("false") &&
           v != QLatin1String("no") && v != QLatin1String("n") && v != QLatin1String("f");
}

bool softwareDriver(const QString& gallium) {
    const QString driver = gallium.trimmed().toLower();
    return driver == QLatin1String("llvmpipe") || driver == QLatin1String("softpipe") ||
           driver == QLatin1String("swrast");
}

constexpr qint64 cacheCap = 64 * 1024;

} // namespace

struct ViewRenderer::State {
    bool settled = false;
    Views chosen = Views::unknown;
    std::function<void()> softwareViews;

    void settle(Views views, const QString& reason) {
        if (settled) return;
        settled = true;
        chosen = views == Views::openGL ? Views::openGL : Views::software;
        if (chosen == Views::software) {
            Log::info(QStringLiteral("OpenGL draws on the processor here or is not known yet (") +
                      reason + QStringLiteral("); the windows use Qt Quick's software renderer"));
            if (softwareViews) softwareViews();
        } else {
            Log::info(QStringLiteral("The windows draw with OpenGL (") + reason +
                      QStringLiteral(")"));
        }
    }
};

ViewRenderer::Environment ViewRenderer::Environment::current() {
    Environment environment;
    environment.alwaysSoftware = qEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE");
    environment.galliumDriver = qEnvironmentVariable("GALLIUM_DRIVER");
    for (const char* name : {"MESA_LOADER_DRIVER_OVERRIDE", "__GLX_VENDOR_LIBRARY_NAME",
                             "LIBGL_DRIVERS_PATH", "__EGL_VENDOR_LIBRARY_FILENAMES",
                             "LD_LIBRARY_PATH", "DRI_PRIME", "QT_XCB_GL_INTEGRATION"})
        if (qEnvironmentVariableIsSet(name))
            environment.others << QLatin1String(name) + QLatin1Char('=') +
                                      qEnvironmentVariable(name);
    return environment;
}

ViewRenderer::Decision ViewRenderer::decide(GraphicsFacts& facts, const Environment& environment,
                                            const QString& cacheFile) {
    if (isSet(environment.alwaysSoftware))
        return {Views::software, QStringLiteral("LIBGL_ALWAYS_SOFTWARE is set"), {}};
    if (softwareDriver(environment.galliumDriver))
        return {Views::software, QStringLiteral("GALLIUM_DRIVER names a software driver"), {}};
    const std::optional<GraphicsFacts::Server> server = facts.server();
    const QStringList nodes = facts.renderNodes();
    // Mesa draws on a card only through direct rendering and a render node it can open;
    // NVIDIA's own GLX needs neither, so there only OpenGL can tell.
    if (server && !server->vendorGlx) {
        if (!server->dri3 && !server->dri2)
            return {Views::software, QStringLiteral("the X server offers no direct rendering"), {}};
        if (nodes.isEmpty())
            return {Views::software, QStringLiteral("no graphics card can be opened"), {}};
    }
    QStringList key;
    key << QStringLiteral("server:") +
               (!server ? QStringLiteral(" ?")
                        : QString(QLatin1String(server->dri3 ? " DRI3" : "") +
                                  QLatin1String(server->dri2 ? " DRI2" : "") +
                                  QLatin1String(server->vendorGlx ? " NV-GLX" : "")));
    key << QStringLiteral("nodes: ") + nodes.join(QStringLiteral(", "));
    key << QStringLiteral("libraries:\n") + facts.libraries();
    key << QStringLiteral("environment: ") + environment.others.join(QLatin1Char(' '));
    Decision decision;
    decision.key = key.join(QLatin1Char('\n'));
    if (const std::optional<QString> renderer = remembered(cacheFile, decision.key)) {
        decision.views =
            OpenGLRenderer::drawsInSoftware(*renderer) ? Views::software : Views::openGL;
        decision.reason = QStringLiteral("found before: ") + *renderer;
        return decision;
    }
    decision.reason = QStringLiteral("not found before for these graphics");
    return decision;
}

std::optional<QString> ViewRenderer::remembered(const QString& cacheFile, const QString& key) {
    if (cacheFile.isEmpty()) return std::nullopt;
    const std::optional<QByteArray> text = FileIO::readRegularFile(cacheFile, cacheCap);
    if (!text) return std::nullopt;
    const std::optional<QJsonObject> object = Json::parseObject(*text);
    if (!object) return std::nullopt;
    const std::optional<QString> forKey = Json::string(*object, QStringLiteral("key"));
    const std::optional<QString> renderer = Json::string(*object, QStringLiteral("renderer"));
    if (!forKey || !renderer || *forKey != key) return std::nullopt;
    const QString name = renderer->trimmed();
    if (name.isEmpty() || name.size() > 200) return std::nullopt;
    return name;
}

bool ViewRenderer::remember(const QString& cacheFile, const QString& key, const QString& renderer) {
    if (cacheFile.isEmpty()) return false;
    QJsonObject object;
    object.insert(QStringLiteral("key"), key);
    object.insert(QStringLiteral("renderer"), renderer);
    const FileIO::WriteResult written =
        FileIO::writeJsonAtomically(cacheFile, object, QFile::ReadOwner | QFile::WriteOwner);
    if (!written)
        Log::error(QStringLiteral("Couldn't remember the OpenGL renderer: ") + written.error);
    return bool(written);
}

ViewRenderer::ViewRenderer(Parts given)
    : parts(std::move(given)), state(std::make_shared<State>()) {
    state->softwareViews = parts.softwareViews;
}

ViewRenderer::~ViewRenderer() = default;

ViewRenderer::Views ViewRenderer::chosen() const {
    return state->chosen;
}

void ViewRenderer::start() {
    if (state->settled || !parts.facts) return;
    const Decision decision = decide(*parts.facts, parts.environment, parts.cacheFile);
    if (decision.views != Views::unknown) return state->settle(decision.views, decision.reason);
    Log::info(QStringLiteral("The OpenGL renderer is not known for these graphics: asked aside"));
    parts.facts->probeRenderer([weak = std::weak_ptr<State>(state), cacheFile = parts.cacheFile,
                                key = decision.key](std::optional<QString> renderer) {
        // Remembered for the next start even when this run settled without it.
        if (renderer) remember(cacheFile, key, *renderer);
        const auto state = weak.lock();
        if (!state) return;
        if (!renderer)
            return state->settle(Views::software, QStringLiteral("OpenGL gave no renderer"));
        state->settle(OpenGLRenderer::drawsInSoftware(*renderer) ? Views::software : Views::openGL,
                      QStringLiteral("asked aside: ") + *renderer);
    });
}

void ViewRenderer::beforeWindow() {
    state->settle(Views::software, QStringLiteral("not answered before the first window"));
}

} // namespace ixo
