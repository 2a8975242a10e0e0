#include "settings/ModelProvider.h"

namespace ixo {

const QList<ModelProvider>& ModelProvider::allCases() {
    static const QList<ModelProvider> all{openai, anthropic, google};
    return all;
}

std::optional<ModelProvider> ModelProvider::fromRawValue(const QString& raw) {
    for (ModelProvider provider : allCases())
        if (provider.rawValue() == raw) return provider;
    return std::nullopt;
}

ModelProvider ModelProvider::of(const QString& modelId) {
    const QString id = modelId.toLower();
    if (id.startsWith(QLatin1String("claude"))) return anthropic;
    if (id.startsWith(QLatin1String("gemini"))) return google;
    return openai;
}

QString ModelProvider::rawValue() const {
    switch (value) {
    case openai:
        return QStringLiteral("openai");
    case anthropic:
        return QStringLiteral("anthropic");
    case google:
        return QStringLiteral("google");
    }
    return {};
}

} // namespace ixo
