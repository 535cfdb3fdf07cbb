#include "vault/file_vault_store.h"

#include "core/owner_only.h"
#include "core/regular_file.h"
#include "core/session_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qm {

namespace {

[[noreturn]] void ioError(const QString& what)
{
    throw VaultException(VaultError::ioError, what);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A write into `folder` that failed with `error`: a full disk and a folder that cannot be written
// are said as such, naming the folder (what the user can mend); anything else is an I/O error
// with the system's words.
[[noreturn]] void writeError(const QString& folder, int error, const QString& what)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        throw VaultException(VaultError::diskFull, QDir::toNativeSeparators(folder));
    case EROFS:
    case EACCES:
    case EPERM:
        throw VaultException(VaultError::folderReadOnly, QDir::toNativeSeparators(folder));
    default:
        ioError(what);
    }
}

VaultDocument readDocument(const QString& path)
{
    // Anything but a regular file (a FIFO or a device under the vault's name would hang start-up)
    // is refused unopened; a file far larger than any vault is refused unread.
    QByteArray bytes;
    try {
        bytes = readRegularFile(path, FileVaultStore::maxFileBytes);
    } catch (const FileReadException& e) {
        throw VaultException(e.is(FileReadError::tooLarge) ? VaultError::vaultFileTooLarge : VaultError::ioError,
                             e.message());
    }
    const auto json = tryParseJson(bytes);
    if (!json) {
        throw VaultFormatException(VaultError::corrupted, QStringLiteral("not json"));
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

// The saves of one document taken together into one write, and the event they wait for.
// `document` is the caller's, alive until the batch completes; none once the write copied it.
struct SaveBatch {
    const VaultDocument* document = nullptr;
    OnceEvent written;
    std::exception_ptr error;
};

struct FileVaultStore::Writer {
    QString folder;
    QString path;
    QString tempPath;
    bool restricted = false;  // touched only by the one write running
    // The writes to come, in the order they were asked for; only on the owning thread. Saves of
    // one document join its batch at the back; another document gets a batch of its own, so every
    // document handed to `save` is written before its caller hears "saved".
    std::deque<std::shared_ptr<SaveBatch>> queued;
    bool draining = false;
    OnceEvent idle;            // fired when a drain ends; a new one per drain
    QFuture<void> job;         // the write under way, if any
    int writesDone = 0;

    // Writes `document` atomically; throws VaultException "disk_full", "folder_read_only" or "io_error".
    void write(const VaultDocument& document)
    {
        errno = 0;
        if (!QDir().mkpath(folder)) {
            writeError(folder, errno, QStringLiteral("cannot create %1").arg(folder));
        }
        if (!restricted) {
            errno = 0;
            if (!applyOwnerOnly(folder)) {
                // Only a read-only file system says why; a folder of another owner stays an I/O error.
                writeError(folder, errno == EROFS ? EROFS : 0, QStringLiteral("cannot restrict %1").arg(folder));
            }
            restricted = true;
        }
        const QByteArray bytes = dumpJson(document.toJson());
        try {
            writeOwnerOnlyAtomically(path, tempPath, bytes);
        } catch (const std::system_error& e) {
            writeError(folder, e.code().value(), QString::fromLocal8Bit(e.what()));
        }
        syncFolder(folder);
    }

    // Writes `batch` on this thread and completes its saves.
    void writeNow(const std::shared_ptr<SaveBatch>& batch)
    {
        try {
            write(*batch->document);
        } catch (...) {
            batch->error = std::current_exception();
        }
        batch->document = nullptr;
        ++writesDone;
        batch->written.fire();
    }
};

namespace {

// Writes queued batches one after the other on a worker thread until none is left.
QCoro::Task<> drain(std::shared_ptr<FileVaultStore::Writer> writer)
{
    writer->draining = true;
    writer->idle = OnceEvent();
    while (!writer->queued.empty()) {
        const std::shared_ptr<SaveBatch> batch = writer->queued.front();
        writer->queued.pop_front();
        // Copied here, once per write, so a burst of saves costs the event loop one copy.
        auto document = std::make_shared<const VaultDocument>(*batch->document);
        batch->document = nullptr;
        auto error = std::make_shared<std::exception_ptr>();
        // Named before it is awaited: GCC 12 destroys a capturing lambda inside co_await twice.
        QFuture<void> job = QtConcurrent::run([writer, document, error] {
            try {
                writer->write(*document);
            } catch (...) {
                *error = std::current_exception();
            }
        });
        writer->job = job;
        co_await job;
        writer->job = QFuture<void>();
        batch->error = *error;
        ++writer->writesDone;
        // Saves resumed here may queue the next batch; this loop writes it.
        batch->written.fire();
    }
    writer->draining = false;
    writer->idle.fire();
}

} // namespace

FileVaultStore::FileVaultStore(QString dataFolder, QString fileName)
    : folder_(std::move(dataFolder)), fileName_(std::move(fileName)), writer_(std::make_shared<Writer>())
{
    writer_->folder = folder_;
    writer_->path = filePath();
    writer_->tempPath = tempPath();
}

FileVaultStore::~FileVaultStore()
{
    flush();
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
    const std::shared_ptr<Writer> writer = writer_; // the store may be gone when the write ends
    if (writer->queued.empty() || writer->queued.back()->document != &document) {
        writer->queued.push_back(std::make_shared<SaveBatch>());
        writer->queued.back()->document = &document;
    }
    const std::shared_ptr<SaveBatch> batch = writer->queued.back();
    if (!writer->draining) {
        drain(writer);
    }
    OnceEvent written = batch->written;
    co_await written;
    if (batch->error) {
        std::rethrow_exception(batch->error);
    }
}

int FileVaultStore::writesDone() const
{
    return writer_->writesDone;
}

void FileVaultStore::flush()
{
    if (writer_->job.isRunning()) {
        writer_->job.waitForFinished();
    }
    // The drain resumes later and finds nothing queued.
    while (!writer_->queued.empty()) {
        const std::shared_ptr<SaveBatch> batch = writer_->queued.front();
        writer_->queued.pop_front();
        writer_->writeNow(batch);
    }
}

QCoro::Task<> FileVaultStore::wipe()
{
    const std::shared_ptr<Writer> writer = writer_;
    const QString settings = settingsPath();
    while (writer->draining) {
        OnceEvent idle = writer->idle;
        co_await idle;
    }
    removeIfPresent(writer->tempPath);
    removeIfPresent(writer->path);
    removeIfPresent(settings + QStringLiteral(".tmp"));
    removeIfPresent(settings);
    syncFolder(writer->folder);
}

QString FileVaultStore::settingsPath() const
{
    return filePath() + QStringLiteral(".settings");
}

std::optional<QString> FileVaultStore::loadSettingsInForce() const
{
    const QString path = settingsPath();
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    try {
        const QString blob = QString::fromLatin1(readRegularFile(path, maxSettingsBytes)).trimmed();
        return blob.isEmpty() ? std::nullopt : std::optional<QString>(blob);
    } catch (const FileReadException&) {
        // Only a stand-in: without it the defaults stand in, as before this file existed.
        return std::nullopt;
    }
}

void FileVaultStore::saveSettingsInForce(const QString& blob)
{
    errno = 0;
    if (!QDir().mkpath(folder_)) {
        writeError(folder_, errno, QStringLiteral("cannot create %1").arg(folder_));
    }
    try {
        writeOwnerOnlyAtomically(settingsPath(), settingsPath() + QStringLiteral(".tmp"), blob.toLatin1());
    } catch (const std::system_error& e) {
        writeError(folder_, e.code().value(), QString::fromLocal8Bit(e.what()));
    }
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
        if (e.is(VaultError::unsupportedVersion)) {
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

} // namespace qm
