#pragma once

#include "base/Clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ixo {

// Whether screen capture is allowed for a fresh process, learnt from a child started with
// "--screen-access-probe" (exit status 0: allowed). A grant given while the program runs may
// reach only new processes, so this process asks a child. At most one child runs at a time and
// at most one starts every minimumGap; a child still running after childTimeout counts as "not
// allowed". Once a child has said yes, granted() stays true. Main thread only.
class ScreenAccessProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool granted READ granted NOTIFY grantedChanged)

public:
    // Runs `program` with `arguments` and gives its exit status (anything but 0: not allowed).
    using Runner =
        std::function<QCoro::Task<int>(QString program, QStringList arguments, double timeout)>;

    static constexpr double minimumGap = 1.2;   // seconds between two starts, strictly more
    static constexpr double childTimeout = 5.0; // seconds a child may take

    // `program`: the executable to start (empty: this program's own); `runner`: how (empty:
    // LocalTools::shell, the exit status of a child ended by its time-out is not 0).
    explicit ScreenAccessProbe(QString program = {}, Runner runner = {}, QObject* parent = nullptr);

    bool granted() const { return isGranted; }
    bool running() const { return isRunning; }
    // Starts a child unless one runs, the grant was seen, or the last start was minimumGap or
    // less ago. Returns at once; the answer comes later through grantedChanged.
    void check();

Q_SIGNALS:
    void grantedChanged();
    // After every child, granted or not.
    void checked();

private:
    QCoro::Task<void> runChild(QString path);

    QString program;
    Runner runner;
    bool isGranted = false;
    bool isRunning = false;
    std::optional<Clock::Duration> lastCheck;
};

} // namespace ixo
