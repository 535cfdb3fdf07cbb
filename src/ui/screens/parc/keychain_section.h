#pragma once

// The keychain tab: SSH keys and identities, one list at a time, with key generation and import
// and the key inspector and identity editor at the side.

#include "core/contracts/vault_items.h"
#include "ui/screens/parc/parc_panel.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>

namespace qm {


enum class KeychainList { keys, identities };

class KeychainSection : public ParcSectionView {
    Q_OBJECT
public:
    KeychainSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent = nullptr);

    KeychainList current() const { return sub_; }
    void setCurrent(KeychainList list);
    QSet<QString> selection() const { return selection_; }
    QmDenseList<std::shared_ptr<const SshKeyItem>>* keyList() const { return keyList_; }
    QmDenseList<std::shared_ptr<const IdentityItem>>* identityList() const { return identityList_; }

    void openKey(std::shared_ptr<const SshKeyItem> key);
    void openIdentity(std::optional<IdentityItem> identity);
    QCoro::Task<> generate();
    QCoro::Task<> importKey();

protected:
    void rebuild() override;

private:
    void selectionChanged(const QSet<QString>& selection);
    void showKey(std::shared_ptr<const SshKeyItem> key);

    KeychainList sub_ = KeychainList::keys;
    QSet<QString> selection_;
    QPointer<QmDenseList<std::shared_ptr<const SshKeyItem>>> keyList_;
    QPointer<QmDenseList<std::shared_ptr<const IdentityItem>>> identityList_;
};

} // namespace qm
