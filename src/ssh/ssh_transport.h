#pragma once

#include "core/coded_exception.h"
#include "core/contracts/session_records.h"
#include "core/enum_names.h"
#include "core/error_codes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// Where one SSH connection goes: text form user@address:port.
struct SshEndpoint {
    QString address;
    int port = 22;
    QString username;

    QString toString() const { return username + QLatin1Char('@') + address + QLatin1Char(':') + QString::number(port); }
    bool operator==(const SshEndpoint&) const = default;
};

// One private key offered for public-key authentication: OpenSSH or PEM text, and the
// passphrase of an encrypted key.
struct SshCredentialKey {
    QString privateKey;
    std::optional<QString> passphrase;
};

// What a connection offers the server: keys in this order, then the password (also used to
// answer one keyboard-interactive password prompt). Prints without secrets.
struct SshCredentials {
    std::optional<QString> password;
    std::vector<SshCredentialKey> keys;

    QString toString() const
    {
        return QStringLiteral("SshCredentials(password: ") + (password ? QStringLiteral("yes") : QStringLiteral("no"))
               + QStringLiteral(", keys: ") + QString::number(keys.size()) + QLatin1Char(')');
    }
};

enum class SshConnectFailure { authFailed, hostKeyRejected, unreachable, timeout, other };

// A connection that could not be made. The text form names only the failure kind.
class SshConnectException : public std::exception {
public:
    SshConnectException(SshConnectFailure failure, std::optional<QString> detail = std::nullopt);
    SshConnectFailure failure() const noexcept { return failure_; }
    const std::optional<QString>& detail() const noexcept { return detail_; }
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    SshConnectFailure failure_;
    std::optional<QString> detail_;
    std::string what_;
};

// An operation on an established connection that ran out of time: "exec", "ping", "close".
QM_CODED_EXCEPTION(SshTimeoutException);
// A channel, forward or SFTP request that the server or the connection refused; the message
// holds the library's text. Codes: "channel_failed", "remote_forward_refused", "sftp_failed",
// "connection_closed", "bind_failed", "output_too_large" (an exec whose output passed the limit).
QM_TYPED_CODED_EXCEPTION(SshChannelException, ChannelError);

struct SshExecResult {
    QString stdoutText;
    QString stderrText;
    std::optional<int> exitCode;
};

// Answers the agent requests that a host forwards over the connection (one message without its
// length prefix in, one reply message out).
class SshAgentHandler {
public:
    virtual ~SshAgentHandler() = default;
    virtual QCoro::Task<QByteArray> handleRequest(QByteArray request) = 0;
};

// The agent a terminal session hands to every connection it opens; closing the session
// withdraws every key it offers.
class SessionAgent : public SshAgentHandler {
public:
    virtual void clear() = 0;
};

// An interactive channel with a pseudo-terminal. `output` carries stdout and stderr as one stream.
class SshShell : public QObject {
    Q_OBJECT
public:
    virtual void write(const QByteArray& bytes) = 0;
    virtual void resize(int columns, int rows) = 0;
    virtual void close() = 0;
    virtual bool isDone() const = 0;
    virtual std::optional<int> exitStatus() const = 0;
    // Completes with the exit status (none when the server sent none) once the channel ended.
    QCoro::Task<std::optional<int>> done();

Q_SIGNALS:
    void output(QByteArray bytes);
    void finished(std::optional<int> exitStatus);
};

// An exec channel without a pseudo-terminal.
class SshProcess : public QObject {
    Q_OBJECT
public:
    virtual void write(const QByteArray& bytes) = 0;
    virtual void closeStdin() = 0;
    virtual void kill() = 0;
    virtual bool isDone() const = 0;
    virtual std::optional<int> exitStatus() const = 0;
    QCoro::Task<std::optional<int>> exitCode();

Q_SIGNALS:
    void stdoutData(QByteArray bytes);
    void stderrData(QByteArray bytes);
    void finished(std::optional<int> exitStatus);
};

class ForwardHandle {
public:
    virtual ~ForwardHandle() = default;
    virtual int boundPort() const = 0;
    virtual void close() = 0;
};

// An SFTP request that the server answered with a failing status: its code (SSH_FX_*) and the
// server's own message, which may be empty. Its text form stays that of every SFTP failure.
class SftpStatusException : public SshChannelException {
public:
    SftpStatusException(int status, QString serverMessage, QString message)
        : SshChannelException(ChannelError::sftpFailed, std::move(message)), status_(status),
          serverMessage_(std::move(serverMessage))
    {
    }
    int status() const noexcept { return status_; }
    const QString& serverMessage() const noexcept { return serverMessage_; }

private:
    int status_;
    QString serverMessage_;
};

