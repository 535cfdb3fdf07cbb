#pragma once

// The coding agents the assistant can start: their provider, start commands, environment, install
// hint and key page, and the launch script that starts one on a host.

#include "core/contracts/ai_chat.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <utility>
#include <vector>

namespace qm {

// Environment variables in their order.
using AiEnvironment = std::vector<std::pair<QString, QString>>;

struct AiAgentSpec {
    AiAgentKind kind = AiAgentKind::claudeCode;
    AiProvider provider = AiProvider::anthropic;
    QString label;
    // Starts the agent on a host; exits with 127 when the agent is not installed there.
    QString remoteCommand;
    // Starts the agent on this computer, run by /bin/sh.
    QString localCommand;
    QStringList keyVariables;
    AiEnvironment extraEnvironment;
    QString installHint;
    QUrl keyPage;

    // The extra environment, then every key variable set to the key (when one is given).
    AiEnvironment environment(const std::optional<QString>& key) const;
    AiAgentInfo info() const { return {kind, provider, label, installHint}; }
};

namespace AiAgents {

// The table, in picker order.
const std::vector<AiAgentSpec>& all();
const AiAgentSpec& of(AiAgentKind kind);
// The base address of the GLM service's Anthropic-compatible API (a build setting).
QUrl zaiBaseUrl();

// Reads the environment line from standard input (exit 97 without one), exports it, enters the
// working folder and runs the agent in the user's login shell.
QString remoteScript(const AiAgentSpec& spec, const QString& cwd);
// name=Base64(value) entries joined by blanks, then a line feed.
QString remoteEnvironmentLine(const AiEnvironment& environment);

} // namespace AiAgents

} // namespace qm
