#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ixo {

// Who serves a model; decides which vendor session runs a computer-use model.
class ModelProvider {
public:
    enum Value { openai, anthropic, google };

    // `openai`, what an unknown or custom model id belongs to.
    constexpr ModelProvider() = default;
    constexpr ModelProvider(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static const QList<ModelProvider>& allCases();
    // The case whose raw value is exactly `raw`, else none.
    static std::optional<ModelProvider> fromRawValue(const QString& raw);
    // The provider of a model id, by its prefix in any letter case: "claude…" is anthropic,
    // "gemini…" google, anything else (a custom id, an empty one) openai.
    static ModelProvider of(const QString& modelId);

    QString rawValue() const;

private:
    Value value = openai;
};

} // namespace ixo
