/*
 * Answers the file-browser contract from this computer's disk with direct system calls; each
 * operation does its work in one go, without suspending. Failures leave as SftpFailure: lstatOf()
 * and failure() turn errno into a kind and a message, so errno has to be picked up before another
 * call can change it. entryOf() builds the entries for both list() and stat(). writeNew() and
 * rename() work as a pair through written_: the first records the device and inode of the file it
 * made, the second checks them around the exchange with the target.
 */
#include "files/local_file_browser.h"

#include "ssh/pty_spawner.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

fs::path native(const QString& path) { return fs::path(path.toStdString()); }

// One trailing slash is dropped first: "/a/b/" becomes "/a/b" and gives "b". "/" alone is kept by
// the size check and gives an empty name.
QString lastComponent(const QString& path)
{
    QString p = path;
    if (p.size() > 1 && p.endsWith(QLatin1Char('/'))) {
        p.chop(1);
    }
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

// The whole division drops what is finer than a microsecond: 1999 ns counts as 1 µs.
UtcTime timeOf(const struct stat& st)
{
    return UtcTime(std::chrono::seconds(st.st_mtim.tv_sec)) +
           std::chrono::microseconds(st.st_mtim.tv_nsec / 1000);
}

// Call it right after the failing call: anything run in between may set errno anew.
std::error_code lastError() { return {errno, std::generic_category()}; }

// The kind of what is at `path` without following a final link; none when nothing is there.
std::optional<struct stat> lstatOf(const QString& path, const QString& what)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        return st;
    }
    // ENOTDIR means that a part before the last is no folder, as in "/a/file/x", so nothing can be
    // there either. Other errors, such as a folder that may not be searched, leave the question
    // open and are thrown.
    if (errno == ENOENT || errno == ENOTDIR) {
        return std::nullopt;
    }
    throw LocalFileBrowser::failure(what, lastError(), path);
}

} // namespace

LocalFileBrowser::LocalFileBrowser(QMap<QString, QString> environment) : environment_(std::move(environment))
{
    // The copy is taken once, here: a variable the process changes later does not reach home().
    if (environment_.isEmpty()) {
        const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
        for (const QString& key : process.keys()) {
            environment_.insert(key, process.value(key));
        }
    }
}

// Both numberings share one switch. On Linux ENOENT is 2, EEXIST 17 and ENOTEMPTY 39. A code that
// is not listed becomes `other`, and then only the message built by failure() tells what happened.
SftpFailureKind LocalFileBrowser::kindOfCode(int code)
{
    switch (code) {
    case 2:
    case 3: return SftpFailureKind::notFound;
    case 1:
    case 5:
    case 13: return SftpFailureKind::permissionDenied;
    case 17:
    case 80:
    case 183: return SftpFailureKind::exists;
    case 39:
    case 66:
    case 145: return SftpFailureKind::notEmpty;
    default: return SftpFailureKind::other;
    }
}

// A mkdir of /srv/x refused with EACCES (13) gives "Creation of the folder failed: Permission
// denied (/srv/x)" of kind permissionDenied. An empty error code leaves out the system's words and
// gives `other`.
SftpFailure LocalFileBrowser::failure(const QString& what, std::error_code error, const QString& path)
{
    QString message = what;
    if (error) {
        message += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error.value()));
    }
    message += QStringLiteral(" (") + path + QLatin1Char(')');
    return SftpFailure(error ? kindOfCode(error.value()) : SftpFailureKind::other, message, path);
}

