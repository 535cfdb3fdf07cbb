/*
 * Carries out file operations on this computer and reports them in SFTP terms, as SftpEntry values
 * and SftpFailure exceptions. Each operation first calls checkOpen(), then normalizes its path and
 * works through POSIX calls or Qt's file classes. statOf() and entryOf() turn what the system says
 * about a path into an entry, and failureOf() turns an errno value into a failure kind. The
 * operations are coroutines but await nothing, so their file work blocks the thread that runs
 * them.
 */
#include "editor/local_file_browser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

// The result must outlive the system call that reads its constData(). Used inside the call
// expression, the temporary lives until that expression ends.
QByteArray native(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

SftpFailure failureOf(int error, const QString& path)
{
    SftpFailureKind kind = SftpFailureKind::other;
    switch (error) {
    case ENOENT: kind = SftpFailureKind::notFound; break;
    case EEXIST: kind = SftpFailureKind::exists; break;
    case ENOTEMPTY: kind = SftpFailureKind::notEmpty; break;
    case EACCES:
    case EPERM: kind = SftpFailureKind::permissionDenied; break;
    default: break;
    }
    return SftpFailure(kind, QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(": ") + path, path);
}

// Reads errno, so it must follow the failed call directly; another library call in between could
// overwrite the value.
[[noreturn]] void fail(const QString& path)
{
    throw failureOf(errno, path);
}

SftpEntry entryOf(const QString& path, const struct stat& info, bool isLink)
{
    SftpEntry entry;
    entry.path = path;
    entry.name = SftpPaths::baseName(path);
    entry.isLink = isLink;
    // A link that was not followed is not reported as a directory, even if it points to one. This
    // is what makes remove() unlink it instead of calling rmdir.
    entry.isDirectory = !isLink && S_ISDIR(info.st_mode);
    if (!entry.isDirectory) {
        entry.size = quint64(info.st_size);
    }
    // To the microsecond, so that a change within the same second still counts as a change.
    entry.modified = UtcTime(std::chrono::microseconds(qint64(info.st_mtim.tv_sec) * 1'000'000
                                                       + qint64(info.st_mtim.tv_nsec) / 1000));
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky: 0100644
    // becomes 0644.
    entry.mode = quint32(info.st_mode) & 07777;
    entry.uid = quint32(info.st_uid);
    entry.gid = quint32(info.st_gid);
    return entry;
}

// None means that nothing is there; other lstat errors, such as a denied parent folder, throw. A
// followed link gives the target's data under the link's own path, with isLink false.
std::optional<SftpEntry> statOf(const QString& path, bool followLink)
{
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0) {
        // ENOTDIR arises when a file stands where the path needs a folder, as in "/a/file.txt/x",
        // so nothing can exist there either.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        fail(path);
    }
    const bool link = S_ISLNK(info.st_mode);
    if (link && followLink) {
        struct stat target {};
        if (::stat(native(path).constData(), &target) != 0) {
            // A dangling link: nothing to follow.
            return std::nullopt;
        }
        return entryOf(path, target, false);
    }
    return entryOf(path, info, link);
}

} // namespace

QString LocalFileBrowser::normalize(const QString& path)
{
    QString slashed = path;
    // Makes "a\b" and "a/b" the same path before the shared normalization runs.
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return SftpPaths::normalize(slashed);
}

void LocalFileBrowser::checkOpen() const
{
    if (closed_) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("Browser closed"));
    }
}

QCoro::Task<QString> LocalFileBrowser::home()
{
    checkOpen();
    co_return normalize(QDir::homePath());
}

QCoro::Task<std::vector<SftpEntry>> LocalFileBrowser::list(QString path)
{
    checkOpen();
    const QString folder = normalize(path);
    // The link is followed here, so a link to a folder can be listed.
    const std::optional<SftpEntry> self = statOf(folder, true);
    if (!self) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such directory: ") + folder, folder);
    }
    if (!self->isDirectory) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("Not a directory: ") + folder, folder);
    }
    QDir dir(folder);
    // entryList() gives an empty list for a folder it cannot read, which would look like an empty
    // folder without this test.
    if (!dir.isReadable()) {
        throw SftpFailure(SftpFailureKind::permissionDenied, QStringLiteral("Permission denied: ") + folder, folder);
    }
    std::vector<SftpEntry> out;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // Links inside the folder are listed as links. An entry deleted after the names were read
        // gives none and is left out.
        if (std::optional<SftpEntry> entry = statOf(SftpPaths::join(folder, name), false)) {
            out.push_back(std::move(*entry));
        }
    }
    co_return out;
}

