#pragma once

// Short-lived SSH connections to vault hosts without a terminal: one command with its output, a
// local tunnel to a destination behind the host, and the connection the kept-session terminator
// uses. They trust only host keys already pinned in the vault: nothing is asked, nothing pinned.

#include "core/contracts/session_records.h"
#include "ssh/session_spec.h"
#include "ssh/session_spec_vault.h"
#include "ssh/ssh_transport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace qm {

class ConnectionLog;
class SshConnector;

// Keeps the first 65536 bytes of a stream and notes whether anything was cut.
class CappedBuffer {
public:
    static constexpr qsizetype kCap = 65536;

    void add(const QByteArray& chunk);
    // Malformed UTF-8 is replaced, never rejected.
    QString text() const { return QString::fromUtf8(bytes_); }
    bool truncated() const { return truncated_; }
    qsizetype size() const { return bytes_.size(); }

private:
    QByteArray bytes_;
    bool truncated_ = false;
};

// Where a one-shot connection goes: the host's spec and the endpoint of the path it uses.
struct OneShotTarget {
    QString hostId;
    SessionSpec spec;
    SshEndpoint endpoint;
};

class OneShotConnections {
public:
    struct Services {
        const VaultSessionSource* source = nullptr;
        SshConnector* connector = nullptr;
        ConnectionLog* log = nullptr;
        std::chrono::milliseconds connectTimeout{20000};
    };

    explicit OneShotConnections(Services services) : services_(services) {}

    // CommandRunException "locked" / "host_not_found"; any other VaultException passes on unchanged.
    OneShotTarget target(const QString& hostId) const;
    // The spec's forced path, else its last path, else its first access path.
    static SshEndpoint endpointOf(const SessionSpec& spec);
    // Credentials read now, the pinned-key check, the manager's connect timeout.
    QCoro::Task<std::unique_ptr<SshTransport>> connect(OneShotTarget target) const;
    // Waits at most 3 s for the orderly close; destroys the connection when that fails.
    static QCoro::Task<> closeBounded(std::unique_ptr<SshTransport> transport);

    // The command's output capped per stream; `timeout` bounds the output. Codes: "locked",
    // "host_not_found", "auth_failed", "host_key_unknown", "unreachable", "timeout", "failed".
    QCoro::Task<CommandResult> runCommand(QString hostId, QString command, std::chrono::milliseconds timeout) const;
    // A forward from 127.0.0.1 on a port the system picks; it lives until its close is called.
    QCoro::Task<LocalTunnel> openTunnel(QString hostId, QString destinationAddress, int destinationPort) const;

    void log(const OneShotTarget& target, const QString& event, const QString& detail) const;

private:
    Services services_;
};

} // namespace qm
