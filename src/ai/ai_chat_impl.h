#pragma once

// One conversation with one coding agent: launches it, performs the handshake, sends the user's
// messages, folds the agent's progress into entries and holds the one permission question that
// waits for the user. Every way a start can go wrong ends in one failure kind.

#include "ai/acp_client.h"
#include "ai/acp_transports.h"
#include "ai/ai_agents.h"
#include "core/contracts/ai_chat.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace qm {

struct AiChatOptions {
    std::chrono::milliseconds initializeLimit{90000};
    std::chrono::milliseconds sessionLimit{60000};
    // How long a start whose agent closed its output waits for the process to end.
    std::chrono::milliseconds exitWait{10000};
};

class AiChatImpl final : public AiChat, public AcpClientHandler, public std::enable_shared_from_this<AiChatImpl> {
public:
    AiChatImpl(QString cwd, TerminalSessionPtr host, std::optional<QString> key, AcpLauncher launcher, AiAgentSpec spec,
               AiChatOptions options = {});
    ~AiChatImpl() override;

    const AiAgentInfo& agent() const override { return info_; }
    const QString& cwd() const override { return cwd_; }
    const TerminalSessionPtr& host() const override { return host_; }
    AiChatStatus status() const override { return status_; }
    std::optional<AiChatFailure> failure() const override { return failure_; }
    const std::vector<AiChatEntry>& entries() const override { return entries_; }
    std::optional<AcpPermissionRequest> pending() const override;
    std::optional<QString> agentName() const override { return agentName_; }
    Subscription onChange(std::function<void()> listener) override { return listeners_.add(std::move(listener)); }

    QCoro::Task<> start() override;
    QCoro::Task<> send(QString text) override;
    void stop() override;
    void answer(std::optional<QString> optionId) override;
    void dispose() override;

    QCoro::Task<std::optional<QString>> requestPermission(AcpPermissionRequest request) override;
    QCoro::Task<QString> readTextFile(QString sessionId, QString path, std::optional<int> line,
                                      std::optional<int> limit) override;
    QCoro::Task<> writeTextFile(QString sessionId, QString path, QString content) override;

    const AiAgentSpec& spec() const { return spec_; }
    const std::optional<QString>& sessionId() const { return sessionId_; }

private:
    struct Completion;
    struct PendingPermission {
        AcpPermissionRequest request;
        std::shared_ptr<Completion> completion;
    };

    void fail(AiChatFailure failure);
    void failOnExit(std::optional<int> exitCode);
    void onUpdate(const AcpUpdate& update);
    void notify();
    static QCoro::Task<> watchExit(std::weak_ptr<AiChatImpl> chat, std::shared_ptr<AcpTransport> transport);
    static QCoro::Task<> closeClient(std::shared_ptr<AcpClient> client);

    AiAgentSpec spec_;
    AiAgentInfo info_;
    QString cwd_;
    TerminalSessionPtr host_;
    std::optional<QString> key_;
    AcpLauncher launcher_;
    AiChatOptions options_;
    AiChatStatus status_ = AiChatStatus::idle;
    std::optional<AiChatFailure> failure_;
    std::vector<AiChatEntry> entries_;
    std::optional<PendingPermission> pending_;
    std::optional<QString> agentName_;
    std::shared_ptr<AcpClient> client_;
    std::optional<QString> sessionId_;
    bool disposed_ = false;
    QObject updates_; // receiver of the client's updates; its connections go with `dispose`
    ListenerList<> listeners_;
};

class AiChatsImpl final : public AiChats {
public:
    AiChatsImpl(AcpLauncher launcher, AiKeyLookup keyLookup, AiChatOptions options = {});
    std::vector<AiAgentInfo> agents() const override;
    AiChatPtr create(QString cwd, TerminalSessionPtr host, AiAgentKind kind) override;

private:
    AcpLauncher launcher_;
    AiKeyLookup keyLookup_;
    AiChatOptions options_;
};

} // namespace qm
