/*
 * Asks the user, then removes the account's item from the vault. The widget can be destroyed
 * during either wait, so it is checked again after each one.
 */
#include "ui/screens/common/github_disconnect.h"

#include "core/contracts/vault_repository.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"
#include "ui/state/providers.h"

#include <exception>

namespace qm {

QCoro::Task<bool> disconnectGithubAccount(QPointer<QWidget> context, providers::ProviderContainer& container,
                                          GithubAccountItem account)
{
    if (!context) {
        co_return false;
    }
    const AppLocalizations& l = kitL10n(context);
    const bool confirmed = co_await confirmQm(context, l.actionCancel(), l.githubDisconnect(),
                                              l.githubDisconnectTitle(account.login), l.githubDisconnectBody(), true);
    // The vault is read only after a yes with the widget still there; a null vault ends like a no.
    const std::shared_ptr<VaultRepository> vault = confirmed && context ? container.read(vaultProvider) : nullptr;
    if (!vault) {
        co_return false;
    }
    // Held until the widget has been checked: the toast needs it, and without it the failure is
    // dropped and the answer is false.
    std::exception_ptr failure;
    try {
        co_await vault->remove(account.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!context) {
        co_return false;
    }
    if (failure) {
        QmToasts::show(context, failureText(kitL10n(context), Failure(failure)));
        co_return false;
    }
    co_return true;
}

} // namespace qm
