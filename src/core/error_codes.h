#pragma once

// The typed codes of the failures that cross layers, one small enumeration per domain. Each
// member stands for exactly one snake_case code, which stays the form on the wire, in logs and in
// stored files (`CodedException::code()`); inside the program the members are compared, never the
// texts. A code from outside that no member names (a newer server's) reads as none.

#include "core/enum_names.h"

namespace qm {

// VaultException. The key-import codes are those `importSshKey` passes on unchanged.
enum class VaultError {
    locked,
    wrongPassword,
    corrupted,
    unsupportedVersion,
    ioError,
    vaultFileTooLarge,
    otherAccount,
    exportWrongPassphrase,
    sshConfigTooLarge,
    sshConfigValueTooLong,
    invalidKey,
    unsupportedFormat,
    passphraseRequired,
    wrongPassphrase,
    localSshdUnavailable,
    localWriteDenied,
    // The data folder's disk has no room left for the vault file; the message names the folder.
    diskFull,
    // The data folder cannot be written (a read-only file system or folder); the message names it.
    folderReadOnly,
};

// AccountException: the codes this program raises or acts on; the server may send others, and a
// passkey failure arrives as "passkey_" followed by the platform's code.
enum class AccountError {
    unavailable,
    network,
    rateLimited,
    invalidCredentials,
    validationFailed,
    totpRequired,
    totpInvalid,
    totpSetupRequired,
    deviceOtherAccount,
    conflict,
    notFound,
    accountNotFound,
    linkProofRequired,
    vaultKeyMismatch,
    identityEmailMissing,
    hostKeyRefused,
    socialUnavailable,
    socialFailed,
    googleUnavailable,
    appleUnavailable,
    googleFailed,
    tokenExpired,
    tokenReused,
    protocol,
    emailUnverified,
    recoveryKeyMissing,
    payloadTooLarge,
};

// SealException: opening a sealed blob.
enum class SealError { corrupted, unsupportedVersion, wrongKey };

// SshKeyImportException.
enum class KeyImportError { invalidKey, unsupportedFormat, passphraseRequired, wrongPassphrase };

// SshKeyGenerationException.
enum class KeyGenerationError { unsupportedAlgorithm, keygenFailed };

// SshChannelException: a channel, forward or SFTP request on an established connection.
enum class ChannelError { channelFailed, remoteForwardRefused, sftpFailed, connectionClosed, bindFailed, outputTooLarge };

// FileReadException: reading a file the user chose.
enum class FileReadError { unreadable, notAFile, tooLarge };

// CommandRunException: a one-shot command or tunnel.
enum class CommandRunError {
    locked,
    hostNotFound,
    snippetNotFound,
    invalidArguments,
    authFailed,
    hostKeyUnknown,
    unreachable,
    timeout,
    failed,
};

// DbException: the database client.
enum class DbError { server, client, network, closed };

// SocialIdentityException: the browser flow of a social sign-in.
enum class SocialIdentityError { unsupported, timeout, unavailable, expired, failed };

// PasskeyPlatformException: the platform authenticator's failures.
enum class PasskeyPlatformError { unsupported, timeout, domain, noCredential, excluded, failed };

} // namespace qm

QM_ENUM_NAMES(qm::VaultError, {qm::VaultError::locked, "locked"}, {qm::VaultError::wrongPassword, "wrong_password"},
              {qm::VaultError::corrupted, "corrupted"}, {qm::VaultError::unsupportedVersion, "unsupported_version"},
              {qm::VaultError::ioError, "io_error"}, {qm::VaultError::vaultFileTooLarge, "vault_file_too_large"},
              {qm::VaultError::otherAccount, "other_account"},
              {qm::VaultError::exportWrongPassphrase, "export_wrong_passphrase"},
              {qm::VaultError::sshConfigTooLarge, "ssh_config_too_large"},
              {qm::VaultError::sshConfigValueTooLong, "ssh_config_value_too_long"},
              {qm::VaultError::invalidKey, "invalid_key"}, {qm::VaultError::unsupportedFormat, "unsupported_format"},
              {qm::VaultError::passphraseRequired, "passphrase_required"},
              {qm::VaultError::wrongPassphrase, "wrong_passphrase"},
              {qm::VaultError::localSshdUnavailable, "local_sshd_unavailable"},
              {qm::VaultError::localWriteDenied, "local_write_denied"},
              {qm::VaultError::diskFull, "disk_full"}, {qm::VaultError::folderReadOnly, "folder_read_only"});

