#pragma once

// The hosts that tie the relay to this computer's user: remote access follows the device setting
// and sign-in; the terminals the user's other devices opened here through the relay show up here
// in the right-hand pane; and before this device opens a terminal on another one through the
// relay, the user at the keyboard proves to be here. Each shows its child unchanged.

#include "ui/kit/host_view.h"

#include "core/observable.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <memory>
#include <vector>

namespace qm {

class PresenceConfirmer;

class RemoteAccessHost : public HostView {
    Q_OBJECT
public:
    RemoteAccessHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~RemoteAccessHost() override;

private:
    QCoro::Task<> apply(bool on);

    providers::ProviderContainer& container_;
    Subscription enabled_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RemoteMirrorHost : public HostView {
    Q_OBJECT
public:
    // A remote session counts as live while its heartbeat is at most this old.
    static constexpr int kFreshSeconds = 180;

    RemoteMirrorHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~RemoteMirrorHost() override;

    bool busy() const { return busy_; }
    const QSet<QString>& handled() const { return handled_; }

private:
    QCoro::Task<> scan();

    providers::ProviderContainer& container_;
    std::vector<Subscription> subs_;
    bool busy_ = false;
    QSet<QString> handled_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class PresenceConfirmHost : public HostView {
    Q_OBJECT
public:
    PresenceConfirmHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~PresenceConfirmHost() override;

    bool installed() const { return confirmer_ != nullptr; }

private:
    // True: allowed; false: not confirmed; PresenceException: the operating system's check failed.
    QCoro::Task<bool> confirmTerminal(QString deviceName);

    providers::ProviderContainer& container_;
    std::shared_ptr<PresenceConfirmer> confirmer_;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
