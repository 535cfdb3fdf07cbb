#pragma once

#include <QString>

#include <libssh/libssh.h>

namespace qm {

// What the parts of an I/O worker (its channels, port forwards and SFTP clients) reach of the
// connection they run on. The worker hands itself to each part's constructor through this;
// everything runs on the worker's thread.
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

inline QString sessionError(ssh_session session)
{
    return QString::fromUtf8(ssh_get_error(session));
}

// Runs `fn` with the session in non-blocking mode: libssh then handles what has already arrived
// and returns instead of waiting for the host.
template <typename F>
auto nonBlocking(ssh_session session, F fn)
{
    ssh_set_blocking(session, 0);
    struct Restore {
        ssh_session session;
        ~Restore() { ssh_set_blocking(session, 1); }
    } restore{session};
    return fn();
}

} // namespace qm
