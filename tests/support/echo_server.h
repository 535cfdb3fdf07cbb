#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qm::test {

// A TCP echo server on 127.0.0.1 (a free port) that serves on threads of its own, so a test may
// block on its sockets without starving it. Every byte that arrives is sent back.
class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    // 0 when it could not listen.
    std::uint16_t port() const { return port_; }
    int connectionsServed() const { return served_.load(); }

private:
    void acceptLoop();

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> served_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> clients_;
};

// A port on 127.0.0.1 that nothing listens on right now.
std::uint16_t freeLoopbackPort();

// Sends `bytes` through a TCP connection to 127.0.0.1:port and reads as many back (what came back
// within 10 s; "not connected: …" when nothing answers).
QByteArray roundTrip(int port, const QByteArray& bytes);

} // namespace qm::test
