/*
 * Serves made-up local files and an in-memory SFTP tree per terminal session. Both browserFor and
 * paneFor go through fakeSftpServer, so a pane and a plain browser of one session show the same
 * files and see each other's changes. The table holds sessions by weak pointer and therefore keeps
 * none of them alive.
 */
#include "demo/fake_sftp.h"

#include "core/contracts/session_manager.h"
#include "demo/demo_file_tree.h"
#include "files/engine_sftp_browser.h"

#include <stdexcept>

namespace qm {

QCoro::Task<std::vector<LocalPickedFile>> FakeLocalFiles::pick()
{
    std::vector<LocalPickedFile> files{{QStringLiteral("dump-local.sql.gz"), demoBytes(4096, 1, 253)}};
    co_return files;
}

QCoro::Task<bool> FakeLocalFiles::save(QString, QByteArray)
{
    co_return true;
}

void FakeSftpBrowsers::seedDemoTree(MemorySftpBrowser& tree, const QString& home)
{
    seedDemoFileTree(tree, home);
}

std::shared_ptr<MemorySftpBrowser> FakeSftpBrowsers::fakeSftpServer(const std::shared_ptr<TerminalSession>& session)
{
    // browserFor and paneFor do not check for null themselves, so this exception reaches their
    // callers too.
    if (!session) {
        throw std::invalid_argument("SFTP needs an engine session");
    }
    // A tree lives as long as its session: the entries of sessions that are gone are dropped.
    std::erase_if(trees_, [](const auto& entry) { return entry.first.expired(); });
    for (const auto& [owner, tree] : trees_) {
        if (owner.lock() == session) {
            return tree;
        }
    }
    // The endpoint is read only when the tree is created; later calls return above and the home
    // stays as it was.
    const QString home = demoHomeFor(session->endpoint());
    auto tree = std::make_shared<MemorySftpBrowser>(home);
    seedDemoTree(*tree, home);
    trees_.emplace_back(session, tree);
    return tree;
}

std::shared_ptr<SftpBrowser> FakeSftpBrowsers::browserFor(const std::shared_ptr<TerminalSession>& session)
{
    return fakeSftpServer(session);
}

std::unique_ptr<PaneSftpBrowser> FakeSftpBrowsers::paneFor(const std::shared_ptr<TerminalSession>& session)
{
    const std::shared_ptr<SftpBrowser> tree = fakeSftpServer(session);
    // The tree stays with its session: the pane's end does not close it.
    return std::make_unique<EngineSftpBrowser>(EngineSftpBrowser::over(tree), localFiles_);
}

} // namespace qm
