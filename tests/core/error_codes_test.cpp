/*
 * Holds error enums to the text codes they are known by outside the program, and checks how those
 * codes travel in exceptions. expectCodes takes a written-out table for one enum and checks its
 * rows in both directions, first through the enum names and then through TypedCodedException. The
 * tests after it cover the edges: a code from another domain, a code with no name here, and a
 * failure caught as std::exception_ptr. Codes are read in two ways: codeAs goes by the text, while
 * typedCodeOf also asks for the exception's own domain.
 */
#include "core/coded_exception.h"
#include "core/contracts/exceptions.h"
#include "core/crypto/sealed_blob.h"
#include "core/error_codes.h"
#include "core/held_error.h"
#include "core/relay_errors.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qm {
namespace {

// The codes as files, peers and logs know them, written out apart from the mapping: a typo or a
// swap on either side shows here.
template <typename Code>
void expectCodes(const char* domain, std::initializer_list<std::pair<Code, const char*>> expected)
{
    SCOPED_TRACE(domain);
    // As the rows below must have distinct codes that map both ways, equal counts mean the table
    // covers all entries: one added to the mapping but not here fails at this line.
    EXPECT_EQ(std::size(EnumNames<Code>::entries), expected.size());
    std::set<std::string> wires;
    for (const auto& [member, wire] : expected) {
        const QString text = QString::fromLatin1(wire);
        // For VaultError::ioError the name must be "io_error", and the next check must lead from
        // "io_error" back to ioError.
        EXPECT_EQ(enumNameQ(member), text);
        EXPECT_EQ(enumFromName<Code>(text), member) << wire;
        // insert() reports false when the text is there already. The set lives for one call, so a
        // code may repeat between enums but not within one.
        EXPECT_TRUE(wires.insert(wire).second) << "two members are " << wire;
        // Thrown typed, it carries the code; read back from the code, it is typed again.
        const TypedCodedException<Code> thrown(member);
        EXPECT_EQ(thrown.code(), text);
        // Builds the exception from text, as for a code that came from outside, and expects the
        // enum member back.
        EXPECT_EQ(TypedCodedException<Code>(thrown.code()).typedCode(), member) << wire;
    }
}

TEST(ErrorCodes, EveryTypedCodeIsItsWireCodeBothWays)
{
    // The codes from invalid_key to wrong_passphrase are spelled as in KeyImportError below.
    // wrong_password, wrong_passphrase and export_wrong_passphrase are three separate codes, so a
    // mix-up between them gives a valid but wrong member.
    expectCodes<VaultError>("vault", {{VaultError::locked, "locked"},
                                      {VaultError::wrongPassword, "wrong_password"},
                                      {VaultError::corrupted, "corrupted"},
                                      {VaultError::unsupportedVersion, "unsupported_version"},
                                      {VaultError::ioError, "io_error"},
                                      {VaultError::vaultFileTooLarge, "vault_file_too_large"},
                                      {VaultError::otherAccount, "other_account"},
                                      {VaultError::exportWrongPassphrase, "export_wrong_passphrase"},
                                      {VaultError::sshConfigTooLarge, "ssh_config_too_large"},
                                      {VaultError::sshConfigValueTooLong, "ssh_config_value_too_long"},
                                      {VaultError::invalidKey, "invalid_key"},
                                      {VaultError::unsupportedFormat, "unsupported_format"},
                                      {VaultError::passphraseRequired, "passphrase_required"},
                                      {VaultError::wrongPassphrase, "wrong_passphrase"},
                                      {VaultError::localSshdUnavailable, "local_sshd_unavailable"},
                                      {VaultError::localWriteDenied, "local_write_denied"},
                                      {VaultError::diskFull, "disk_full"},
                                      {VaultError::folderReadOnly, "folder_read_only"}});
    // Several codes differ by one word only, such as not_found and account_not_found, or
    // totp_required, totp_invalid and totp_setup_required. A shortened spelling may therefore
    // still be a valid code, for another member.
    expectCodes<AccountError>("account", {{AccountError::unavailable, "unavailable"},
                                          {AccountError::network, "network"},
                                          {AccountError::rateLimited, "rate_limited"},
                                          {AccountError::invalidCredentials, "invalid_credentials"},
                                          {AccountError::validationFailed, "validation_failed"},
                                          {AccountError::totpRequired, "totp_required"},
                                          {AccountError::totpInvalid, "totp_invalid"},
                                          {AccountError::totpSetupRequired, "totp_setup_required"},
                                          {AccountError::deviceOtherAccount, "device_other_account"},
                                          {AccountError::conflict, "conflict"},
                                          {AccountError::notFound, "not_found"},
                                          {AccountError::accountNotFound, "account_not_found"},
                                          {AccountError::linkProofRequired, "link_proof_required"},
                                          {AccountError::vaultKeyMismatch, "vault_key_mismatch"},
                                          {AccountError::identityEmailMissing, "identity_email_missing"},
                                          {AccountError::hostKeyRefused, "host_key_refused"},
                                          {AccountError::socialUnavailable, "social_unavailable"},
                                          {AccountError::socialFailed, "social_failed"},
                                          {AccountError::googleUnavailable, "google_unavailable"},
                                          {AccountError::appleUnavailable, "apple_unavailable"},
                                          {AccountError::googleFailed, "google_failed"},
                                          {AccountError::tokenExpired, "token_expired"},
                                          {AccountError::tokenReused, "token_reused"},
                                          {AccountError::protocol, "protocol"},
                                          {AccountError::emailUnverified, "email_unverified"},
                                          {AccountError::recoveryKeyMissing, "recovery_key_missing"},
                                          {AccountError::payloadTooLarge, "payload_too_large"}});
    expectCodes<SealError>("seal", {{SealError::corrupted, "corrupted"},
                                    {SealError::unsupportedVersion, "unsupported_version"},
                                    {SealError::wrongKey, "wrong_key"}});
    expectCodes<KeyImportError>("key import", {{KeyImportError::invalidKey, "invalid_key"},
                                               {KeyImportError::unsupportedFormat, "unsupported_format"},
                                               {KeyImportError::passphraseRequired, "passphrase_required"},
                                               {KeyImportError::wrongPassphrase, "wrong_passphrase"}});
    expectCodes<KeyGenerationError>("key generation", {{KeyGenerationError::unsupportedAlgorithm, "unsupported_algorithm"},
                                                       {KeyGenerationError::keygenFailed, "keygen_failed"}});
    // connection_closed gets a wording of its own in printedError, tested further down.
    expectCodes<ChannelError>("channel", {{ChannelError::channelFailed, "channel_failed"},
                                          {ChannelError::remoteForwardRefused, "remote_forward_refused"},
                                          {ChannelError::sftpFailed, "sftp_failed"},
                                          {ChannelError::connectionClosed, "connection_closed"},
                                          {ChannelError::bindFailed, "bind_failed"},
                                          {ChannelError::outputTooLarge, "output_too_large"}});
    expectCodes<FileReadError>("file read", {{FileReadError::unreadable, "unreadable"},
                                             {FileReadError::notAFile, "not_a_file"},
                                             {FileReadError::tooLarge, "too_large"}});
    expectCodes<CommandRunError>("command run", {{CommandRunError::locked, "locked"},
                                                 {CommandRunError::hostNotFound, "host_not_found"},
                                                 {CommandRunError::snippetNotFound, "snippet_not_found"},
                                                 {CommandRunError::invalidArguments, "invalid_arguments"},
                                                 {CommandRunError::authFailed, "auth_failed"},
                                                 {CommandRunError::hostKeyUnknown, "host_key_unknown"},
                                                 {CommandRunError::unreachable, "unreachable"},
                                                 {CommandRunError::timeout, "timeout"},
                                                 {CommandRunError::failed, "failed"}});
    // unsupported, timeout and failed are codes of PasskeyPlatformError too, so the text alone
    // does not tell the two enums apart.
    expectCodes<SocialIdentityError>("social identity", {{SocialIdentityError::unsupported, "unsupported"},
                                                         {SocialIdentityError::timeout, "timeout"},
                                                         {SocialIdentityError::unavailable, "unavailable"},
                                                         {SocialIdentityError::expired, "expired"},
                                                         {SocialIdentityError::failed, "failed"}});
    expectCodes<PasskeyPlatformError>("passkey platform", {{PasskeyPlatformError::unsupported, "unsupported"},
                                                           {PasskeyPlatformError::timeout, "timeout"},
                                                           {PasskeyPlatformError::domain, "domain"},
                                                           {PasskeyPlatformError::noCredential, "no_credential"},
                                                           {PasskeyPlatformError::excluded, "excluded"},
                                                           {PasskeyPlatformError::failed, "failed"}});
    // secondFactorInvalid and invalidSecondFactor are two codes with the same words in another
    // order, and swapping them would still compile. unavailable is written relay_unavailable,
    // which keeps it apart from the plain unavailable of AccountError, whose exceptions can also
    // carry relay codes.
    expectCodes<RelayError>("relay", {{RelayError::forbidden, "forbidden"},
                                      {RelayError::secondFactorRequired, "second_factor_required"},
                                      {RelayError::secondFactorInvalid, "second_factor_invalid"},
                                      {RelayError::invalidSecondFactor, "invalid_second_factor"},
                                      {RelayError::cliKeyMissing, "cli_key_missing"},
                                      {RelayError::denied, "denied"},
                                      {RelayError::unavailable, "relay_unavailable"}});
    // Most codes here have a relay_ prefix that the member names lack, but device_not_listening
    // goes without it, so a code cannot be worked out from its member. relay_unavailable is in
    // RelayError too.
    expectCodes<RelayLinkReason>("relay link", {{RelayLinkReason::ticketRefused, "relay_ticket_refused"},
                                                {RelayLinkReason::deviceNotListening, "device_not_listening"},
                                                {RelayLinkReason::noAnswer, "relay_no_answer"},
                                                {RelayLinkReason::tooMany, "relay_too_many"},
                                                {RelayLinkReason::presenceError, "relay_presence_error"},
                                                {RelayLinkReason::wsError, "relay_ws_error"},
                                                {RelayLinkReason::totpRequired, "relay_totp_required"},
                                                {RelayLinkReason::notConfirmed, "relay_not_confirmed"},
                                                {RelayLinkReason::unavailable, "relay_unavailable"},
                                                {RelayLinkReason::sessionExpired, "relay_session_expired"},
                                                {RelayLinkReason::network, "relay_network"},
                                                {RelayLinkReason::apiError, "relay_api_error"}});
}

TEST(ErrorCodes, ARelayCodeReadsTypedInsideTheClassThatCarriesIt)
{
    // The relay's codes come inside the account client's and the vault's exceptions.
    EXPECT_EQ(codeAs<RelayError>(AccountException(QStringLiteral("second_factor_required"))),
              RelayError::secondFactorRequired);
    // codeAs matches the text of the code and not the class around it, so a relay code can be read
    // from a VaultException as well as from an AccountException.
    EXPECT_EQ(codeAs<RelayError>(VaultException(QStringLiteral("cli_key_missing"))), RelayError::cliKeyMissing);
    EXPECT_FALSE(codeAs<RelayError>(AccountException(AccountError::notFound)).has_value());
    // denied is a relay code, but the whole text has to match, so scope_denied is none.
    EXPECT_FALSE(codeAs<RelayError>(AccountException(QStringLiteral("scope_denied"))).has_value());
}

TEST(ErrorCodes, AnUnnamedCodeIsKeptAndReadsAsNone)
{
    // A newer server's code passes through unchanged; the program names it nowhere.
    const AccountException later(QStringLiteral("quota_exceeded"), QStringLiteral("detail"), QStringLiteral("a@b.c"));
    EXPECT_EQ(later.code(), QStringLiteral("quota_exceeded"));
    // The text stays as it was received, while typedCode() is empty because the account table has
    // no quota_exceeded. Callers therefore have to expect an exception without a typed code.
    EXPECT_FALSE(later.typedCode().has_value());
    EXPECT_FALSE(later.is(AccountError::conflict));
    EXPECT_EQ(later.email(), std::optional<QString>(QStringLiteral("a@b.c")));
    // Neither the detail nor the e-mail address gets into what(), only the class and the code.
    EXPECT_STREQ(later.what(), "AccountException(quota_exceeded)");

    // The text form names the class that was thrown.
    const VaultException locked(VaultError::locked, QStringLiteral("vault closed"));
    EXPECT_STREQ(locked.what(), "VaultException(locked)");
    // The message has to be asked for by itself; what() leaves it out.
    EXPECT_EQ(locked.message(), QStringLiteral("vault closed"));
}

TEST(ErrorCodes, ATypedCodeBelongsToItsDomainOnly)
{
    // The same word in two domains: a damaged blob is not a damaged vault until the vault says so.
    const SealException seal(SealError::corrupted);
    const VaultException vault(VaultError::corrupted);
    EXPECT_EQ(typedCodeOf<SealError>(seal), SealError::corrupted);
    // Both exceptions carry the text "corrupted", yet typedCodeOf answers only for the enum the
    // exception was made with. The empty result keeps code that handles vault errors from taking a
    // blob's failure for its own.
    EXPECT_FALSE(typedCodeOf<VaultError>(seal).has_value());
    EXPECT_EQ(typedCodeOf<VaultError>(vault), VaultError::corrupted);
    EXPECT_FALSE(typedCodeOf<SealError>(vault).has_value());
    // A plain std::runtime_error carries no code, and its text is not read as one even when it
    // matches.
    EXPECT_FALSE(typedCodeOf<VaultError>(std::runtime_error("corrupted")).has_value());
}

TEST(ErrorCodes, OnlyALostConnectionPrintsAsOne)
{
    const TypedCodedException<ChannelError> lost(ChannelError::connectionClosed);
    EXPECT_EQ(printedError(lost), QStringLiteral("connection lost"));
    // Another domain's code spelled the same is its own failure.
    const CodedException other(QStringLiteral("connection_closed"));
    // CodedException has no enum behind it here, so the matching text is not enough for the
    // "connection lost" wording, and class and code are printed instead.
    EXPECT_EQ(printedError(other), QStringLiteral("CodedException(connection_closed)"));
    EXPECT_EQ(printedError(VaultException(VaultError::locked)), QStringLiteral("VaultException(locked)"));
}

TEST(ErrorCodes, ACaughtFailureReadsAsTheErrorItHolds)
{
    struct Case {
        const char* name;
        // An exception_ptr can hold anything thrown, or nothing, so the table has an int and an
        // empty pointer besides real exceptions.
        std::exception_ptr failure;
        bool holdsError;
        QString what;
    };
    const std::vector<Case> cases{
        {"standard error", std::make_exception_ptr(std::runtime_error("disk full")), true, QStringLiteral("disk full")},
        // The text form without the message, which may carry what is not meant for logs.
        {"coded error", std::make_exception_ptr(VaultException(VaultError::locked, QStringLiteral("secret"))), true,
         QStringLiteral("VaultException(locked)")},
        {"not a standard error", std::make_exception_ptr(42), false, QStringLiteral("otherwise")},
        {"nothing caught", std::exception_ptr(), false, QStringLiteral("otherwise")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer leads into the exception object that c.failure keeps alive, so it must not
        // be used after the last exception_ptr to that object is gone. It is null for the int,
        // which does not derive from std::exception, and for the empty exception_ptr.
        const std::exception* held = heldError(c.failure);
        EXPECT_EQ(held != nullptr, c.holdsError);
        // The object the failure holds, not a copy gone with the catch: it reads the same later.
        EXPECT_EQ(heldError(c.failure), held);
        // The EXPECT checks above go on after a failure, so a null pointer has to be kept from
        // what() here.
        if (held != nullptr) {
            EXPECT_EQ(QString::fromUtf8(held->what()), c.what);
        }
        EXPECT_EQ(whatOf(c.failure, QStringLiteral("otherwise")), c.what);
    }
    // Without a second argument the fallback is an empty string.
    EXPECT_EQ(whatOf(std::exception_ptr()), QString());
}

} // namespace
} // namespace qm
