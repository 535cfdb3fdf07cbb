#pragma once

// Raises in-app notices for what happens in the engine while the user may look elsewhere: a
// session given up, a new trusted device in the vault, an available update, an expired account
// session, a sync error and an account state that could not be stored. It also keeps the account
// events poller in step with the account and with the application coming back to the foreground.

#include "core/contracts/account_records.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "providers/provider.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class AccountEventsPoller;
struct FinishedReleaseCheck;

// Longest release note kept in an update notice.
inline constexpr int kMaxNoteChars = 2000;

class NotificationSources : public QObject {
    Q_OBJECT
public:
    explicit NotificationSources(providers::ProviderContainer& container, QObject* parent = nullptr);
    ~NotificationSources() override;

    // What the application's coming back to the foreground does.
    void onResumed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LinkListener {
        TerminalSessionPtr session;
        Subscription subscription;
    };

    void syncLinkListeners(const std::vector<TerminalSessionPtr>& sessions);
    void onLink(TerminalSession& session, const LinkStatus& status);
    void onVaultRevision();
    void onRelease(const std::optional<FinishedReleaseCheck>& next);
    void onAccount(AccountStatus next);
    void onAccountStateFailure(const std::optional<QString>& reason);
    void scheduleSyncCheck();
    void checkSync();
    AccountEventsPoller* adoptPoller();

    providers::ProviderContainer& container_;
    std::vector<Subscription> subscriptions_;
    std::map<QString, LinkListener> links_;
    std::optional<QSet<QString>> knownDeviceIds_;
    bool syncCheckScheduled_ = false;
    std::shared_ptr<AccountEventsPoller> poller_;
    Qt::ApplicationState appState_;
};

// The host view the root places once around everything else: shows its child unchanged while
// the sources run.
class NotificationSourcesHost : public QWidget {
    Q_OBJECT
public:
    NotificationSourcesHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    NotificationSources& sources() { return *sources_; }

private:
    NotificationSources* sources_;
};

} // namespace qm
