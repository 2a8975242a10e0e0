#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace ixo {

// Finds, fetches and installs new releases of Ixo, and says where it is. The toolbar's update
// indicator and the general pane follow `state()`; `version()` is the version of the release
// the state is about (downloading, installing, ready, manual), empty in every other state.
// Main thread only.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString version READ version NOTIFY stateChanged)

public:
    enum class State { idle, checking, upToDate, downloading, installing, ready, manual, failed };
    Q_ENUM(State)

    using QObject::QObject;

    virtual State state() const = 0;
    virtual QString version() const = 0;
    // The running copy's version, as "1.4.2".
    virtual QString currentVersion() const = 0;
    // Whether this copy can replace itself with a newer one.
    virtual bool canUpdate() const = 0;
    // One line for the state, as the general pane shows it (a failure: its message). Changes
    // are announced by stateChanged().
    virtual QString summary() const = 0;

    // Looks for a newer release and, when there is one, fetches and readies it; the progress
    // and the outcome show in state(). Returns at once.
    virtual void check(bool userInitiated) = 0;
    // Acts only when a release is ready: puts it in place of the running copy (the old copy
    // goes to the trash when `trashOld`) and starts the new one with `arguments`.
    virtual void install(QStringList arguments, bool trashOld) = 0;
    // Opens the web site, where a release is downloaded by hand.
    virtual void openDownload() = 0;

    // Starts the automatic checks once the application is up; later calls do nothing. An
    // updater that never checks has nothing to start.
    virtual void start() {}
    // What an update that is ready asks before it installs itself: true while the user is
    // using Ixo, and the install waits. The application sets it before start().
    virtual void setBusyTest(std::function<bool()> busy) { Q_UNUSED(busy); }

Q_SIGNALS:
    void stateChanged();
};

} // namespace ixo
