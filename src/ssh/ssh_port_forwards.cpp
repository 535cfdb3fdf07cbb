#include "ssh/ssh_port_forwards.h"

#include "ssh/ssh_transport.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace qm {

QTcpSocket* SshPortForwards::socketOf(int channelId) const
{
    const auto it = links_.find(channelId);
    return it == links_.end() ? nullptr : it->second.socket;
}

void SshPortForwards::pullSocket(int channelId)
{
    QTcpSocket* socket = socketOf(channelId);
    if (!socket) {
        return;
    }
    // Read no more than the channel can hold: the rest stays in the socket, and TCP holds the
    // local peer back.
    for (;;) {
        const std::optional<qint64> queued = channels_.inputQueued(channelId);
        if (!queued || *queued >= kBacklog || socket->bytesAvailable() <= 0) {
            return;
        }
        channels_.writeChannel(channelId, socket->read(kBacklog - *queued));
    }
}

void SshPortForwards::deliver(int channelId, const char* data, int size, bool isStderr)
{
    QTcpSocket* socket = socketOf(channelId);
    if (socket && !isStderr) {
        socket->write(data, size);
    }
}

bool SshPortForwards::holdsBack(int channelId) const
{
    // Also while the local end of a remote forward is still connecting: its bytes wait.
    const QTcpSocket* socket = socketOf(channelId);
    return socket && (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() >= kBacklog);
}

void SshPortForwards::outputEnded(int channelId)
{
    QTcpSocket* socket = socketOf(channelId);
    if (socket && socket->bytesToWrite() == 0) {
        // Disconnecting may emit `disconnected` at once, whose handler finishes the channel.
        socket->disconnectFromHost();
    }
}

void SshPortForwards::attachSocket(int channelId, QTcpSocket* socket)
{
    socket->setReadBufferSize(kBacklog);
    QObject::connect(socket, &QTcpSocket::readyRead, &context_, [this, channelId] {
        // Writing to the channel may read packets of other channels: a pump hands them on.
        const std::uint64_t before = connection_.bytesRead();
        pullSocket(channelId);
        if (connection_.bytesRead() != before) {
            connection_.schedulePump();
        }
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, &context_, [this] { connection_.schedulePump(); });
    QObject::connect(socket, &QTcpSocket::disconnected, &context_, [this, channelId, socket] {
        pullSocket(channelId);
        if (channels_.inputQueued(channelId)) {
            channels_.writeChannel(channelId, socket->readAll());
            channels_.closeStdin(channelId);
            channels_.closeChannel(channelId);
        }
    });
    pullSocket(channelId);
    connection_.schedulePump();
}

int SshPortForwards::addSocketChannel(int forwardId, ssh_channel channel, QTcpSocket* socket, const QByteArray& pending)
{
    const int id = channels_.addSocketChannel(channel, pending);
    links_[id] = Link{forwardId, socket};
    forwards_[forwardId].channels.insert(id);
    return id;
}

void SshPortForwards::channelEnded(int channelId)
{
    const auto it = links_.find(channelId);
    if (it == links_.end()) {
        return;
    }
    const Link link = it->second;
    links_.erase(it);
    if (link.socket) {
        link.socket->disconnect(&context_);
        link.socket->disconnectFromHost();
        link.socket->deleteLater();
    }
    if (const auto f = forwards_.find(link.forwardId); f != forwards_.end()) {
        f->second.channels.remove(channelId);
    }
}

void SshPortForwards::acceptLocal(int forwardId, QTcpSocket* socket, const QString& destination, int destinationPort)
{
    ssh_session session = connection_.ended() ? nullptr : connection_.session();
    ssh_channel channel = session ? ssh_channel_new(session) : nullptr;
    if (!channel
        || ssh_channel_open_forward(channel, destination.toUtf8().constData(), destinationPort,
                                    socket->peerAddress().toString().toUtf8().constData(), socket->peerPort())
               != SSH_OK) {
        if (channel) {
            ssh_channel_free(channel);
        }
        socket->abort();
        socket->deleteLater();
        return;
    }
    attachSocket(addSocketChannel(forwardId, channel, socket), socket);
}

int SshPortForwards::listen(int forwardId, const QString& bindAddress, int bindPort,
                            const std::function<void(QTcpSocket*)>& accept)
{
    auto* server = new QTcpServer(&context_);
    if (!server->listen(QHostAddress(bindAddress), static_cast<quint16>(bindPort))) {
        const QString message = server->errorString();
        delete server;
        throw SshChannelException(ChannelError::bindFailed, message);
    }
    QObject::connect(server, &QTcpServer::newConnection, &context_, [server, accept] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            socket->setParent(nullptr);
            accept(socket);
        }
    });
    Forward f;
    f.server = server;
    f.boundPort = server->serverPort();
    forwards_[forwardId] = f;
    return f.boundPort;
}

int SshPortForwards::openLocal(int forwardId, const QString& bindAddress, int bindPort, const QString& destination,
                               int destinationPort)
{
    return listen(forwardId, bindAddress, bindPort, [=, this](QTcpSocket* socket) {
        acceptLocal(forwardId, socket, destination, destinationPort);
    });
}

