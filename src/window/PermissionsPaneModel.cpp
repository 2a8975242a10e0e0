#include "window/PermissionsPaneModel.h"

#include "settings/Permissions.h"

#include <QVariantMap>

namespace ixo {

PermissionsPaneModel::PermissionsPaneModel(Permissions& permissions, QObject* parent)
    : QObject(parent), permissions(permissions) {
    connect(&permissions, &Permissions::microphoneChanged, this, &PermissionsPaneModel::changed);
    connect(&permissions, &Permissions::accessibilityChanged, this, &PermissionsPaneModel::changed);
    connect(&permissions, &Permissions::screenRecordingChanged, this,
            &PermissionsPaneModel::changed);
}

QVariantList PermissionsPaneModel::rows() const {
    const auto row = [](const char* title, const char* detail, const char* icon, bool granted) {
        return QVariantMap{{QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("detail"), QString::fromUtf8(detail)},
                           {QStringLiteral("icon"), QString::fromUtf8(icon)},
                           {QStringLiteral("granted"), granted}};
    };
    return {row("Microphone", "So you can talk to Ixo.", "mic.fill", permissions.microphone()),
            row("Accessibility", "To click, type and notice the double-tap shortcut.",
                "hand.point.up.left.fill", permissions.accessibility()),
            row("Screen Recording", "To see what's on screen while it works.",
                "rectangle.dashed.badge.record", permissions.screenRecording())};
}

bool PermissionsPaneModel::resetShown() const {
    return resetShown(permissions.canReset(), permissions.accessibility(),
                      permissions.screenRecording());
}

bool PermissionsPaneModel::resetShown(bool canReset, bool accessibility, bool screenRecording) {
    return canReset && !(accessibility && screenRecording);
}

void PermissionsPaneModel::allow(int index) {
    // Each request ends with a refresh of its own; the rows follow the grants.
    // A dropped task runs on by itself.
    switch (index) {
    case 0: {
        QCoro::Task<void> asking = permissions.requestMicrophone();
        break;
    }
    case 1: {
        QCoro::Task<void> asking = permissions.requestAccessibility();
        break;
    }
    case 2: {
        QCoro::Task<void> asking = permissions.requestScreenRecording();
        break;
    }
    default:
        break;
    }
}

void PermissionsPaneModel::reset() {
    QCoro::Task<void> resetting = permissions.resetAndRequest();
}

} // namespace ixo