std::optional<SftpEntry> LocalFileBrowser::entryOf(const QString& path, bool followLink, const std::optional<QString>& name)
{
    // lstat comes first, so that a link whose target is missing still counts as present; stat is
    // asked only when this shows a link.
    const std::optional<struct stat> own = lstatOf(path, QStringLiteral("Cannot read the status"));
    if (!own) {
        return std::nullopt;
    }
    SftpEntry entry;
    entry.name = name.value_or(lastComponent(path));
    entry.path = path;
    struct stat st = *own;
    const bool link = S_ISLNK(own->st_mode);
    if (link) {
        struct stat target {};
        // Whatever keeps stat from reaching the target ends here, a loop of links included. The
        // entry returns early, without owners or a time.
        if (::stat(QFile::encodeName(path).constData(), &target) != 0) {
            // A dangling link: it is there, what it names is not.
            entry.isLink = true;
            entry.size = 0;
            entry.mode = 0777;
            return entry;
        }
        // Size, mode, owners and time are the target's in both cases; followLink only decides the
        // label. For a link to a folder, true gives isDirectory without isLink, false gives isLink
        // without isDirectory.
        st = target;
        entry.isDirectory = followLink && S_ISDIR(target.st_mode);
        entry.isLink = !followLink;
    } else {
        entry.isDirectory = S_ISDIR(st.st_mode);
    }
    if (!entry.isDirectory) {
        entry.size = quint64(st.st_size);
    }
    // A document saved over this file gives its replacement these bits and owners.
    entry.mode = quint32(st.st_mode & 07777);
    entry.uid = quint32(st.st_uid);
    entry.gid = quint32(st.st_gid);
    entry.modified = timeOf(st);
    return entry;
}

QCoro::Task<QString> LocalFileBrowser::home()
{
    co_return normalize(LocalShell::realHome(environment_));
}

// A folder that cannot be opened fails the whole call, while a child that cannot be read is only
// left out. The order is the directory iterator's; nothing is sorted here.
QCoro::Task<std::vector<SftpEntry>> LocalFileBrowser::list(QString path)
{
    std::vector<SftpEntry> out;
    std::error_code error;
    fs::directory_iterator it(native(path), error);
    if (error) {
        throw failure(QStringLiteral("Directory listing failed"), error, path);
    }
    // An increment that fails turns the iterator into the end iterator, so the loop stops and the
    // check after it reports the error instead of returning a partial list.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const QString name = QString::fromStdString(it->path().filename().string());
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            continue;
        }
        const QString child = SftpPaths::join(path, name);
        try {
            // Followed, so that a link to a folder is listed as a directory. Following also leaves
            // a link that has a target unmarked, which is why the link itself is checked again
            // below: such an entry is both directory and link.
            std::optional<SftpEntry> entry = entryOf(child, true, name);
            if (!entry) {
                continue; // gone in between
            }
            std::error_code linkError;
            if (fs::is_symlink(fs::symlink_status(it->path(), linkError))) {
                entry->isLink = true;
            }
            out.push_back(std::move(*entry));
        } catch (const SftpFailure&) {
            continue;
        }
    }
    if (error) {
        throw failure(QStringLiteral("Directory listing failed"), error, path);
    }
    co_return out;
}

QCoro::Task<std::optional<SftpEntry>> LocalFileBrowser::stat(QString path, bool followLink)
{
    std::optional<SftpEntry> entry = entryOf(path, followLink);
    co_return entry;
}

