#include "window/ModelsPaneModel.h"

#include "settings/Settings.h"
#include "window/Controls.h"

#include <QHash>

namespace ixo {

namespace {

const ModelOption* agentEntry(const QString& id) {
    for (const ModelOption& option : Settings::agentModels())
        if (option.id == id) return &option;
    return nullptr;
}

QString capitalised(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

QVariantList optionsOf(const QList<ModelOption>& catalogue, bool withSections) {
    QVariantList list;
    for (const ModelOption& option : catalogue) {
        ChoiceOption choice;
        choice.value = option.id;
        choice.title = option.name;
        choice.subtitle = option.note;
        if (withSections) choice.section = ModelsPaneModel::vendorName(option.id);
        list << QVariant::fromValue(choice);
    }
    return list;
}

const QString appliesNext = QStringLiteral(" Applies to your next conversation.");

} // namespace

ModelsPaneModel::ModelsPaneModel(Settings& settings, QObject* parent)
    : QObject(parent), settings(settings) {
    for (auto signal :
         {&Settings::voiceModelChanged, &Settings::voiceChanged, &Settings::directVoiceChanged,
          &Settings::agentModelChanged, &Settings::reasoningEffortChanged,
          &Settings::ultraFastChanged, &Settings::instantActionsChanged,
          &Settings::memoryModelChanged, &Settings::workflowModelChanged})
        connect(&settings, signal, this, &ModelsPaneModel::changed);
    // The custom row and its placeholder follow the stored model.
    connect(&settings, &Settings::agentModelChanged, this, &ModelsPaneModel::customChanged);
}

QString ModelsPaneModel::voiceModel() const {
    return settings.voiceModel();
}
void ModelsPaneModel::setVoiceModel(const QString& value) {
    settings.setVoiceModel(value);
}
QString ModelsPaneModel::voice() const {
    return settings.voice();
}
void ModelsPaneModel::setVoice(const QString& value) {
    settings.setVoice(value);
}
bool ModelsPaneModel::directVoice() const {
    return settings.directVoice();
}
void ModelsPaneModel::setDirectVoice(bool value) {
    settings.setDirectVoice(value);
}
QString ModelsPaneModel::agentModel() const {
    return settings.agentModel();
}
void ModelsPaneModel::setAgentModel(const QString& value) {
    settings.setAgentModel(value);
}
QString ModelsPaneModel::reasoningEffort() const {
    return settings.reasoningEffort();
}
void ModelsPaneModel::setReasoningEffort(const QString& value) {
    settings.setReasoningEffort(value);
}
bool ModelsPaneModel::ultraFast() const {
    return settings.ultraFast();
}
void ModelsPaneModel::setUltraFast(bool value) {
    settings.setUltraFast(value);
}
bool ModelsPaneModel::instantActions() const {
    return settings.instantActions();
}
void ModelsPaneModel::setInstantActions(bool value) {
    settings.setInstantActions(value);
}
QString ModelsPaneModel::memoryModel() const {
    return settings.memoryModel();
}
void ModelsPaneModel::setMemoryModel(const QString& value) {
    settings.setMemoryModel(value);
}
QString ModelsPaneModel::workflowModel() const {
    return settings.workflowModel();
}
void ModelsPaneModel::setWorkflowModel(const QString& value) {
    settings.setWorkflowModel(value);
}

QVariantList ModelsPaneModel::voiceModelOptions() {
    return optionsOf(Settings::voiceModels(), false);
}

QVariantList ModelsPaneModel::voiceOptions() {
    QVariantList list;
    for (const QString& voice : Settings::voices()) {
        ChoiceOption choice;
        choice.value = voice;
        choice.title = capitalised(voice);
        choice.subtitle = voiceNote(voice);
        list << QVariant::fromValue(choice);
    }
    return list;
}

QVariantList ModelsPaneModel::agentOptions() {
    return optionsOf(Settings::agentModels(), true);
}

QVariantList ModelsPaneModel::reasoningOptions() {
    QVariantList list;
    for (const QString& level : Settings::reasoningLevels()) {
        ChoiceOption choice;
        choice.value = level;
        choice.title = capitalised(level);
        list << QVariant::fromValue(choice);
    }
    return list;
}

QVariantList ModelsPaneModel::memoryModelOptions() {
    return optionsOf(Settings::memoryModels(), false);
}

QVariantList ModelsPaneModel::workflowModelOptions() {
    return optionsOf(Settings::workflowModels(), false);
}

QString ModelsPaneModel::agentSubtitle() const {
    return agentSubtitle(settings.agentModel(), settings.ultraFastOn());
}

QString ModelsPaneModel::reasoningSubtitle() const {
    return reasoningSubtitle(settings.reasoningEffort(), settings.agentModel(),
                             settings.ultraFastOn());
}

QString ModelsPaneModel::ultraFastSubtitle() const {
    return ultraFastSubtitle(settings.agentModel(), settings.ultraFast());
}

QString ModelsPaneModel::nameOf(const QString& modelId) {
    const ModelOption* entry = agentEntry(modelId);
    return entry ? entry->name : modelId;
}

QString ModelsPaneModel::vendorName(const QString& modelId) {
    switch (ModelProvider::of(modelId)) {
    case ModelProvider::anthropic:
        return QStringLiteral("Anthropic");
    case ModelProvider::google:
        return QStringLiteral("Google");
    case ModelProvider::openai:
        break;
    }
    return QStringLiteral("OpenAI");
}

QString ModelsPaneModel::voiceNote(const QString& voice) {
    static const QHash<QString, QString> notes{
        {QStringLiteral("marin"), QStringLiteral("Natural · the default voice")},
        {QStringLiteral("cedar"), QStringLiteral("Natural")},
        {QStringLiteral("quartz"), QStringLiteral("Australian · feminine")},
        {QStringLiteral("ripple"), QStringLiteral("Australian · masculine")},
        {QStringLiteral("vesper"), QStringLiteral("British · masculine")},
        {QStringLiteral("willow"), QStringLiteral("Irish · feminine")},
        {QStringLiteral("stone"), QStringLiteral("Irish · masculine")},
        {QStringLiteral("gleam"), QStringLiteral("North American · feminine")},
        {QStringLiteral("meridian"), QStringLiteral("North American · masculine")},
        {QStringLiteral("beacon"), QStringLiteral("Filipino · masculine")},
        {QStringLiteral("delta"), QStringLiteral("Southern U.S. · feminine")},
        {QStringLiteral("cinder"), QStringLiteral("Southern U.S. · masculine")},
        {QStringLiteral("bossa"), QStringLiteral("Brazilian Portuguese · feminine")},
        {QStringLiteral("tempo"), QStringLiteral("Brazilian Portuguese · masculine")},
    };
    return notes.value(voice, QStringLiteral("Classic voice"));
}

QString ModelsPaneModel::voiceSubtitle(const QString& voice) {
    return voiceNote(voice) + QStringLiteral(".") + appliesNext;
}

QString ModelsPaneModel::voiceModelSubtitle(const QString& voiceModel) {
    for (const ModelOption& option : Settings::voiceModels())
        if (option.id == voiceModel) return option.note;
    return QStringLiteral("Custom voice model");
}

QString ModelsPaneModel::agentSubtitle(const QString& agentModel, bool ultraFast) {
    const QString effective = Settings::computerModel(agentModel, ultraFast);
    if (ultraFast && effective != agentModel)
        return QStringLiteral("Ultra Fast runs tasks on ") + nameOf(effective) +
               QStringLiteral(" while it's on.");
    const ModelOption* entry = agentEntry(agentModel);
    const QString note = entry ? entry->note : QStringLiteral("Custom model");
    if (ModelProvider::of(agentModel) == ModelProvider::openai) return note;
    return vendorName(agentModel) + QStringLiteral(" · ") + note;
}

QString ModelsPaneModel::reasoningSubtitle(const QString& effort, const QString& agentModel,
                                           bool ultraFast) {
    const QString model = Settings::computerModel(agentModel, ultraFast);
    if (Settings::effort(effort, model) == effort)
        return QStringLiteral("Lower is snappier. Raise it for long, fiddly tasks.");
    return nameOf(model) + QStringLiteral(" always thinks a little, so None runs as Low.");
}

QString ModelsPaneModel::ultraFastSubtitle(const QString& agentModel, bool ultraFast) {
    if (Settings::ultraFastModels().contains(agentModel))
        return QStringLiteral("Runs ") + nameOf(agentModel) +
               QStringLiteral(" in OpenAI's Ultrafast mode, the quickest tier in its API, at six "
                              "times its standard token price.") +
               appliesNext;
    QString text = QStringLiteral("Runs tasks on GPT-6.1 Sol in OpenAI's Ultrafast mode, the "
                                  "quickest tier in its API, at six times Sol's standard token "
                                  "price.");
    if (ultraFast)
        text += QStringLiteral(" Turn it off to go back to ") + nameOf(agentModel) +
                QStringLiteral(".");
    return text + appliesNext;
}

bool ModelsPaneModel::customRowShown(bool asked, const QString& agentModel) {
    return asked || agentEntry(agentModel) == nullptr;
}

QString ModelsPaneModel::customPlaceholder(const QString& agentModel) {
    return agentEntry(agentModel) ? QStringLiteral("model-id") : agentModel;
}

QString ModelsPaneModel::customId(const QString& draft) {
    // The blanks around it go, line breaks too: a pasted id often ends in one. Blanks inside
    // stay, so the backend refuses such an id rather than Ixo sending another one.
    return draft.trimmed();
}

void ModelsPaneModel::setCustomDraft(const QString& value) {
    if (draft == value) return;
    draft = value;
    Q_EMIT customChanged();
}

void ModelsPaneModel::showCustomRow() {
    if (askedForCustom) return;
    askedForCustom = true;
    Q_EMIT customChanged();
}

void ModelsPaneModel::useCustom() {
    const QString id = customId(draft);
    if (id.isEmpty()) return;
    settings.setAgentModel(id);
    draft.clear();
    Q_EMIT customChanged();
}

} // namespace ixo
