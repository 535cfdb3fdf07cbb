/*
 * Turns a caught exception into the sentence the interface shows for it. A Failure holds the
 * exception, and failureText offers it to one error domain after another through typedText, which
 * picks an entry with that domain's errorWords overload and runs the entry's text function on the
 * exception itself. What no domain claims falls through ever wider types, down to a fixed word. A
 * new domain therefore needs both an errorWords overload and a place in failureText's list. Update
 * failures arrive as a bare code and take a short path of their own.
 */
#include "ui/kit/error_text.h"

#include "core/contracts/update_records.h"
#include "core/contracts/github.h"
#include "core/held_error.h"
#include "core/key_type_detail.h"
#include "l10n/generated/app_localizations.h"

namespace qm {

namespace {

// The key's own text, or the generic sentence with the failure's code; both named for the checks
// that every code has words in every language.
#define QM_WORDS(key) ErrorWords{#key, [](const AppLocalizations& l, const CodedException&) { return l.key(); }}

// The lambda captures nothing, so it converts to the plain function pointer in ErrorWords and the
// entry can be a compile-time constant. The code is read from the exception when the text is made,
// so one entry serves every domain.
constexpr ErrorWords kGeneric{"errorGeneric",
                              [](const AppLocalizations& l, const CodedException& e) { return l.errorGeneric(e.code()); }};

// A key that was read but is of a type not used here is named by its type.
constexpr ErrorWords kUnsupportedKeyFormat{"keyImportUnsupportedFormat",
                                           [](const AppLocalizations& l, const CodedException& e) {
                                               // The message acts as a marker here, not as text to
                                               // show. The two details with sentences of their own
                                               // are compared whole before the message is searched
                                               // for a key type; a message that yields no type ends
                                               // at the plain unsupported-format sentence.
                                               if (e.message() == pkcs8Ed25519Detail()) {
                                                   return l.keyImportPkcs8Container(pkcs8Ed25519Conversion());
                                               }
                                               if (e.message() == certificateDetail()) {
                                                   return l.keyImportCertificate();
                                               }
                                               const auto type = unsupportedKeyTypeOf(e.message());
                                               return type ? l.keyImportUnsupportedType(*type)
                                                           : l.keyImportUnsupportedFormat();
                                           }};

// Returns nothing when the failure is not of this domain, which tells failureText to try the next
// one. Once the type matches there is always a text, even if the code is not one the enum names.
template <typename Code>
std::optional<QString> typedText(const AppLocalizations& l10n, const Failure& failure)
{
    const auto* typed = failure.as<TypedCodedException<Code>>();
    if (typed == nullptr) {
        return std::nullopt;
    }
    // typedCode() is empty when the exception carries a code that the enum does not name. The
    // generic entry then shows the raw code string, which the exception still has. The check also
    // guards the dereference.
    const ErrorWords words = typed->typedCode() ? errorWords(*typed->typedCode()) : kGeneric;
    return words.text(l10n, *typed);
}

} // namespace

// heldError must read the member, because the parameter has been moved from by then. This relies
// on error_ being declared before caught_, as members are initialised in declaration order. error_
// also keeps the exception object alive for as long as caught_ points into it.
Failure::Failure(std::exception_ptr error) : error_(std::move(error)), caught_(heldError(error_)) {}

ErrorWords errorWords(VaultError code)
{
    // The switches in these tables have no default, so a compiler that warns about unhandled
    // enumerators points at each table that a new code has to join. The return after a switch also
    // covers a value outside the enum.
    switch (code) {
    case VaultError::locked:
        return QM_WORDS(vaultLockedHint);
    case VaultError::wrongPassword:
        return QM_WORDS(vaultUnlockWrongPassword);
    case VaultError::unsupportedVersion:
        return QM_WORDS(exportUnsupported);
    case VaultError::exportWrongPassphrase:
        return QM_WORDS(exportWrongPassphrase);
    case VaultError::invalidKey:
        return QM_WORDS(keyImportInvalidKey);
    case VaultError::unsupportedFormat:
        // The only vault entry whose sentence is chosen from several by the exception's message,
        // so the message set where the failure is thrown decides what the user reads.
        return kUnsupportedKeyFormat;
    case VaultError::passphraseRequired:
        return QM_WORDS(keyImportPassphraseRequired);
    case VaultError::wrongPassphrase:
        return QM_WORDS(keyImportWrongPassphrase);
    case VaultError::localSshdUnavailable:
        return QM_WORDS(localShareSshdOff);
    case VaultError::localWriteDenied:
        return QM_WORDS(localShareWriteDenied);
    // The message names the folder when the failure knows it (a sync run's code alone does not).
    case VaultError::diskFull:
        // With the message "/backup" the text is vaultDiskFull("/backup"); with an empty one it is
        // vaultDiskFullHere(), which takes no folder. The entry's key stays "vaultDiskFull" in
        // both cases.
        return ErrorWords{"vaultDiskFull", [](const AppLocalizations& l, const CodedException& e) {
                              return e.message().isEmpty() ? l.vaultDiskFullHere() : l.vaultDiskFull(e.message());
                          }};
    case VaultError::folderReadOnly:
        return ErrorWords{"vaultFolderReadOnly", [](const AppLocalizations& l, const CodedException& e) {
                              return e.message().isEmpty() ? l.vaultFolderReadOnlyHere() : l.vaultFolderReadOnly(e.message());
                          }};
    // Said by the screens that know their context or limits; elsewhere the code is shown.
    case VaultError::corrupted:
    case VaultError::ioError:
    case VaultError::vaultFileTooLarge:
    case VaultError::otherAccount:
    case VaultError::sshConfigTooLarge:
    case VaultError::sshConfigValueTooLong:
        break;
    }
    // The codes that break out above end here. A screen that has better words passes them to the
    // failureText template, which looks at those before it comes to this table.
    return kGeneric;
}

ErrorWords errorWords(AccountError code)
{
    switch (code) {
    case AccountError::network:
        return QM_WORDS(accountNetwork);
    case AccountError::rateLimited:
        return QM_WORDS(accountRateLimited);
    case AccountError::invalidCredentials:
        return QM_WORDS(accountInvalidCredentials);
    case AccountError::totpRequired:
        return QM_WORDS(accountTotpRequired);
    case AccountError::totpInvalid:
        return QM_WORDS(totpCodeWrong);
    case AccountError::totpSetupRequired:
        return QM_WORDS(loginTotpSetupRequired);
    case AccountError::identityEmailMissing:
        return QM_WORDS(socialEmailMissing);
    // What these mean depends on the request: the screens that make it say them.
    case AccountError::unavailable:
    case AccountError::validationFailed:
    case AccountError::conflict:
    case AccountError::notFound:
    case AccountError::deviceOtherAccount:
    case AccountError::accountNotFound:
    case AccountError::linkProofRequired:
    case AccountError::vaultKeyMismatch:
    case AccountError::hostKeyRefused:
    case AccountError::socialUnavailable:
    case AccountError::socialFailed:
    case AccountError::googleUnavailable:
    case AccountError::appleUnavailable:
    case AccountError::googleFailed:
    case AccountError::tokenExpired:
    case AccountError::tokenReused:
    case AccountError::protocol:
    case AccountError::emailUnverified:
    case AccountError::recoveryKeyMissing:
    case AccountError::payloadTooLarge:
        break;
    }
    return kGeneric;
}

// No code has words of its own, yet the overload is needed: typedText<SealError> calls it. Were
// the domain left out of failureText's list, its failures would reach the CodedException branch
// and show the longer toString() form instead of the bare code.
ErrorWords errorWords(SealError code)
{
    switch (code) {
    case SealError::corrupted:
    case SealError::unsupportedVersion:
    case SealError::wrongKey:
        break;
    }
    return kGeneric;
}

// Uses the same catalogue keys as the matching VaultError codes, so a rejected key reads the same
// whichever of the two domains reports it.
ErrorWords errorWords(KeyImportError code)
{
    switch (code) {
    case KeyImportError::invalidKey:
        return QM_WORDS(keyImportInvalidKey);
    case KeyImportError::unsupportedFormat:
        return kUnsupportedKeyFormat;
    case KeyImportError::passphraseRequired:
        return QM_WORDS(keyImportPassphraseRequired);
    case KeyImportError::wrongPassphrase:
        break;
    }
    // Unlike most tables, this one does not end in the generic sentence: wrongPassphrase breaks
    // out of the switch to get here, so a new code that merely breaks would be reported as a wrong
    // passphrase.
    return QM_WORDS(keyImportWrongPassphrase);
}

ErrorWords errorWords(KeyGenerationError code)
{
    switch (code) {
    case KeyGenerationError::unsupportedAlgorithm:
    case KeyGenerationError::keygenFailed:
        break;
    }
    return kGeneric;
}

ErrorWords errorWords(ChannelError code)
{
    switch (code) {
    case ChannelError::channelFailed:
    case ChannelError::remoteForwardRefused:
    case ChannelError::sftpFailed:
    case ChannelError::connectionClosed:
    case ChannelError::bindFailed:
    case ChannelError::outputTooLarge:
        break;
    }
    return kGeneric;
}

ErrorWords errorWords(FileReadError code)
{
    switch (code) {
    case FileReadError::unreadable:
    case FileReadError::notAFile:
        return QM_WORDS(fileUnreadable);
    // Its words name the limit, which the reader knows.
    case FileReadError::tooLarge:
        break;
    }
    return kGeneric;
}

ErrorWords errorWords(CommandRunError code)
{
    switch (code) {
    case CommandRunError::locked:
        return QM_WORDS(vaultLockedHint);
    case CommandRunError::hostNotFound:
    case CommandRunError::snippetNotFound:
    case CommandRunError::invalidArguments:
    case CommandRunError::authFailed:
    case CommandRunError::hostKeyUnknown:
    case CommandRunError::unreachable:
    case CommandRunError::timeout:
    case CommandRunError::failed:
        break;
    }
    return kGeneric;
}

ErrorWords errorWords(SocialIdentityError code)
{
    switch (code) {
    case SocialIdentityError::unsupported:
    case SocialIdentityError::timeout:
    case SocialIdentityError::unavailable:
    case SocialIdentityError::expired:
    case SocialIdentityError::failed:
        break;
    }
    return kGeneric;
}

ErrorWords errorWords(PasskeyPlatformError code)
{
    switch (code) {
    case PasskeyPlatformError::unsupported:
    case PasskeyPlatformError::timeout:
    case PasskeyPlatformError::domain:
    case PasskeyPlatformError::noCredential:
    case PasskeyPlatformError::excluded:
    case PasskeyPlatformError::failed:
        break;
    }
    return kGeneric;
}

ErrorWords errorWords(GithubFailure code)
{
    switch (code) {
    case GithubFailure::invalidToken:
        return QM_WORDS(githubErrorToken);
    case GithubFailure::forbidden:
        return QM_WORDS(githubErrorForbidden);
    case GithubFailure::rateLimited:
        return QM_WORDS(githubErrorRateLimited);
    case GithubFailure::network:
        return QM_WORDS(githubErrorNetwork);
    case GithubFailure::notFound:
    case GithubFailure::unexpected:
        break;
    }
    // notFound and unexpected share this sentence, which does not include the code.
    return QM_WORDS(githubErrorUnexpected);
}

ErrorWords errorWords(selfupdate::UpdateFailure code)
{
    using selfupdate::UpdateFailure;
    switch (code) {
    case UpdateFailure::signature:
    case UpdateFailure::checksum:
    case UpdateFailure::authenticode:
    case UpdateFailure::incomplete:
        // Four different causes read as one failed verification; the sentence does not tell them
        // apart.
        return QM_WORDS(updateFailedVerify);
    case UpdateFailure::download:
        return QM_WORDS(updateFailedDownload);
    case UpdateFailure::notWritable:
        return QM_WORDS(updateNotWritable);
    case UpdateFailure::extract:
    case UpdateFailure::launch:
        break;
    }
    return QM_WORDS(updateFailedInstall);
}

QString failureText(const AppLocalizations& l10n, selfupdate::UpdateFailure failure)
{
    // Text functions take an exception, so the bare code is wrapped in a temporary one. It lives
    // until the end of this statement, which is enough because the result is a QString of its own.
    return errorWords(failure).text(l10n, TypedCodedException<selfupdate::UpdateFailure>(failure));
}

QString genericText(const AppLocalizations& l10n, const CodedException& error, bool textForm)
{
    return l10n.errorGeneric(textForm ? error.toString() : error.code());
}

QString failureText(const AppLocalizations& l10n, const Failure& failure)
{
    // The instantiations listed below differ only in their template argument and share one
    // signature, so they fit in one list of function pointers.
    std::optional<QString> text;
    // Each domain's table; a failure belongs to one of them at most.
    for (const auto& domain :
         {typedText<VaultError>, typedText<AccountError>, typedText<SealError>, typedText<KeyImportError>,
          typedText<KeyGenerationError>, typedText<ChannelError>, typedText<FileReadError>,
          typedText<CommandRunError>, typedText<SocialIdentityError>, typedText<PasskeyPlatformError>}) {
        // Assigns and tests in one step: the loop stops at the first domain that returns a text.
        if ((text = domain(l10n, failure))) {
            return *text;
        }
    }
    // GitHub's client names its failures without a code table of its own.
    if (const auto* github = failure.as<GithubException>()) {
        // Has to come before the CodedException branch, which would match this exception too and
        // show its class and code instead of the GitHub words.
        return errorWords(github->failure()).text(l10n, *github);
    }
    // A coded error from outside the listed domains. toString() adds the class to the code, since
    // the code alone would not say where it comes from.
    if (const auto* coded = failure.as<CodedException>()) {
        return l10n.errorGeneric(coded->toString());
    }
    // Matches whatever std::exception is left, so it must stay the last of the casts. The bytes of
    // what() are read as UTF-8.
    if (const auto* error = failure.as<std::exception>()) {
        return l10n.errorGeneric(QString::fromUtf8(error->what()));
    }
    // Reached when caught_ is null, as for a thrown value that is not a std::exception: every cast
    // above then gives null.
    return l10n.errorGeneric(QStringLiteral("unknown"));
}

} // namespace qm