QM_ENUM_NAMES(qm::AccountError, {qm::AccountError::unavailable, "unavailable"}, {qm::AccountError::network, "network"},
              {qm::AccountError::rateLimited, "rate_limited"},
              {qm::AccountError::invalidCredentials, "invalid_credentials"},
              {qm::AccountError::validationFailed, "validation_failed"},
              {qm::AccountError::totpRequired, "totp_required"}, {qm::AccountError::totpInvalid, "totp_invalid"},
              {qm::AccountError::totpSetupRequired, "totp_setup_required"},
              {qm::AccountError::deviceOtherAccount, "device_other_account"},
              {qm::AccountError::conflict, "conflict"}, {qm::AccountError::notFound, "not_found"},
              {qm::AccountError::accountNotFound, "account_not_found"},
              {qm::AccountError::linkProofRequired, "link_proof_required"},
              {qm::AccountError::vaultKeyMismatch, "vault_key_mismatch"},
              {qm::AccountError::identityEmailMissing, "identity_email_missing"},
              {qm::AccountError::hostKeyRefused, "host_key_refused"},
              {qm::AccountError::socialUnavailable, "social_unavailable"},
              {qm::AccountError::socialFailed, "social_failed"},
              {qm::AccountError::googleUnavailable, "google_unavailable"},
              {qm::AccountError::appleUnavailable, "apple_unavailable"},
              {qm::AccountError::googleFailed, "google_failed"},
              {qm::AccountError::tokenExpired, "token_expired"}, {qm::AccountError::tokenReused, "token_reused"},
              {qm::AccountError::protocol, "protocol"}, {qm::AccountError::emailUnverified, "email_unverified"},
              {qm::AccountError::recoveryKeyMissing, "recovery_key_missing"},
              {qm::AccountError::payloadTooLarge, "payload_too_large"});

QM_ENUM_NAMES(qm::SealError, {qm::SealError::corrupted, "corrupted"},
              {qm::SealError::unsupportedVersion, "unsupported_version"}, {qm::SealError::wrongKey, "wrong_key"});

QM_ENUM_NAMES(qm::KeyImportError, {qm::KeyImportError::invalidKey, "invalid_key"},
              {qm::KeyImportError::unsupportedFormat, "unsupported_format"},
              {qm::KeyImportError::passphraseRequired, "passphrase_required"},
              {qm::KeyImportError::wrongPassphrase, "wrong_passphrase"});

QM_ENUM_NAMES(qm::KeyGenerationError, {qm::KeyGenerationError::unsupportedAlgorithm, "unsupported_algorithm"},
              {qm::KeyGenerationError::keygenFailed, "keygen_failed"});

QM_ENUM_NAMES(qm::ChannelError, {qm::ChannelError::channelFailed, "channel_failed"},
              {qm::ChannelError::remoteForwardRefused, "remote_forward_refused"},
              {qm::ChannelError::sftpFailed, "sftp_failed"}, {qm::ChannelError::connectionClosed, "connection_closed"},
              {qm::ChannelError::bindFailed, "bind_failed"}, {qm::ChannelError::outputTooLarge, "output_too_large"});

QM_ENUM_NAMES(qm::FileReadError, {qm::FileReadError::unreadable, "unreadable"},
              {qm::FileReadError::notAFile, "not_a_file"}, {qm::FileReadError::tooLarge, "too_large"});

QM_ENUM_NAMES(qm::CommandRunError, {qm::CommandRunError::locked, "locked"},
              {qm::CommandRunError::hostNotFound, "host_not_found"},
              {qm::CommandRunError::snippetNotFound, "snippet_not_found"},
              {qm::CommandRunError::invalidArguments, "invalid_arguments"},
              {qm::CommandRunError::authFailed, "auth_failed"},
              {qm::CommandRunError::hostKeyUnknown, "host_key_unknown"},
              {qm::CommandRunError::unreachable, "unreachable"}, {qm::CommandRunError::timeout, "timeout"},
              {qm::CommandRunError::failed, "failed"});

QM_ENUM_NAMES(qm::SocialIdentityError, {qm::SocialIdentityError::unsupported, "unsupported"},
              {qm::SocialIdentityError::timeout, "timeout"}, {qm::SocialIdentityError::unavailable, "unavailable"},
              {qm::SocialIdentityError::expired, "expired"}, {qm::SocialIdentityError::failed, "failed"});

QM_ENUM_NAMES(qm::PasskeyPlatformError, {qm::PasskeyPlatformError::unsupported, "unsupported"},
              {qm::PasskeyPlatformError::timeout, "timeout"}, {qm::PasskeyPlatformError::domain, "domain"},
              {qm::PasskeyPlatformError::noCredential, "no_credential"},
              {qm::PasskeyPlatformError::excluded, "excluded"}, {qm::PasskeyPlatformError::failed, "failed"});

QM_ENUM_NAMES(qm::DbError, {qm::DbError::server, "server"}, {qm::DbError::client, "client"},
              {qm::DbError::network, "network"}, {qm::DbError::closed, "closed"});
