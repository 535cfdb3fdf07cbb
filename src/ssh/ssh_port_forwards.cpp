#include "ssh/ssh_port_forwards.h"

#include "ssh/ssh_io_worker.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace qm {

void SshPortForwards::pullSocket(int channelId)
{
    const auto it = worker_.channels_.find(channelId);
    if (it == worker_.channels_.end() || !it->second.socket) {
        return;
    }
    SshIoWorker::Channel& c = it->second;
    // Read no more than the channel can hold: the rest stays in the socket, and TCP holds the
    // local peer back.
    constexpr qint64 backlog = SshIoWorker::kForwardBacklog;
    while (!c.closeStdinWhenFlushed && c.pending.size() < backlog && c.socket->bytesAvailable() > 0) {
        c.pending.append(c.socket->read(backlog - c.pending.size()));
        worker_.flushWrites(channelId, c);
    }
}

void SshPortForwards::attachSocket(int channelId, QTcpSocket* socket)
{
    SshIoWorker* worker = &worker_;
    socket->setReadBufferSize(SshIoWorker::kForwardBacklog);
    QObject::connect(socket, &QTcpSocket::readyRead, worker, [this, worker, channelId] {
        // Writing to the channel may read packets of other channels: a pump hands them on.
        const uint64_t before = worker->socketCounter_.in_bytes;
        pullSocket(channelId);
        if (worker->socketCounter_.in_bytes != before) {
            worker->schedulePump();
        }
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, worker, [worker] { worker->schedulePump(); });
    QObject::connect(socket, &QTcpSocket::disconnected, worker, [this, worker, channelId] {
        pullSocket(channelId);
        const auto it = worker->channels_.find(channelId);
        if (it != worker->channels_.end()) {
            it->second.pending.append(it->second.socket->readAll());
            it->second.closeStdinWhenFlushed = true;
            worker->flushWrites(channelId, it->second);
            worker->finishChannel(channelId);
        }
    });
    pullSocket(channelId);
    worker->schedulePump();
}

int SshPortForwards::addSocketChannel(int forwardId, ssh_channel channel, QTcpSocket* socket, const QByteArray& pending)
{
    SshIoWorker::Channel c;
    c.kind = SshIoWorker::Kind::socket;
    c.channel = channel;
    c.socket = socket;
    c.forwardId = forwardId;
    c.pending = pending;
    const int id = worker_.addChannel(std::move(c));
    worker_.watchChannel(worker_.channels_[id], id);
    forwards_[forwardId].channels.insert(id);
    return id;
}

void SshPortForwards::acceptLocal(int forwardId, QTcpSocket* socket, const QString& destination, int destinationPort)
{
    ssh_channel channel = worker_.session_ && !worker_.ended_ ? ssh_channel_new(worker_.session_) : nullptr;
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
    auto* server = new QTcpServer(&worker_);
    if (!server->listen(QHostAddress(bindAddress), static_cast<quint16>(bindPort))) {
        const QString message = server->errorString();
        delete server;
        throw SshChannelException(ChannelError::bindFailed, message);
    }
    QObject::connect(server, &QTcpServer::newConnection, &worker_, [server, accept] {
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
    SshIoWorker* worker = &worker_;
    auto buffer = std::make_shared<QByteArray>();
    auto greeted = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, worker, [=, this] {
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
        socket->disconnect(worker);
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        ssh_channel channel =
            connectCommand && worker->session_ && !worker->ended_ ? ssh_channel_new(worker->session_) : nullptr;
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
    worker_.requireSession();
    worker_.settleKeepalive();
    int bound = 0;
    if (ssh_channel_listen_forward(worker_.session_, bindAddress.toUtf8().constData(), bindPort, &bound) != SSH_OK) {
        throw SshChannelException(ChannelError::remoteForwardRefused, QStringLiteral("remote forward refused by the server"));
    }
    Forward f;
    f.remote = true;
    f.bindAddress = bindAddress;
    f.boundPort = bindPort != 0 ? bindPort : bound;
    f.destination = destination;
    f.destinationPort = destinationPort;
    forwards_[forwardId] = f;
    worker_.notifier_->setEnabled(true);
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
    while (ssh_channel channel = ssh_channel_open_forward_port(worker_.session_, 0, &port, nullptr, nullptr)) {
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
    SshIoWorker* worker = &worker_;
    auto* socket = new QTcpSocket();
    const int id = addSocketChannel(forwardId, channel, socket);
    QObject::connect(socket, &QTcpSocket::connected, worker, [this, id, socket] { attachSocket(id, socket); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, worker, [worker, id] {
        const auto it = worker->channels_.find(id);
        if (it != worker->channels_.end() && it->second.socket
            && it->second.socket->state() != QAbstractSocket::ConnectedState) {
            worker->finishChannel(id);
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
    if (f.remote && worker_.session_ && !worker_.ended_) {
        worker_.settleKeepalive();
        ssh_channel_cancel_forward(worker_.session_, f.bindAddress.toUtf8().constData(), f.boundPort);
    }
    for (const int id : f.channels) {
        worker_.finishChannel(id);
    }
}

void SshPortForwards::cancelFirstRemote()
{
    for (auto& [id, f] : forwards_) {
        if (f.remote) {
            ssh_channel_cancel_forward(worker_.session_, f.bindAddress.toUtf8().constData(), f.boundPort);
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

void SshPortForwards::channelEnded(int forwardId, int channelId)
{
    if (const auto f = forwards_.find(forwardId); f != forwards_.end()) {
        f->second.channels.remove(channelId);
    }
}

} // namespace qm
