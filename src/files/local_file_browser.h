#pragma once

// This computer's disk behind the engine's file-browser contract, for the editor's local folders.
// Entries carry no mode or owners (permission and owner changes are refused); a dangling link is
// reported as a link of size 0 with mode 0777.

#include "core/contracts/sftp_browser.h"

#include <QMap>

#include <system_error>

namespace qm {

class LocalFileBrowser : public SftpBrowser {
public:
    // The home folder comes from `environment` (HOME, else USERPROFILE); empty: the process's.
    explicit LocalFileBrowser(QMap<QString, QString> environment = {});

    QCoro::Task<QString> home() override;
    QCoro::Task<std::vector<SftpEntry>> list(QString path) override;
    QCoro::Task<std::optional<SftpEntry>> stat(QString path, bool followLink = true) override;
    QCoro::Task<void> mkdir(QString path) override;
    QCoro::Task<void> rename(QString from, QString to) override;
    // renameat2 without replacing; where the file system lacks it, a hard link and an unlink
    // (files and links only: a folder then fails with `unsupported`).
    QCoro::Task<void> renameNoReplace(QString from, QString to) override;
    QCoro::Task<void> remove(QString path) override;
    QCoro::Task<void> chmod(QString path, quint32 mode) override;
    QCoro::Task<void> chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid) override;
    QCoro::Task<void> upload(QString path, QByteArray bytes, Progress onProgress = {},
                             SftpWrite write = SftpWrite::replace) override;
    QCoro::Task<QByteArray> download(QString path, Progress onProgress = {}) override;
    // Through one descriptor: created exclusively without following a link, 0600, written and
    // flushed, then given its owners (where this user may) and mode. Never opened again by name.
    QCoro::Task<void> writeNew(QString path, QByteArray bytes, SftpNewFile finish) override;
    QCoro::Task<QString> realPath(QString path) override;
    void close() override { closed_ = true; }
    bool isClosed() const override { return closed_; }

    // Paths already use "/" here, and "\" is an ordinary character of a file name: unchanged.
    static QString normalize(const QString& path) { return path; }
    // The failure kind of an operating-system error code (POSIX errno or Windows error code).
    static SftpFailureKind kindOfCode(int code);
    // "<what>: <the system's words> (<path>)", its kind by the error's code.
    static SftpFailure failure(const QString& what, std::error_code error, const QString& path);

    // The entry of `path`, or none when nothing is there.
    static std::optional<SftpEntry> entryOf(const QString& path, bool followLink,
                                            const std::optional<QString>& name = std::nullopt);

private:
    QMap<QString, QString> environment_;
    // The files `writeNew` made, by path: (device, inode). Renaming one checks that the name
    // still holds it, before and after, so that an entry swapped in by someone who may write the
    // folder never takes the target's place.
    QMap<QString, std::pair<quint64, quint64>> written_;
    bool closed_ = false;
};

} // namespace qm
