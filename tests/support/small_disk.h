#pragma once

// A real small file system (tmpfs) mounted on a temporary folder, for what a full disk or a
// read-only folder does to the program's files: the kernel answers "no space left on device" and
// "read-only file system" itself. Needs the right to mount (the tests run as root); without it
// `mounted()` is false and the test skips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace qm::test {

class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        mounted_ = dir_.isValid()
                   && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_) {
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    // A folder inside the disk (made when missing).
    QString folder(const QString& name) const
    {
        QDir(path()).mkpath(name);
        return QDir(path()).filePath(name);
    }

    qint64 freeBytes() const
    {
        struct statvfs stats {};
        if (::statvfs(QFile::encodeName(path()).constData(), &stats) != 0) {
            return -1;
        }
        return static_cast<qint64>(stats.f_bavail) * static_cast<qint64>(stats.f_frsize);
    }

    // Fills the disk with a file of its own until only `leave` bytes are free.
    bool fillLeaving(qint64 leave)
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::Append)) {
            return false;
        }
        const QByteArray block(4096, 'x');
        while (freeBytes() > leave) {
            const qint64 chunk = std::min<qint64>(block.size(), freeBytes() - leave);
            if (filler.write(block.constData(), chunk) != chunk || !filler.flush()) {
                break;
            }
        }
        return freeBytes() <= leave + 4096;
    }
    // Frees what `fillLeaving` took.
    bool freeSpace() { return QFile::remove(fillerPath()) || !QFile::exists(fillerPath()); }

    // The whole file system read-only, or writable again.
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = readOnly ? static_cast<unsigned long>(MS_REMOUNT | MS_RDONLY) : static_cast<unsigned long>(MS_REMOUNT);
        return ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", flags, nullptr) == 0;
    }

private:
    QString fillerPath() const { return QDir(path()).filePath(QStringLiteral(".filler")); }

    QTemporaryDir dir_;
    bool mounted_ = false;
};

} // namespace qm::test
