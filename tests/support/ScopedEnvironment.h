#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace ixo::test {

// Sets an environment variable for the object's length; it is put back as it was (or unset)
// when the object goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name;
    bool had;
    QByteArray old;
};

} // namespace ixo::test
