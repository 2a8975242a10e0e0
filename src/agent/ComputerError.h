#pragma once

#include "base/Log.h"

#include <QString>

#include <stdexcept>
#include <utility>

namespace ixo {

// Why a screen action or a screenshot failed; what() and text() are what callers report.
class ComputerError : public std::runtime_error {
public:
    enum class Kind { unsupported, badArguments, noDisplay, encodeFailed };

    static ComputerError unsupported(const QString& type) {
        return {Kind::unsupported, type, QStringLiteral("Unsupported action: ")};
    }
    static ComputerError badArguments(const QString& what) {
        return {Kind::badArguments, what, QStringLiteral("Bad arguments for ")};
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

    // An action of a type no controller knows. The loop logs those once per answer, so its
    // owners don't log them one by one.
    static bool unsupportedAction(const std::exception& error) {
        const auto* own = dynamic_cast<const ComputerError*>(&error);
        return own && own->errorKind == Kind::unsupported;
    }

    // The failure as a log line carries it: our own words in the clear, the action type or key
    // name the model gave between the log's marks. Any other error's text as it is.
    static QString forLog(const std::exception& error) {
        const auto* own = dynamic_cast<const ComputerError*>(&error);
        if (!own) return QString::fromUtf8(error.what());
        if (own->detail.isEmpty()) return own->lead;
        return Log::line(own->lead, Log::Private(own->detail));
    }

private:
    // `lead` is the text before the payload.
    ComputerError(Kind kind, QString payload, QString lead)
        : std::runtime_error((lead + payload).toStdString()), errorKind(kind),
          detail(std::move(payload)), lead(std::move(lead)) {}

    Kind errorKind;
    QString detail;
    QString lead;
};

} // namespace ixo
