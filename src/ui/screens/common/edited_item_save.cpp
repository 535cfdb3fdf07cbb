/*
 * Stores an edited item through the vault and, once that has finished, tells the user if another
 * version was kept beside it. The widget is held weakly because it can be destroyed during the
 * save; the result still reaches the caller.
 */
#include "ui/screens/common/edited_item_save.h"

#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

namespace qm {

QCoro::Task<EditSaveResult> saveEditedItem(QPointer<QWidget> context, std::shared_ptr<VaultRepository> vault,
                                           VaultItem edited, std::optional<VaultItem> editedFrom)
{
    QCoro::Task<EditSaveResult> saving = vault->saveEdit(std::move(edited), std::move(editedFrom));
    const EditSaveResult result = co_await saving;
    if (context) {
        tellKeptVersion(context, result);
    }
    co_return result;
}

void tellKeptVersion(QWidget* context, const EditSaveResult& result)
{
    if (context != nullptr && result.keptOtherVersion()) {
        QmToasts::show(context, kitL10n(context).editKeptOtherVersion(result.keptCopyLabel));
    }
}

} // namespace qm
