#pragma once

#include "base/SettingsFile.h"
#include "platform/LoginItem.h"
#include "platform/UserAccount.h"
#include "settings/Chime.h"
#include "settings/ModelOption.h"
#include "settings/ModelProvider.h"
#include "settings/TriggerKey.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace ixo {

// The user's preferences: one observable property per preference, each backed by one key of
// the user settings file (~/.config/Ixo/Ixo.conf). Every key is read once, when the object is
// made; a key that is absent or holds a value of the wrong type reads as the built-in default
// and is left as it is until the next assignment. Every assignment writes its key (also when the
// value is unchanged) and flushes the file, on the disk worker once writeOn() handed one over,
// so another process, such as the problem reporter reading "sendReports", sees it a moment
// later. Change signals fire when a value really changes.
//
// Beside the preferences: the model catalogues of the settings pages, the fixed lists of
// voices, reasoning levels and apps never watched, and the rules that turn the chosen
// computer-use model into the model, effort and service tier actually requested.
//
// Main thread only.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString voiceModel READ voiceModel WRITE setVoiceModel NOTIFY voiceModelChanged)
    Q_PROPERTY(QString voice READ voice WRITE setVoice NOTIFY voiceChanged)
    Q_PROPERTY(QString agentModel READ agentModel WRITE setAgentModel NOTIFY agentModelChanged)
    Q_PROPERTY(QString memoryModel READ memoryModel WRITE setMemoryModel NOTIFY memoryModelChanged)
    Q_PROPERTY(
        QString workflowModel READ workflowModel WRITE setWorkflowModel NOTIFY workflowModelChanged)
    Q_PROPERTY(QString reasoningEffort READ reasoningEffort WRITE setReasoningEffort NOTIFY
                   reasoningEffortChanged)
    Q_PROPERTY(bool ultraFast READ ultraFast WRITE setUltraFast NOTIFY ultraFastChanged)
    Q_PROPERTY(bool instantActions READ instantActions WRITE setInstantActions NOTIFY
                   instantActionsChanged)
    Q_PROPERTY(bool directVoice READ directVoice WRITE setDirectVoice NOTIFY directVoiceChanged)
    Q_PROPERTY(ixo::TriggerKey trigger READ trigger WRITE setTrigger NOTIFY triggerChanged)
    Q_PROPERTY(bool fallbackHotkey READ fallbackHotkey WRITE setFallbackHotkey NOTIFY
                   fallbackHotkeyChanged)
    Q_PROPERTY(bool wakeWord READ wakeWord WRITE setWakeWord NOTIFY wakeWordChanged)
    Q_PROPERTY(
        bool wakeOnBattery READ wakeOnBattery WRITE setWakeOnBattery NOTIFY wakeOnBatteryChanged)
    Q_PROPERTY(bool confirmRisky READ confirmRisky WRITE setConfirmRisky NOTIFY confirmRiskyChanged)
    Q_PROPERTY(bool ixoPointer READ ixoPointer WRITE setIxoPointer NOTIFY ixoPointerChanged)
    Q_PROPERTY(double idleTimeout READ idleTimeout WRITE setIdleTimeout NOTIFY idleTimeoutChanged)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(bool playChime READ playChime WRITE setPlayChime NOTIFY playChimeChanged)
    Q_PROPERTY(ixo::Chime chime READ chime WRITE setChime NOTIFY chimeChanged)
    Q_PROPERTY(bool noticeRoutines READ noticeRoutines WRITE setNoticeRoutines NOTIFY
                   noticeRoutinesChanged)
    Q_PROPERTY(QDateTime routinesPausedUntil READ routinesPausedUntil WRITE setRoutinesPausedUntil
                   NOTIFY routinesPausedUntilChanged)
    Q_PROPERTY(
        QStringList ignoredApps READ ignoredApps WRITE setIgnoredApps NOTIFY ignoredAppsChanged)
    Q_PROPERTY(bool autoSignIn READ autoSignIn WRITE setAutoSignIn NOTIFY autoSignInChanged)
    Q_PROPERTY(bool sendReports READ sendReports WRITE setSendReports NOTIFY sendReportsChanged)
    Q_PROPERTY(bool autoUpdate READ autoUpdate WRITE setAutoUpdate NOTIFY autoUpdateChanged)
    Q_PROPERTY(bool sidebarCollapsed READ sidebarCollapsed WRITE setSidebarCollapsed NOTIFY
                   sidebarCollapsedChanged)
    Q_PROPERTY(
        bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(ixo::Settings::ShellScripts shellScripts READ shellScripts WRITE setShellScripts
                   NOTIFY shellScriptsChanged)
    // Read from the file's keys under "onboarded" each time, not cached with the preferences.
    Q_PROPERTY(bool onboarded READ onboarded WRITE setOnboarded NOTIFY onboardedChanged)
    Q_PROPERTY(bool ultraFastOn READ ultraFastOn NOTIFY ultraFastChanged)
    Q_PROPERTY(QString computerModel READ computerModel NOTIFY computerModelChanged)
    Q_PROPERTY(QString computerTier READ computerTier NOTIFY ultraFastChanged)

public:
    // The user's answer to whether the models may run shell scripts on this computer.
    enum class ShellScripts { NotAsked, Allowed, Refused };
    Q_ENUM(ShellScripts)

    // What the settings consult beyond their file; tests replace both.
    struct Environment {
        // The user's full name, asked only when "userName" holds no text.
        std::function<QString()> fullUserName = &UserAccount::fullName;
        // The autostart entry that launchAtLogin keeps in line.
        LoginItem loginItem;
    };

    // Shortest idle time-out that idleTimeout() reports, in seconds (see idleTimeout()).
    static constexpr double minimumIdleTimeout = 5;

    // Settings over `store`, read now. Tests pass a QSettings over a file of their own.
    explicit Settings(std::unique_ptr<QSettings> store, QObject* parent = nullptr);
    Settings(std::unique_ptr<QSettings> store, Environment environment, QObject* parent = nullptr);
    ~Settings() override;

    // From now on the file is written and flushed on `disk`, and so is the autostart entry:
    // the assignments return before they are, and a write that fails is still logged.
    void writeOn(std::shared_ptr<Worker> disk);

    // The user settings file in the native format: ~/.config/Ixo/Ixo.conf (XDG_CONFIG_HOME is
    // honoured), opened by openStore() with the user's autostart entry.
    static std::unique_ptr<QSettings> openStandardStore();
    // The settings file `path`, opened by SettingsFile::open(): a link to the user's own file
    // is followed, and a link elsewhere, a FIFO or an oversized file at its name is moved aside
    // first. Only that file counts: system-wide fallback files are not read. When it was moved
    // aside, the new file is given launchAtLogin as `loginItem` stands (so the default does not
    // switch a login launch on) and the kept copy's path, for keptAsideCopy().
    static std::unique_ptr<QSettings> openStore(const QString& path, const LoginItem& loginItem);

    // Why the settings file's keys could not be read at the start, so that the settings started
    // from their defaults for this run while the file stays as it is ("it took too long to
    // read"); empty when they were read. For telling the user. Until launchAtLogin is set, the
    // autostart entry is then left as it is: the default must not switch a login launch on.
    QString unreadFile() const { return unread; }

    // Where the settings file was kept when it could not be used and the settings started
    // afresh, until forgetKeptAsideCopy(); empty otherwise. For telling the user.
    QString keptAsideCopy() const;
    void forgetKeptAsideCopy();
    // The key keptAsideCopy() is stored under.
    static inline const QString keptAsideKey = QStringLiteral("settingsKeptAsideAs");
    // The path of the user settings file `name`.conf in the program's configuration folder
    // ("Ixo" for the settings themselves).
    static QString standardPath(const QString& name);

    // The value stored under `key` as the file holds it (invalid when absent), for a record
    // whose owner reads and checks it itself, such as the main window's frame.
    QVariant storedValue(const QString& key) const;
    // Stores `value` under `key` at once; an invalid value removes the key.
    void setStoredValue(const QString& key, const QVariant& value);

    // Realtime voice model id.
    QString voiceModel() const { return values.voiceModel; }
    void setVoiceModel(const QString& value);
    // Voice of the realtime model, one of voices().
    QString voice() const { return values.voice; }
    void setVoice(const QString& value);
    // The chosen computer-use model: a catalogue id or a custom id the user typed.
    QString agentModel() const { return values.agentModel; }
    void setAgentModel(const QString& value);
    // Decides what is worth remembering after each conversation.
    QString memoryModel() const { return values.memoryModel; }
    void setMemoryModel(const QString& value);
    // Writes taught workflows up into reusable steps.
    QString workflowModel() const { return values.workflowModel; }
    void setWorkflowModel(const QString& value);
    // Reasoning level of the computer-use model, one of reasoningLevels().
    QString reasoningEffort() const { return values.reasoningEffort; }
    void setReasoningEffort(const QString& value);
    // Run computer tasks on the provider's fastest tier.
    bool ultraFast() const { return values.ultraFast; }
    void setUltraFast(bool value);
    // Carry out simple spoken requests at once, without the computer-use model.
    bool instantActions() const { return values.instantActions; }
    void setInstantActions(bool value);
    // Voice straight to the realtime model over WebRTC; the backend stays the fallback.
    bool directVoice() const { return values.directVoice; }
    void setDirectVoice(bool value);
    // Modifier whose double tap starts or ends a conversation.
    TriggerKey trigger() const { return values.trigger; }
    void setTrigger(TriggerKey value);
    // Also offer the backup shortcut Control+Alt+Space.
    bool fallbackHotkey() const { return values.fallbackHotkey; }
    void setFallbackHotkey(bool value);
    // Listen for the wake phrase.
    bool wakeWord() const { return values.wakeWord; }
    void setWakeWord(bool value);
    // Keep listening for the wake phrase on battery power.
    bool wakeOnBattery() const { return values.wakeOnBattery; }
    void setWakeOnBattery(bool value);
    // Agents ask before sending, deleting or buying anything.
    bool confirmRisky() const { return values.confirmRisky; }
    void setConfirmRisky(bool value);
    // While the agent works, its own pointer takes the place of the user's cursor.
    bool ixoPointer() const { return values.ixoPointer; }
    void setIxoPointer(bool value);
    // Seconds of silence after which the assistant ends the conversation. Never less than
    // minimumIdleTimeout: a stored 0 or a negative value would end every conversation the
    // moment it starts, leaving no way to talk to the assistant that could fix it. The key
    // keeps what was stored or assigned; only the reading is raised.
    double idleTimeout() const;
    void setIdleTimeout(double seconds);
    // How the assistant addresses the user and signs messages.
    QString userName() const { return values.userName; }
    void setUserName(const QString& value);
    // Play a sound when the assistant is ready to listen.
    bool playChime() const { return values.playChime; }
    void setPlayChime(bool value);
    // Which chime plays; stored under "chimeSound".
    Chime chime() const { return values.chime; }
    void setChime(Chime value);
    // Watch the user's activity and suggest routines.
    bool noticeRoutines() const { return values.noticeRoutines; }
    void setNoticeRoutines(bool value);
    // Routine noticing is paused until this time; an invalid QDateTime means not paused, and
    // assigning one removes the key.
    QDateTime routinesPausedUntil() const { return values.routinesPausedUntil; }
    void setRoutinesPausedUntil(const QDateTime& value);
    // Apps whose activity is never recorded.
    QStringList ignoredApps() const { return values.ignoredApps; }
    void setIgnoredApps(const QStringList& value);
    // Agents sign in with the user's saved login instead of asking.
    bool autoSignIn() const { return values.autoSignIn; }
    void setAutoSignIn(bool value);
    // Send problem reports. Turning it off discards the reports not sent yet.
    bool sendReports() const { return values.sendReports; }
    void setSendReports(bool value);
    // Install downloaded updates by themselves when the user is idle.
    bool autoUpdate() const { return values.autoUpdate; }
    void setAutoUpdate(bool value);
    // The main window's sidebar is narrowed to its icons.
    bool sidebarCollapsed() const { return values.sidebarCollapsed; }
    void setSidebarCollapsed(bool value);
    // Open the app at login. Each assignment also runs applyLaunchAtLogin().
    bool launchAtLogin() const { return values.launchAtLogin; }
    void setLaunchAtLogin(bool value);

    // Whether the models may run shell scripts: asked once, with a notification whose buttons
    // are the only way to Allowed or Refused; stored under "shellScripts" as "notAsked",
    // "allowed" or "refused" (anything else reads as not asked). Setting NotAsked takes the
    // answer back: the next script asks again.
    ShellScripts shellScripts() const { return values.shellScripts; }
    void setShellScripts(ShellScripts value);
    // "notAsked", "allowed", "refused"; none for any other text.
    static QString rawValue(ShellScripts value);
    static std::optional<ShellScripts> shellScriptsFromRawValue(const QString& raw);

    // The welcome tour is done.
    bool onboarded() const;
    void setOnboarded(bool value);

    // Whether the fastest tier is in effect.
    bool ultraFastOn() const { return ultraFast(); }
    // The model computer tasks request: computerModel(agentModel(), ultraFastOn()).
    QString computerModel() const;
    // The service tier computer tasks request: "ultrafast" or speedTier().
    QString computerTier() const;

    // Brings the autostart entry in line with launchAtLogin(): writes it when wanted and not
    // in effect, removes it when not wanted and present. A failure is logged as an error;
    // nothing is retried and the setting keeps its value.
    void applyLaunchAtLogin();

    // The model actually requested: with ultraFast on, a model that has no fastest tier is
    // swapped for "gpt-6.1-sol"; otherwise `model` unchanged, custom ids included.
    static QString computerModel(const QString& model, bool ultraFast);
    // The reasoning level actually requested: the fastest-tier models always reason a little,
    // so "none" becomes "low" for them; every other pair is unchanged.
    static QString effort(const QString& effort, const QString& model);

    // The service tier used when the fastest tier is off.
    static QString speedTier() { return QStringLiteral("priority"); }
    static const QList<ModelOption>& voiceModels();
    static const QList<ModelOption>& agentModels();
    static const QList<ModelOption>& memoryModels();
    static const QList<ModelOption>& workflowModels();
    static const QStringList& voices();
    static const QStringList& reasoningLevels();
    // The models that run on the fastest tier, and that always reason a little.
    static const QSet<QString>& ultraFastModels();
    // Password managers and messengers, never recorded unless the user says otherwise: this
    // desktop's program names, after the ids that stored settings carried over from elsewhere.
    static const QStringList& defaultIgnoredApps();

Q_SIGNALS:
    void voiceModelChanged();
    void voiceChanged();
    void agentModelChanged();
    void memoryModelChanged();
    void workflowModelChanged();
    void reasoningEffortChanged();
    void ultraFastChanged();
    void instantActionsChanged();
    void directVoiceChanged();
    void triggerChanged();
    void fallbackHotkeyChanged();
    void wakeWordChanged();
    void wakeOnBatteryChanged();
    void confirmRiskyChanged();
    void ixoPointerChanged();
    void idleTimeoutChanged();
    void userNameChanged();
    void playChimeChanged();
    void chimeChanged();
    void noticeRoutinesChanged();
    void routinesPausedUntilChanged();
    void ignoredAppsChanged();
    void autoSignInChanged();
    void sendReportsChanged();
    void autoUpdateChanged();
    void sidebarCollapsedChanged();
    void launchAtLoginChanged();
    void shellScriptsChanged();
    void onboardedChanged();
    // Something unfit put in the settings file's place while the program ran was moved aside
    // to `keptAs` at a save, and the settings were saved afresh.
    void fileKeptAside(const QString& keptAs);
    // The settings could not be saved: `where` the file is, `why` not (the reason alone).
    // Emitted once per run, at the first failure; the changes stay and go with the next save.
    void saveFailed(const QString& where, const QString& why);
    void computerModelChanged();

private:
    struct Values {
        QString voiceModel;
        QString voice;
        QString agentModel;
        QString memoryModel;
        QString workflowModel;
        QString reasoningEffort;
        bool ultraFast = false;
        bool instantActions = false;
        bool directVoice = false;
        TriggerKey trigger;
        bool fallbackHotkey = true;
        bool wakeWord = false;
        bool wakeOnBattery = false;
        bool confirmRisky = true;
        bool ixoPointer = true;
        double idleTimeout = 30;
        QString userName;
        bool playChime = true;
        Chime chime;
        bool noticeRoutines = false;
        QDateTime routinesPausedUntil;
        QStringList ignoredApps;
        bool autoSignIn = true;
        bool sendReports = true;
        bool autoUpdate = true;
        bool sidebarCollapsed = false;
        bool launchAtLogin = true;
        ShellScripts shellScripts = ShellScripts::NotAsked;
    };

    // `preference`'s value in the file, or its default when absent or of the wrong type.
    template <typename P> auto read(const P& preference) const;
    // Stores `value` in `field`, writes it under `preference`'s key, and says whether the
    // value changed.
    template <typename T, typename P> bool assign(T& field, const P& preference, const T& value);
    // Sets `key` (removes it for an invalid value) and has the file flushed.
    void write(const char* key, const QVariant& value);

    // Before the store, which is made of what this is read from.
    QString unread;
    SettingsFile store;
    Environment environment;
    Values values;
    bool saveFailureLogged = false;
    // launchAtLogin was set this run.
    bool launchAtLoginSet = false;
};

} // namespace ixo
