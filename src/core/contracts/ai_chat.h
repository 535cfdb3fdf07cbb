#pragma once

// The coding assistant as the interface sees it: the agents it can start, one conversation with
// one agent (its status, entries and the permission question waiting for the user), and the check
// of a provider's API key. The engine's agent client implements them.

#include "core/contracts/session_manager.h"
#include "core/enum_names.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// In the order of the agent picker.
enum class AiAgentKind { claudeCode, codex, gemini, zaiClaudeCode };
// Stored in the vault's AI credentials by member name.
enum class AiProvider { anthropic, openai, gemini, zai };
enum class AiChatStatus { idle, starting, ready, running, failed };
enum class AiChatFailure { notInstalled, loginRequired, keyRequired, notConnected, sandboxed, exited, other };
enum class AiEntryKind { user, agent, thought, tool, plan };
enum class AcpToolStatus { pending, inProgress, completed, failed };
enum class AcpPermissionKind { allowOnce, allowAlways, rejectOnce, rejectAlways };
enum class AiKeyCheck { valid, invalid, unknown, unreachable };

struct AcpPermissionOption {
    QString optionId;
    QString name;
    AcpPermissionKind kind = AcpPermissionKind::allowOnce;
    bool operator==(const AcpPermissionOption&) const = default;
};

// A question of the agent for the user: what it wants to do and the answers it offers.
struct AcpPermissionRequest {
    QString title;
    std::vector<AcpPermissionOption> options;
    bool operator==(const AcpPermissionRequest&) const = default;
};

struct AiPlanItem {
    QString content;
    QString status;
    bool operator==(const AiPlanItem&) const = default;
};

// One item of a conversation. Agent text is text from outside: shown as plain text only.
struct AiChatEntry {
    AiEntryKind kind = AiEntryKind::agent;
    // The message or thought text, or the tool call's title; empty for a plan.
    QString text;
    std::optional<QString> toolCallId;
    std::optional<QString> toolKind;
    std::optional<AcpToolStatus> toolStatus;
    QStringList paths;
    std::vector<AiPlanItem> plan;
    bool operator==(const AiChatEntry&) const = default;
};

// What the interface shows of an agent; the label is the agent's fixed name, not a catalogue text.
struct AiAgentInfo {
    AiAgentKind kind = AiAgentKind::claudeCode;
    AiProvider provider = AiProvider::anthropic;
    QString label;
    QString installHint;
};

// One conversation with one agent, in one folder, on this computer or on a session's host.
class AiChat {
public:
    virtual ~AiChat() = default;

    virtual const AiAgentInfo& agent() const = 0;
    virtual const QString& cwd() const = 0;
    // None for this computer.
    virtual const TerminalSessionPtr& host() const = 0;
    virtual AiChatStatus status() const = 0;
    virtual std::optional<AiChatFailure> failure() const = 0;
    virtual const std::vector<AiChatEntry>& entries() const = 0;
    virtual std::optional<AcpPermissionRequest> pending() const = 0;
    // The agent's own name from the handshake.
    virtual std::optional<QString> agentName() const = 0;
    // Called after every visible change, until the chat is disposed.
    [[nodiscard]] virtual Subscription onChange(std::function<void()> listener) = 0;

    // Never fails: every problem ends in `failed`.
    virtual QCoro::Task<> start() = 0;
    // One user message, only while `ready`.
    virtual QCoro::Task<> send(QString text) = 0;
    // Asks the agent to end the running turn.
    virtual void stop() = 0;
    // Answers the pending permission question; none dismisses it.
    virtual void answer(std::optional<QString> optionId) = 0;
    // Ends the conversation and the agent process.
    virtual void dispose() = 0;
};

using AiChatPtr = std::shared_ptr<AiChat>;

// The engine's side of the assistant: the agents it knows and new, idle conversations with them
// (each with the key the vault holds for its provider at that moment).
class AiChats {
public:
    virtual ~AiChats() = default;
    // In picker order.
    virtual std::vector<AiAgentInfo> agents() const = 0;
    virtual AiChatPtr create(QString cwd, TerminalSessionPtr host, AiAgentKind kind) = 0;
};

// Tries an API key against its provider before it is stored.
class AiKeyChecker {
public:
    virtual ~AiKeyChecker() = default;
    // Never fails.
    virtual QCoro::Task<AiKeyCheck> check(AiProvider provider, QString key) = 0;
    // The provider's page where keys are created.
    virtual QUrl keyUrl(AiProvider provider) const = 0;
};

} // namespace qm

QM_ENUM_NAMES(qm::AiAgentKind, {qm::AiAgentKind::claudeCode, "claudeCode"}, {qm::AiAgentKind::codex, "codex"},
              {qm::AiAgentKind::gemini, "gemini"}, {qm::AiAgentKind::zaiClaudeCode, "zaiClaudeCode"});
QM_ENUM_NAMES(qm::AiProvider, {qm::AiProvider::anthropic, "anthropic"}, {qm::AiProvider::openai, "openai"},
              {qm::AiProvider::gemini, "gemini"}, {qm::AiProvider::zai, "zai"});
QM_ENUM_NAMES(qm::AiChatStatus, {qm::AiChatStatus::idle, "idle"}, {qm::AiChatStatus::starting, "starting"},
              {qm::AiChatStatus::ready, "ready"}, {qm::AiChatStatus::running, "running"},
              {qm::AiChatStatus::failed, "failed"});
QM_ENUM_NAMES(qm::AiChatFailure, {qm::AiChatFailure::notInstalled, "notInstalled"},
              {qm::AiChatFailure::loginRequired, "loginRequired"}, {qm::AiChatFailure::keyRequired, "keyRequired"},
              {qm::AiChatFailure::notConnected, "notConnected"}, {qm::AiChatFailure::sandboxed, "sandboxed"},
              {qm::AiChatFailure::exited, "exited"}, {qm::AiChatFailure::other, "other"});
QM_ENUM_NAMES(qm::AiEntryKind, {qm::AiEntryKind::user, "user"}, {qm::AiEntryKind::agent, "agent"},
              {qm::AiEntryKind::thought, "thought"}, {qm::AiEntryKind::tool, "tool"}, {qm::AiEntryKind::plan, "plan"});
QM_ENUM_NAMES(qm::AcpToolStatus, {qm::AcpToolStatus::pending, "pending"}, {qm::AcpToolStatus::inProgress, "inProgress"},
              {qm::AcpToolStatus::completed, "completed"}, {qm::AcpToolStatus::failed, "failed"});
QM_ENUM_NAMES(qm::AcpPermissionKind, {qm::AcpPermissionKind::allowOnce, "allowOnce"},
              {qm::AcpPermissionKind::allowAlways, "allowAlways"}, {qm::AcpPermissionKind::rejectOnce, "rejectOnce"},
              {qm::AcpPermissionKind::rejectAlways, "rejectAlways"});
QM_ENUM_NAMES(qm::AiKeyCheck, {qm::AiKeyCheck::valid, "valid"}, {qm::AiKeyCheck::invalid, "invalid"},
              {qm::AiKeyCheck::unknown, "unknown"}, {qm::AiKeyCheck::unreachable, "unreachable"});
