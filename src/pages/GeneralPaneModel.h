#pragma once

#include "voice/WakeWordListener.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace ixo {

class ChimePlayer;
class Permissions;
class Settings;
class Updater;

// The settings sheet's General pane: how a conversation starts and ends, the wake phrase, what
// the agent may do on its own, the listening chime, opening at login, and the version with its
// updates. Every property reads and writes the shared settings at once; the texts and enabled
// states are worked out from the settings, the wake-phrase listener and the updater each time
// they are read. Colours are the names of the Theme's colours. Main thread only; whatever the
// model is given outlives it. The listener, the chimes, the updater and the grants may each be
// missing: the wake row then reads as off, nothing sounds, the update row offers nothing.
class GeneralPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList triggerOptions READ triggerOptions CONSTANT)
    Q_PROPERTY(QString trigger READ trigger WRITE setTrigger NOTIFY changed)
    Q_PROPERTY(QString shortcutSubtitle READ shortcutSubtitle NOTIFY changed)
    Q_PROPERTY(bool fallbackHotkey READ fallbackHotkey WRITE setFallbackHotkey NOTIFY changed)
    Q_PROPERTY(QVariantList silenceOptions READ silenceOptions CONSTANT)
    Q_PROPERTY(double idleTimeout READ idleTimeout WRITE setIdleTimeout NOTIFY changed)
    Q_PROPERTY(QString idlePlaceholder READ idlePlaceholder NOTIFY changed)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY changed)

    Q_PROPERTY(bool wakeWord READ wakeWord WRITE setWakeWord NOTIFY changed)
    Q_PROPERTY(QString wakeSummary READ wakeSummary NOTIFY changed)
    Q_PROPERTY(QString wakeColor READ wakeColor NOTIFY changed)
    Q_PROPERTY(bool wakeNeedsPermission READ wakeNeedsPermission NOTIFY changed)
    Q_PROPERTY(bool wakeOnBattery READ wakeOnBattery WRITE setWakeOnBattery NOTIFY changed)

    Q_PROPERTY(bool confirmRisky READ confirmRisky WRITE setConfirmRisky NOTIFY changed)
    Q_PROPERTY(bool autoSignIn READ autoSignIn WRITE setAutoSignIn NOTIFY changed)
    Q_PROPERTY(QString signInSubtitle READ signInSubtitle NOTIFY changed)
    Q_PROPERTY(bool ixoPointer READ ixoPointer WRITE setIxoPointer NOTIFY changed)
    Q_PROPERTY(bool playChime READ playChime WRITE setPlayChime NOTIFY changed)
    Q_PROPERTY(QVariantList chimeOptions READ chimeOptions CONSTANT)
    Q_PROPERTY(QString chime READ chime WRITE setChime NOTIFY changed)
    Q_PROPERTY(QString chimeSubtitle READ chimeSubtitle NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY changed)

    Q_PROPERTY(QString versionTitle READ versionTitle NOTIFY changed)
    Q_PROPERTY(QString updateSummary READ updateSummary NOTIFY changed)
    Q_PROPERTY(QString updateSummaryColor READ updateSummaryColor NOTIFY changed)
    Q_PROPERTY(QString updateAccessory READ updateAccessory NOTIFY changed)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(bool autoUpdate READ autoUpdate WRITE setAutoUpdate NOTIFY changed)

public:
    struct Parts {
        Settings* settings = nullptr;
        WakeWordListener* wake = nullptr;
        ChimePlayer* chimes = nullptr;
        Updater* updater = nullptr;
        // Asked for the microphone when the wake phrase waits for it.
        Permissions* permissions = nullptr;
    };

    // `parts.settings` is required.
    explicit GeneralPaneModel(Parts parts, QObject* parent = nullptr);

    // What the update row offers.
    enum class Accessory { Progress, Restart, Download, Check };

    // The seven hang-up choices, {value: seconds, title}.
    static QVariantList silenceOptions();
    // "1 minute", "2 minutes", else the whole seconds and " seconds".
    static QString silenceTitle(double seconds);
    // The trigger keys in their order, {value: raw value, title: label}.
    static QVariantList triggerOptions();
    // The chimes in their order, {value: raw value, title, subtitle}.
    static QVariantList chimeOptions();
    // "success", "warning" or "secondaryText" for the listener's status.
    static QString wakeColor(const WakeWordListener::Status& status);
    // Whether the listener waits for a grant the user can give from the row ("Allow…").
    static bool wakeNeedsPermission(const WakeWordListener::Status& status);
    static Accessory accessoryFor(int updaterState);
    // The accessory's name for the view: "progress", "restart", "download", "check".
    static QString accessoryName(Accessory accessory);

    QString trigger() const;
    void setTrigger(const QString& raw);
    QString shortcutSubtitle() const;
    bool fallbackHotkey() const;
    void setFallbackHotkey(bool value);
    double idleTimeout() const;
    void setIdleTimeout(double seconds);
    // The drop-down's title when the time-out is none of the choices: its whole seconds.
    QString idlePlaceholder() const;
    QString userName() const;
    void setUserName(const QString& value);

    bool wakeWord() const;
    void setWakeWord(bool value);
    QString wakeSummary() const;
    QString wakeColor() const { return wakeColor(wakeStatus()); }
    bool wakeNeedsPermission() const { return wakeNeedsPermission(wakeStatus()); }
    bool wakeOnBattery() const;
    void setWakeOnBattery(bool value);

    bool confirmRisky() const;
    void setConfirmRisky(bool value);
    bool autoSignIn() const;
    void setAutoSignIn(bool value);
    QString signInSubtitle() const;
    bool ixoPointer() const;
    void setIxoPointer(bool value);
    bool playChime() const;
    void setPlayChime(bool value);
    QString chime() const;
    void setChime(const QString& raw);
    QString chimeSubtitle() const;
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool value);

    QString versionTitle() const;
    QString updateSummary() const;
    QString updateSummaryColor() const;
    QString updateAccessory() const;
    bool canCheck() const;
    bool autoUpdate() const;
    void setAutoUpdate(bool value);

    // The wake row's "Allow…".
    Q_INVOKABLE void allowWake();
    // The play button: the chosen chime from its beginning, stopping the one that sounds.
    Q_INVOKABLE void playChosenChime();
    // The update row's buttons; each does nothing unless the row offers it.
    Q_INVOKABLE void checkNow();
    Q_INVOKABLE void restartNow();
    Q_INVOKABLE void download();

Q_SIGNALS:
    void changed();
    // The chosen chime changed (here or anywhere else). The view plays it while it is shown,
    // so that a model the view has let go of stays silent.
    void chimeChosen();

private:
    WakeWordListener::Status wakeStatus() const;

    Parts parts;
    Settings& settings;
};

} // namespace ixo
