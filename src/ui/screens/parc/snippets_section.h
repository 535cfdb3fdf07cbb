#pragma once

// The snippets tab: the vault's snippets, the snippet editor, and running a snippet in the
// session that is active in the workspace.

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "ui/screens/parc/parc_panel.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"

#include <QPointer>
#include <QSet>

#include <vector>

namespace qm {


class SnippetsSection : public ParcSectionView {
    Q_OBJECT
public:
    SnippetsSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent = nullptr);

    QSet<QString> selection() const { return selection_; }
    QmDenseList<std::shared_ptr<const SnippetItem>>* list() const { return list_; }
    void open(std::optional<SnippetItem> snippet);
    // Sends the stored snippet to the active session when it is connected; else a toast.
    void run(const SnippetItem& snippet);
    // The session in front, else the one last in front; none when it is gone.
    TerminalSessionPtr activeSession() const;

protected:
    void rebuild() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectionChanged(const QSet<QString>& selection);
    // The run buttons over the run cells of the rows in view, one per row.
    void placeRunButtons();

    QSet<QString> selection_;
    QPointer<QmDenseList<std::shared_ptr<const SnippetItem>>> list_;
    std::vector<QPointer<QmIconButton>> runButtons_;
    bool placing_ = false;

public:
    // The run buttons shown, in row order (for tests).
    std::vector<QmIconButton*> runButtons() const;
};

} // namespace qm
