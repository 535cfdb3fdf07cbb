#pragma once

// The inspector of one stored SSH key: what it is, its public line with a copy action, the
// private key and passphrase behind reveal controls, and which hosts and identities use it.

#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace qm {

class QmInspector;

// Hosts whose own key is `keyId`, then identities with that key; each as its shown line.
struct KeyUsers {
    QStringList hosts;
    QStringList identities;
    int count() const { return static_cast<int>(hosts.size() + identities.size()); }
};
KeyUsers keyUsersOf(const QString& keyId, const std::vector<std::shared_ptr<const HostItem>>& hosts,
                    const std::vector<std::shared_ptr<const IdentityItem>>& identities);

class KeyInspector : public QWidget {
    Q_OBJECT
public:
    KeyInspector(providers::ProviderContainer& ref, std::shared_ptr<const SshKeyItem> key,
                 std::function<QCoro::Task<>()> onDelete, QWidget* parent = nullptr);
    ~KeyInspector() override;

    const SshKeyItem& key() const { return *key_; }
    QmInspector* inspector() const { return inspector_; }
    // Puts the public line on the clipboard, cleared again after 30 s.
    QCoro::Task<> copyPublicKey();
    QCoro::Task<> confirmDelete();

Q_SIGNALS:
    // The close button: the inspector asks to be taken away.
    void closed();

private:
    void rebuild();

    providers::ProviderContainer& ref_;
    std::shared_ptr<const SshKeyItem> key_;
    std::function<QCoro::Task<>()> onDelete_;
    QmInspector* inspector_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace qm
