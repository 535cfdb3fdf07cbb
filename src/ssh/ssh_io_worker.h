#pragma once

#include "ssh/ssh_channels.h"
#include "ssh/ssh_port_forwards.h"
#include "ssh/ssh_sftp_clients.h"
#include "ssh/ssh_transport.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <libssh/libssh.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace qm {

// Owns one libssh session on the I/O thread of its connection. Everything here runs on that
// thread; the transport on the UI thread reaches it only through `call` (a queued function whose
// result comes back as a QFuture) and the queued signals of the worker and its channels. The
// worker connects the session and runs its loop; its channels, port forwards and SFTP clients are
// parts of their own that it owns, and that reach it only through the interfaces it hands their
// constructors.
class SshIoWorker : public QObject, private SshForwardLink {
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

    SshChannels& channels() { return channels_; }
    SshPortForwards& forwards() { return forwards_; }
    SshSftpClients& sftp() { return sftp_; }

    // The UI side has taken `bytes` of a stream's output: reading resumes below the bound.
    void ackStream(int id, qint64 bytes);

    // Sends a keep-alive request and returns at once; the promise is fulfilled when the host
    // answers (or fails when the connection ends).
    void keepalive(std::shared_ptr<QPromise<void>> answered);
    void disconnectSession();

Q_SIGNALS:
    void sessionEnded(QString error);

private:
    // What the parts reach.
    ssh_session session() const override { return session_; }
    bool ended() const override { return ended_; }
    void requireSession() const override;
    bool sessionLost() const override;
    void schedulePump() override;
    void settleKeepalive() override;
    void watchSocket() override;
    std::uint64_t bytesRead() const override { return socketCounter_.in_bytes; }

    void closeLibraryCopy(int fd);
    void pump();
    void armDueTimer();
    void pollKeepalive();
    void endLostSession();
    void endSession(const QString& error);
    void authenticate(const ConnectParams& params);

    ssh_session session_ = nullptr;
    std::atomic<int> fd_{-1};
    // The copy of fd_ handed to libssh, which does not always close it.
    int libraryFd_ = -1;
    bool ownsFd_ = false;
    bool ended_ = false;
    QSocketNotifier* notifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr; // on while libssh holds output the socket did not take
    QTimer* dueTimer_ = nullptr;
    bool pumpScheduled_ = false;
    ssh_counter_struct socketCounter_{};
    static constexpr int kMaxPasses = 256;
    static constexpr std::chrono::milliseconds kPumpBudget{8};
    std::vector<std::shared_ptr<QPromise<void>>> pingWaiters_;
    bool keepaliveOutstanding_ = false;
    // Each part reaches the others and the worker only through what its constructor is given.
    SshChannels channels_{*this, forwards_, this};
    SshPortForwards forwards_{*this, *this, channels_};
    SshSftpClients sftp_{*this};
};

} // namespace qm
