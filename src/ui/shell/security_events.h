#pragma once

// Security events of the account: opening one in its sheet (from a notice, a system notification,
// the account screens or a link), the host that opens those arriving as links, and the banner that
// asks for a new master password after the user reported an event as not theirs.

#include <QPointer>
#include <QWidget>

#include "core/contracts/account_records.h"
#include "providers/provider.h"
#include "ui/kit/qm_route.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qm {

class QmButton;

// Builds the sheet that shows a security event; it pops the updated event after an answer.
using SecurityEventSheetBuilder = std::function<QWidget*(QmRoute& route, const SecurityEvent& event)>;
// The sheet of the account screens unless overridden.
extern const providers::Provider<SecurityEventSheetBuilder> securityEventSheetProvider;
// Opens the master password change dialog; installed by the vault screens.
extern const providers::Provider<std::function<void(QWidget* context)>> changePasswordDialogProvider;

// Fetches the event unless given, marks a new one seen, and shows it in a dialog (a bottom sheet
// below 600 wide). The event the sheet closed with, the shown one, or none when fetching failed
// (a toast says why while `context` is shown). An id that is not a security-event id is refused
// without asking the server.
QCoro::Task<std::optional<SecurityEvent>> openSecurityEvent(QPointer<QWidget> context, providers::ProviderContainer& container,
                                                            std::optional<SecurityEvent> event,
                                                            std::optional<QString> id = std::nullopt);

// Opens the security events that arrive as app links, one at a time, waiting for the sign-in when
// needed; links that arrive meanwhile share one pending slot, the latest winning.
class SecurityEventsHost : public QWidget {
    Q_OBJECT
public:
    SecurityEventsHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~SecurityEventsHost() override;

    std::optional<QString> pendingId() const { return pending_; }
    bool showing() const { return showing_; }

private:
    void subscribe();
    void onLink(const QString& id);
    void openLinked(const QString& id);

    providers::ProviderContainer& container_;
    Subscription links_;
    Subscription account_;
    std::optional<QString> pending_;
    bool showing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Asks for a new master password while the account requires one and is signed in.
class PasswordChangeBanner : public QWidget {
    Q_OBJECT
public:
    explicit PasswordChangeBanner(providers::ProviderContainer& container, QWidget* parent = nullptr);
    QmButton* actionButton() const { return action_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    providers::ProviderContainer& container_;
    QmButton* action_ = nullptr;
    Subscription flag_;
    Subscription account_;
};

} // namespace qm
