#pragma once

// The assistant pane beside the focused terminal session: the agent picker, the start's status,
// the thread of the conversation with its tool calls and plans, the permission question and the
// message field. It shows the one conversation of `aiChatProvider`; closing the pane leaves it
// running.

#include <QPointer>
#include <QWidget>

#include "core/contracts/ai_chat.h"
#include "providers/provider.h"

#include <functional>
#include <set>

class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace qm {

class BrandMarkIcon;
class QmButton;
class QmClampedLabel;
class QmIconButton;
class QmSelectableText;
class QmSelectBase;
class QmTextField;

class AiChatPane : public QWidget {
    Q_OBJECT
public:
    AiChatPane(providers::ProviderContainer& container, QString cwd, TerminalSessionPtr host, std::function<void()> onClose,
               QWidget* parent = nullptr);
    ~AiChatPane() override;

    // The workspace moved the pane to another session: the next pick opens a chat there.
    void setPlace(QString cwd, TerminalSessionPtr host);

    // What the pane shows of the current chat (for tests): the status text, none without a chat.
    QString statusText() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(AiAgentKind kind);
    void bind(const AiChatPtr& chat);
    void refresh();
    void rebuildThread();
    void rebuildPicker();
    void send();
    void scrollToEnd();
    QWidget* entryView(const AiChatEntry& entry, int index, const AiAgentInfo& agent);
    QWidget* permissionCard(const AcpPermissionRequest& request, const AiAgentInfo& agent);

    providers::ProviderContainer& container_;
    QString cwd_;
    TerminalSessionPtr host_;
    std::function<void()> onClose_;
    AiChatPtr chat_;
    Subscription chatSubscription_;
    Subscription changeSubscription_;
    bool opened_ = false;
    bool pinnedToEnd_ = false;
    std::set<int> expandedThoughts_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QWidget* root_ = nullptr;
    QmSelectBase* picker_ = nullptr;
    QmIconButton* close_ = nullptr;
    QWidget* statusRow_ = nullptr;
    BrandMarkIcon* statusMark_ = nullptr;
    QmClampedLabel* statusLabel_ = nullptr;
    QmSelectableText* installHint_ = nullptr;
    QScrollArea* threadArea_ = nullptr;
    QWidget* thread_ = nullptr;
    QVBoxLayout* threadLayout_ = nullptr;
    QWidget* inputRow_ = nullptr;
    QmTextField* input_ = nullptr;
    QmButton* sendButton_ = nullptr;
    QmButton* stopButton_ = nullptr;
};

} // namespace qm
