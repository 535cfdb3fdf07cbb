// The protocol client over a transport held in memory: the exact wire of every message, replies
// matched by id, the agent's requests answered, and updates turned into records.

#include "ai/acp_client.h"

#include "memory_acp_transport.h"
#include "support/wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// Drives the protocol client end to end without a process: a test starts a client call, checks the
// line it left in the transport's sent list, then feeds the agent's answer with agentLine. The run
// helpers start a task and store how it ended in a shared Outcome, and settle turns the event loop
// until that outcome is done. Requests coming from the agent travel the other way, through the
// client into this handler, which records them and either answers with a preset choice or throws.
// Request ids count up from 1 for each client, so the order of calls within a test decides which
// id every fed reply must carry.
class ScriptedHandler final : public AcpClientHandler {
public:
    QCoro::Task<std::optional<QString>> requestPermission(AcpPermissionRequest request) override
    {
        requests.push_back(request);
        co_return choice;
    }
    QCoro::Task<QString> readTextFile(QString, QString path, std::optional<int>, std::optional<int>) override
    {
        reads.push_back(path);
        throw AcpException(AcpException::kMethodNotFound, QStringLiteral("not offered"));
        // Never reached, but a co_return in the body is what makes this function a coroutine.
        // Without it the throw would leave the plain call at once instead of being stored in the
        // task and surfacing where the client awaits it.
        co_return QString();
    }
    QCoro::Task<> writeTextFile(QString, QString path, QString) override
    {
        reads.push_back(path);
        throw AcpException(AcpException::kMethodNotFound, QStringLiteral("not offered"));
        // Keeps the body a coroutine, as in readTextFile, so that the exception travels through
        // the task.
        co_return;
    }

    // The option id handed back for every permission question. While it is empty the client
    // answers the agent with the outcome "cancelled".
    std::optional<QString> choice;
    std::vector<AcpPermissionRequest> requests;
    // Paths of both reads and writes, in the order they reached the handler; a request refused
    // while its params are parsed leaves no path here.
    QStringList reads;
};