QCoro::Task<void> LocalFileBrowser::mkdir(QString path)
{
    // Looked up without following, so a dangling link also counts as taken. If the name appears
    // after this check, mkdir itself fails with EEXIST, which failure() maps to the same kind.
    if (lstatOf(path, QStringLiteral("Creation of the folder failed"))) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + path, path);
    }
    // The process's umask narrows these bits: with 022 the folder gets 0755.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        throw failure(QStringLiteral("Creation of the folder failed"), lastError(), path);
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::rename(QString from, QString to)
{
    const std::optional<struct stat> self = lstatOf(from, QStringLiteral("Cannot rename"));
    if (!self) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + from, from);
    }
    // Only a path that writeNew() recorded takes the checked way; other renames go straight to the
    // plain rename below.
    if (const auto made = written_.constFind(from); made != written_.constEnd()) {
        // Copied before the removal, which ends the life of the map entry that `made` points to.
        // The record serves one attempt, whether or not that succeeds.
        const std::pair<quint64, quint64> own = *made;
        written_.remove(from);
        // Device and inode together identify a file whatever its name, so a different file put
        // under the same name does not match.
        const auto ours = [&](const struct stat& st) {
            return S_ISREG(st.st_mode) && quint64(st.st_dev) == own.first && quint64(st.st_ino) == own.second;
        };
        const SftpFailure swapped(SftpFailureKind::other, QStringLiteral("Replaced while saving: ") + from, from);
        if (!ours(*self)) {
            throw swapped;
        }
        const QByteArray source = QFile::encodeName(from);
        const QByteArray target = QFile::encodeName(to);
        // Exchanged, then checked: what took the target's name must be the file written.
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
            // Now `to` holds what was under `from`, and `from` holds the old target. Until the
            // unlink below nothing is lost, so a mismatch can be answered by exchanging the two
            // again.
            struct stat now {};
            if (::lstat(target.constData(), &now) != 0 || !ours(now)) {
                ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE);
                throw swapped;
            }
            ::unlink(source.constData());
            co_return;
        }
        // These codes fall through to the plain rename: an exchange needs both names to exist, so
        // a first save to a new name gives ENOENT, and EINVAL or ENOSYS mean that the file system
        // or the kernel cannot exchange.
        if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) {
            throw failure(QStringLiteral("Cannot rename"), lastError(), from);
        }
    }
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        throw failure(QStringLiteral("Cannot rename"), lastError(), from);
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::renameNoReplace(QString from, QString to)
{
    if (!lstatOf(from, QStringLiteral("Cannot rename"))) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + from, from);
    }
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The kernel checks the target and renames in one step, so a name made by another process in
    // between is not overwritten.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        co_return;
    }
    // Kept in a variable because link() below sets errno again; `code` then holds the error of
    // whichever way was tried last.
    int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        // No such rename here: a new name for the same file can still only be made where none is.
        if (::link(source.constData(), target.constData()) == 0) {
            if (::unlink(source.constData()) != 0) {
                // Read before the unlink that takes the new name back, since that call may change
                // errno. The file is then left under its old name alone.
                const std::error_code error = lastError();
                ::unlink(target.constData());
                throw failure(QStringLiteral("Cannot rename"), error, from);
            }
            co_return;
        }
        code = errno;
        // link() answers EPERM for a folder or on a file system without hard links. The separate
        // kind lets a caller tell this from a refusal of access.
        if (code == EPERM) {
            throw SftpFailure(SftpFailureKind::unsupported,
                              QStringLiteral("Cannot rename without replacing: ") + from, from);
        }
    }
    if (code == EEXIST) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + to, to);
    }
    throw failure(QStringLiteral("Cannot rename"), {code, std::generic_category()}, from);
}

QCoro::Task<void> LocalFileBrowser::remove(QString path)
{
    // Not followed: a link to a folder is no directory here, so it goes to unlink and its target
    // stays.
    const std::optional<struct stat> st = lstatOf(path, QStringLiteral("Deletion failed"));
    if (!st) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + path, path);
    }
    const QByteArray native = QFile::encodeName(path);
    if (S_ISDIR(st->st_mode)) {
        std::error_code error;
        // Asked first for a plain message. A folder filled after this check is still refused by
        // rmdir, whose ENOTEMPTY also becomes notEmpty. Nothing is deleted recursively.
        const bool empty = fs::is_empty(fs::path(native.toStdString()), error);
        if (error) {
            throw failure(QStringLiteral("Deletion failed"), error, path);
        }
        if (!empty) {
            throw SftpFailure(SftpFailureKind::notEmpty, QStringLiteral("Directory not empty: ") + path, path);
        }
        if (::rmdir(native.constData()) != 0) {
            throw failure(QStringLiteral("Deletion failed"), lastError(), path);
        }
    } else if (::unlink(native.constData()) != 0) {
        throw failure(QStringLiteral("Deletion failed"), lastError(), path);
    }
    co_return;
}

