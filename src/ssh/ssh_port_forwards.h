#pragma once

#include "ssh/ssh_connection_link.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <libssh/libssh.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QObject;
class QTcpServer;
class QTcpSocket;

namespace qm {

// The connection's channels as the port forwards use them: a forward's channel is one of them,
// read and written by the worker's pump like any other.
class SshForwardChannels {
public:
    // Makes a channel for an opened forward channel; `input` goes to the host first.
    virtual int addSocketChannel(ssh_channel channel, const QByteArray& input) = 0;
    // The input a channel holds that the host's window has not taken yet; none once the channel
    // is gone or its input closed.
    virtual std::optional<qint64> inputQueued(int id) const = 0;
    virtual void writeChannel(int id, const QByteArray& bytes) = 0;
    virtual void closeStdin(int id) = 0;
    virtual void closeChannel(int id) = 0;

protected:
    ~SshForwardChannels() = default;
};

// What the port forwards reach of the connection beside its channels.
class SshForwardLink : public SshConnectionLink {
public:
    // libssh keeps one global request at a time: a forward request waits for a pending keep-alive.
    virtual void settleKeepalive() = 0;
    // The socket is watched from now on, also without channels (a remote forward's connections).
    virtual void watchSocket() = 0;
    // What libssh has read from the socket so far.
    virtual std::uint64_t bytesRead() const = 0;

protected:
    ~SshForwardLink() = default;
};

// The port forwards of one connection: local and dynamic (SOCKS) listeners, remote forwards the
// host listens for, and the local sockets tied to their channels. The channels themselves are the
// connection's; this owns what is particular to forwards. Owned by the I/O worker, on its thread;
// `context` (the worker) parents the listeners and receives the sockets' signals.
class SshPortForwards {
public:
    SshPortForwards(QObject& context, SshForwardLink& connection, SshForwardChannels& channels)
        : context_(context), connection_(connection), channels_(channels)
    {
    }
    SshPortForwards(const SshPortForwards&) = delete;
    SshPortForwards& operator=(const SshPortForwards&) = delete;

    // What a forward holds in either direction before it stops reading that side.
    static constexpr qint64 kBacklog = 256 * 1024;

    // Each returns the port bound.
    int openLocal(int forwardId, const QString& bindAddress, int bindPort, const QString& destination,
                  int destinationPort);
    int openDynamic(int forwardId, const QString& bindAddress, int bindPort);
    int openRemote(int forwardId, const QString& bindAddress, int bindPort, const QString& destination,
                   int destinationPort);
    void close(int forwardId);

    bool hasRemote() const;
    // Takes the connections the host opened for remote forwards.
    void acceptRemoteChannels();
    // Asks the host to stop one remote forward, without waiting (the session is going).
    void cancelFirstRemote();
    // Stops every listener and forgets every forward (the channels end with the session).
    void closeAll();
    // A forward's channel has ended: its local socket goes.
    void channelEnded(int channelId);

    // Moves what the local socket of a forward channel has into the channel, within its bound.
    void pullSocket(int channelId);
    // The host's output for a channel goes to its local socket.
    void deliver(int channelId, const char* data, int size, bool isStderr);
    // The channel's output is held while its local end is still connecting or behind.
    bool holdsBack(int channelId) const;
    // The host ended a channel's output: its local socket closes once it has written the rest.
    void outputEnded(int channelId);

private:
    struct Forward {
        QTcpServer* server = nullptr; // local and dynamic
        bool remote = false;
        QString bindAddress;
        int boundPort = 0;
        QString destination;
        int destinationPort = 0;
        QSet<int> channels;
    };

    int listen(int forwardId, const QString& bindAddress, int bindPort, const std::function<void(QTcpSocket*)>& accept);
    void acceptLocal(int forwardId, QTcpSocket* socket, const QString& destination, int destinationPort);
    void acceptSocks(int forwardId, QTcpSocket* socket);
    void acceptRemote(ssh_channel channel, int port);
    // The local end of one of the connection's channels.
    struct Link {
        int forwardId = -1;
        QTcpSocket* socket = nullptr;
    };

    // Makes a channel that carries `socket`.
    int addSocketChannel(int forwardId, ssh_channel channel, QTcpSocket* socket, const QByteArray& pending = {});
    void attachSocket(int channelId, QTcpSocket* socket);
    QTcpSocket* socketOf(int channelId) const;

    QObject& context_;
    SshForwardLink& connection_;
    SshForwardChannels& channels_;
    std::map<int, Forward> forwards_;
    std::map<int, Link> links_;
};

} // namespace qm
