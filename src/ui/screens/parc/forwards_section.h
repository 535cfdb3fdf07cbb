/*
 * Declares a section that remembers selected forwards by id and opens an editor for an existing or
 * a new forward.
 */
#pragma once

// The forwards tab: the vault's port forwards grouped by host, with the forward editor.

#include "core/contracts/vault_items.h"
#include "ui/screens/parc/parc_panel.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"

#include <QPointer>
#include <QSet>

namespace qm {


class ForwardsSection : public ParcSectionView {
    Q_OBJECT
public:
    ForwardsSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent = nullptr);

    QSet<QString> selection() const { return selection_; }
    QmDenseList<std::shared_ptr<const PortForwardItem>>* list() const { return list_; }
    void open(std::optional<PortForwardItem> forward);

protected:
    void rebuild() override;

private:
    void selectionChanged(const QSet<QString>& selection);

    QSet<QString> selection_;
    // Null until the first rebuild that finds forwards, and again if the widget is destroyed, so
    // callers of list() must check it.
    QPointer<QmDenseList<std::shared_ptr<const PortForwardItem>>> list_;
};

} // namespace qm
