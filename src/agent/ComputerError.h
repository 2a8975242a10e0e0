#pragma once

#include <QString>

#include <stdexcept>

namespace ixo {

// Why a screen action or a screenshot failed; what() and text() are what callers report.
class ComputerError : public std::runtime_error {
public:
    enum class Kind { unsupported, badArguments, noDisplay, encodeFailed };

    static ComputerError unsupported(const QString& type) {
        return {Kind::unsupported, type, QStringLiteral("Unsupported action: ") + type};
    }
    static ComputerError badArguments(const QString& what) {
        return {Kind::badArguments, what, QStringLiteral("Bad arguments for ") + what};
    }
    static ComputerError noDisplay() {
        return {Kind::noDisplay, {}, QStringLiteral("No display available to capture")};
    }
    static ComputerError encodeFailed() {
        return {Kind::encodeFailed, {}, QStringLiteral("Could not encode the screenshot")};
    }

    Kind kind() const { return errorKind; }
    // The action type or what was wrong; empty for the capture errors.
    const QString& payload() const { return detail; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    ComputerError(Kind kind, QString payload, const QString& text)
        : std::runtime_error(text.toStdString()), errorKind(kind), detail(std::move(payload)) {}

    Kind errorKind;
    QString detail;
};

} // namespace ixo
