// The agent table's environments, the environment line and the launch script for hosts.

#include "ai/ai_agents.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Checks what the agent table hands to a launch: the variables of each agent, the single line that
// carries them to a host, and the shell script that reads this line and starts the program. The
// line and the script have to agree, since the script splits the line at spaces and decodes each
// value. This helper reduces an environment to its names in order, so the first test can compare
// order as well as content.
QStringList names(const AiEnvironment& environment)
{
    QStringList out;
    for (const auto& entry : environment) {
        out.push_back(entry.first);
    }
    return out;
}

TEST(AiAgents, EnvironmentsHoldTheExtrasThenTheKeyVariables)
{
    const struct {
        AiAgentKind kind;
        std::optional<QString> key;
        QStringList expected;
    } cases[] = {
        {AiAgentKind::codex, QStringLiteral("k"), {"NO_BROWSER", "OPENAI_API_KEY", "CODEX_API_KEY"}},
        {AiAgentKind::codex, std::nullopt, {"NO_BROWSER"}},
        {AiAgentKind::zaiClaudeCode, QStringLiteral("k"), {"ANTHROPIC_BASE_URL", "API_TIMEOUT_MS", "ANTHROPIC_AUTH_TOKEN"}},
        {AiAgentKind::gemini, QString(), {}},
        {AiAgentKind::claudeCode, QStringLiteral("k"), {"ANTHROPIC_API_KEY"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(AiAgents::of(c.kind).environment(c.key)), c.expected) << enumName(c.kind);
    }
    // Read by position, which the first test row for this agent has fixed: address, timeout, then
    // key.
    const AiEnvironment zai = AiAgents::of(AiAgentKind::zaiClaudeCode).environment(QStringLiteral("k"));
    EXPECT_TRUE(zai[0].second.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(zai[0].second.endsWith(QStringLiteral("/api/anthropic")));
    EXPECT_EQ(zai[1].second, QStringLiteral("3000000"));
}

TEST(AiAgents, TheEnvironmentLineCarriesBase64Values)
{
    EXPECT_EQ(AiAgents::remoteEnvironmentLine({}), QStringLiteral("\n"));
    // Base64 leaves no space or quote in a value, so the script can split the line at spaces: "x
    // y" becomes eCB5, and é' with its three UTF-8 bytes becomes w6kn.
    EXPECT_EQ(AiAgents::remoteEnvironmentLine({{QStringLiteral("A"), QStringLiteral("x y")},
                                               {QStringLiteral("B"), QStringLiteral("é'")}}),
              QStringLiteral("A=eCB5 B=w6kn\n"));
}

TEST(AiAgents, TheLaunchScriptIsFiveLinesEndingInTheQuotedCommand)
{
    const AiAgentSpec& spec = AiAgents::of(AiAgentKind::claudeCode);
    const QStringList lines = AiAgents::remoteScript(spec, QStringLiteral("~")).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("IFS= read -r QV_ENV || exit 97"));
    // The name ends at the first equals sign and the value is all that follows it, so base64
    // padding survives. The second decoder call covers systems where the option is -D.
    EXPECT_EQ(lines[1], QStringLiteral("for kv in $QV_ENV; do n=${kv%%=*}; v=$(printf %s \"${kv#*=}\" | base64 -d 2>/dev/null "
                                       "|| printf %s \"${kv#*=}\" | base64 -D); export \"$n=$v\"; done"));
    EXPECT_EQ(lines[2], QStringLiteral("unset QV_ENV kv n v"));
    EXPECT_EQ(lines[3], QStringLiteral("cd \"$HOME\" 2>/dev/null || cd"));
    EXPECT_EQ(lines[4], QStringLiteral("exec \"${SHELL:-/bin/sh}\" -lc 'command -v claude-agent-acp >/dev/null 2>&1 && "
                                       "exec claude-agent-acp || exit 127'"));
    // The home part stays outside the single quotes so that the shell expands it; the rest is
    // quoted, and a quote inside a name is written as '\''.
    const struct {
        const char* cwd;
        const char* line;
    } folders[] = {
        {"~/src/my app", "cd \"$HOME\"/'src/my app' 2>/dev/null || cd"},
        {"/srv/o'neil", "cd '/srv/o'\\''neil' 2>/dev/null || cd"},
    };
    for (const auto& f : folders) {
        EXPECT_EQ(AiAgents::remoteScript(spec, QString::fromUtf8(f.cwd)).split(QLatin1Char('\n'))[3], QString::fromUtf8(f.line));
    }
}

TEST(AiAgents, TheTableIsInPickerOrderWithTheGlmLabel)
{
    const auto& table = AiAgents::all();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].label, QStringLiteral("Claude Code"));
    EXPECT_EQ(table[1].label, QStringLiteral("Codex"));
    EXPECT_EQ(table[2].label, QStringLiteral("Gemini CLI"));
    EXPECT_TRUE(table[3].label.endsWith(QStringLiteral(" GLM")));
    // The last row starts the same program as the first and differs in its environment.
    EXPECT_EQ(table[3].remoteCommand, table[0].remoteCommand);
    EXPECT_EQ(table[3].installHint, table[0].installHint);
    EXPECT_EQ(table[3].keyPage.path(), QStringLiteral("/manage-apikey/apikey-list"));
}

} // namespace
} // namespace qm
