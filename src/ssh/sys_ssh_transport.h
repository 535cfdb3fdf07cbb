#pragma once

#include "ssh/ssh_transport.h"

#include <QHash>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

class QThread;

namespace qm {

class RelayDialer;
class SshIoWorker;
class WebSocketSshSocket;

// Opens authenticated SSH connections.
class SshConnector {
public:
    // (key type such as "ssh-ed25519", "SHA256:<base64 without =>") → accept?
    using HostKeyCheck = std::function<QCoro::Task<bool>(QString keyType, QString fingerprint)>;
    using StageReport = std::function<void(ConnectStage)>;

    virtual ~SshConnector() = default;
    virtual QCoro::Task<std::unique_ptr<SshTransport>> connect(SshCredentials credentials, SshEndpoint endpoint,
                                                               std::chrono::milliseconds timeout,
                                                               HostKeyCheck hostKeyCheck,
                                                               std::shared_ptr<SshAgentHandler> agent = nullptr,
                                                               StageReport onStage = {}) = 0;
    // Completes when the endpoint accepts a TCP connection (nothing is sent).
    virtual QCoro::Task<void> reach(SshEndpoint endpoint, std::chrono::milliseconds timeout) = 0;
};

// The connector over libssh: every connection runs its session on an I/O thread of its own.
class SysSshConnector : public SshConnector {
public:
    // The version line is libssh's own ("SSH-2.0-libssh_…"): libssh 0.10 has no setting for it.
    explicit SysSshConnector(std::shared_ptr<RelayDialer> relayDialer = nullptr);

    QCoro::Task<std::unique_ptr<SshTransport>> connect(SshCredentials credentials, SshEndpoint endpoint,
                                                       std::chrono::milliseconds timeout, HostKeyCheck hostKeyCheck,
                                                       std::shared_ptr<SshAgentHandler> agent = nullptr,
                                                       StageReport onStage = {}) override;
    QCoro::Task<void> reach(SshEndpoint endpoint, std::chrono::milliseconds timeout) override;

private:
    std::shared_ptr<RelayDialer> relayDialer_;
};

// One connection: the engine-side face of the session owned by its I/O thread.
class SysSshTransport : public SshTransport {
    Q_OBJECT
public:
    ~SysSshTransport() override;

    QCoro::Task<SshExecResult> exec(QString command, std::optional<QString> stdinText = std::nullopt,
                                    std::chrono::milliseconds timeout = kDefaultExecTimeout) override;
    QCoro::Task<std::unique_ptr<SshShell>> openShell(int columns, std::optional<QString> command, int rows) override;
    QCoro::Task<std::unique_ptr<SshProcess>> openProcess(QString command) override;
    QCoro::Task<std::unique_ptr<ForwardHandle>> openLocalForward(QString bindAddress, int bindPort,
                                                                 QString destinationAddress,
                                                                 int destinationPort) override;
    QCoro::Task<std::unique_ptr<ForwardHandle>> openRemoteForward(QString bindAddress, int bindPort,
                                                                  QString destinationAddress,
                                                                  int destinationPort) override;
    QCoro::Task<std::unique_ptr<ForwardHandle>> openDynamicForward(QString bindAddress, int bindPort) override;
    QCoro::Task<std::unique_ptr<SftpClient>> openSftp() override;
    QCoro::Task<void> ping(std::chrono::milliseconds timeout) override;
    QCoro::Task<void> close() override;
    void destroy() override;
    bool isClosed() const override { return closed_; }

    // Internal: the channels and clients of this connection reach the worker through these.
    SshIoWorker* worker() const { return worker_; }
    int nextId() { return nextId_++; }
    // "user@address:port" of the connection.
    const QString& account() const { return account_; }

    // Receives the data of one stream channel on the UI thread.
    struct StreamSink {
        std::function<void(QByteArray, bool)> data;
        std::function<void(std::optional<int>)> closed;
    };
    void registerStream(int id, StreamSink sink) { streams_.insert(id, std::move(sink)); }
    void unregisterStream(int id) { streams_.remove(id); }

private:
    friend class SysSshConnector;
    SysSshTransport(std::shared_ptr<SshAgentHandler> agent, std::unique_ptr<WebSocketSshSocket> relay);
    void onSessionEnded(const QString& error);
    void stopThread();
    static QCoro::Task<> answerAgent(QPointer<SysSshTransport> self, std::shared_ptr<SshAgentHandler> agent,
                                     int channelId);

    struct AgentQueue {
        std::deque<QByteArray> pending;
        bool busy = false;
    };

    QThread* thread_ = nullptr;
    SshIoWorker* worker_ = nullptr;
    std::shared_ptr<SshAgentHandler> agent_;
    std::unique_ptr<WebSocketSshSocket> relay_;
    QHash<int, StreamSink> streams_;
    QHash<int, AgentQueue> agentQueues_;
    int nextId_ = 1;
    bool closed_ = false;
    std::chrono::milliseconds timeout_{20000};
    QString account_;
};

} // namespace qm
