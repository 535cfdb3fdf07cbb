#include "ui/kit/error_text.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/update_records.h"
#include "core/crypto/sealed_blob.h"
#include "core/contracts/github.h"
#include "core/key_type_detail.h"
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace qm {
namespace {

std::shared_ptr<const AppLocalizations> english()
{
    return lookupAppLocalizations(AppLocale(QStringLiteral("en")));
}

// Every member of the catalogue, from the generator's own list.
const std::set<std::string>& catalogueMembers()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
#define QM_L10N_KEY(name)
#define QM_L10N_PLAIN(name) out.insert(#name);
#define QM_L10N_METHOD(name, types) out.insert(#name);
#include "l10n/generated/app_localizations_members.inc"
#undef QM_L10N_KEY
#undef QM_L10N_PLAIN
#undef QM_L10N_METHOD
        return out;
    }();
    return names;
}

// Every code of one domain has words from the catalogue, in every language. Codes with words of
// their own never show the raw code; the others say it in the generic sentence.
template <typename Code>
void expectWordsForEveryCode(const char* domain)
{
    SCOPED_TRACE(domain);
    for (const auto& [code, wire] : EnumNames<Code>::entries) {
        const ErrorWords words = errorWords(code);
        const std::string key = words.key;
        EXPECT_TRUE(catalogueMembers().count(key)) << wire << ": " << key;
        const TypedCodedException<Code> failure(code);
        for (const QString& language : AppLocalizationsDelegate::supportedLanguageCodes()) {
            const auto l10n = lookupAppLocalizations(AppLocale(language));
            const QString text = words.text(*l10n, failure);
            EXPECT_FALSE(text.trimmed().isEmpty()) << wire << " in " << language.toStdString();
            const QString raw = QString::fromLatin1(wire.data(), static_cast<qsizetype>(wire.size()));
            if (key == "errorGeneric") {
                EXPECT_TRUE(text.contains(raw)) << text.toStdString();
            } else if (raw.contains(u'_')) {
                // A one-word code ("locked") may be a word of the text; a snake_case one never is.
                EXPECT_FALSE(text.contains(raw)) << text.toStdString();
            }
        }
    }
}

TEST(ErrorText, EveryTypedCodeHasCatalogueWordsInEveryLanguage)
{
    expectWordsForEveryCode<VaultError>("vault");
    expectWordsForEveryCode<AccountError>("account");
    expectWordsForEveryCode<SealError>("seal");
    expectWordsForEveryCode<KeyImportError>("key import");
    expectWordsForEveryCode<KeyGenerationError>("key generation");
    expectWordsForEveryCode<ChannelError>("channel");
    expectWordsForEveryCode<FileReadError>("file read");
    expectWordsForEveryCode<CommandRunError>("command run");
    expectWordsForEveryCode<SocialIdentityError>("social identity");
    expectWordsForEveryCode<PasskeyPlatformError>("passkey platform");
    expectWordsForEveryCode<GithubFailure>("github");
    expectWordsForEveryCode<selfupdate::UpdateFailure>("update");
}