// Runs a task of the client to its end; the failure, if any, comes back as an exception pointer.
template <typename T>
struct Outcome {
    // Set last, after value or error is stored, so a test that sees it true can read the other
    // two.
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// Starts the task and returns at once; the caller waits on the outcome. The task and the outcome
// are passed as parameters, not captured, because the lambda object is gone after this statement
// while its coroutine may still be suspended, and only parameters are copied into the coroutine
// frame. The shared pointer keeps the outcome alive for whichever side finishes last.
template <typename T>
std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> work, std::shared_ptr<Outcome<T>> out) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(work);
            } else {
                out->value = co_await std::move(work);
            }
        } catch (...) {
            // Nothing may escape here: the wrapper's own task is dropped, so an exception thrown
            // out of it would reach no test.
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// A task without a result has nothing to put in the optional, and std::optional<void> does not
// exist. It is wrapped in a task that yields true, so value is set exactly when the work
// succeeded; a failure passes through the wrapper into error.
std::shared_ptr<Outcome<bool>> run(QCoro::Task<> task)
{
    return run([](QCoro::Task<> work) -> QCoro::Task<bool> {
        co_await std::move(work);
        co_return true;
    }(std::move(task)));
}

// Gives the stored failure back as an AcpException. The result is empty in two cases, when the
// call succeeded and when it failed with another type, so tests that must tell these apart check
// outcome.error first.
template <typename T>
std::optional<AcpException> acpErrorOf(const Outcome<T>& outcome)
{
    try {
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
    } catch (const AcpException& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

class AcpClientTest : public ::testing::Test {
protected:
    // Returns false after two seconds instead of hanging, so callers wrap it in ASSERT_TRUE before
    // they read the outcome.
    template <typename T>
    bool settle(const std::shared_ptr<Outcome<T>>& outcome)
    {
        return waitUntil([&] { return outcome->done; }, 2000);
    }

    // The order of these members matters: the client is built from the transport and the address
    // of the handler, so both come first, and destruction in reverse order removes the client
    // while the handler it points to still exists.
    std::shared_ptr<MemoryAcpTransport> transport = std::make_shared<MemoryAcpTransport>();
    ScriptedHandler handler;
    AcpClient client{transport, &handler};
};

TEST_F(AcpClientTest, HandshakeSessionAndPromptUseFixedFormsAndFreshIds)
{
    auto init = run(client.initialize());
    // The request is already in the transport although nothing has turned the event loop: a call
    // runs up to its first wait inside run.
    ASSERT_EQ(transport->sent.size(), 1);
    // Compared as whole text, so the order of the keys and the absence of spaces are part of what
    // is checked, not only the JSON meaning. The adjacent raw strings join into one line.
    EXPECT_EQ(transport->sent[0].toStdString(),
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":)"
              R"({"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false},"clientInfo":{"name":"Quillmere",)"
              R"("version":"1.0.0"}}})");
    transport->agentLine(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1,"agentInfo":{"name":"Agent Z"}}})");
    ASSERT_TRUE(settle(init));
    EXPECT_FALSE(init->error);
    EXPECT_EQ(client.agentName(), QStringLiteral("Agent Z"));

    auto session = run(client.newSession(QStringLiteral("/home/dev/é")));
    EXPECT_EQ(transport->sent.back().toStdString(),
              R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{"cwd":"/home/dev/é","mcpServers":[]}})");
    transport->agentLine(R"({"jsonrpc":"2.0","id":2,"result":{"sessionId":"s9"}})");
    ASSERT_TRUE(settle(session));
    EXPECT_EQ(session->value, QStringLiteral("s9"));

    auto turn = run(client.prompt(QStringLiteral("s9"), QStringLiteral("hi")));
    EXPECT_EQ(transport->sent.back().toStdString(),
              R"({"jsonrpc":"2.0","id":3,"method":"session/prompt","params":{"sessionId":"s9","prompt":[{"type":"text","text":"hi"}]}})");
    // A cancel is a notification: it has no id and gets no reply. It does not end the turn by
    // itself; the prompt stays open until the agent answers id 3. It uses up no id either, which
    // is why the next prompt is sent with 4 and not 5.
    client.cancel(QStringLiteral("s9"));
    EXPECT_EQ(transport->sent.back().toStdString(), R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s9"}})");
    transport->agentLine(R"({"jsonrpc":"2.0","id":3,"result":{"stopReason":"max_turn_requests"}})");
    ASSERT_TRUE(settle(turn));
    EXPECT_EQ(turn->value, AcpStopReason::maxTurnRequests);

    auto next = run(client.prompt(QStringLiteral("s9"), QStringLiteral("again")));
    EXPECT_TRUE(transport->sent.back().contains(QStringLiteral("\"id\":4,")));
    // A stop reason the client does not know still ends the turn normally, as unknown, rather than
    // failing the call.
    transport->agentLine(R"({"jsonrpc":"2.0","id":4,"result":{"stopReason":"thinking_hard"}})");
    ASSERT_TRUE(settle(next));
    EXPECT_EQ(next->value, AcpStopReason::unknown);
}

TEST_F(AcpClientTest, UnsupportedProtocolVersionsAndMisshapenAnswersFailTheCall)
{
    // A row with a code expects an AcpException with that code and message. A row with nullopt
    // expects a failure of some other type, raised when the shape of the answer is wrong. The
    // version must be the number 1: the text "1" is refused too, and the message shows it without
    // its quotes.
    const struct {
        const char* result;
        std::optional<int> code;
        const char* message;
    } cases[] = {
        {R"({"protocolVersion":2})", AcpException::kInvalidParams, "unsupported protocol version 2"},
        {R"({})", AcpException::kInvalidParams, "unsupported protocol version null"},
        {R"({"protocolVersion":"1"})", AcpException::kInvalidParams, "unsupported protocol version 1"},
        {R"("ok")", std::nullopt, ""},
        {R"({"protocolVersion":1,"authMethods":{}})", std::nullopt, ""},
    };
    // Follows the client's own counter. Every initialize takes a new id even after the one before
    // it failed, so the five rows use 1 to 5 and the session request below gets 6.
    qint64 id = 1;
    for (const auto& c : cases) {
        auto init = run(client.initialize());
        transport->agentLine(QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id++) + R"(,"result":)" + c.result + "}");
        ASSERT_TRUE(settle(init)) << c.result;
        ASSERT_TRUE(init->error) << c.result;
        const auto error = acpErrorOf(*init);
        if (c.code) {
            ASSERT_TRUE(error) << c.result;
            EXPECT_EQ(error->code(), *c.code);
            EXPECT_EQ(error->message().toStdString(), c.message);
        } else {
            EXPECT_FALSE(error) << "a format error is not a protocol error: " << c.result;
        }
    }
    // A bad answer fails only the call it belongs to; the client stays open and can send the next
    // request.
    EXPECT_FALSE(client.isClosed());

    auto session = run(client.newSession(QStringLiteral("/")));
    transport->agentLine(QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) + R"(,"result":{"sessionId":7}})");
    ASSERT_TRUE(settle(session));
    ASSERT_TRUE(acpErrorOf(*session));
    EXPECT_EQ(acpErrorOf(*session)->message(), QStringLiteral("no sessionId"));
}

