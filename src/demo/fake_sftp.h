#pragma once

#include "core/contracts/pane_sftp_browser.h"
#include "files/memory_sftp_browser.h"


#include <memory>
#include <utility>
#include <vector>

namespace qm {

// The demo's files on this computer: a pick gives one small dump (4096 bytes, byte i = i mod 253),
// and every save succeeds without writing anything.
class FakeLocalFiles final : public LocalFiles {
public:
    QCoro::Task<std::vector<LocalPickedFile>> pick() override;
    QCoro::Task<bool> save(QString suggestedName, QByteArray bytes) override;
};

// The demo engine's SFTP browsers: every demo session has an in-memory tree of its own, the same
// one on every call for as long as the session lives, filled with the demo host on first use.
class FakeSftpBrowsers final : public SftpBrowserFactory {
public:
    std::shared_ptr<SftpBrowser> browserFor(const std::shared_ptr<TerminalSession>& session) override;
    std::unique_ptr<PaneSftpBrowser> paneFor(const std::shared_ptr<TerminalSession>& session) override;

    // The session's tree; its home is "/home/" and the user part of the session's endpoint.
    std::shared_ptr<MemorySftpBrowser> fakeSftpServer(const std::shared_ptr<TerminalSession>& session);
    // The demo host's folders and files under `home`.
    static void seedDemoTree(MemorySftpBrowser& tree, const QString& home);

private:
    std::vector<std::pair<std::weak_ptr<TerminalSession>, std::shared_ptr<MemorySftpBrowser>>> trees_;
    std::shared_ptr<FakeLocalFiles> localFiles_ = std::make_shared<FakeLocalFiles>();
};

} // namespace qm
