#pragma once

#include <libssh/libssh.h>

namespace qm {

// What the parts of an I/O worker (its port forwards, its SFTP clients) reach of the connection
// they run on. The worker hands itself to each part's constructor through this; everything runs
// on the worker's thread.
class SshConnectionLink {
public:
    SshConnectionLink() = default;
    SshConnectionLink(const SshConnectionLink&) = delete;
    SshConnectionLink& operator=(const SshConnectionLink&) = delete;

    // The session; null before the connect and after the close.
    virtual ssh_session session() const = 0;
    // The session has ended (the host, the link or a close ended it).
    virtual bool ended() const = 0;
    // Throws SshChannelException(connectionClosed) unless the session is up.
    virtual void requireSession() const = 0;
    // libssh has lost the connection under the session, whether or not it has ended yet.
    virtual bool sessionLost() const = 0;
    // Another pump soon: packets that libssh read outside a pump are not announced again.
    virtual void schedulePump() = 0;

protected:
    ~SshConnectionLink() = default;
};

} // namespace qm
