#pragma once

#include "core/contracts/sftp_browser.h"
#include "ssh/ssh_transport.h"

#include <memory>

namespace qm {

class TerminalSession;

// The file browser of a host over one SFTP client of its connection. The requests that change
// something (mkdir, rename, remove, chmod, chown) and `stat` turn the server's refusals into
// SftpFailures; listing, transfers and `home` pass the client's errors on as they come.
class SysSftpBrowser final : public SftpBrowser {
public:
    explicit SysSftpBrowser(std::unique_ptr<SftpClient> client);
    ~SysSftpBrowser() override;

    QCoro::Task<QString> home() override;
    QCoro::Task<std::vector<SftpEntry>> list(QString path) override;
    QCoro::Task<std::optional<SftpEntry>> stat(QString path, bool followLink = true) override;
    QCoro::Task<void> mkdir(QString path) override;
    QCoro::Task<void> rename(QString from, QString to) override;
    // The plain SFTP rename: OpenSSH's server links a file to its new name (which fails on an
    // existing one) and checks a folder's or link's target name just before renaming it.
    QCoro::Task<void> renameNoReplace(QString from, QString to) override;
    QCoro::Task<void> remove(QString path) override;
    QCoro::Task<void> chmod(QString path, quint32 mode) override;
    QCoro::Task<void> chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid) override;
    // Written under a hidden temporary name and renamed over the target, which keeps its mode: a
    // failure leaves the old file as it was, and a link at the path is replaced. An exclusive
    // write opens the path itself.
    QCoro::Task<void> upload(QString path, QByteArray bytes, Progress onProgress = {},
                             SftpWrite write = SftpWrite::replace) override;
    QCoro::Task<QByteArray> download(QString path, Progress onProgress = {}) override;
    QCoro::Task<QString> realPath(QString path) override;
    void close() override;
    bool isClosed() const override;

    // The client underneath, for transfers streamed between files.
    SftpClient& client() { return *client_; }

    // The failure for a refused request about `path`: the server's message, or "SFTP error "
    // and the code when it gave none.
    static SftpFailure failureOf(const SftpStatusException& status, const QString& path);

    // A browser that takes the session's own SFTP browser anew for every call, so that it goes
    // on over a new connection after a reconnect. `close` ends only this handle: the session
    // keeps its channel for its other users. Only SSH sessions have one: std::invalid_argument
    // for any other; std::logic_error "session is not connected" while it is not.
    static std::shared_ptr<SftpBrowser> forSession(const std::shared_ptr<TerminalSession>& session);

private:
    // Whether anything is at the path itself (an LSTAT the server answers).
    QCoro::Task<bool> isThere(QString path);

    std::unique_ptr<SftpClient> client_;
    bool closed_ = false;
};

} // namespace qm
