#pragma once

#include <QString>

namespace qm {

// A lock on a folder for as long as this object lives: an exclusive `flock` on a file in it,
// taken without waiting. The kernel lets go of it when the process ends, however it ends, so it
// is never left stale, and it means the same to copies of the program in other sessions, PID
// namespaces or containers that share the folder (a lock file that names its owner's process id
// can tell neither whether that id runs elsewhere nor whether it was reused). The descriptor is
// not inherited: a shell or tool started meanwhile never keeps the folder locked after the end.
class FolderLock {
public:
    enum class State {
        held,        // this process holds the folder
        inUse,       // another process (or another lock in this one) holds it
        unsupported, // the file system keeps no locks: nothing is held
        failed,      // the lock file could not be opened
    };

    // Opens the file `name` in `folder`, making it (owner-only, empty) when missing, and tries the
    // lock. Another holder's file is only opened, never written.
    FolderLock(const QString& folder, const QString& name);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return state_; }
    // The system's reason when the state is `unsupported` or `failed`.
    const QString& error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::failed;
    QString error_;
};

} // namespace qm