// The mask drops the file-type bits and keeps set-id and sticky: 0100644 becomes 0644. The system
// call follows a link, so the target's mode changes.
QCoro::Task<void> LocalFileBrowser::chmod(QString path, quint32 mode)
{
    if (::chmod(QFile::encodeName(path).constData(), mode_t(mode & 07777)) != 0) {
        throw failure(QStringLiteral("Cannot change the permissions"), lastError(), path);
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid)
{
    // -1 leaves that id as it is.
    const uid_t user = uid ? uid_t(*uid) : uid_t(-1);
    const gid_t group = gid ? gid_t(*gid) : gid_t(-1);
    if (::chown(QFile::encodeName(path).constData(), user, group) != 0) {
        throw failure(QStringLiteral("Cannot change the owner"), lastError(), path);
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::upload(QString path, QByteArray bytes, Progress onProgress, SftpWrite write)
{
    QFile file(path);
    // Truncating rewrites an existing file in place, so it keeps its inode, mode and owners.
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (write == SftpWrite::exclusive) {
        // NewOnly makes the creation itself exclusive, so a file that appears after the check
        // below is not overwritten; the check gives the failure its `exists` kind.
        mode |= QIODevice::NewOnly;
        if (lstatOf(path, QStringLiteral("Cannot write the file"))) {
            throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + path, path);
        }
    }
    if (!file.open(mode)) {
        const std::error_code error = lastError();
        throw failure(QStringLiteral("Cannot open the file"), error, path);
    }
    // The order matters: flush() hands QFile's buffer to the system, and only then can fsync()
    // bring those bytes to the disk. Success is reported after both.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        const std::error_code error = lastError();
        throw failure(QStringLiteral("Cannot write the file"), error, path);
    }
    file.close();
    if (onProgress) {
        onProgress(quint64(bytes.size()), quint64(bytes.size()));
    }
    co_return;
}

QCoro::Task<void> LocalFileBrowser::writeNew(QString path, QByteArray bytes, SftpNewFile finish)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL refuses any entry already there, links included, so the bytes cannot land in a file
    // somebody else chose. 0600 keeps others out until the final mode is set.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const std::error_code error = lastError();
        if (error.value() == EEXIST) {
            throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + path, path);
        }
        throw failure(QStringLiteral("Cannot create the file"), error, path);
    }
    std::optional<std::error_code> failed;
    qsizetype written = 0;
    while (!failed && written < bytes.size()) {
        // One call may take fewer bytes than offered: if 4096 of 10000 are taken, the next starts
        // at offset 4096 with 5904 left.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed = lastError();
            break;
        }
        written += n;
    }
    if (!failed) {
        // Before the mode: a change of owner clears the set-id bits. Bits or owners this user
        // may not give leave the file private and theirs.
        if (finish.uid || finish.gid) {
            const uid_t user = finish.uid ? uid_t(*finish.uid) : uid_t(-1);
            const gid_t group = finish.gid ? gid_t(*finish.gid) : gid_t(-1);
            // The user may be refused while the group alone is allowed, so a failure here is
            // followed by a second try with the group only.
            if (::fchown(fd, user, group) != 0) {
                (void)::fchown(fd, uid_t(-1), group);
            }
        }
        if (finish.mode) {
            (void)::fchmod(fd, mode_t(*finish.mode & 07777));
        }
        // After owners and mode, so that they are covered as well as the bytes before a rename
        // puts the file in place.
        if (::fsync(fd) != 0) {
            failed = lastError();
        }
    }
    struct stat own {};
    // Asked of the descriptor, not the path: the record names the file written even if the path
    // has been given to another one since. rename() relies on this.
    if (!failed && ::fstat(fd, &own) == 0) {
        written_.insert(path, {quint64(own.st_dev), quint64(own.st_ino)});
    }
    // Closing can report a write error that came late. An earlier failure is kept, as it is the
    // first cause.
    if (::close(fd) != 0 && !failed) {
        failed = lastError();
    }
    if (failed) {
        // Ours since the exclusive create: nobody else's file has this name.
        ::unlink(native.constData());
        throw failure(QStringLiteral("Cannot write the file"), *failed, path);
    }
    co_return;
}

QCoro::Task<QByteArray> LocalFileBrowser::download(QString path, Progress onProgress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const std::error_code error = lastError();
        if (error.value() == ENOENT) {
            throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + path, path);
        }
        throw failure(QStringLiteral("Cannot open the file"), error, path);
    }
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading broke off, so only error() tells a short
    // result from a complete one.
    if (file.error() != QFileDevice::NoError) {
        throw failure(QStringLiteral("Cannot read the file"), lastError(), path);
    }
    if (onProgress) {
        onProgress(quint64(bytes.size()), quint64(bytes.size()));
    }
    co_return bytes;
}

QCoro::Task<QString> LocalFileBrowser::realPath(QString path)
{
    // canonicalFilePath() is empty when the file does not exist, which covers a link whose target
    // is gone.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty()) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + path, path);
    }
    co_return real;
}

} // namespace qm
