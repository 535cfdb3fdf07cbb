#include "core/regular_file.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

[[noreturn]] void unreadable(const QString& path)
{
    throw FileReadException(FileReadError::unreadable,
                            QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

[[noreturn]] void notAFile(const QString& path)
{
    throw FileReadException(FileReadError::notAFile, QStringLiteral("%1 is not a regular file").arg(path));
}

[[noreturn]] void tooLarge(const QString& path, qint64 maxBytes)
{
    throw FileReadException(FileReadError::tooLarge,
                            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes));
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

QByteArray readRegularFile(const QString& path, qint64 maxBytes)
{
    // The type is checked before opening (opening a FIFO for reading waits for a writer), and
    // again on the descriptor in case the name was swapped in between; non-blocking, so that
    // the open itself cannot hang either.
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) != 0) {
        unreadable(path);
    }
    if (!S_ISREG(before.st_mode)) {
        notAFile(path);
    }
    if (before.st_size > maxBytes) {
        tooLarge(path, maxBytes);
    }
    Descriptor file;
    file.fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        unreadable(path);
    }
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        notAFile(path);
    }
    // The size may grow while reading (or be wrong, as in /proc): the limit holds on what is read.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(std::min<qint64>(opened.st_size, maxBytes)) + 1);
    constexpr qint64 kChunk = 1 << 16;
    for (;;) {
        const qint64 room = std::min(kChunk, maxBytes + 1 - bytes.size());
        const qsizetype at = bytes.size();
        bytes.resize(at + room);
        const ssize_t n = ::read(file.fd, bytes.data() + at, static_cast<std::size_t>(room));
        if (n < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (n < 0) {
            unreadable(path);
        }
        bytes.resize(at + n);
        if (bytes.size() > maxBytes) {
            tooLarge(path, maxBytes);
        }
        if (n == 0) {
            return bytes;
        }
    }
}

QCoro::Task<QByteArray> readRegularFileInBackground(QString path, qint64 maxBytes)
{
    // The outcome comes back through a shared slot and the job is a named variable (GCC 12
    // destroys a capturing lambda written inside a co_await twice); exceptions do not cross
    // QtConcurrent unchanged, so the code and message are carried over.
    struct Outcome {
        QByteArray bytes;
        std::optional<FileReadException> error;
    };
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> job = QtConcurrent::run([path, maxBytes, outcome] {
        try {
            outcome->bytes = readRegularFile(path, maxBytes);
        } catch (const FileReadException& e) {
            outcome->error = e;
        }
    });
    co_await job;
    if (outcome->error) {
        throw *outcome->error;
    }
    QByteArray bytes = std::move(outcome->bytes);
    co_return bytes;
}

} // namespace qm
