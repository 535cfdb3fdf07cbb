/*
 * Creates files and folders for their owner only and replaces a file's content in one step. A
 * write goes to a fresh temporary file through its descriptor, is flushed, and only then renamed
 * over the target. Failed system calls report through errno, which throwErrno() reads, so any
 * cleanup in between has to preserve it.
 */
#include "core/owner_only.h"


#include <QDir>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace qm {

bool applyOwnerOnly(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return false;
    }
    const auto file = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A folder also needs the execute right, without which its owner could not enter it.
    return QFile::setPermissions(path, info.isDir() ? file | QFileDevice::ExeOwner : file);
}

namespace {

[[noreturn]] void throwErrno(const char* what, const QString& path)
{
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.toStdString());
}

} // namespace

int createOwnerOnly(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        throwErrno("cannot remove", path);
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throwErrno("cannot create", path);
    }
    // The umask can only narrow the mode; this also covers file systems that ignore the mode at creation.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        throwErrno("cannot restrict", path);
    }
    return fd;
}

void writeOwnerOnlyAtomically(const QString& path, const QString& tempPath, const QByteArray& bytes)
{
    const QByteArray nativeTemp = QFile::encodeName(tempPath);
    int fd = createOwnerOnly(tempPath);
    // Leaves no temporary file behind and reports the first error.
    const auto fail = [&](const char* what) {
        const int saved = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(nativeTemp.constData());
        errno = saved;
        throwErrno(what, tempPath);
    };
    qsizetype written = 0;
    while (written < bytes.size()) {
        // One call may take fewer bytes than asked: after 4096 of 10000, the next starts at offset
        // 4096 with 5904 left.
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write");
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        fail("cannot flush");
    }
    // fd becomes -1 before the result is checked, so fail() does not close the same number again,
    // which could by then belong to another file.
    const int closed = ::close(std::exchange(fd, -1));
    if (closed != 0) {
        fail("cannot close");
    }
    // A rename works only within one file system, so tempPath has to lie on the same one as path.
    if (::rename(nativeTemp.constData(), QFile::encodeName(path).constData()) != 0) {
        fail("cannot rename");
    }
}

bool ensureOwnerOnlyFolder(const QString& folder)
{
    return QDir().mkpath(folder) && applyOwnerOnly(folder);
}

} // namespace qm
