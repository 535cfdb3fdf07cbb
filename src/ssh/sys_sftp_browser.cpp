#include "ssh/sys_sftp_browser.h"

#include "ssh/resilient_session.h"

#include <stdexcept>

namespace qm {

SysSftpBrowser::~SysSftpBrowser()
{
    *alive_ = false;
    close();
}

void SysSftpBrowser::close()
{
    closed_ = true;
    if (client_) {
        client_->close();
        client_.reset();
    }
}

QCoro::Task<SftpClient*> SysSftpBrowser::client()
{
    if (closed_) {
        throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("sftp closed"));
    }
    if (!client_) {
        const std::shared_ptr<bool> alive = alive_;
        std::unique_ptr<SftpClient> opened = co_await open_();
        if (!*alive) {
            opened->close();
            throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("sftp closed"));
        }
        if (closed_) {
            opened->close();
            throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("sftp closed"));
        }
        if (!client_) {
            client_ = std::move(opened);
        } else {
            opened->close(); // another call opened one meanwhile
        }
    }
    co_return client_.get();
}

QCoro::Task<QString> SysSftpBrowser::home()
{
    SftpClient* sftp = co_await client();
    QString home = co_await sftp->home();
    co_return home;
}

QCoro::Task<std::vector<SftpBrowserEntry>> SysSftpBrowser::list(QString folder)
{
    SftpClient* sftp = co_await client();
    const std::vector<SftpEntry> entries = co_await sftp->list(std::move(folder));
    std::vector<SftpBrowserEntry> out;
    out.reserve(entries.size());
    for (const SftpEntry& entry : entries) {
        out.push_back(SftpBrowserEntry{entry.name, entry.size, entry.isDirectory});
    }
    co_return out;
}

QCoro::Task<void> SysSftpBrowser::upload(QString path, QByteArray bytes, Progress progress)
{
    SftpClient* sftp = co_await client();
    co_await sftp->upload(std::move(path), std::move(bytes), std::move(progress));
}

namespace {

// A free coroutine, not a capturing lambda: its frame owns what it reads after suspending.
QCoro::Task<std::unique_ptr<SftpClient>> openOnSession(std::weak_ptr<ResilientSession> weak)
{
    const std::shared_ptr<ResilientSession> held = weak.lock();
    if (!held || !held->isConnected() || held->transport() == nullptr) {
        throw std::logic_error("session is not connected");
    }
    SshTransport* transport = held->transport();
    std::unique_ptr<SftpClient> opened = co_await transport->openSftp();
    if (held->transport() != transport) {
        // The connection was replaced while the client opened: it belongs to a gone transport.
        opened->close();
        throw std::logic_error("session is not connected");
    }
    co_return opened;
}

} // namespace

std::shared_ptr<SftpBrowser> SysSftpBrowser::forSession(const std::shared_ptr<TerminalSession>& session)
{
    auto ssh = std::dynamic_pointer_cast<ResilientSession>(session);
    if (!ssh) {
        throw std::invalid_argument("SFTP needs an SSH session");
    }
    std::weak_ptr<ResilientSession> weak = ssh;
    return std::make_shared<SysSftpBrowser>([weak] { return openOnSession(weak); });
}

} // namespace qm
