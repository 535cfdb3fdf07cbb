#include "vault/file_vault_store.h"

#include "core/owner_only.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qm {

namespace {

[[noreturn]] void ioError(const QString& what)
{
    throw VaultException(QStringLiteral("io_error"), what);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void notAFile(const QString& path)
{
    ioError(QStringLiteral("%1 is not a regular file").arg(path));
}

VaultDocument readDocument(const QString& path)
{
    // A FIFO or a device under the vault's name would block the open or the read for ever and
    // hang start-up: refuse anything but a regular file before opening it, and again on the
    // descriptor in case the name was swapped in between (non-blocking, so that open cannot hang).
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) != 0) {
        ioError(QStringLiteral("cannot read %1: %2").arg(path, errnoText()));
    }
    if (!S_ISREG(before.st_mode)) {
        notAFile(path);
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ioError(QStringLiteral("cannot read %1: %2").arg(path, errnoText()));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        notAFile(path);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ioError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ioError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    const auto json = tryParseJson(bytes);
    if (!json) {
        throw VaultFormatException(QStringLiteral("corrupted"), QStringLiteral("not json"));
    }
    return VaultDocument::fromJson(*json);
}

// Makes a rename inside `folder` survive a power cut.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void removeIfPresent(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        ioError(QStringLiteral("cannot delete %1: %2").arg(path, errnoText()));
    }
}

} // namespace

FileVaultStore::FileVaultStore(QString dataFolder, QString fileName)
    : folder_(std::move(dataFolder)), fileName_(std::move(fileName))
{
}

QString FileVaultStore::filePath() const
{
    return QDir(folder_).filePath(fileName_);
}

QString FileVaultStore::tempPath() const
{
    return filePath() + QStringLiteral(".tmp");
}

QCoro::Task<std::optional<VaultDocument>> FileVaultStore::load()
{
    co_return loadNow();
}

QCoro::Task<> FileVaultStore::save(const VaultDocument& document)
{
    saveNow(document);
    co_return;
}

QCoro::Task<> FileVaultStore::wipe()
{
    wipeNow();
    co_return;
}

std::optional<VaultDocument> FileVaultStore::loadNow()
{
    const QString path = filePath();
    if (QFileInfo::exists(path)) {
        return readDocument(path);
    }
    const QString temp = tempPath();
    if (!QFileInfo::exists(temp)) {
        return std::nullopt;
    }
    std::optional<VaultDocument> adopted;
    try {
        adopted = readDocument(temp);
    } catch (const VaultFormatException& e) {
        // A newer program's complete vault is not ours to delete.
        if (e.code() == QLatin1String("unsupported_version")) {
            throw;
        }
        // The save was cut off while writing: what it left is not a vault.
        removeIfPresent(temp);
        return std::nullopt;
    }
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        ioError(QStringLiteral("cannot rename %1: %2").arg(temp, errnoText()));
    }
    syncFolder(folder_);
    return adopted;
}

void FileVaultStore::saveNow(const VaultDocument& document)
{
    if (!QDir().mkpath(folder_)) {
        ioError(QStringLiteral("cannot create %1").arg(folder_));
    }
    if (!restricted_) {
        if (!applyOwnerOnly(folder_)) {
            ioError(QStringLiteral("cannot restrict %1").arg(folder_));
        }
        restricted_ = true;
    }
    const QByteArray bytes = dumpJson(document.toJson());
    try {
        writeOwnerOnlyAtomically(filePath(), tempPath(), bytes);
    } catch (const std::system_error& e) {
        ioError(QString::fromLocal8Bit(e.what()));
    }
    syncFolder(folder_);
}

void FileVaultStore::wipeNow()
{
    removeIfPresent(tempPath());
    removeIfPresent(filePath());
    syncFolder(folder_);
}

} // namespace qm
