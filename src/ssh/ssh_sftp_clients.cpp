/*
 * Keeps libssh SFTP clients by id and moves file transfers on step by step, each on a client
 * stored under the transfer's own id. startTransfer opens that client and puts a job on it;
 * transferStep is then called until its result says finished. The end, a failure or cancelTransfer
 * drops the job first and its client second, because the job works on that client.
 */
#include "ssh/ssh_sftp_clients.h"

#include "ssh/ssh_transport.h"

namespace qm {

void SshSftpClients::open(int id)
{
    connection_.requireSession();
    sftp_session s = sftp_new(connection_.session());
    if (!s || sftp_init(s) != SSH_OK) {
        // The text is read before sftp_free, which works on the same session and could replace its
        // last error.
        const QString message = sessionError(connection_.session());
        if (s) {
            sftp_free(s);
        }
        throw SshChannelException(ChannelError::sftpFailed, message);
    }
    clients_[id] = s;
}

void SshSftpClients::close(int id)
{
    const auto it = clients_.find(id);
    if (it != clients_.end()) {
        sftp_free(it->second);
        clients_.erase(it);
    }
}

void SshSftpClients::closeAll()
{
    transfers_.clear(); // before the clients they run on
    for (auto& [id, s] : clients_) {
        sftp_free(s);
    }
    clients_.clear();
}

sftp_session SshSftpClients::client(int id) const
{
    const auto it = clients_.find(id);
    if (it == clients_.end() || connection_.ended()) {
        throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("sftp closed"));
    }
    return it->second;
}

void SshSftpClients::startTransfer(int id, const std::function<std::unique_ptr<SftpJob>(sftp_session)>& make)
{
    open(id);
    try {
        // The right side runs before the map gains an entry, so a throwing `make` leaves no empty
        // job and only the client needs closing.
        transfers_[id] = make(clients_.at(id));
    } catch (...) {
        close(id);
        throw;
    }
}

SftpStep SshSftpClients::transferStep(int id)
{
    const auto it = transfers_.find(id);
    if (connection_.ended()) {
        cancelTransfer(id);
        throw SshChannelException(ChannelError::connectionClosed, QStringLiteral("connection lost"));
    }
    if (it == transfers_.end()) {
        cancelTransfer(id);
        throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("sftp closed"));
    }
    SftpJob& job = *it->second;
    SftpStep result;
    try {
        result.finished = job.step();
        if (result.finished) {
            job.finish();
        }
        result.done = job.done();
        result.total = job.total();
    } catch (...) {
        cancelTransfer(id);
        if (connection_.sessionLost()) {
            // Every other channel learns of it too, rather than on the next pass.
            connection_.schedulePump();
            // The library's own error ("sftp error 2") says nothing of what happened.
            throw SshChannelException(ChannelError::connectionClosed, QStringLiteral("connection lost"));
        }
        throw;
    }
    if (result.finished) {
        // `job` refers into the map and dies here, which is why done and total were copied out
        // first.
        cancelTransfer(id);
    }
    return result;
}

// An id without a job or client is ignored, so this suits every state a transfer can be in.
void SshSftpClients::cancelTransfer(int id)
{
    transfers_.erase(id);
    close(id);
}

} // namespace qm
