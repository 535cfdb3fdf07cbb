#pragma once

#include "core/coded_exception.h"

namespace qm {

// Failures of the operating-system facilities behind src/platform. Codes are snake_case; the
// message carries the facility's own text and never a secret.

// Secure storage: "unavailable" (no keyring answers), "access_denied", "failed".
QM_CODED_EXCEPTION(SecureStorageException);

// Key-value preferences: "write_failed".
QM_CODED_EXCEPTION(PreferencesException);

// Local user verification: "not_available", "failed"; the message is the platform's text.
QM_CODED_EXCEPTION(LocalAuthenticationException);

// Passkeys through the platform authenticator: "unsupported", "timeout", "domain", "no_credential",
// "excluded", "failed". A cancelled dialog is not an error.
QM_CODED_EXCEPTION(PasskeyAuthenticatorException);

// Local notifications: "unavailable" (no notification service), "failed".
QM_CODED_EXCEPTION(NotificationException);

// File dialogs: "failed" (the chosen file could not be read or written).
QM_CODED_EXCEPTION(FilePickerException);

} // namespace qm
