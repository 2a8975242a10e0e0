#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace ixo {

// Where the conversation is right now. A value: the island, the bird and the status-area
// icon compare phases to decide what to draw, so an error carries its message and two
// errors are only the same phase when their messages match.
class Phase {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    // Upper-case names so QML can read them as Phase.Idle and so on.
    enum class Kind { Idle, Connecting, Listening, Thinking, Acting, Speaking, Error };
    Q_ENUM(Kind)

    // Idle.
    Phase() = default;

    static Phase idle() { return Phase(Kind::Idle); }
    static Phase connecting() { return Phase(Kind::Connecting); }
    static Phase listening() { return Phase(Kind::Listening); }
    static Phase thinking() { return Phase(Kind::Thinking); }
    static Phase acting() { return Phase(Kind::Acting); }
    static Phase speaking() { return Phase(Kind::Speaking); }
    // `message` is what the island shows.
    static Phase error(QString message) { return Phase(Kind::Error, std::move(message)); }

    Kind kind() const { return phaseKind; }
    bool isError() const { return phaseKind == Kind::Error; }
    // The error's message; empty for every other kind.
    const QString& message() const { return errorMessage; }

    // For logs: "idle", "thinking", "error: <message>".
    QString toString() const;

    friend bool operator==(const Phase& a, const Phase& b) {
        return a.phaseKind == b.phaseKind && a.errorMessage == b.errorMessage;
    }

private:
    // Only the factories build phases, so a message never rides along with another kind
    // and the equality above stays "same kind and, for errors, same message".
    explicit Phase(Kind kind, QString message = {})
        : phaseKind(kind), errorMessage(std::move(message)) {}

    Kind phaseKind = Kind::Idle;
    QString errorMessage;
};

} // namespace ixo
