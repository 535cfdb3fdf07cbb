#pragma once

#include "ssh/ssh_port_forwards.h"
#include "ssh/ssh_sftp_clients.h"
#include "ssh/ssh_transport.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace qm {

// Owns one libssh session on the I/O thread of its connection. Everything here runs on that
// thread; the transport on the UI thread reaches it only through `call` (a queued function whose
// result comes back as a QFuture) and the queued signals below. The worker runs the loop and the
// channels; its port forwards and SFTP clients are parts of their own that it owns, and that
// reach it only through the interfaces it hands their constructors.
class SshIoWorker : public QObject, private SshForwardChannels {
    Q_OBJECT
public:
    struct ConnectParams {
        QString address;
        int port = 22;
        QString username;
        int socketFd = -1; // an already connected stream (the relay), else TCP to address:port
        std::chrono::milliseconds timeout{20000};
        SshCredentials credentials;
        bool agentForwarding = false;
    };
    // Asked on the UI thread; the answer comes back through the promise.
    using HostKeyAsk = std::function<void(QString keyType, QString fingerprint, std::shared_ptr<std::promise<bool>>)>;
    using StageReport = std::function<void(ConnectStage)>;

    SshIoWorker();
    ~SshIoWorker() override;

    // Runs `fn` on the worker's thread; its result or exception arrives through the future.
    template <typename T>
    QFuture<T> call(std::function<T()> fn)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            this,
            [this, promise, fn = std::move(fn)] {
                try {
                    if constexpr (std::is_void_v<T>) {
                        fn();
                    } else {
                        promise->addResult(fn());
                    }
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
                schedulePump();
            },
            Qt::QueuedConnection);
        return future;
    }

    // Runs `fn` on the worker's thread for its effect alone. Nobody reads a result, so a failure
    // is traced there (`step` names it in the SSH log) instead of landing in an unread future.
    void post(const char* step, std::function<void()> fn);

    // The connected socket, readable from any thread: shutting it down aborts blocking calls.
    void abortSocket();
    std::atomic<bool> cancelled{false};

    // --- below: only on the worker's thread ---
    void connectSession(const ConnectParams& params, const HostKeyAsk& askHostKey, const StageReport& stage);

    void startExec(int id, const QString& command, const std::optional<QByteArray>& input,
                   std::shared_ptr<QPromise<SshExecResult>> promise);
    void openStream(int id, const std::optional<QString>& command, bool pty, int columns, int rows);
    void writeChannel(int id, const QByteArray& bytes) override;
    void closeStdin(int id) override;
    void closeChannel(int id) override;
    void resizePty(int id, int columns, int rows);

    SshPortForwards& forwards() { return forwards_; }
    SshSftpClients& sftp() { return sftp_; }

    void sendAgentReply(int channelId, const QByteArray& reply);
    // The UI side has taken `bytes` of a stream's output: reading resumes below the bound.
    void ackStream(int id, qint64 bytes);

    // Sends a keep-alive request and returns at once; the promise is fulfilled when the host
    // answers (or fails when the connection ends).
    void keepalive(std::shared_ptr<QPromise<void>> answered);
    void disconnectSession();

Q_SIGNALS:
    void streamData(int id, QByteArray bytes, bool isStderr);
    void streamClosed(int id, qint64 exitStatus); // -1: no status
    void agentRequest(int channelId, QByteArray message);
    void sessionEnded(QString error);

public:
    // Stream output handed to the UI thread and not yet taken: reading stops above this, and the
    // SSH window then holds the host back.
    static constexpr qint64 kStreamBacklog = 1024 * 1024;
    // The output an exec collects before it fails with "output_too_large".
    static constexpr qint64 kExecOutputLimit = 8 * 1024 * 1024;
    // How long a command that closed its output may take to send its exit status.
    static constexpr std::chrono::milliseconds kExitStatusWait{5000};

