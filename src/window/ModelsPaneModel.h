#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace ixo {

class Settings;

// The settings sheet's Models pane: the voice model and voice, the direct connection, the
// computer-use model (from the catalogue or any id the user types), its reasoning level, Ultra
// Fast, instant actions, and the models that write memories and workflows. Every property
// reads and writes the shared settings at once; the subtitles are worked out from them each
// time they are read. The half-typed custom id and whether the user asked for its row live as
// long as the model, which the sheet makes anew each time the pane appears. Main thread only;
// the settings outlive the model.
class ModelsPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString voiceModel READ voiceModel WRITE setVoiceModel NOTIFY changed)
    Q_PROPERTY(QString voice READ voice WRITE setVoice NOTIFY changed)
    Q_PROPERTY(bool directVoice READ directVoice WRITE setDirectVoice NOTIFY changed)
    Q_PROPERTY(QString agentModel READ agentModel WRITE setAgentModel NOTIFY changed)
    Q_PROPERTY(QString reasoningEffort READ reasoningEffort WRITE setReasoningEffort NOTIFY changed)
    Q_PROPERTY(bool ultraFast READ ultraFast WRITE setUltraFast NOTIFY changed)
    Q_PROPERTY(bool instantActions READ instantActions WRITE setInstantActions NOTIFY changed)
    Q_PROPERTY(QString memoryModel READ memoryModel WRITE setMemoryModel NOTIFY changed)
    Q_PROPERTY(QString workflowModel READ workflowModel WRITE setWorkflowModel NOTIFY changed)

    Q_PROPERTY(QVariantList voiceModelOptions READ voiceModelOptions CONSTANT)
    Q_PROPERTY(QVariantList voiceOptions READ voiceOptions CONSTANT)
    Q_PROPERTY(QVariantList agentOptions READ agentOptions CONSTANT)
    Q_PROPERTY(QVariantList reasoningOptions READ reasoningOptions CONSTANT)
    Q_PROPERTY(QVariantList memoryModelOptions READ memoryModelOptions CONSTANT)
    Q_PROPERTY(QVariantList workflowModelOptions READ workflowModelOptions CONSTANT)

    Q_PROPERTY(QString voiceModelSubtitle READ voiceModelSubtitle NOTIFY changed)
    Q_PROPERTY(QString voiceSubtitle READ voiceSubtitle NOTIFY changed)
    Q_PROPERTY(QString agentSubtitle READ agentSubtitle NOTIFY changed)
    Q_PROPERTY(QString reasoningSubtitle READ reasoningSubtitle NOTIFY changed)
    Q_PROPERTY(QString ultraFastSubtitle READ ultraFastSubtitle NOTIFY changed)

    Q_PROPERTY(QString customDraft READ customDraft WRITE setCustomDraft NOTIFY customChanged)
    Q_PROPERTY(bool customRowShown READ customRowShown NOTIFY customChanged)
    Q_PROPERTY(QString customPlaceholder READ customPlaceholder NOTIFY customChanged)
    Q_PROPERTY(bool canUseCustom READ canUseCustom NOTIFY customChanged)

public:
    explicit ModelsPaneModel(Settings& settings, QObject* parent = nullptr);

    QString voiceModel() const;
    void setVoiceModel(const QString& value);
    QString voice() const;
    void setVoice(const QString& value);
    bool directVoice() const;
    void setDirectVoice(bool value);
    QString agentModel() const;
    void setAgentModel(const QString& value);
    QString reasoningEffort() const;
    void setReasoningEffort(const QString& value);
    bool ultraFast() const;
    void setUltraFast(bool value);
    bool instantActions() const;
    void setInstantActions(bool value);
    QString memoryModel() const;
    void setMemoryModel(const QString& value);
    QString workflowModel() const;
    void setWorkflowModel(const QString& value);

    // The drop-downs' choices ({value, title, subtitle, section}); the computer-use models
    // under their vendors' names, the reasoning levels capitalised.
    static QVariantList voiceModelOptions();
    static QVariantList voiceOptions();
    static QVariantList agentOptions();
    static QVariantList reasoningOptions();
    static QVariantList memoryModelOptions();
    static QVariantList workflowModelOptions();

    QString voiceModelSubtitle() const { return voiceModelSubtitle(voiceModel()); }
    QString voiceSubtitle() const { return voiceSubtitle(voice()); }
    QString agentSubtitle() const;
    QString reasoningSubtitle() const;
    QString ultraFastSubtitle() const;

    // The rules behind the subtitles, for any settings.
    //
    // The catalogue's name of a computer-use model; any other id as it is.
    static QString nameOf(const QString& modelId);
    // "OpenAI", "Anthropic", "Google".
    static QString vendorName(const QString& modelId);
    // The note of a voice ("Natural · the default voice"); "Classic voice" for one without.
    static QString voiceNote(const QString& voice);
    static QString voiceSubtitle(const QString& voice);
    static QString voiceModelSubtitle(const QString& voiceModel);
    // What the model row says: what Ultra Fast runs instead, or the model's note (under its
    // vendor's name for Claude and Gemini models).
    static QString agentSubtitle(const QString& agentModel, bool ultraFast);
    static QString reasoningSubtitle(const QString& effort, const QString& agentModel,
                                     bool ultraFast);
    static QString ultraFastSubtitle(const QString& agentModel, bool ultraFast);
    // The custom-id row shows when asked for or while the stored id is not in the catalogue.
    static bool customRowShown(bool asked, const QString& agentModel);
    // "model-id" for a catalogue model, else the stored custom id.
    static QString customPlaceholder(const QString& agentModel);
    // The id a typed text stands for: without the blanks around it; empty when it holds
    // nothing else.
    static QString customId(const QString& draft);

    QString customDraft() const { return draft; }
    void setCustomDraft(const QString& value);
    bool customRowShown() const { return customRowShown(askedForCustom, agentModel()); }
    QString customPlaceholder() const { return customPlaceholder(agentModel()); }
    bool canUseCustom() const { return !customId(draft).isEmpty(); }

    // The model menu's "Custom model ID…".
    Q_INVOKABLE void showCustomRow();
    // Stores the typed id as the computer-use model and empties the field; a blank one does
    // nothing. The row stays, as the stored id is now outside the catalogue.
    Q_INVOKABLE void useCustom();

Q_SIGNALS:
    void changed();
    void customChanged();

private:
    Settings& settings;
    QString draft;
    bool askedForCustom = false;
};

} // namespace ixo