TEST_F(AcpClientTest, RepliesAreMatchedByIntegerIdAndErrorsFailOnlyTheirRequest)
{
    // Both requests are open at the same time, with ids 1 and 2, so the lines below can test that
    // a reply finds its own request.
    auto first = run(client.newSession(QStringLiteral("/a")));
    auto second = run(client.newSession(QStringLiteral("/b")));
    // None of these four lines may settle a request or close the client: the text "1" is not the
    // integer 1, no request has id 77, and the other two are not JSON objects. If the first were
    // matched loosely, the session at /a would succeed with "text id" and the error expected below
    // would be missing.
    transport->agentLine(R"({"jsonrpc":"2.0","id":"1","result":{"sessionId":"text id"}})");
    transport->agentLine(R"({"jsonrpc":"2.0","id":77,"result":{"sessionId":"nobody"}})");
    transport->agentLine("not json at all");
    transport->agentLine("[1,2]");
    // The answers arrive in reverse order, id 2 before id 1.
    transport->agentLine(R"({"jsonrpc":"2.0","id":2,"result":{"sessionId":"b"}})");
    transport->agentLine(R"({"jsonrpc":"2.0","id":1,"error":{"code":"x","message":"bad","data":{"k":1}}})");
    ASSERT_TRUE(settle(first));
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(second->value, QStringLiteral("b"));
    const auto error = acpErrorOf(*first);
    ASSERT_TRUE(error);
    // The code "x" is not an integer, so -32603 takes its place, while the message and the data
    // are kept as sent.
    EXPECT_EQ(error->code(), -32603);
    EXPECT_EQ(error->message(), QStringLiteral("bad"));
    ASSERT_TRUE(error->data());
    EXPECT_EQ((*error->data())["k"], 1);
    EXPECT_EQ(error->toString(), QStringLiteral("AcpException(-32603, bad)"));
    EXPECT_FALSE(client.isClosed());

    auto third = run(client.newSession(QStringLiteral("/c")));
    transport->agentLine(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000}})");
    ASSERT_TRUE(settle(third));
    EXPECT_EQ(acpErrorOf(*third)->code(), -32000);
    // An error without a message gets the text "error"; its integer code is passed on unchanged.
    EXPECT_EQ(acpErrorOf(*third)->message(), QStringLiteral("error"));
}

TEST_F(AcpClientTest, AgentRequestsAreAnsweredWithTheirOwnIds)
{
    // Each row is a request and the exact reply. The id comes back in the type it had, so "abc"
    // stays text and 5 stays a number. Handler exceptions become error replies with their own
    // code, while the limit "ten" fails in the client with -32603 before the handler is called. A
    // permission request without params still reaches the handler, whose empty choice becomes
    // "cancelled".
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":"abc","method":"terminal/create","params":{}})",
         R"({"jsonrpc":"2.0","id":"abc","error":{"code":-32601,"message":"method not found: terminal/create"}})"},
        {R"({"jsonrpc":"2.0","id":5,"method":"fs/read_text_file","params":{"sessionId":"s","path":"/etc/passwd","line":3}})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"not offered"}})"},
        {R"({"jsonrpc":"2.0","id":6,"method":"fs/write_text_file","params":{"sessionId":"s","path":"/tmp/x","content":"y"}})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"not offered"}})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"fs/read_text_file","params":{"path":"/a","limit":"ten"}})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32603,"message":"limit is not an integer"}})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"session/request_permission"})",
         R"({"jsonrpc":"2.0","id":8,"result":{"outcome":{"outcome":"cancelled"}}})"},
    };
    for (const auto& c : cases) {
        // Cleared for each row so that front() is the reply to this request and not to an earlier
        // one.
        transport->sent.clear();
        transport->agentLine(c.request);
        ASSERT_TRUE(waitUntil([&] { return !transport->sent.isEmpty(); }, 2000)) << c.request;
        EXPECT_EQ(transport->sent.front().toStdString(), c.reply);
    }
    ASSERT_EQ(handler.requests.size(), 1u);
    EXPECT_TRUE(handler.requests[0].options.empty()) << "no options reach the handler as an empty list";
    // Only ids 5 and 6 got this far; "/a" from id 7 is absent because its limit was refused first.
    EXPECT_EQ(handler.reads, (QStringList{QStringLiteral("/etc/passwd"), QStringLiteral("/tmp/x")}));
    transport->sent.clear();
    transport->agentLine(R"({"jsonrpc":"2.0","id":9,"method":"x","params":[1]})");
    transport->agentLine(R"({"jsonrpc":"2.0","method":"something/else","params":{}})");
    // Gives a reply that is sent later the chance to show up before the list is checked for being
    // empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(transport->sent.isEmpty()) << "a request with list params and unknown notifications get no answer";
}

