#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace qm::test {

// A loopback TCP proxy in front of a real server, for the slow and dead paths of a link: it can
// hold every byte (a link gone silent), let them flow again, or drop every connection as a
// network failure does (a reset, not an orderly close). Runs on the thread that created it.
class TcpProxy : public QObject {
    Q_OBJECT
public:
    TcpProxy(QString targetHost, quint16 targetPort);
    ~TcpProxy() override;

    quint16 port() const { return server_.serverPort(); }
    // New bytes wait in the proxy, in both directions, until release().
    void hold();
    void release();
    bool holding() const { return holding_; }
    // Resets every connection through the proxy (both sides see a reset).
    void dropAll();
    // Bytes passed on so far, both directions together.
    qint64 forwarded() const { return forwarded_; }
    int connections() const;

private:
    struct Pair {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
    };
    void pass(QTcpSocket* from, QTcpSocket* to);
    void passAll();
    static void reset(QTcpSocket* socket);

    QString targetHost_;
    quint16 targetPort_;
    QTcpServer server_;
    std::vector<Pair> pairs_;
    bool holding_ = false;
    qint64 forwarded_ = 0;
};

} // namespace qm::test
