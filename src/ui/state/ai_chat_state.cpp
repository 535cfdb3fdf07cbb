/*
 * Keeps at most one assistant chat per notifier, in a shared box that open() fills and the dispose
 * callback empties. open() hands back the chat in the box when it still fits the request;
 * otherwise it disposes it, creates another through the engine's AiChats and publishes that as the
 * state.
 */
#include "ui/state/ai_chat_state.h"

#include "ui/state/providers.h"

namespace qm {

using providers::Ref;

const providers::Provider<std::shared_ptr<AiChats>> aiChatsProvider{
    "aiChats", [](Ref& ref) { return ref.watch(engineProvider).aiChats; }};
const providers::Provider<std::shared_ptr<AiKeyChecker>> aiKeyCheckerProvider{
    "aiKeyChecker", [](Ref& ref) { return ref.watch(engineProvider).aiKeyChecker; }};

namespace {

// Sessions are compared by id, not by pointer; two absent hosts count as the same, one absent host
// does not.
bool sameHost(const TerminalSessionPtr& a, const TerminalSessionPtr& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->id() == b->id();
}

} // namespace

AiChatPtr AiChatController::build(Ref& ref)
{
    chats_ = ref.watch(aiChatsProvider);
    // The chat ends with the container (or with this notifier when the engine changes).
    ref.onDispose([current = current_] {
        // The callback shares the box, not the notifier, so it ends whichever chat is in it at
        // that moment.
        if (const AiChatPtr chat = std::exchange(*current, nullptr)) {
            chat->dispose();
        }
    });
    return nullptr;
}

std::vector<AiAgentInfo> AiChatController::agents() const
{
    return chats_ ? chats_->agents() : std::vector<AiAgentInfo>{};
}

AiChatPtr AiChatController::open(const QString& cwd, const TerminalSessionPtr& host, AiAgentKind kind)
{
    const AiChatPtr current = *current_;
    if (current && current->agent().kind == kind && current->cwd() == cwd && sameHost(current->host(), host)
        && current->status() != AiChatStatus::failed) {
        return current;
    }
    if (current) {
        current->dispose();
    }
    // Remembered even when no chat can be created.
    kind_ = kind;
    AiChatPtr chat = chats_ ? chats_->create(cwd, host, kind) : nullptr;
    *current_ = chat;
    setState(chat);
    if (chat) {
        chat->start(); // runs on; it keeps the chat alive until it settles
    }
    return chat;
}

const providers::NotifierProvider<AiChatController> aiChatProvider{"aiChat", [] { return std::make_shared<AiChatController>(); }};

} // namespace qm