TEST_F(AcpClientTest, PermissionQuestionsCarryTheirOptionsAndTheChoiceGoesBack)
{
    // Set before the line is fed, since the handler may run as soon as the request arrives.
    handler.choice = QStringLiteral("ok");
    transport->agentLine(
        R"({"jsonrpc":"2.0","id":41,"method":"session/request_permission","params":{"sessionId":"s","toolCall":)"
        R"({"name":"Edit main.c"},"options":[{"optionId":"ok","kind":"allow_once","name":"Allow"},{"optionId":"always",)"
        R"("kind":"allow_always"},"junk",{"name":"no id"},{"optionId":"nope","name":"No","kind":"reject_once"},)"
        R"({"optionId":"never","name":"Never","kind":"reject_always"},{"optionId":"odd","name":"Odd","kind":"later"}]}})");
    ASSERT_TRUE(waitUntil([&] { return !transport->sent.isEmpty(); }, 2000));
    EXPECT_EQ(transport->sent.front().toStdString(),
              R"({"jsonrpc":"2.0","id":41,"result":{"outcome":{"outcome":"selected","optionId":"ok"}}})");
    ASSERT_EQ(handler.requests.size(), 1u);
    const AcpPermissionRequest& request = handler.requests[0];
    EXPECT_EQ(request.title, QStringLiteral("Edit main.c"));
    // Five of the seven entries survive, in their order: "junk" is not an object and "no id" has
    // no optionId. The option "always" came without a name and shows its id instead, and the
    // unknown kind "later" is read as allowOnce.
    const std::vector<AcpPermissionOption> expected{
        {QStringLiteral("ok"), QStringLiteral("Allow"), AcpPermissionKind::allowOnce},
        {QStringLiteral("always"), QStringLiteral("always"), AcpPermissionKind::allowAlways},
        {QStringLiteral("nope"), QStringLiteral("No"), AcpPermissionKind::rejectOnce},
        {QStringLiteral("never"), QStringLiteral("Never"), AcpPermissionKind::rejectAlways},
        {QStringLiteral("odd"), QStringLiteral("Odd"), AcpPermissionKind::allowOnce},
    };
    EXPECT_EQ(request.options, expected);
}

