/*
 * Takes the lock in the constructor and gives it up in the destructor, with the open descriptor
 * standing for the lock. Callers must look at `state()`, as construction does not throw when the
 * lock is refused.
 */
#include "platform/folder_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qm {

FolderLock::FolderLock(const QString& folder, const QString& name)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    do {
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd_ < 0 && errno == EINTR);
    // `state_` still has its initial value `failed` here, so only the reason is filled in.
    if (fd_ < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    int taken = -1;
    // A signal may interrupt the call without deciding anything, so it is tried again.
    do {
        taken = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken == 0) {
        // The descriptor stays open on purpose: closing it would release the lock.
        state_ = State::held;
        return;
    }
    if (errno == EWOULDBLOCK) {
        state_ = State::inUse;
    } else {
        // ENOLCK (a network file system without its lock service), EINVAL or EOPNOTSUPP.
        state_ = State::unsupported;
        // The reason is read before `close`, which may change `errno`.
        error_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(fd_);
    fd_ = -1;
}

FolderLock::~FolderLock()
{
    // Closing releases the lock; the lock file itself stays in the folder.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace qm
