/*
 * Chooses the translated words for a sync error code. Codes with wording of their own are tried
 * first, then the vault's errors, and what remains gets a label that includes the code itself.
 */
#include "ui/kit/sync_format.h"

#include "core/contracts/exceptions.h"
#include "ui/kit/error_text.h"

namespace qm {

QString syncErrorLabel(const AppLocalizations& l10n, const std::optional<QString>& code)
{
    if (!code || *code == QLatin1String("unexpected")) {
        return l10n.syncError();
    }
    if (*code == QLatin1String("validation_failed")) {
        return l10n.syncErrorValidation();
    }
    if (*code == QLatin1String("payload_too_large")) {
        return l10n.syncErrorTooLarge();
    }
    if (*code == QLatin1String("quota_exceeded")) {
        return l10n.syncErrorQuota();
    }
    if (*code == QLatin1String("device_other_account")) {
        return l10n.syncErrorOtherAccount();
    }
    if (std::optional<QString> vault = vaultSyncErrorText(l10n, *code)) {
        return *vault;
    }
    return l10n.syncErrorCode(*code);
}

std::optional<QString> vaultSyncErrorText(const AppLocalizations& l10n, const QString& code)
{
    const std::optional<VaultError> vault = enumFromName<VaultError>(code);
    // A locked vault is left out here, so `syncErrorLabel` shows it through the label with the
    // code rather than the error table's words.
    if (!vault || *vault == VaultError::locked) {
        return std::nullopt;
    }
    return errorWords(*vault).text(l10n, VaultException(*vault));
}

} // namespace qm
