#pragma once

#include "window/Navigation.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>

namespace ixo {

class DesktopOpener;
class IxoAccount;
class Permissions;
class SettingsRouter;

// What the main view shows and does: the sign-in view or the pages (signedIn), the settings
// sheet over them (only while signed in and a pane is chosen), the warning dot of the
// "Settings" entry while a grant is missing, the sheet's version line and its size, and the
// sidebar's actions. Everything it reads it follows live; `changed()` tells QML that one of
// the properties has a new value. Main thread only; the references must outlive the model.
class MainViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool sheetShown READ sheetShown NOTIFY changed)
    Q_PROPERTY(bool settingsBadge READ settingsBadge NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)

public:
    // `site` is the product's web site, which Help opens. The version line reads the
    // application's version as it is now.
    MainViewModel(SettingsRouter& router, Permissions& permissions, IxoAccount& account,
                  DesktopOpener& opener, QUrl site, QObject* parent = nullptr);

    bool signedIn() const;
    bool sheetShown() const;
    bool settingsBadge() const;
    // "Ixo " and the application's version, "1.0.0" when it has none.
    QString versionText() const { return version; }

    // The General pane when all three grants are there, else Permissions.
    Q_INVOKABLE void openSettings();
    // The web site in the default browser.
    Q_INVOKABLE void openHelp();
    // Closes the sheet, then shows `page`.
    Q_INVOKABLE void showPage(ixo::Navigation::MainPage page);
    Q_INVOKABLE void showPane(ixo::Navigation::SettingsPane pane);
    Q_INVOKABLE void closeSheet();
    // The settings panel over a window of `width` x `height`: 64 narrower and 48 lower than
    // the window, at most 920 x 660.
    Q_INVOKABLE QSizeF sheetPanelSize(qreal width, qreal height) const;

Q_SIGNALS:
    void changed();

private:
    struct Shown {
        bool signedIn = false;
        bool sheetShown = false;
        bool settingsBadge = false;
        bool operator==(const Shown&) const = default;
    };
    Shown now() const;
    void follow();

    SettingsRouter& router;
    Permissions& permissions;
    IxoAccount& account;
    DesktopOpener& opener;
    QUrl site;
    QString version;
    Shown shown;
};

} // namespace ixo
