#pragma once

#include <QSet>
#include <QString>

#include <libssh/libssh.h>

#include <functional>
#include <map>

class QTcpServer;
class QTcpSocket;

namespace qm {

class SshIoWorker;

// The port forwards of one connection: local and dynamic (SOCKS) listeners, remote forwards the
// host listens for, and the local sockets tied to their channels. The channels themselves are the
// worker's; this owns what is particular to forwards. Owned by the I/O worker, on its thread.
class SshPortForwards {
public:
    explicit SshPortForwards(SshIoWorker& worker) : worker_(worker) {}
    SshPortForwards(const SshPortForwards&) = delete;
    SshPortForwards& operator=(const SshPortForwards&) = delete;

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
    // A forward's channel has ended.
    void channelEnded(int forwardId, int channelId);

    // Moves what the local socket of a forward channel has into the channel, within its bound.
    void pullSocket(int channelId);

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
    // Makes a channel of the worker that carries `socket`.
    int addSocketChannel(int forwardId, ssh_channel channel, QTcpSocket* socket, const QByteArray& pending = {});
    void attachSocket(int channelId, QTcpSocket* socket);

    SshIoWorker& worker_;
    std::map<int, Forward> forwards_;
};

} // namespace qm
