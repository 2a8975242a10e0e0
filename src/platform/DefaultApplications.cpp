#include "platform/DefaultApplications.h"

#include <memory>

// After every Qt header: GLib's headers are C.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace ixo::DefaultApplications {

namespace {

struct Unref {
    void operator()(GAppInfo* info) const { g_object_unref(info); }
};
using AppInfo = std::unique_ptr<GAppInfo, Unref>;

std::optional<DesktopEntries::Entry> entryOf(const AppInfo& info) {
    if (!info || !G_IS_DESKTOP_APP_INFO(info.get())) return std::nullopt;
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info.get()));
    if (!file) return std::nullopt;
    std::optional<DesktopEntries::Entry> entry = DesktopEntries::read(QString::fromUtf8(file));
    // The desktop file id as the desktop knows it: an entry in a subfolder of an applications
    // folder has the subfolder in its id, which its file name alone doesn't show.
    if (entry)
        if (const char* id = g_app_info_get_id(info.get()); id && *id)
            entry->id = QString::fromUtf8(id);
    return entry;
}

} // namespace

std::optional<DesktopEntries::Entry> forScheme(const QString& scheme) {
    if (scheme.isEmpty()) return std::nullopt;
    const QByteArray name = scheme.toUtf8();
    return entryOf(AppInfo(g_app_info_get_default_for_uri_scheme(name.constData())));
}

std::optional<DesktopEntries::Entry> forType(const QString& contentType) {
    if (contentType.isEmpty()) return std::nullopt;
    const QByteArray type = contentType.toUtf8();
    return entryOf(AppInfo(g_app_info_get_default_for_type(type.constData(), FALSE)));
}

} // namespace ixo::DefaultApplications
