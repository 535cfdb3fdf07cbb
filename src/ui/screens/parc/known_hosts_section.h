#pragma once

// The known-hosts tab: the host keys pinned in the vault, sortable, with multiple selection, an
// inspector, and "Forget" which deletes pins so the next connection asks again.

#include "core/contracts/vault_items.h"
#include "ui/screens/parc/parc_panel.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>

namespace qm {


// Labels of the vault's hosts whose own address and port are the key's, joined with ", ".
QString knownHostLabel(const KnownHostItem& key, const std::vector<std::shared_ptr<const HostItem>>& hosts);
// The address, with ":" and the port unless it is 22.
QString knownHostAddress(const KnownHostItem& key);

class KnownHostsSection : public ParcSectionView {
    Q_OBJECT
public:
    KnownHostsSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent = nullptr);

    QSet<QString> selection() const { return selection_; }
    QmDenseList<std::shared_ptr<const KnownHostItem>>* list() const { return list_; }
    void open(std::shared_ptr<const KnownHostItem> key);
    // Asks once, then deletes the pins one after another.
    QCoro::Task<> forget(QList<QString> ids);

protected:
    void rebuild() override;
    void deleteSelection() override;
    void deselectAll() override;

private:
    void selectionChanged(const QSet<QString>& selection);

    QSet<QString> selection_;
    QString sortColumn_ = QStringLiteral("address");
    bool ascending_ = true;
    QPointer<QmDenseList<std::shared_ptr<const KnownHostItem>>> list_;
};

} // namespace qm