private:
    // What the parts reach.
    ssh_session session() const override { return session_; }
    bool ended() const override { return ended_; }
    void requireSession() const override;
    bool sessionLost() const override;
    void schedulePump() override;
    int addSocketChannel(ssh_channel channel, const QByteArray& input) override;
    std::optional<qint64> inputQueued(int id) const override;
    void settleKeepalive() override;
    void watchSocket() override;
    std::uint64_t bytesRead() const override { return socketCounter_.in_bytes; }

    void closeLibraryCopy(int fd);
    enum class Kind { exec, stream, socket, agent };
    // Lives at a fixed address for as long as its libssh channel: libssh's callbacks reach the
    // worker through it while packets are handled.
    struct ChannelWatch {
        ssh_channel_callbacks_struct callbacks{};
        std::optional<int> status;
        SshIoWorker* worker = nullptr;
        int id = 0;
    };
    struct Channel {
        Kind kind = Kind::stream;
        ssh_channel channel = nullptr;
        QByteArray pending;
        bool closeStdinWhenFlushed = false;
        bool eofSent = false;
        QByteArray out, err;
        std::shared_ptr<QPromise<SshExecResult>> exec;
        QByteArray agentInput;
        std::unique_ptr<ChannelWatch> exit;
        std::optional<std::chrono::steady_clock::time_point> eofAt;
        qint64 unacked = 0;
        QByteArray batchOut, batchErr; // stream output not yet handed on
        std::optional<std::chrono::steady_clock::time_point> batchSince, flushedAt;
    };

    void pump();
    // One look at every channel; false when the session was lost.
    bool pumpPass();
    void flushBatch(int id, Channel& c);
    void armDueTimer();
    void flushWrites(int id, Channel& c);
    void deliver(int id, Channel& c, const char* data, int size, bool isStderr);
    // Stops reading a channel whose reader is behind.
    bool readPaused(int id, const Channel& c) const;
    void watchChannel(Channel& c, int id);
    // Output libssh received for a channel: how much of it the channel takes now.
    int takeData(int id, const char* data, uint32_t length, bool isStderr);
    // Hands on what libssh holds for a stream or forward channel; false when the read failed.
    bool drainBuffered(int id);
    // Lets libssh handle what has arrived, without waiting.
    void handleArrived(ssh_channel channel);
    void pollKeepalive();
    void finishChannel(int id, const QString& error = {}, ChannelError code = ChannelError::connectionClosed);
    void endLostSession();
    void endChannels(const QString& error);
    void endSession(const QString& error);
    ssh_channel openSessionChannel(bool pty, int columns, int rows);
    int addChannel(Channel c);
    void authenticate(const ConnectParams& params);
    static ssh_channel onAgentChannel(ssh_session session, void* userdata);

    ssh_session session_ = nullptr;
    ssh_callbacks_struct callbacks_{};
    std::atomic<int> fd_{-1};
    // The copy of fd_ handed to libssh, which does not always close it.
    int libraryFd_ = -1;
    bool ownsFd_ = false;
    bool agentForwarding_ = false;
    bool ended_ = false;
    QSocketNotifier* notifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr; // on while libssh holds output the socket did not take
    QTimer* dueTimer_ = nullptr;
    bool pumpScheduled_ = false;
    qint64 delivered_ = 0; // bytes taken from channels, for telling whether a pass moved data
    bool backlogReached_ = false; // a stream reached its backlog during this pump
    ssh_counter_struct socketCounter_{};
    static constexpr int kMaxPasses = 256;
    static constexpr std::chrono::milliseconds kPumpBudget{8};
    std::map<int, Channel> channels_;
    std::vector<std::shared_ptr<QPromise<void>>> pingWaiters_;
    bool keepaliveOutstanding_ = false;
    int nextChannelId_ = 1 << 20; // ids given by the worker itself (forwards, agent)
    SshPortForwards forwards_{*this, *this};
    SshSftpClients sftp_{*this};
};

} // namespace qm
