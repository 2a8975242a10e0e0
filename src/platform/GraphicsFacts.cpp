#include "platform/GraphicsFacts.h"

#include "base/Log.h"
#include "base/Timer.h"
#include "platform/ChildProcess.h"
#include "platform/XcbReply.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>

#include <utility>

#include <unistd.h>
#include <xcb/xcb.h>

namespace ixo {

namespace {

// Kept of each of the child's streams; a renderer's name needs far less, and a driver's
// warnings on standard error fit.
constexpr qint64 maxOutputBytes = 64 * 1024;

// A renderer's name is one short line; anything else from the child is not trusted.
std::optional<QString> rendererLine(const QByteArray& output) {
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    if (line.isEmpty() || line.size() > 200) return std::nullopt;
    for (const char c : line)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    return QString::fromUtf8(line);
}

class DesktopGraphicsFacts : public GraphicsFacts {
public:
    DesktopGraphicsFacts(QString program, QStringList arguments, double timeoutSeconds)
        : program(std::move(program)), arguments(std::move(arguments)),
          timeoutSeconds(timeoutSeconds) {}

    std::optional<Server> server() override {
        auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* x = x11 ? x11->connection() : nullptr;
        if (!x) return std::nullopt;
        const XcbReply<xcb_list_extensions_reply_t> reply(
            xcb_list_extensions_reply(x, xcb_list_extensions(x), nullptr));
        if (!reply) return std::nullopt;
        Server offer;
        xcb_str_iterator_t it = xcb_list_extensions_names_iterator(reply.get());
        for (; it.rem > 0; xcb_str_next(&it)) {
            const QByteArray name(xcb_str_name(it.data), xcb_str_name_length(it.data));
            if (name == "DRI3") offer.dri3 = true;
            if (name == "DRI2") offer.dri2 = true;
            if (name == "NV-GLX") offer.vendorGlx = true;
        }
        return offer;
    }

    QStringList renderNodes() override {
        QStringList nodes;
        const QDir folder(QStringLiteral("/dev/dri"));
        for (const QString& node :
             folder.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files)) {
            const QByteArray path = QFile::encodeName(folder.filePath(node));
            if (::access(path.constData(), R_OK | W_OK) != 0) continue;
            const QString driver = QFileInfo(QStringLiteral("/sys/class/drm/") + node +
                                             QStringLiteral("/device/driver"))
                                       .symLinkTarget();
            nodes << node + QLatin1Char(' ') +
                         (driver.isEmpty() ? QStringLiteral("?") : QFileInfo(driver).fileName());
        }
        nodes.sort();
        return nodes;
    }

    QString libraries() override {
        QStringList found;
        const QString lib = QLibraryInfo::path(QLibraryInfo::LibrariesPath);
        const auto note = [&found](const QFileInfo& file) {
            if (!file.exists()) return;
            found << file.filePath() + QLatin1Char(' ') + QString::number(file.size()) +
                         QLatin1Char(' ') + QString::number(file.lastModified().toSecsSinceEpoch());
        };
        for (const char* name : {"libGLX_mesa.so.0", "libGLX_nvidia.so.0", "libEGL_mesa.so.0",
                                 "libGL.so.1", "libgallium_dri.so"})
            note(QFileInfo(lib + QLatin1Char('/') + QLatin1String(name)));
        const QDir drivers(lib + QStringLiteral("/dri"));
        for (const QFileInfo& file :
             drivers.entryInfoList({QStringLiteral("*_dri.so"), QStringLiteral("libgallium*.so")},
                                   QDir::Files, QDir::Name))
            note(file);
        return found.join(QLatin1Char('\n'));
    }

    ~DesktopGraphicsFacts() override {
        // A probe still running ends with us (its group killed), and answers nobody.
        for (const QPointer<ChildProcess>& child : std::exchange(running, {}))
            delete child.data();
    }

    void probeRenderer(std::function<void(std::optional<QString>)> answered) override {
        auto* child = new ChildProcess(maxOutputBytes);
        running.append(child);
        // What a renderer's name needs is far less; a child that prints on is cut off rather
        // than read without end, and it never outlives the program, however that ends.
        child->closeWhenFull();
        child->endWithThisProcess();
        auto* limit = new Timer(child);
        limit->setSingleShot(true);
        auto done =
            std::make_shared<std::function<void(std::optional<QString>)>>(std::move(answered));
        const auto finish = [this, child, done](std::optional<QString> answer) {
            if (!*done) return;
            const auto tell = std::move(*done);
            *done = nullptr;
            running.removeAll(child);
            child->deleteLater();
            tell(std::move(answer));
        };
        QObject::connect(limit, &Timer::timeout, child, [child, finish] {
            Log::info(QStringLiteral("The OpenGL check did not answer in time; it was ended"));
            child->killGroup();
            finish(std::nullopt);
        });
        // Its answer counts once it has ended and every byte it printed is read.
        const auto settled = [child, finish] {
            if (!child->hasExited() || !child->isDrained()) return;
            if (child->failedToStart()) {
                Log::info(QStringLiteral("The OpenGL check could not start: ") +
                          child->errorString());
                return finish(std::nullopt);
            }
            if (child->status() != 0) return finish(std::nullopt);
            finish(rendererLine(child->standardOutput()));
        };
        QObject::connect(child, &ChildProcess::exited, child, settled);
        QObject::connect(child, &ChildProcess::drained, child, settled);
        limit->start(seconds(timeoutSeconds));
        child->start(program, arguments);
    }

private:
    const QString program;
    const QStringList arguments;
    const double timeoutSeconds;
    // The probes not answered yet.
    QList<QPointer<ChildProcess>> running;
};

} // namespace

std::shared_ptr<GraphicsFacts> makeDesktopGraphicsFacts(QString program, QStringList arguments,
                                                        double timeoutSeconds) {
    return std::make_shared<DesktopGraphicsFacts>(std::move(program), std::move(arguments),
                                                  timeoutSeconds);
}

} // namespace ixo
