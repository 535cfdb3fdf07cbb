/*
 * Holds the table of agents and turns an entry into what a transport needs: a command and an
 * environment. A local start uses localCommand and environment() directly. A remote start puts
 * remoteScript into the command and sends remoteEnvironmentLine to that script's standard input.
 * These two share one line format, so a change to either must be matched in the other.
 */
#include "ai/ai_agents.h"

#include "core/shell_quote.h"

namespace qm {

namespace {

// Only an installed agent is started: a package runner would fetch and run whatever version is
// newest, with the API key in its environment.
QString remoteStart(const QString& program, const QString& arguments = {})
{
    const QString run = arguments.isEmpty() ? program : program + QLatin1Char(' ') + arguments;
    // For gemini this gives `command -v gemini >/dev/null 2>&1 && exec gemini --acp || exit 127`:
    // the lookup needs the bare program name, the exec the full command line.
    return QStringLiteral("command -v %1 >/dev/null 2>&1 && exec %2 || exit 127").arg(program, run);
}

// The entries are aggregates, so their values must follow the field order of AiAgentSpec. The
// `exec` in the local commands replaces /bin/sh with the agent, so signals sent to the child
// process reach the agent itself.
std::vector<AiAgentSpec> buildTable()
{
    const QString claudeHint = QStringLiteral("npm i -g @anthropic-ai/claude-code @agentclientprotocol/claude-agent-acp");
    const QString claudeAgent = QStringLiteral("claude-agent-acp");
    std::vector<AiAgentSpec> table;
    table.push_back({AiAgentKind::claudeCode, AiProvider::anthropic, QStringLiteral("Claude Code"), remoteStart(claudeAgent),
                     QStringLiteral("exec ") + claudeAgent, {QStringLiteral("ANTHROPIC_API_KEY")}, {}, claudeHint,
                     QUrl(QStringLiteral(QM_AI_ANTHROPIC_KEY_PAGE))});
    table.push_back({AiAgentKind::codex, AiProvider::openai, QStringLiteral("Codex"), remoteStart(QStringLiteral("codex-acp")),
                     QStringLiteral("exec codex-acp"), {QStringLiteral("OPENAI_API_KEY"), QStringLiteral("CODEX_API_KEY")},
                     {{QStringLiteral("NO_BROWSER"), QStringLiteral("1")}},
                     QStringLiteral("npm i -g @openai/codex @agentclientprotocol/codex-acp"),
                     QUrl(QStringLiteral(QM_AI_OPENAI_KEY_PAGE))});
    table.push_back({AiAgentKind::gemini, AiProvider::gemini, QStringLiteral("Gemini CLI"),
                     remoteStart(QStringLiteral("gemini"), QStringLiteral("--acp")), QStringLiteral("exec gemini --acp"),
                     {QStringLiteral("GEMINI_API_KEY")}, {}, QStringLiteral("npm i -g @google/gemini-cli"),
                     QUrl(QStringLiteral(QM_AI_GEMINI_KEY_PAGE))});
    // Runs the same program as the first entry; only the base address and the key variable differ.
    table.push_back({AiAgentKind::zaiClaudeCode, AiProvider::zai, QStringLiteral(QM_AI_ZAI_BRAND " GLM"),
                     remoteStart(claudeAgent), QStringLiteral("exec ") + claudeAgent,
                     {QStringLiteral("ANTHROPIC_AUTH_TOKEN")},
                     {{QStringLiteral("ANTHROPIC_BASE_URL"), AiAgents::zaiBaseUrl().toString()},
                      {QStringLiteral("API_TIMEOUT_MS"), QStringLiteral("3000000")}},
                     claudeHint, QUrl(QStringLiteral(QM_AI_ZAI_KEY_PAGE))});
    return table;
}

} // namespace

// Key variables come after the extra ones, so on a duplicate name the key wins in both transports,
// where later entries overwrite earlier ones. A null or empty key adds no variable at all.
AiEnvironment AiAgentSpec::environment(const std::optional<QString>& key) const
{
    AiEnvironment env = extraEnvironment;
    if (key && !key->isEmpty()) {
        for (const QString& name : keyVariables) {
            env.emplace_back(name, *key);
        }
    }
    return env;
}

namespace AiAgents {

const std::vector<AiAgentSpec>& all()
{
    static const std::vector<AiAgentSpec> table = buildTable();
    return table;
}

// A kind without an entry yields the first one, so the table must never be empty.
const AiAgentSpec& of(AiAgentKind kind)
{
    for (const AiAgentSpec& spec : all()) {
        if (spec.kind == kind) {
            return spec;
        }
    }
    return all().front();
}

// Called while buildTable fills the static table, so it must not call all(), which would re-enter
// that initialization.
QUrl zaiBaseUrl()
{
    return QUrl(QStringLiteral(QM_AI_ZAI_API "/api/anthropic"));
}

QString remoteScript(const AiAgentSpec& spec, const QString& cwd)
{
    // For `NO_BROWSER=MQ==`, `%%=*` cuts from the first equals sign and leaves the name, while
    // `#*=` drops only up to it, so the Base64 padding survives and decodes to 1. The second
    // decoder call covers systems whose base64 knows -D but not -d. If the folder cannot be
    // entered, the plain `cd` goes to the home folder.
    const QStringList lines{
        QStringLiteral("IFS= read -r QV_ENV || exit 97"),
        QStringLiteral("for kv in $QV_ENV; do n=${kv%%=*}; v=$(printf %s \"${kv#*=}\" | base64 -d 2>/dev/null || printf %s "
                       "\"${kv#*=}\" | base64 -D); export \"$n=$v\"; done"),
        QStringLiteral("unset QV_ENV kv n v"),
        QStringLiteral("cd ") + shellPath(cwd) + QStringLiteral(" 2>/dev/null || cd"),
        QStringLiteral("exec \"${SHELL:-/bin/sh}\" -lc ") + shellQuote(spec.remoteCommand),
    };
    return lines.join(QLatin1Char('\n'));
}

// Base64 keeps blanks and line feeds in a value from breaking the one-line, blank-separated
// format. An empty environment still gives a line feed, which the script's `read` needs to
// succeed.
QString remoteEnvironmentLine(const AiEnvironment& environment)
{
    QStringList entries;
    for (const auto& [name, value] : environment) {
        entries.push_back(name + QLatin1Char('=') + QString::fromLatin1(value.toUtf8().toBase64()));
    }
    return entries.join(QLatin1Char(' ')) + QLatin1Char('\n');
}

} // namespace AiAgents

} // namespace qm
