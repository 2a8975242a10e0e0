#include "window/Symbols.h"

#include <QHash>
#include <QStandardPaths>

namespace ixo::Symbols {

namespace {

struct Icon {
    const char* context; // the theme's folder under scalable/
    const char* name;
};

struct Entry {
    const char* symbol;
    Icon icon;
};

const Icon fallback{"actions", "media-record-symbolic"};

const Entry table[] = {
    // The sidebar, the toolbar and the settings panes.
    {"house", {"places", "user-home-symbolic"}},
    {"point.3.connected.trianglepath.dotted", {"places", "network-workgroup-symbolic"}},
    {"clock.arrow.circlepath", {"actions", "document-open-recent-symbolic"}},
    {"brain.head.profile", {"categories", "emoji-objects-symbolic"}},
    {"slider.horizontal.3", {"categories", "preferences-other-symbolic"}},
    {"cpu", {"devices", "computer-symbolic"}},
    {"lock.shield", {"status", "security-high-symbolic"}},
    {"person.crop.circle", {"status", "avatar-default-symbolic"}},
    {"hand.raised", {"legacy", "preferences-system-privacy-symbolic"}},
    {"gearshape", {"emblems", "emblem-system-symbolic"}},
    {"questionmark.circle", {"status", "dialog-question-symbolic"}},
    {"sidebar.left", {"actions", "sidebar-show-symbolic"}},
    {"waveform", {"devices", "audio-input-microphone-symbolic"}},
    {"arrow.down.circle.fill", {"status", "software-update-available-symbolic"}},
    {"xmark", {"ui", "window-close-symbolic"}},
    {"envelope", {"status", "mail-unread-symbolic"}},
    {"key", {"status", "dialog-password-symbolic"}},
    {"rectangle.portrait.and.arrow.right", {"actions", "system-log-out-symbolic"}},
    // Controls, rows and cards.
    {"chevron.up.chevron.down", {"ui", "pan-down-symbolic"}},
    {"chevron.down", {"ui", "pan-down-symbolic"}},
    {"chevron.up", {"ui", "pan-up-symbolic"}},
    {"chevron.right", {"ui", "pan-end-symbolic"}},
    {"chevron.left", {"ui", "pan-start-symbolic"}},
    {"checkmark", {"actions", "object-select-symbolic"}},
    {"checkmark.circle", {"emblems", "emblem-ok-symbolic"}},
    {"checkmark.circle.fill", {"emblems", "emblem-ok-symbolic"}},
    {"plus", {"actions", "list-add-symbolic"}},
    {"minus", {"actions", "list-remove-symbolic"}},
    {"trash", {"places", "user-trash-symbolic"}},
    {"pencil", {"actions", "document-edit-symbolic"}},
    {"magnifyingglass", {"actions", "system-search-symbolic"}},
    {"play.fill", {"actions", "media-playback-start-symbolic"}},
    {"pause.fill", {"actions", "media-playback-pause-symbolic"}},
    {"stop.fill", {"actions", "media-playback-stop-symbolic"}},
    {"arrow.clockwise", {"actions", "view-refresh-symbolic"}},
    {"ellipsis", {"actions", "view-more-horizontal-symbolic"}},
    {"calendar", {"mimetypes", "x-office-calendar-symbolic"}},
    {"clock", {"status", "alarm-symbolic"}},
    {"folder", {"places", "folder-symbolic"}},
    {"globe", {"legacy", "web-browser-symbolic"}},
    {"safari", {"legacy", "web-browser-symbolic"}},
    {"link", {"actions", "insert-link-symbolic"}},
    {"doc.on.doc", {"actions", "edit-copy-symbolic"}},
    {"mic", {"devices", "audio-input-microphone-symbolic"}},
    {"mic.fill", {"devices", "audio-input-microphone-symbolic"}},
    {"speaker.wave.2", {"status", "audio-volume-high-symbolic"}},
    {"keyboard", {"devices", "input-keyboard-symbolic"}},
    {"display", {"devices", "video-display-symbolic"}},
    {"eye", {"actions", "view-reveal-symbolic"}},
    {"eye.slash", {"actions", "view-conceal-symbolic"}},
    {"star", {"status", "non-starred-symbolic"}},
    {"star.fill", {"status", "starred-symbolic"}},
    {"sparkles", {"status", "starred-symbolic"}},
    {"lock", {"status", "system-lock-screen-symbolic"}},
    {"power", {"actions", "system-shutdown-symbolic"}},
    {"person", {"status", "avatar-default-symbolic"}},
    {"info.circle", {"status", "dialog-information-symbolic"}},
    {"exclamationmark.triangle", {"status", "dialog-warning-symbolic"}},
    {"exclamationmark.triangle.fill", {"status", "dialog-warning-symbolic"}},
    {"xmark.circle", {"status", "dialog-error-symbolic"}},
    {"bolt", {"status", "power-profile-performance-symbolic"}},
    {"app", {"mimetypes", "application-x-executable-symbolic"}},
    {"square.and.arrow.up", {"actions", "document-send-symbolic"}},
    {"arrow.up.right.square", {"actions", "go-jump-symbolic"}},
    // The automations: run outcomes, example chips, an application without an icon.
    {"hand.raised.circle.fill", {"legacy", "preferences-system-privacy-symbolic"}},
    {"xmark.circle.fill", {"status", "dialog-error-symbolic"}},
    {"stop.circle.fill", {"actions", "media-playback-stop-symbolic"}},
    {"moon.zzz.fill", {"status", "weather-clear-night-symbolic"}},
    {"forward.end.circle.fill", {"actions", "media-skip-forward-symbolic"}},
    // An automation due and waiting for the user to step away.
    {"hourglass", {"legacy", "preferences-system-time-symbolic"}},
    {"sparkle", {"status", "starred-symbolic"}},
    {"flowchart", {"places", "network-workgroup-symbolic"}},
    // Routine noticing: its cards, the explanation's points, the status row.
    {"sparkle.magnifyingglass", {"actions", "edit-find-symbolic"}},
    {"hand.point.up.left.fill", {"devices", "input-mouse-symbolic"}},
    {"arrow.counterclockwise", {"actions", "edit-undo-symbolic"}},
    {"internaldrive", {"devices", "drive-harddisk-symbolic"}},
    {"ear", {"status", "microphone-sensitivity-high-symbolic"}},
    {"rectangle.on.rectangle", {"legacy", "applets-screenshooter-symbolic"}},
    {"record.circle", {"actions", "media-record-symbolic"}},
    {"ladybug", {"status", "dialog-warning-symbolic"}},
    {"arrow.up.right.circle", {"actions", "send-to-symbolic"}},
    // The home page: its figures and its first steps.
    {"bubble.left", {"actions", "chat-message-new-symbolic"}},
    {"hand.point.up.left", {"devices", "input-mouse-symbolic"}},
    {"rectangle.dashed.badge.record", {"status", "screen-shared-symbolic"}},
    // The workflows: teaching, and a step's remove button (a bar in a ring: the theme has no
    // remove icon drawn in a circle).
    {"graduationcap.fill", {"legacy", "accessories-dictionary-symbolic"}},
    {"minus.circle", {"ui", "radio-mixed-symbolic"}},
};

const QHash<QString, Icon>& icons() {
    static const QHash<QString, Icon> byName = [] {
        QHash<QString, Icon> made;
        for (const Entry& entry : table)
            made.insert(QString::fromLatin1(entry.symbol), entry.icon);
        return made;
    }();
    return byName;
}

Icon iconOf(const QString& symbol) {
    return icons().value(symbol, fallback);
}

} // namespace

QString iconName(const QString& symbol) {
    return QString::fromLatin1(iconOf(symbol).name);
}

QString iconFile(const QString& symbol) {
    const Icon icon = iconOf(symbol);
    const QString relative = QStringLiteral("icons/Adwaita/scalable/%1/%2.svg")
                                 .arg(QLatin1String(icon.context), QLatin1String(icon.name));
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
}

QStringList known() {
    QStringList symbols;
    for (const Entry& entry : table)
        symbols.append(QString::fromLatin1(entry.symbol));
    return symbols;
}

} // namespace ixo::Symbols
