// A conversation over a transport held in memory, where the test plays the agent: the order of
// messages on the wire and the failures that only an agent of its own can provoke.

#include "ai/ai_chat_impl.h"

#include "memory_acp_transport.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// Drives an AiChatImpl whose launcher hands out the fixture's in-memory transport, so the test
// reads each client message and writes the agent's answers by hand. nextSent() walks the recorded
// messages through the shared index `seen`, which ties the two together: a new transport needs the
// index back at 0. The answers carry literal request ids, so the order of calls matters:
// handshake() uses up ids 1 and 2, and the first prompt after it is request 3.
class AiChatWire : public ::testing::Test {
protected:
    std::shared_ptr<AiChatImpl> startChat()
    {
        // Reads the member when the chat launches, not when the fixture is built, so a test can
        // put in a fresh transport before startChat().
        AcpLauncher launcher = [this](AiAgentSpec, QString, TerminalSessionPtr,
                                      std::optional<QString>) -> QCoro::Task<std::shared_ptr<AcpTransport>> {
            std::shared_ptr<AcpTransport> started = transport; // a copy: co_return moves from lvalues
            co_return started;
        };
        chat = std::make_shared<AiChatImpl>(QStringLiteral("/w"), nullptr, std::nullopt, launcher,
                                            AiAgents::of(AiAgentKind::claudeCode));
        // Not awaited: the start needs the agent's answers, which the test writes only after this
        // method returns.
        chat->start();
        return chat;
    }

    // Waits for the client's next message and returns it.
    QString nextSent()
    {
        EXPECT_TRUE(waitUntil([&] { return transport->sent.size() > seen; }, 2000));
        // On a timeout the index stays put and an empty string comes back, so the caller's
        // comparison fails instead of reading past the end.
        return seen < transport->sent.size() ? transport->sent[seen++] : QString();
    }

    void handshake()
    {
        startChat();
        EXPECT_TRUE(nextSent().contains(QStringLiteral("\"method\":\"initialize\"")));
        transport->agentLine(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1}})");
        EXPECT_TRUE(nextSent().contains(QStringLiteral("\"method\":\"session/new\"")));
        transport->agentLine(R"({"jsonrpc":"2.0","id":2,"result":{"sessionId":"s"}})");
        ASSERT_TRUE(waitUntil([&] { return chat->status() == AiChatStatus::ready; }, 2000));
    }

    void TearDown() override
    {
        if (chat) {
            chat->dispose();
        }
    }

    std::shared_ptr<MemoryAcpTransport> transport = std::make_shared<MemoryAcpTransport>();
    std::shared_ptr<AiChatImpl> chat;
    qsizetype seen = 0;
};

// The prompt is still open while the permission question waits, so stop() has two things to
// settle: the question by a reply, the prompt by a cancel.
TEST_F(AiChatWire, StopAnswersTheQuestionBeforeTheCancelGoesOut)
{
    handshake();
    chat->send(QStringLiteral("go"));
    EXPECT_TRUE(nextSent().contains(QStringLiteral("\"method\":\"session/prompt\"")));
    transport->agentLine(R"({"jsonrpc":"2.0","id":"p","method":"session/request_permission","params":{"options":[]}})");
    ASSERT_TRUE(waitUntil([&] { return chat->pending().has_value(); }, 2000));
    chat->stop();
    // The agent's id is the string "p" and must come back as a string.
    EXPECT_EQ(nextSent().toStdString(), R"({"jsonrpc":"2.0","id":"p","result":{"outcome":{"outcome":"cancelled"}}})");
    // A notification without an id, so the turn ends through the reply to prompt 3 further down,
    // not through a reply to this.
    EXPECT_EQ(nextSent().toStdString(), R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s"}})");
    EXPECT_EQ(chat->status(), AiChatStatus::running) << "running until the agent answers the prompt";
    transport->agentLine(R"({"jsonrpc":"2.0","id":3,"result":{"stopReason":"cancelled"}})");
    EXPECT_TRUE(waitUntil([&] { return chat->status() == AiChatStatus::ready; }, 2000));
}

TEST_F(AiChatWire, AnAnswerOfTheWrongShapeStillEndsTheTurn)
{
    handshake();
    chat->send(QStringLiteral("go"));
    nextSent();
    // The result is a string where an object with a stopReason belongs. The chat must still become
    // ready and leave the user a text.
    transport->agentLine(R"({"jsonrpc":"2.0","id":3,"result":"done"})");
    ASSERT_TRUE(waitUntil([&] { return chat->status() == AiChatStatus::ready; }, 2000));
    EXPECT_EQ(chat->entries().back().kind, AiEntryKind::agent);
    EXPECT_FALSE(chat->entries().back().text.isEmpty());
}

TEST_F(AiChatWire, HandshakeFailuresMapToTheirKinds)
{
    const struct {
        const char* line; // nullptr: the process ends without an exit status
        AiChatFailure failure;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32097,"message":"sandbox"}})", AiChatFailure::sandboxed},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"login"}})", AiChatFailure::loginRequired},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"odd"}})", AiChatFailure::other},
        {nullptr, AiChatFailure::exited},
    };
    for (const auto& c : cases) {
        // Both lines belong together: with `seen` left at 1, nextSent() would wait for a second
        // message that the new transport does not get.
        transport = std::make_shared<MemoryAcpTransport>();
        seen = 0;
        startChat();
        // Request 1 has to be out before the test answers it or ends the process.
        nextSent();
        if (c.line) {
            transport->agentLine(c.line);
        } else {
            transport->processEnds(std::nullopt);
        }
        ASSERT_TRUE(waitUntil([&] { return chat->status() == AiChatStatus::failed; }, 2000)) << (c.line ? c.line : "end");
        EXPECT_EQ(chat->failure(), c.failure) << (c.line ? c.line : "end");
        chat->dispose();
    }
}

} // namespace
} // namespace qm::test
