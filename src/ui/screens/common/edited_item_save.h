#pragma once

// Saving what a form edited: the form hands over the item as it read it when it opened, so that a
// version another device stored meanwhile is kept beside the edit instead of being written over.

#include "core/contracts/vault_repository.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace qm {

// Stores `edited`; `editedFrom` is the item as the form read it (none for a new item). When the
// vault held another version by then, that version is kept as a conflict copy and a toast over
// `context` (when it is still there) names the copy. Failures pass on.
QCoro::Task<EditSaveResult> saveEditedItem(QPointer<QWidget> context, std::shared_ptr<VaultRepository> vault,
                                           VaultItem edited, std::optional<VaultItem> editedFrom);

template <typename Kind>
QCoro::Task<EditSaveResult> saveEditedItem(QPointer<QWidget> context, std::shared_ptr<VaultRepository> vault, Kind edited,
                                           std::optional<Kind> editedFrom)
{
    std::optional<VaultItem> from;
    if (editedFrom) {
        from = VaultItem(std::move(*editedFrom));
    }
    return saveEditedItem(std::move(context), std::move(vault), VaultItem(std::move(edited)), std::move(from));
}

// The toast telling that `result` kept another version; nothing when it kept none.
void tellKeptVersion(QWidget* context, const EditSaveResult& result);

} // namespace qm
