#pragma once

#include "ssh/sftp_transfer.h"
#include "ssh/ssh_connection_link.h"

#include <QString>

#include <libssh/sftp.h>

#include <functional>
#include <map>
#include <memory>

namespace qm {

// How far a transfer has come after one step.
struct SftpStep {
    quint64 done = 0;
    quint64 total = 0;
    bool finished = false;
};

// The SFTP clients of one connection, one libssh client per id, and the transfers running on
// clients of their own. Owned by the connection's I/O worker and used only on its thread.
class SshSftpClients {
public:
    explicit SshSftpClients(SshConnectionLink& connection) : connection_(connection) {}
    SshSftpClients(const SshSftpClients&) = delete;
    SshSftpClients& operator=(const SshSftpClients&) = delete;
    ~SshSftpClients() { closeAll(); }

    void open(int id);
    void close(int id);
    sftp_session client(int id) const;
    // A transfer on an SFTP client of its own (id): `make` opens it on that client.
    void startTransfer(int id, const std::function<std::unique_ptr<SftpJob>(sftp_session)>& make);
    // Moves the transfer on by one step; when it is done (or failed) it and its client are gone.
    SftpStep transferStep(int id);
    void cancelTransfer(int id);

    // Unfinished transfers remove their temporary files now.
    void endTransfers() { transfers_.clear(); }
    // Every transfer, then every client: before the session they run on goes.
    void closeAll();

private:
    SshConnectionLink& connection_;
    std::map<int, sftp_session> clients_;
    std::map<int, std::unique_ptr<SftpJob>> transfers_;
};

} // namespace qm
