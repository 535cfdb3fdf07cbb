#pragma once

// Disconnecting a GitHub account, the same from the editor's GitHub tab and the settings page:
// asked first, then the account's item leaves the vault.

#include "core/contracts/vault_items.h"
#include "providers/provider.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

namespace qm {

// True once the item is gone; a failed removal is shown as a toast. Nothing is shown or answered
// for a `context` that went while the question or the removal ran.
QCoro::Task<bool> disconnectGithubAccount(QPointer<QWidget> context, providers::ProviderContainer& container,
                                          GithubAccountItem account);

} // namespace qm