// One entry of an SFTP folder listing, or the attributes of a path. `flags` tells which fields
// the server sent (SSH_FILEXFER_ATTR_*); `mode` is the whole mode, `permissions` its low 12 bits.
struct SftpClientEntry {
    QString name;
    quint32 flags = 0;
    quint64 size = 0;
    quint32 mode = 0;
    quint32 permissions = 0;
    bool isDirectory = false;
    bool isSymlink = false;
    qint64 modifiedSeconds = 0;
    quint32 uid = 0;
    quint32 gid = 0;
    // The names the server's long listing gives (OpenSSH's does); empty without one.
    QString owner;
    QString group;
};

// One SFTP client of a connection. A request the server refuses throws SftpStatusException.
// Transfers keep many requests in flight and move in steps so
// that the connection's other channels stay live; `progress` gets (done, total) after every
// step. Each transfer writes its target under a temporary name in the same folder and renames
// it when complete: a failed transfer leaves nothing under the final name.
class SftpClient {
public:
    using Progress = std::function<void(quint64 done, quint64 total)>;
    virtual ~SftpClient() = default;
    virtual QCoro::Task<QString> home() = 0;
    // The server's absolute form of the path, links resolved.
    virtual QCoro::Task<QString> realPath(QString path) = 0;
    virtual QCoro::Task<std::vector<SftpClientEntry>> list(QString path) = 0;
    virtual QCoro::Task<SftpClientEntry> stat(QString path) = 0;
    // The path itself when it is a link.
    virtual QCoro::Task<SftpClientEntry> lstat(QString path) = 0;
    virtual QCoro::Task<void> mkdir(QString path, quint32 permissions = 0755) = 0;
    virtual QCoro::Task<void> rename(QString from, QString to) = 0;
    // The plain SFTP rename, which the server refuses when the target exists.
    virtual QCoro::Task<void> renameNoReplace(QString from, QString to) = 0;
    virtual QCoro::Task<void> removeFile(QString path) = 0;
    virtual QCoro::Task<void> removeDirectory(QString path) = 0;
    virtual QCoro::Task<void> chmod(QString path, quint32 permissions) = 0;
    virtual QCoro::Task<void> chown(QString path, int uid, int gid) = 0;
    virtual QCoro::Task<QByteArray> download(QString path, Progress progress = {}) = 0;
    virtual QCoro::Task<void> upload(QString path, QByteArray bytes, Progress progress = {}) = 0;
    // Writes a new file under `path` itself, opened exclusively: an existing path fails at the
    // open, and a failure later removes what was written.
    virtual QCoro::Task<void> create(QString path, QByteArray bytes) = 0;
    // Streamed between a remote and a local file: memory use does not grow with the file.
    virtual QCoro::Task<void> downloadToFile(QString remotePath, QString localPath, Progress progress = {}) = 0;
    virtual QCoro::Task<void> uploadFromFile(QString localPath, QString remotePath, Progress progress = {}) = 0;
    virtual void close() = 0;
    virtual bool isClosed() const { return false; }
};

// One authenticated connection.
class SshTransport : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultExecTimeout{15000};

    virtual QCoro::Task<SshExecResult> exec(QString command, std::optional<QString> stdinText = std::nullopt,
                                            std::chrono::milliseconds timeout = kDefaultExecTimeout) = 0;
    virtual QCoro::Task<std::unique_ptr<SshShell>> openShell(int columns, std::optional<QString> command, int rows) = 0;
    virtual QCoro::Task<std::unique_ptr<SshProcess>> openProcess(QString command) = 0;
    virtual QCoro::Task<std::unique_ptr<ForwardHandle>> openLocalForward(QString bindAddress, int bindPort,
                                                                         QString destinationAddress,
                                                                         int destinationPort) = 0;
    virtual QCoro::Task<std::unique_ptr<ForwardHandle>> openRemoteForward(QString bindAddress, int bindPort,
                                                                          QString destinationAddress,
                                                                          int destinationPort) = 0;
    virtual QCoro::Task<std::unique_ptr<ForwardHandle>> openDynamicForward(QString bindAddress, int bindPort) = 0;
    virtual QCoro::Task<std::unique_ptr<SftpClient>> openSftp() = 0;
    virtual QCoro::Task<void> ping(std::chrono::milliseconds timeout) = 0;
    virtual QCoro::Task<void> close() = 0;
    virtual void destroy() = 0;
    virtual bool isClosed() const = 0;

Q_SIGNALS:
    // The connection ended; `error` is empty after an orderly close.
    void done(QString error);
};

} // namespace qm

QM_ENUM_NAMES(qm::SshConnectFailure, {qm::SshConnectFailure::authFailed, "authFailed"},
              {qm::SshConnectFailure::hostKeyRejected, "hostKeyRejected"},
              {qm::SshConnectFailure::unreachable, "unreachable"}, {qm::SshConnectFailure::timeout, "timeout"},
              {qm::SshConnectFailure::other, "other"});
