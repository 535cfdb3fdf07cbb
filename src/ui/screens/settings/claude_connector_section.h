#pragma once

// The settings block that connects the assistant to this desktop through the MCP relay: the
// connector address, the confirmation of the code the assistant shows, answering on this
// computer, and the authorized assistants with their per-device auto-run switch.

#include <QPointer>
#include <QWidget>

#include "core/contracts/relay_records.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class SettingsBlock;
class QmButton;
class QmTextField;
class QmWrappedLabel;
class QmRoute;

// Empty without relay actions or while not signed in; else the server's grant list.
extern const providers::FutureProvider<std::vector<McpGrantInfo>> mcpGrantsProvider;

// The address pasted into the assistant: the account server's "/mcp" endpoint.
QString mcpConnectorUrl();

class ClaudeConnectorSection : public QWidget {
    Q_OBJECT
public:
    explicit ClaudeConnectorSection(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~ClaudeConnectorSection() override;

    QCoro::Task<> revoke(McpGrantInfo grant);
    QCoro::Task<> revokeAll();

private:
    // Asks, runs `action`, toasts `done` or the failure, and reloads the grants.
    QCoro::Task<> confirmThenRun(QString title, QString body, QString confirmLabel, std::function<QCoro::Task<>()> action,
                                 QString done);
    QWidget* build(QWidget* parent);
    QWidget* grantEntry(const McpGrantInfo& grant, bool autoRun, QWidget* parent);

    providers::ProviderContainer& container_;
    SettingsBlock* block_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The code dialog's content: stage 1 looks the code up, stage 2 allows or refuses the client.
class McpCodeDialog : public QWidget {
    Q_OBJECT
public:
    McpCodeDialog(providers::ProviderContainer& container, QmRoute& route, QWidget* parent = nullptr);
    ~McpCodeDialog() override;

    QCoro::Task<> lookup();
    QCoro::Task<> decide(bool allow);
    bool busy() const { return busy_; }
    const std::optional<McpAuthorizationInfo>& found() const { return found_; }
    QString errorText() const { return error_; }

private:
    void render();

    providers::ProviderContainer& container_;
    QPointer<QmRoute> route_;
    QmTextField* code_ = nullptr;
    QString error_;
    bool busy_ = false;
    bool totpRequired_ = false;
    std::optional<McpAuthorizationInfo> found_;
    QWidget* content_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens the code dialog; does nothing without relay actions.
void showMcpCodeDialog(QWidget* context, providers::ProviderContainer& container);

} // namespace qm
