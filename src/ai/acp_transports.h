#pragma once

// The two ways an agent process is started and joined to the protocol client: a child process on
// this computer, or an exec channel on the host of an SSH terminal session. The API key never
// appears on a command line: here it is in the child's environment, on a host it travels through
// standard input and the launch script exports it.

#include "ai/acp_client.h"
#include "ai/ai_agents.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_repository.h"

#include <QProcess>

#include <chrono>
#include <functional>
#include <memory>

namespace qm {

class SshProcess;

class LocalAcpTransport final : public AcpTransport {
    Q_OBJECT
public:
    // Fails with the system's error when the shell cannot be started.
    static QCoro::Task<std::shared_ptr<LocalAcpTransport>> start(AiAgentSpec spec, QString cwd, std::optional<QString> key);
    ~LocalAcpTransport() override;

    void send(const QString& line) override;
    QCoro::Task<> close() override;

private:
    LocalAcpTransport() = default;
    QProcess process_;
};

class RemoteAcpTransport final : public AcpTransport {
    Q_OBJECT
public:
    using OpenProcess = std::function<QCoro::Task<std::unique_ptr<SshProcess>>(QString command)>;

    static QCoro::Task<std::shared_ptr<RemoteAcpTransport>> start(OpenProcess open, AiAgentSpec spec, QString cwd,
                                                                  std::optional<QString> key);
    ~RemoteAcpTransport() override;

    void send(const QString& line) override;
    QCoro::Task<> close() override;

private:
    explicit RemoteAcpTransport(std::unique_ptr<SshProcess> process);
    std::unique_ptr<SshProcess> process_;
};

// Starts the agent where the conversation runs: on this computer without a host, else on the host
// once its session is connected (AcpException -32098 "not connected" when it is not within the
// wait, fails, closes, or is no SSH session).
using AcpLauncher = std::function<QCoro::Task<std::shared_ptr<AcpTransport>>(
    AiAgentSpec spec, QString cwd, TerminalSessionPtr host, std::optional<QString> key)>;

struct AcpLauncherOptions {
    std::chrono::milliseconds hostWait{45000};
};
AcpLauncher acpLauncher(AcpLauncherOptions options = {});

// The newest non-empty API key the vault holds for the provider; none while it is locked.
using AiKeyLookup = std::function<std::optional<QString>(AiProvider provider)>;
AiKeyLookup aiKeyLookup(std::weak_ptr<VaultRepository> vault);

} // namespace qm