QCoro::Task<std::optional<SftpEntry>> LocalFileBrowser::stat(QString path, bool followLink)
{
    checkOpen();
    co_return statOf(normalize(path), followLink);
}

QCoro::Task<void> LocalFileBrowser::mkdir(QString path)
{
    checkOpen();
    const QString target = normalize(path);
    // The process's umask reduces these permissions. The parent folder must exist, otherwise
    // ENOENT is reported as notFound.
    if (::mkdir(native(target).constData(), 0777) != 0) {
        fail(target);
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::rename(QString from, QString to)
{
    checkOpen();
    const QString source = normalize(from);
    const QString target = normalize(to);
    const std::optional<SftpEntry> there = statOf(target, false);
    // POSIX rename may replace an empty directory, so an existing one is refused first. An
    // existing file is replaced, and so is a link, because the target was looked up without
    // following it.
    if (there && there->isDirectory) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + target, target);
    }
    if (::rename(native(source).constData(), native(target).constData()) != 0) {
        fail(source);
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::remove(QString path)
{
    checkOpen();
    const QString target = normalize(path);
    const std::optional<SftpEntry> entry = statOf(target, false);
    if (!entry) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + target, target);
    }
    // Removes one entry and does not descend: a folder with content makes rmdir fail, and
    // ENOTEMPTY is reported as notEmpty.
    const int done = entry->isDirectory ? ::rmdir(native(target).constData()) : ::unlink(native(target).constData());
    if (done != 0) {
        fail(target);
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::chmod(QString path, quint32 mode)
{
    checkOpen();
    const QString target = normalize(path);
    if (::chmod(native(target).constData(), mode_t(mode & 07777)) != 0) {
        fail(target);
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid)
{
    checkOpen();
    const QString target = normalize(path);
    // An id of -1 tells lchown to leave that owner or group unchanged. lchown acts on a link
    // itself, whereas chmod above acts on its target.
    const uid_t user = uid ? uid_t(*uid) : uid_t(-1);
    const gid_t group = gid ? gid_t(*gid) : gid_t(-1);
    if (::lchown(native(target).constData(), user, group) != 0) {
        fail(target);
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::upload(QString path, QByteArray bytes, Progress onProgress, SftpWrite write)
{
    checkOpen();
    const QString target = normalize(path);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // O_EXCL makes the existence test and the creation one step, so no other process can create
    // the file in between. The other mode empties an existing file.
    flags |= write == SftpWrite::exclusive ? O_EXCL : O_TRUNC;
    const int fd = ::open(native(target).constData(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + target, target);
        }
        fail(target);
    }
    qint64 done = 0;
    // write() may take fewer bytes than offered: if it takes 4 of 10, the next round offers the 6
    // from offset 4. Empty input skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved before close(), which may change errno.
            const int error = errno;
            ::close(fd);
            throw failureOf(error, target);
        }
        done += n;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) {
        fail(target);
    }
    if (onProgress) {
        onProgress(quint64(bytes.size()), quint64(bytes.size()));
    }
    co_return;
}

QCoro::Task<QByteArray> LocalFileBrowser::download(QString path, Progress onProgress)
{
    checkOpen();
    const QString target = normalize(path);
    QFile file(target);
    // The reason is looked up after the failure: missing, a directory, or otherwise reported as
    // permission denied.
    if (!file.open(QIODevice::ReadOnly)) {
        const std::optional<SftpEntry> entry = statOf(target, true);
        if (!entry) {
            throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + target, target);
        }
        if (entry->isDirectory) {
            throw SftpFailure(SftpFailureKind::other, QStringLiteral("Is a directory: ") + target, target);
        }
        throw SftpFailure(SftpFailureKind::permissionDenied, QStringLiteral("Permission denied: ") + target, target);
    }
    QByteArray bytes = file.readAll();
    if (onProgress) {
        onProgress(quint64(bytes.size()), quint64(bytes.size()));
    }
    co_return bytes;
}

QCoro::Task<QString> LocalFileBrowser::realPath(QString path)
{
    checkOpen();
    const QString target = normalize(path);
    const QString canonical = QFileInfo(target).canonicalFilePath();
    // canonicalFilePath() resolves links and returns an empty string when the path or a link's
    // target does not exist.
    if (canonical.isEmpty()) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + target, target);
    }
    co_return normalize(canonical);
}

} // namespace qm
