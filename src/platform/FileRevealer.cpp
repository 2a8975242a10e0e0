#include "platform/FileRevealer.h"

#include "base/Log.h"
#include "platform/DesktopOpener.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace ixo {

FileRevealer::FileRevealer(DesktopOpener& opener, QDBusConnection bus, QObject* parent)
    : QObject(parent), opener(opener), bus(std::move(bus)) {}

FileRevealer::Plan FileRevealer::plan(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) return {};
    const QString cleaned = QDir::cleanPath(path);
    const QFileInfo item(cleaned);
    if (item.exists()) return {Plan::Kind::Select, cleaned};
    const QString parent = item.absolutePath();
    // A path whose last part is the root itself has no folder above it.
    if (parent != cleaned && QFileInfo(parent).isDir()) return {Plan::Kind::OpenFolder, parent};
    return {};
}

bool FileRevealer::reveal(const QString& path) {
    const Plan planned = plan(path);
    switch (planned.kind) {
    case Plan::Kind::Nothing:
        Log::info(QStringLiteral("Show in Files: nothing to show for "), Log::Private(path));
        return false;
    case Plan::Kind::OpenFolder:
        return openWithOpener(planned.path);
    case Plan::Kind::Select:
        break;
    }
    const QString folder = QFileInfo(planned.path).absolutePath();
    if (!bus.isConnected()) return openWithOpener(folder);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(planned.path).toString(QUrl::FullyEncoded)}
         << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, folder] {
        watcher->deleteLater();
        if (!watcher->isError()) return;
        Log::info(QStringLiteral("Show in Files: the file manager did not answer (") +
                  watcher->error().name() + QStringLiteral("); opening the folder instead"));
        if (openWithOpener(folder)) Q_EMIT fellBack(folder);
    });
    return true;
}

bool FileRevealer::openFolder(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo(path).isDir()) {
        Log::info(QStringLiteral("Show in Files: no folder at "), Log::Private(path));
        return false;
    }
    return openWithOpener(QDir::cleanPath(path));
}

bool FileRevealer::openWithOpener(const QString& folder) {
    if (opener.open(QUrl::fromLocalFile(folder))) return true;
    Log::info(QStringLiteral("Show in Files: nothing could open "), Log::Private(folder));
    return false;
}

} // namespace ixo
