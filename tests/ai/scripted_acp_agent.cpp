// A small coding agent for the tests: speaks the agent side of the protocol over its standard
// input and output, one JSON object per line, and acts out what each prompt's text names.
//
//   scripted_acp_agent [mode]
//     normal      answers the handshake (default)
//     exit1       exits with status 1 at once
//     silent      reads and never answers
//     login       answers "initialize", refuses "session/new" with -32000
//     version2    answers "initialize" with protocol version 2
//     anonymous   like normal, without its own name
//     oddname     like normal, with a line break and a direction override in its name
//
// Prompt texts: "stream" (chunks, a thought, a tool call and its update, a plan), "tools" (a call
// with five paths and neither title nor kind, and a failed one), "permission"
// (asks, then says what was chosen), "wait" (ends the turn only on "session/cancel"), "refuse",
// "fail" (an error reply), "login" (-32000), "env" (says its key variables and folder), "exit"
// (exits with 3 during the turn); anything else is echoed back. With QM_ACP_PID_FILE set, it writes
// its process id there first.

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace {

void send(const Json& message)
{
    std::cout << message.dump() << '\n' << std::flush;
}

bool readMessage(Json& out)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) {
            continue;
        }
        try {
            out = Json::parse(line);
            return true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

void reply(const Json& id, const Json& result)
{
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

void replyError(const Json& id, int code, const std::string& message)
{
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void update(const std::string& sessionId, const Json& body)
{
    send({{"jsonrpc", "2.0"}, {"method", "session/update"}, {"params", {{"sessionId", sessionId}, {"update", body}}}});
}

void say(const std::string& sessionId, const std::string& text, const char* kind = "agent_message_chunk")
{
    update(sessionId, {{"sessionUpdate", kind}, {"content", {{"type", "text"}, {"text", text}}}});
}

std::string envOr(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string("-");
}

// Waits for the reply to our own request `id`, answering nothing else meanwhile.
Json awaitReply(int id)
{
    Json message;
    while (readMessage(message)) {
        if (message.contains("id") && message["id"] == id && !message.contains("method")) {
            return message;
        }
    }
    std::exit(0);
}

void prompt(const Json& id, const std::string& sessionId, const std::string& text)
{
    if (text == "stream") {
        say(sessionId, "Hel");
        say(sessionId, "lo ");
        say(sessionId, "there");
        say(sessionId, "pondering", "agent_thought_chunk");
        update(sessionId, {{"sessionUpdate", "tool_call"}, {"toolCallId", "t1"}, {"title", "Read notes.txt"},
                           {"kind", "read"}, {"status", "pending"}, {"locations", {{{"path", "/srv/notes.txt"}}}}});
        update(sessionId, {{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t1"}, {"title", ""}, {"status", "completed"}});
        update(sessionId, {{"sessionUpdate", "plan"},
                           {"entries", {{{"content", "Look"}, {"status", "completed"}}, {{"content", "Fix"}}}}});
        reply(id, {{"stopReason", "end_turn"}});
    } else if (text == "permission") {
        send({{"jsonrpc", "2.0"}, {"id", 900}, {"method", "session/request_permission"},
              {"params", {{"sessionId", sessionId}, {"toolCall", {{"toolCallId", "t2"}, {"title", "Run make"}}},
                          {"options", {{{"optionId", "yes"}, {"name", "Allow"}, {"kind", "allow_once"}},
                                       {{"optionId", "always"}, {"name", "Always"}, {"kind", "allow_always"}},
                                       {{"optionId", "no"}, {"name", "Reject"}, {"kind", "reject_once"}}}}}}});
        Json answer = awaitReply(900);
        const Json outcome = answer["result"]["outcome"];
        say(sessionId, outcome["outcome"] == "selected" ? "chose " + outcome["optionId"].get<std::string>() : "cancelled");
        reply(id, {{"stopReason", "end_turn"}});
    } else if (text == "wait") {
        Json message;
        while (readMessage(message)) {
            if (message.value("method", "") == "session/cancel") {
                reply(id, {{"stopReason", "cancelled"}});
                return;
            }
        }
        std::exit(0);
    } else if (text == "tools") {
        update(sessionId, {{"sessionUpdate", "tool_call"}, {"toolCallId", "t5"}, {"status", "in_progress"},
                           {"locations", {{{"path", "/a/1"}}, {{"path", "/a/2"}}, {{"path", "/a/3"}}, {{"path", "/a/4"}},
                                          {{"path", "/a/5"}}}}});
        update(sessionId, {{"sessionUpdate", "tool_call"}, {"toolCallId", "t6"}, {"title", "Run the tests"},
                           {"kind", "execute"}, {"status", "failed"}});
        reply(id, {{"stopReason", "end_turn"}});
    } else if (text == "refuse") {
        reply(id, {{"stopReason", "refusal"}});
    } else if (text == "fail") {
        replyError(id, 1234, "boom");
    } else if (text == "login") {
        replyError(id, -32000, "authentication required");
    } else if (text == "env") {
        char folder[4096] = {};
        const std::string cwd = getcwd(folder, sizeof folder) ? folder : "?";
        say(sessionId, "ANTHROPIC_API_KEY=" + envOr("ANTHROPIC_API_KEY") + " cwd=" + cwd);
        reply(id, {{"stopReason", "end_turn"}});
    } else if (text == "exit") {
        std::exit(3);
    } else {
        say(sessionId, text);
        reply(id, {{"stopReason", "end_turn"}});
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "normal";
    if (const char* pidFile = std::getenv("QM_ACP_PID_FILE")) {
        std::ofstream(pidFile) << getpid() << '\n';
    }
    if (mode == "exit1") {
        return 1;
    }
    Json message;
    while (readMessage(message)) {
        if (mode == "silent" || !message.contains("method") || !message.contains("id")) {
            continue;
        }
        const Json id = message["id"];
        const std::string method = message["method"];
        if (method == "initialize") {
            Json result = {{"protocolVersion", mode == "version2" ? 2 : 1}, {"agentCapabilities", Json::object()}};
            if (mode == "oddname") {
                result["agentInfo"] = {{"name", "Odd\u202e\nAgent"}};
            } else if (mode != "anonymous") {
                result["agentInfo"] = {{"name", "Scripted Agent"}};
            }
            reply(id, result);
        } else if (method == "session/new") {
            if (mode == "login") {
                replyError(id, -32000, "authentication required");
            } else {
                reply(id, {{"sessionId", "s-1"}});
            }
        } else if (method == "session/prompt") {
            prompt(id, message["params"]["sessionId"], message["params"]["prompt"][0]["text"]);
        } else {
            replyError(id, -32601, "unknown");
        }
    }
    return 0;
}