TEST_F(AcpClientTest, UpdatesBecomeRecordsAndMisshapenOnesAreDropped)
{
    std::vector<AcpUpdate> updates;
    QObject::connect(&client, &AcpClient::update, &client, [&](const AcpUpdate& u) { updates.push_back(u); });
    // Wraps a body in a session/update notification. The session id "other" was never opened here,
    // so the test also shows that the client publishes updates without filtering them by session.
    const auto line = [&](const char* body) {
        transport->agentLine(QByteArray(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"other","update":)") +
                             body + "}}");
    };
    line(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"hi"}})");
    line(R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"resource_link","uri":"file:///a"}})");
    line(R"({"sessionUpdate":"user_message_chunk","content":{"type":"image"}})");
    line(R"({"sessionUpdate":"tool_call","status":"weird","locations":[{"path":"/a"},{"path":"/a"},{"line":3}],)"
         R"("content":[{"type":"diff","path":"/a"},{"type":"diff","path":"/b"},{"type":"content"}]})");
    line(R"({"sessionUpdate":"tool_call_update","toolCallId":12,"title":"Run","kind":"execute","status":"in_progress"})");
    // This line and the next are dropped whole: a title that is a number or locations that are an
    // object make the record invalid. An unknown status, as in the first tool call, only leaves
    // that one field empty.
    line(R"({"sessionUpdate":"tool_call","toolCallId":"t","title":5})");
    line(R"({"sessionUpdate":"tool_call","toolCallId":"t","locations":{}})");
    line(R"({"sessionUpdate":"plan","entries":[{"content":"Read"},"x",{"content":"Write","status":"completed"}]})");
    line(R"({"sessionUpdate":"available_commands_update"})");
    line(R"("not an object")");
    line(R"(null)");
    // Eleven lines go in and seven records come out. Missing are the two misshapen tool calls, the
    // text and the null, so the indexes below count only what was published.
    ASSERT_EQ(updates.size(), 7u);
    const auto& message = std::get<AcpMessageChunk>(updates[0]);
    EXPECT_EQ(message.text, QStringLiteral("hi"));
    EXPECT_FALSE(message.thought || message.user);
    const auto& thought = std::get<AcpMessageChunk>(updates[1]);
    EXPECT_TRUE(thought.thought);
    // A resource link has no text, so its uri stands in for it; an image gives an empty text, but
    // its chunk is still published.
    EXPECT_EQ(thought.text, QStringLiteral("file:///a"));
    const auto& user = std::get<AcpMessageChunk>(updates[2]);
    EXPECT_TRUE(user.user);
    EXPECT_TRUE(user.text.isEmpty());
    const auto& call = std::get<AcpToolCall>(updates[3]);
    // A missing id becomes the text "null", and the numeric id 12 below becomes "12", so the field
    // always holds text here.
    EXPECT_EQ(call.toolCallId, QStringLiteral("null"));
    EXPECT_FALSE(call.status);
    EXPECT_FALSE(call.title);
    // Locations come first and keep their duplicates, while the entry without a path is skipped.
    // Diff paths follow only when not yet listed: "/a" is already there, so "/b" alone is added,
    // giving /a, /a, /b.
    EXPECT_EQ(call.paths, (QStringList{QStringLiteral("/a"), QStringLiteral("/a"), QStringLiteral("/b")}));
    const auto& update = std::get<AcpToolCall>(updates[4]);
    EXPECT_EQ(update.toolCallId, QStringLiteral("12"));
    EXPECT_EQ(update.kind, QStringLiteral("execute"));
    EXPECT_EQ(update.status, AcpToolStatus::inProgress);
    const auto& plan = std::get<AcpPlan>(updates[5]);
    // The entry without a status counts as pending, and the bare "x" between the two is skipped.
    const std::vector<AiPlanItem> items{{QStringLiteral("Read"), QStringLiteral("pending")},
                                        {QStringLiteral("Write"), QStringLiteral("completed")}};
    EXPECT_EQ(plan.entries, items);
    // An update of a kind the client has no record for is still announced, not dropped.
    EXPECT_TRUE(std::holds_alternative<AcpOtherUpdate>(updates[6]));
}

TEST_F(AcpClientTest, LinesEndAtLfCrOrCrLfEvenAcrossWrites)
{
    QStringList lines;
    QObject::connect(transport.get(), &AcpTransport::lineReceived, &client, [&](const QString& l) { lines.push_back(l); });
    // The split falls in the worst places. "one" ends at its CR, so the LF that opens the next
    // write belongs to the same line end and must not give an empty line. The pair \n\n does give
    // one. The two bytes of é arrive in separate writes, so decoding has to wait for the whole
    // line, and the last line has no terminator and is delivered when the output ends.
    transport->agentWrites("one\r");
    transport->agentWrites("\ntwo\rthr");
    transport->agentWrites("ee\n\nfour\r\n\xc3");
    transport->agentWrites("\xa9 tail");
    transport->outputEnds();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QString(),
                                  QStringLiteral("four"), QStringLiteral("\u00e9 tail")}));
}

TEST_F(AcpClientTest, OutputThatIsNotUtf8ClosesTheClient)
{
    QSignalSpy ended(transport.get(), &AcpTransport::linesEnded);
    auto pending = run(client.newSession(QStringLiteral("/")));
    // The byte 0xFF never occurs in UTF-8, so this line cannot be decoded. The transport ends its
    // lines with a reason, and the open request then fails as if the agent had closed.
    transport->agentWrites("{\"a\":\"\xff\"}\n");
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended[0][0].toString().isEmpty());
    ASSERT_TRUE(settle(pending));
    EXPECT_EQ(acpErrorOf(*pending)->code(), AcpException::kAgentClosed);
}