TEST(ErrorText, AKeyThatCannotBeImportedIsSaidInWordsNotItsCode)
{
    const auto en = english();
    const struct {
        const char* code;
        QString text;
    } cases[] = {
        {"invalid_key", en->keyImportInvalidKey()},
        {"unsupported_format", en->keyImportUnsupportedFormat()},
        {"passphrase_required", en->keyImportPassphraseRequired()},
        {"wrong_passphrase", en->keyImportWrongPassphrase()},
    };
    for (const auto& c : cases) {
        // The vault passes the import's code on as its own, with the parser's detail.
        const Failure failure(std::make_exception_ptr(
            VaultException(QString::fromLatin1(c.code), QStringLiteral("no private key found"))));
        const QString text = failureText(*en, failure);
        EXPECT_EQ(text, c.text) << c.code;
        EXPECT_FALSE(text.contains(QStringLiteral("no private key found"))) << c.code;
    }
    EXPECT_EQ(en->keyImportWrongPassphrase(), QStringLiteral("This passphrase does not open the key."));

    // A key read whole but of a type not used here is named by its type, from the vault as from
    // the keychain.
    for (const QString& type : {QStringLiteral("DSA"), QStringLiteral("sk-ssh-ed25519@openssh.com")}) {
        const QString expected = QStringLiteral("This key type is not supported: ") + type +
                                 QStringLiteral(". Use an Ed25519, RSA or ECDSA key.");
        EXPECT_EQ(failureText(*en, Failure(std::make_exception_ptr(
                                       VaultException(VaultError::unsupportedFormat, unsupportedKeyTypeDetail(type))))),
                  expected);
        EXPECT_EQ(failureText(*en, Failure(std::make_exception_ptr(TypedCodedException<KeyImportError>(
                                       KeyImportError::unsupportedFormat, unsupportedKeyTypeDetail(type))))),
                  expected);
    }
}

TEST(ErrorText, WhatIsNotInTheTableIsSaidWithItsCodeOrText)
{
    const auto en = english();
    const auto text = [&](std::exception_ptr error) { return failureText(*en, Failure(std::move(error))); };
    EXPECT_EQ(text(std::make_exception_ptr(VaultException(VaultError::wrongPassword))), en->vaultUnlockWrongPassword());
    EXPECT_EQ(text(std::make_exception_ptr(AccountException(AccountError::network))), en->accountNetwork());
    // A code the program does not name, a typed code without words of its own, another coded
    // error, an error with a text, and one without.
    EXPECT_EQ(text(std::make_exception_ptr(AccountException(QStringLiteral("quota_exceeded")))),
              en->errorGeneric(QStringLiteral("quota_exceeded")));
    EXPECT_EQ(text(std::make_exception_ptr(SealException(SealError::wrongKey))),
              en->errorGeneric(QStringLiteral("wrong_key")));
    EXPECT_EQ(text(std::make_exception_ptr(CodedException(QStringLiteral("odd"), QStringLiteral("detail")))),
              en->errorGeneric(QStringLiteral("CodedException(odd)")));
    EXPECT_EQ(text(std::make_exception_ptr(std::runtime_error("disk full"))), en->errorGeneric(QStringLiteral("disk full")));
    EXPECT_EQ(text(std::make_exception_ptr(42)), en->errorGeneric(QStringLiteral("unknown")));
    EXPECT_EQ(text(nullptr), en->errorGeneric(QStringLiteral("unknown")));
}

TEST(ErrorText, AScreensOwnWordsWinForTheirCodeOnly)
{
    const auto en = english();
    const auto recovery = [&](std::exception_ptr error) {
        return failureText(*en, Failure(std::move(error)), worded(VaultError::wrongPassword, en->recoveryKeyWrong()),
                           worded(AccountError::validationFailed, en->recoveryCodeWrong()),
                           worded(VaultError::wrongPassword, QStringLiteral("never: the first match is said")));
    };
    EXPECT_EQ(recovery(std::make_exception_ptr(VaultException(VaultError::wrongPassword))), en->recoveryKeyWrong());
    EXPECT_EQ(recovery(std::make_exception_ptr(AccountException(AccountError::validationFailed))), en->recoveryCodeWrong());
    // The same word in another domain is not the screen's case; other codes keep the table's words.
    EXPECT_EQ(recovery(std::make_exception_ptr(CommandRunException(CommandRunError::locked))), en->vaultLockedHint());
    EXPECT_EQ(recovery(std::make_exception_ptr(VaultException(VaultError::locked))), en->vaultLockedHint());
    EXPECT_EQ(recovery(std::make_exception_ptr(AccountException(AccountError::rateLimited))), en->accountRateLimited());
}

} // namespace
} // namespace qm
