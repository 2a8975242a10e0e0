#pragma once

#include <QString>

namespace ixo {

// An exclusive lock on a file, held while the object holds it. It is an advisory lock of the
// kernel (flock) on the file's open description, so it goes with the process however that
// ends: a file left behind by a process that was killed is never a stale lock, and there is
// no process id to check. The file is created with mode 0600 and is never reached through a
// symbolic link. Two objects lock each other out even within one process.
class LockFile {
public:
    enum class Outcome {
        Locked,
        // Another holder has it.
        Taken,
        // The file could not be opened, or the lock not asked for; error() says why.
        CannotOpen,
        CannotLock,
    };

    explicit LockFile(QString path);
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    // Lets go of the lock.
    ~LockFile();

    // Takes the lock without waiting. Locked at once when this object has it already.
    Outcome tryLock();
    bool isLocked() const { return descriptor >= 0; }
    void unlock();

    QString path() const { return path_; }
    // The system's reason the last tryLock() failed.
    QString error() const { return error_; }

private:
    QString path_;
    int descriptor = -1;
    QString error_;
};

} // namespace ixo
