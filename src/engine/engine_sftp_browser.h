#pragma once

#include "core/contracts/sftp_browser.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// The pane browser over the engine-level browser of one session.
class EngineSftpBrowser : public PaneSftpBrowser {
public:
    explicit EngineSftpBrowser(std::shared_ptr<SftpBrowser> browser);
    ~EngineSftpBrowser() override;
    EngineSftpBrowser(const EngineSftpBrowser&) = delete;
    EngineSftpBrowser& operator=(const EngineSftpBrowser&) = delete;

    QCoro::Task<QString> resolveInitialPath() override;
    QCoro::Task<std::vector<SftpBrowserEntry>> list(QString folder) override;
    QCoro::Task<SftpTransfer> uploadBytes(QString folder, QString name, QByteArray bytes) override;
    Observable<std::vector<SftpTransfer>>& transfers() override { return transfers_; }
    void dispose() override;

private:
    void update(int id, const std::function<void(SftpTransfer&)>& change);

    std::shared_ptr<SftpBrowser> browser_;
    std::optional<QString> home_;
    Observable<std::vector<SftpTransfer>> transfers_;
    int nextId_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The engine's SFTP-browser factory: `open` gives the engine-level browser of a session, and the
// pane browser wraps it.
class SessionSftpBrowsers : public SftpBrowserFactory {
public:
    using Open = std::function<std::shared_ptr<SftpBrowser>(const std::shared_ptr<TerminalSession>&)>;

    explicit SessionSftpBrowsers(Open open) : open_(std::move(open)) {}

    std::shared_ptr<SftpBrowser> browserFor(const std::shared_ptr<TerminalSession>& session) override;
    std::unique_ptr<PaneSftpBrowser> paneFor(const std::shared_ptr<TerminalSession>& session) override;

private:
    Open open_;
};

} // namespace qm
