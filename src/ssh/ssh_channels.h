#pragma once

#include "ssh/ssh_connection_link.h"
#include "ssh/ssh_port_forwards.h"
#include "ssh/ssh_transport.h"

#include <QByteArray>
#include <QObject>
#include <QPromise>
#include <QString>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace qm {

// The channels of one connection: commands, shells and processes, forwarded connections and the
// host's agent requests, each with what it has still to write and what it has read. The I/O
// worker's loop runs `pass` while data moves and wakes at `nextDue`; stream output and agent
// requests leave through the signals. Everything here runs on the worker's thread.
class SshChannels final : public QObject, public SshForwardChannels {
    Q_OBJECT
public:
    // `forwards` carries the forwarded connections' local ends; `parent` is the worker.
    SshChannels(SshConnectionLink& connection, SshPortForwards& forwards, QObject* parent);

    // Stream output handed to the UI thread and not yet taken: reading stops above this, and the
    // SSH window then holds the host back.
    static constexpr qint64 kStreamBacklog = 1024 * 1024;
    // The output an exec collects before it fails with "output_too_large".
    static constexpr qint64 kExecOutputLimit = 8 * 1024 * 1024;
    // How long a command that closed its output may take to send its exit status.
    static constexpr std::chrono::milliseconds kExitStatusWait{5000};

    void startExec(int id, const QString& command, const std::optional<QByteArray>& input,
                   std::shared_ptr<QPromise<SshExecResult>> promise);
    void openStream(int id, const std::optional<QString>& command, bool pty, int columns, int rows);
    int addSocketChannel(ssh_channel channel, const QByteArray& input) override;
    std::optional<qint64> inputQueued(int id) const override;
    void writeChannel(int id, const QByteArray& bytes) override;
    void closeStdin(int id) override;
    void closeChannel(int id) override;
    void resizePty(int id, int columns, int rows);
    // The UI side has taken `bytes` of a stream's output; true when that resumes its reading.
    bool ackStream(int id, qint64 bytes);

    // Whether session channels ask for the agent and the host may open agent channels; set on
    // the new session before it connects.
    void forwardAgent(bool enabled);
    void sendAgentReply(int channelId, const QByteArray& reply);

    struct Pass {
        bool sessionLost = false; // a read failed because the connection went away
        bool delivered = false; // data was handed on
        bool backlogReached = false; // a stream reached its backlog
    };
    // One look at every channel; after a lost session the caller ends it.
    Pass pass();
    // Hands on the stream output that has waited for more long enough.
    void flushHeld();
    // When a wait runs out without the host sending anything, if one is running.
    std::optional<std::chrono::steady_clock::time_point> nextDue() const;
    bool empty() const { return channels_.empty(); }
    // Ends every channel; commands fail with `error` unless it is empty.
    void endAll(const QString& error);

Q_SIGNALS:
    void streamData(int id, QByteArray bytes, bool isStderr);
    void streamClosed(int id, qint64 exitStatus); // -1: no status
    void agentRequest(int channelId, QByteArray message);

private:
    enum class Kind { exec, stream, socket, agent };
    // Lives at a fixed address for as long as its libssh channel: libssh's callbacks reach the
    // table through it while packets are handled.
    struct ChannelWatch {
        ssh_channel_callbacks_struct callbacks{};
        std::optional<int> status;
        SshChannels* owner = nullptr;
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

    static ssh_channel onAgentChannel(ssh_session session, void* userdata);
    ssh_channel openSessionChannel(bool pty, int columns, int rows);
    int addChannel(Channel c);
    void watchChannel(Channel& c, int id);
    // Output libssh received for a channel: how much of it the channel takes now.
    int takeData(int id, const char* data, uint32_t length, bool isStderr);
    // Hands on what libssh holds for a stream or forward channel; false when the read failed.
    bool drainBuffered(int id);
    // Lets libssh handle what has arrived, without waiting.
    void handleArrived(ssh_channel channel);
    // Stops reading a channel whose reader is behind.
    bool readPaused(int id, const Channel& c) const;
    void flushWrites(Channel& c);
    void deliver(int id, Channel& c, const char* data, int size, bool isStderr);
    void flushBatch(int id, Channel& c);
    void finishChannel(int id, const QString& error = {}, ChannelError code = ChannelError::connectionClosed);

    SshConnectionLink& connection_;
    SshPortForwards& forwards_;
    std::map<int, Channel> channels_;
    int nextChannelId_ = 1 << 20; // ids given here rather than by the transport (forwards, agent)
    qint64 delivered_ = 0; // bytes taken from channels, for telling whether a pass moved data
    bool backlogReached_ = false;
    bool agentForwarding_ = false;
    ssh_callbacks_struct sessionCallbacks_{};
};

} // namespace qm
