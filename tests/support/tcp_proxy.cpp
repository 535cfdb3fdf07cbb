/*
 * Each connection accepted on a loopback port gets its own upstream socket to the target, and the
 * two are kept as a pair. Bytes cross in pass(), which runs when either side has data and leaves
 * them in the source socket's buffer while the proxy holds or the destination is not connected.
 * The event loop of the owning thread drives all of this, so the shared state needs no lock.
 */
#include "support/tcp_proxy.h"

#include <sys/socket.h>

namespace qm::test {

TcpProxy::TcpProxy(QString targetHost, quint16 targetPort) : targetHost_(std::move(targetHost)), targetPort_(targetPort)
{
    // Port 0 lets the system pick a free one, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            client->setParent(this);
            auto* upstream = new QTcpSocket(this);
            pairs_.push_back({client, upstream});
            connect(client, &QTcpSocket::readyRead, this, [this, client, upstream] { pass(client, upstream); });
            connect(upstream, &QTcpSocket::readyRead, this, [this, client, upstream] { pass(upstream, client); });
            // Bytes the client sent before this moment stayed in its buffer, and readyRead does
            // not repeat for them, so they are pushed on now.
            connect(upstream, &QTcpSocket::connected, this, [this, client, upstream] { pass(client, upstream); });
            connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            upstream->connectToHost(targetHost_, targetPort_);
        }
    });
}

TcpProxy::~TcpProxy()
{
    for (const Pair& pair : pairs_) {
        pair.client->disconnect(this);
        pair.upstream->disconnect(this);
        pair.client->abort();
        pair.upstream->abort();
    }
}

void TcpProxy::pass(QTcpSocket* from, QTcpSocket* to)
{
    if (holding_ || to->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    const QByteArray bytes = from->readAll();
    forwarded_ += bytes.size();
    to->write(bytes);
}

void TcpProxy::passAll()
{
    for (const Pair& pair : pairs_) {
        pass(pair.client, pair.upstream);
        pass(pair.upstream, pair.client);
    }
}

void TcpProxy::hold()
{
    holding_ = true;
}

void TcpProxy::release()
{
    holding_ = false;
    // Clearing the flag first matters: pass() would otherwise return at once and leave the backlog
    // waiting for newer bytes.
    passAll();
}

void TcpProxy::reset(QTcpSocket* socket)
{
    if (socket->socketDescriptor() >= 0) {
        // Linger on with a timeout of 0 makes the close send a TCP reset instead of a normal FIN.
        const linger abortive{1, 0};
        setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    socket->abort();
}

void TcpProxy::dropAll()
{
    for (const Pair& pair : pairs_) {
        pair.client->disconnect(this);
        pair.upstream->disconnect(this);
        reset(pair.client);
        reset(pair.upstream);
    }
}

int TcpProxy::connections() const
{
    int open = 0;
    for (const Pair& pair : pairs_) {
        open += pair.client->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    return open;
}

} // namespace qm::test
