#pragma once

#include <QObject>
#include <QString>

namespace ixo {

class IxoAccount;
class SettingsRouter;
class Updater;

// The main window's toolbar: the sidebar button (only while signed in and no settings pane is
// open), the talk button (only while signed in) and the update indicator, which shows nothing
// ("none"), a spinner with a text ("progress": downloading, installing) or a button ("button":
// a release is ready, or one is available to download by hand). `changed()` tells QML that one
// of the properties has a new value. Main thread only; the references must outlive the model.
class ToolbarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sidebarShown READ sidebarShown NOTIFY changed)
    Q_PROPERTY(QString sidebarTooltip READ sidebarTooltip NOTIFY changed)
    Q_PROPERTY(bool talkShown READ talkShown NOTIFY changed)
    Q_PROPERTY(QString updateKind READ updateKind NOTIFY changed)
    Q_PROPERTY(QString updateText READ updateText NOTIFY changed)
    Q_PROPERTY(QString updateTooltip READ updateTooltip NOTIFY changed)

public:
    ToolbarModel(SettingsRouter& router, IxoAccount& account, Updater& updater,
                 QObject* parent = nullptr);

    bool sidebarShown() const { return shown.sidebarShown; }
    QString sidebarTooltip() const { return shown.sidebarTooltip; }
    bool talkShown() const { return shown.talkShown; }
    // "none", "progress" or "button".
    QString updateKind() const { return shown.updateKind; }
    QString updateText() const { return shown.updateText; }
    QString updateTooltip() const { return shown.updateTooltip; }

    // The sidebar button and its shortcut: narrows or widens the sidebar, and does nothing
    // while the button is hidden.
    Q_INVOKABLE void toggleSidebar();
    // The update button: installs a ready release, or opens the download page.
    Q_INVOKABLE void updateClicked();

Q_SIGNALS:
    void changed();

private:
    struct Shown {
        bool sidebarShown = false;
        QString sidebarTooltip;
        bool talkShown = false;
        QString updateKind;
        QString updateText;
        QString updateTooltip;
        bool operator==(const Shown&) const = default;
    };
    Shown now() const;
    void follow();

    SettingsRouter& router;
    IxoAccount& account;
    Updater& updater;
    Shown shown;
};

} // namespace ixo
