#pragma once

// The one conversation with a coding agent that the application keeps: opening the assistant for
// the same agent, folder and session finds it again, any other choice ends it and starts another.
// It lives as long as the provider container, so it survives closing and reopening the pane.

#include "core/contracts/ai_chat.h"
#include "providers/provider.h"

namespace qm {

extern const providers::Provider<std::shared_ptr<AiChats>> aiChatsProvider;
extern const providers::Provider<std::shared_ptr<AiKeyChecker>> aiKeyCheckerProvider;

class AiChatController : public providers::Notifier<AiChatPtr> {
public:
    AiChatPtr build(providers::Ref& ref) override;

    // The current chat when it matches and has not failed, else a new started one (none when the
    // engine offers no assistant).
    AiChatPtr open(const QString& cwd, const TerminalSessionPtr& host, AiAgentKind kind);
    // The agent chosen last.
    AiAgentKind kind() const { return kind_; }
    // The agents on offer, in picker order.
    std::vector<AiAgentInfo> agents() const;

private:
    std::shared_ptr<AiChats> chats_;
    std::shared_ptr<AiChatPtr> current_ = std::make_shared<AiChatPtr>();
    AiAgentKind kind_ = AiAgentKind::claudeCode;
};

extern const providers::NotifierProvider<AiChatController> aiChatProvider;

} // namespace qm
