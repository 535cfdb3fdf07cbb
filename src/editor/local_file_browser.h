#pragma once

// The files of this computer behind the browser contract, so that the editor opens a local folder
// the way it opens one on a host. Paths use "/" on every system.

#include "core/contracts/sftp_browser.h"

namespace qm {

class LocalFileBrowser final : public SftpBrowser {
public:
    // Backslashes become "/"; then the same form as every other path (no trailing "/").
    static QString normalize(const QString& path);

    QCoro::Task<QString> home() override;
    QCoro::Task<std::vector<SftpEntry>> list(QString path) override;
    QCoro::Task<std::optional<SftpEntry>> stat(QString path, bool followLink = true) override;
    QCoro::Task<void> mkdir(QString path) override;
    // A file at the target is replaced, as over SFTP; a folder there refuses.
    QCoro::Task<void> rename(QString from, QString to) override;
    QCoro::Task<void> remove(QString path) override;
    QCoro::Task<void> chmod(QString path, quint32 mode) override;
    QCoro::Task<void> chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid) override;
    QCoro::Task<void> upload(QString path, QByteArray bytes, Progress onProgress = {},
                             SftpWrite write = SftpWrite::replace) override;
    QCoro::Task<QByteArray> download(QString path, Progress onProgress = {}) override;
    QCoro::Task<QString> realPath(QString path) override;
    void close() override { closed_ = true; }
    bool isClosed() const override { return closed_; }

private:
    void checkOpen() const;
    bool closed_ = false;
};

} // namespace qm
