/*
 * Serves echo connections with blocking sockets: one thread accepts, and each connection gets a
 * worker thread that writes back what it reads. The destructor stops them in a fixed order:
 * acceptor, then workers, then descriptors. roundTrip is the client side, and it too blocks
 * without needing an event loop.
 */
#include "support/echo_server.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::test {

namespace {

int loopbackListener(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below reads which it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

// The listener is closed before returning, so the port is free only for the moment and another
// process may take it. Gives 0 when no listener could be made.
std::uint16_t freeLoopbackPort()
{
    std::uint16_t port = 0;
    const int fd = loopbackListener(port);
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

EchoServer::EchoServer()
{
    listener_ = loopbackListener(port_);
    if (listener_ >= 0) {
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
}

EchoServer::~EchoServer()
{
    // Set before the shutdown wakes accept4, so that the loop sees it and returns instead of
    // trying again.
    stopping_ = true;
    if (listener_ >= 0) {
        ::shutdown(listener_, SHUT_RDWR);
    }
    // Once the acceptor has ended nothing adds to workers_ or clients_, so the loops below see the
    // full lists.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    {
        std::lock_guard lock(mutex_);
        // Ends the workers' blocking reads; without it a join would wait for as long as a client
        // stayed connected.
        for (int client : clients_) {
            ::shutdown(client, SHUT_RDWR);
        }
    }
    for (std::thread& worker : workers_) {
        worker.join();
    }
    for (int client : clients_) {
        ::close(client); // closed only here, so that no shutdown above hits a reused number
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

void EchoServer::acceptLoop()
{
    while (!stopping_) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (stopping_) {
                return;
            }
            continue;
        }
        ++served_;
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
        // The descriptor is captured by value, as the loop's variable is gone by the next turn.
        // The worker never closes it; the destructor does.
        workers_.emplace_back([client] {
            char buffer[16384];
            for (;;) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                ssize_t sent = 0;
                while (sent < n) {
                    // A write may take only part: of 16384 bytes read, if 10000 go out, the next
                    // write starts there with 6384.
                    const ssize_t m = ::write(client, buffer + sent, size_t(n - sent));
                    if (m <= 0) {
                        return;
                    }
                    sent += m;
                }
            }
            ::shutdown(client, SHUT_RDWR);
        });
    }
}

QByteArray roundTrip(int port, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(5000)) {
        // The reason is returned as the data, so a comparison with the sent bytes fails and shows
        // it.
        return "not connected: " + socket.errorString().toUtf8();
    }
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    QByteArray back;
    QDeadlineTimer deadline(10000);
    // Replies may come in pieces, so reading goes on until the sizes match; at the deadline the
    // caller gets whatever has arrived.
    while (back.size() < bytes.size() && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(200)) {
            back += socket.readAll();
        }
    }
    return back;
}

} // namespace qm::test
