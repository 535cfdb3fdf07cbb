#pragma once

// The settings block of the outside services: the GitHub accounts of the code editor, the
// assistant's connector, and one API key per AI provider for the coding agents. Tokens and keys
// are vault items, shown only masked.

#include <QWidget>

#include "core/contracts/ai_chat.h"
#include "core/contracts/vault_items.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class SettingsBlock;

// A key as the block shows it: all bullets under 20 characters, else "…" and its last 4.
QString maskKey(const QString& key);
// The newest credential of the provider whose key is not empty.
std::optional<AiCredentialItem> credentialFor(const std::vector<AiCredentialItem>& items, AiProvider provider);
// "Anthropic (Claude Code)", "OpenAI (Codex)", "Google Gemini", "Z.ai (GLM)".
QString aiProviderName(AiProvider provider);

// Asks for the provider's key, checks it with the provider and stores it as the provider's one
// credential; completes when the dialog closes.
QCoro::Task<> showAiKeyDialog(QWidget* context, providers::ProviderContainer& container, AiProvider provider);

class IntegrationsSection : public QWidget {
    Q_OBJECT
public:
    // `connectGithub` opens the code editor's connect dialog.
    IntegrationsSection(providers::ProviderContainer& container, std::function<void(QWidget* context)> connectGithub,
                        QWidget* parent = nullptr);
    ~IntegrationsSection() override;

private:
    QWidget* build(QWidget* parent);
    QCoro::Task<> disconnectGithub(GithubAccountItem account);
    QCoro::Task<> removeKey(AiProvider provider);

    providers::ProviderContainer& container_;
    std::function<void(QWidget* context)> connectGithub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    SettingsBlock* block_ = nullptr;
};

} // namespace qm
