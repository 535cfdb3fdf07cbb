#pragma once

#include "core/contracts/sftp_browser.h"
#include "ssh/ssh_transport.h"

#include <memory>

namespace qm {

class ResilientSession;
class TerminalSession;

// The browser over one SFTP client of a connection. The client is opened on first use by `open`
// and ended by `close` (or when the browser goes away).
class SysSftpBrowser final : public SftpBrowser {
public:
    using Opener = std::function<QCoro::Task<std::unique_ptr<SftpClient>>()>;

    explicit SysSftpBrowser(Opener open) : open_(std::move(open)) {}
    ~SysSftpBrowser() override;

    QCoro::Task<QString> home() override;
    QCoro::Task<std::vector<SftpBrowserEntry>> list(QString folder) override;
    QCoro::Task<void> upload(QString path, QByteArray bytes, Progress progress = {}) override;
    void close() override;

    // A browser with its own SFTP client on the session's current connection; std::logic_error
    // "session is not connected" on first use when there is none. Only SSH sessions have one:
    // std::invalid_argument for any other.
    static std::shared_ptr<SftpBrowser> forSession(const std::shared_ptr<TerminalSession>& session);

private:
    QCoro::Task<SftpClient*> client();

    Opener open_;
    std::unique_ptr<SftpClient> client_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool closed_ = false;
};

} // namespace qm