// SOCKS5 without authentication, CONNECT only: enough for browsers and curl.
void SshPortForwards::acceptSocks(int forwardId, QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    auto greeted = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, &context_, [=, this] {
        buffer->append(socket->readAll());
        const auto* p = reinterpret_cast<const uchar*>(buffer->constData());
        if (!*greeted) {
            if (buffer->size() < 2 || buffer->size() < 2 + p[1]) {
                return;
            }
            if (p[0] != 5) {
                socket->abort();
                return;
            }
            buffer->remove(0, 2 + p[1]);
            socket->write(QByteArray("\x05\x00", 2));
            *greeted = true;
            p = reinterpret_cast<const uchar*>(buffer->constData());
        }
        if (buffer->size() < 5) {
            return;
        }
        QString host;
        qsizetype end = 0;
        if (p[3] == 1 && buffer->size() >= 10) {
            host = QHostAddress(qFromBigEndian<quint32>(p + 4)).toString();
            end = 8;
        } else if (p[3] == 3 && buffer->size() >= 7 + p[4]) {
            host = QString::fromUtf8(buffer->mid(5, p[4]));
            end = 5 + p[4];
        } else if (p[3] == 4 && buffer->size() >= 22) {
            host = QHostAddress(p + 4).toString();
            end = 20;
        } else if (p[3] != 1 && p[3] != 3 && p[3] != 4) {
            socket->abort();
            return;
        } else {
            return;
        }
        const int port = (p[end] << 8) | p[end + 1];
        const bool connectCommand = p[0] == 5 && p[1] == 1;
        buffer->remove(0, end + 2);
        socket->disconnect(&context_);
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        ssh_session session = connection_.ended() ? nullptr : connection_.session();
        ssh_channel channel = connectCommand && session ? ssh_channel_new(session) : nullptr;
        if (!channel
            || ssh_channel_open_forward(channel, host.toUtf8().constData(), port, "127.0.0.1", socket->peerPort())
                   != SSH_OK) {
            if (channel) {
                ssh_channel_free(channel);
            }
            socket->write(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            socket->disconnectFromHost();
            socket->deleteLater();
            return;
        }
        socket->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        attachSocket(addSocketChannel(forwardId, channel, socket, *buffer), socket);
    });
}

int SshPortForwards::openDynamic(int forwardId, const QString& bindAddress, int bindPort)
{
    return listen(forwardId, bindAddress, bindPort, [=, this](QTcpSocket* socket) { acceptSocks(forwardId, socket); });
}

int SshPortForwards::openRemote(int forwardId, const QString& bindAddress, int bindPort, const QString& destination,
                                int destinationPort)
{
    connection_.requireSession();
    connection_.settleKeepalive();
    int bound = 0;
    if (ssh_channel_listen_forward(connection_.session(), bindAddress.toUtf8().constData(), bindPort, &bound) != SSH_OK) {
        throw SshChannelException(ChannelError::remoteForwardRefused, QStringLiteral("remote forward refused by the server"));
    }
    Forward f;
    f.remote = true;
    f.bindAddress = bindAddress;
    f.boundPort = bindPort != 0 ? bindPort : bound;
    f.destination = destination;
    f.destinationPort = destinationPort;
    forwards_[forwardId] = f;
    connection_.watchSocket();
    return f.boundPort;
}

bool SshPortForwards::hasRemote() const
{
    bool remote = false;
    for (const auto& [id, f] : forwards_) {
        remote = remote || f.remote;
    }
    return remote;
}

void SshPortForwards::acceptRemoteChannels()
{
    int port = 0;
    while (ssh_channel channel = ssh_channel_open_forward_port(connection_.session(), 0, &port, nullptr, nullptr)) {
        acceptRemote(channel, port);
    }
}

void SshPortForwards::acceptRemote(ssh_channel channel, int port)
{
    int forwardId = -1;
    for (const auto& [id, f] : forwards_) {
        if (f.remote && f.boundPort == port) {
            forwardId = id;
        }
    }
    if (forwardId < 0) {
        ssh_channel_close(channel);
        ssh_channel_free(channel);
        return;
    }
    const Forward& f = forwards_[forwardId];
    auto* socket = new QTcpSocket();
    const int id = addSocketChannel(forwardId, channel, socket);
    QObject::connect(socket, &QTcpSocket::connected, &context_, [this, id, socket] { attachSocket(id, socket); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, &context_, [this, id] {
        const QTcpSocket* local = socketOf(id);
        if (local && local->state() != QAbstractSocket::ConnectedState) {
            channels_.closeChannel(id);
        }
    });
    socket->connectToHost(f.destination, static_cast<quint16>(f.destinationPort));
}

void SshPortForwards::close(int forwardId)
{
    const auto it = forwards_.find(forwardId);
    if (it == forwards_.end()) {
        return;
    }
    Forward f = it->second;
    forwards_.erase(it);
    if (f.server) {
        f.server->close();
        f.server->deleteLater();
    }
    if (f.remote && connection_.session() && !connection_.ended()) {
        connection_.settleKeepalive();
        ssh_channel_cancel_forward(connection_.session(), f.bindAddress.toUtf8().constData(), f.boundPort);
    }
    for (const int id : f.channels) {
        channels_.closeChannel(id);
    }
}

void SshPortForwards::cancelFirstRemote()
{
    for (auto& [id, f] : forwards_) {
        if (f.remote) {
            ssh_channel_cancel_forward(connection_.session(), f.bindAddress.toUtf8().constData(), f.boundPort);
            break; // a second request would only wait for the first one's answer
        }
    }
}

void SshPortForwards::closeAll()
{
    for (auto& [id, f] : forwards_) {
        if (f.server) {
            f.server->close();
            f.server->deleteLater();
        }
    }
    forwards_.clear();
}

} // namespace qm