TEST_F(AcpClientTest, ALineLongerThanTheBoundEndsTheAgentWhateverTheWrites)
{
    const qsizetype bound = AcpTransport::kMaxLineBytes;
    const QByteArray piece(64 * 1024, 'a');
    // The first pass sends a line of exactly the bound, the second one byte more. Each pass has
    // its own transport and client, because the second pass ends them.
    for (const bool endless : {false, true}) {
        auto agent = std::make_shared<MemoryAcpTransport>();
        AcpClient client2(agent, &handler);
        // Stays 0 if no line was published. The text is ASCII, so its length in characters can be
        // compared with the bound in bytes.
        qsizetype longest = 0;
        QObject::connect(agent.get(), &AcpTransport::lineReceived, &client2, [&](const QString& l) { longest = std::max(longest, l.size()); });
        QSignalSpy ended(agent.get(), &AcpTransport::linesEnded);
        auto pending = run(client2.newSession(QStringLiteral("/")));
        // A line of exactly the bound is still a line; one byte more, in any split, is not.
        const qsizetype total = endless ? bound + 1 : bound;
        // Sends whole pieces and then the remainder, and stops early once the transport has given
        // up on the line.
        for (qsizetype sent = 0; sent < total && ended.isEmpty(); sent += piece.size()) {
            agent->agentWrites(piece.left(std::min(piece.size(), total - sent)));
        }
        // In the second pass this newline comes after the end. It must neither publish the
        // collected text as a line nor signal the end a second time.
        agent->agentWrites("\n");
        if (endless) {
            ASSERT_EQ(ended.size(), 1);
            EXPECT_FALSE(ended[0][0].toString().isEmpty());
            EXPECT_EQ(longest, 0);
            ASSERT_TRUE(settle(pending));
            EXPECT_EQ(acpErrorOf(*pending)->code(), AcpException::kAgentClosed);
        } else {
            EXPECT_TRUE(ended.isEmpty());
            EXPECT_EQ(longest, bound);
            // The line of "a" is not JSON and settles nothing, so the request is still open;
            // ending the process settles it before this pass's client is destroyed.
            agent->processEnds(0);
            ASSERT_TRUE(settle(pending));
        }
    }
    // The bound also holds for a line that arrives in one write with its end.
    auto agent = std::make_shared<MemoryAcpTransport>();
    AcpClient client3(agent, &handler);
    QSignalSpy ended(agent.get(), &AcpTransport::linesEnded);
    // Here the newline is in the same write, so the length has to be checked for complete lines
    // too, not only for text still waiting for its end.
    agent->agentWrites(QByteArray(bound + 1, 'b') + "\n");
    EXPECT_EQ(ended.size(), 1);
}

TEST_F(AcpClientTest, AfterTheOutputEndsNothingMoreIsSentOrPublished)
{
    QSignalSpy ended(&client, &AcpClient::updatesEnded);
    auto turn = run(client.prompt(QStringLiteral("s"), QStringLiteral("hi")));
    // Drops the prompt's own line, so the check at the end sees only what was sent after the
    // output ended.
    transport->sent.clear();
    transport->outputEnds();
    ASSERT_TRUE(settle(turn));
    const auto error = acpErrorOf(*turn);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -32099);
    EXPECT_EQ(error->message(), QStringLiteral("agent closed"));
    EXPECT_EQ(ended.size(), 1);
    // A cancel after the end is silently ignored, whereas a new request fails at once with the
    // same code; neither may write to the transport.
    client.cancel(QStringLiteral("s"));
    auto late = run(client.newSession(QStringLiteral("/")));
    ASSERT_TRUE(settle(late));
    EXPECT_EQ(acpErrorOf(*late)->code(), -32099);
    EXPECT_TRUE(transport->sent.isEmpty());
}

TEST_F(AcpClientTest, TheProcessEndingClosesTheClientAndCloseClosesTheTransport)
{
    auto turn = run(client.prompt(QStringLiteral("s"), QStringLiteral("hi")));
    // Only the process end is reported, without the output ending first; that alone must fail the
    // open turn and close the client.
    transport->processEnds(1);
    ASSERT_TRUE(settle(turn));
    EXPECT_EQ(acpErrorOf(*turn)->code(), -32099);
    EXPECT_TRUE(client.isClosed());

    auto other = std::make_shared<MemoryAcpTransport>();
    AcpClient second(other, &handler);
    auto closing = run(second.close());
    ASSERT_TRUE(settle(closing));
    EXPECT_EQ(other->closes, 1);
    EXPECT_TRUE(second.isClosed());
}

} // namespace
} // namespace qm::test
