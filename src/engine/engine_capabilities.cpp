/*
 * Adapters that carry the interface's sign-in, passkey, two-factor, recovery and key-install calls
 * to the account services, the vault and SSH sessions. `installEngineCapabilities` builds them
 * from the engine's parts and puts them into the services bundle, where both social adapters share
 * one browser flow. A social sign-in gets an identity from the browser, hands it to the account
 * service and keeps it for a possible second step. The calls are coroutines during which an
 * adapter can be destroyed, so code that needs its members after a wait first checks the shared
 * `alive_` flag or works on local copies.
 */
#include "engine/engine_capabilities.h"

#include "core/contracts/engine_services.h"
#include "core/contracts/exceptions.h"
#include "core/deep_links.h"
#include "engine/engine.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "engine/passkey_platform.h"
#include "platform/url_opener.h"
#include "vault/local_vault.h"

#include <QCoro/QCoroSignal>

namespace qm {
namespace {

// Leaves the email out of the comparison, because `signIn` may add one to the stored identity
// later and it must still count as the same proof.
bool sameProof(const SocialIdentity& a, const SocialIdentity& b)
{
    return a.provider == b.provider && a.code == b.code && a.codeVerifier == b.codeVerifier;
}

// Runs on its own: it holds what it needs, so the adapter may go meanwhile.
QCoro::Task<> askServer(std::shared_ptr<AccountIdentityService> account, SocialProvider provider,
                        std::shared_ptr<detail::SharedQuery> query)
{
    bool offered = false;
    bool failed = false;
    try {
        const auto providers = co_await account->browserProviders();
        offered = providers.contains(provider);
    } catch (const std::exception&) {
        // The failure is only noted here, so that `finish` below still runs; callers waiting for
        // `finished` would otherwise stay suspended.
        failed = true;
    }
    query->finish(offered, failed);
}

// The sign-in page goes to the desktop's browser; without an opener nothing opens.
QCoro::Task<bool> openWith(std::shared_ptr<UrlOpener> opener, QUrl url)
{
    if (!opener) {
        co_return false;
    }
    const bool opened = co_await opener->openUrl(std::move(url));
    co_return opened;
}

// Puts the platform's code behind a prefix, so a code `timeout` would become `passkey_timeout`;
// the message is passed on as it is.
AccountException passkeyError(const PasskeyPlatformException& e)
{
    return AccountException(QStringLiteral("passkey_") + e.code(), e.message());
}

} // namespace

// There is no native session to end, so this completes at once; it exists because `unlink` awaits
// the source's sign-out whichever provider it serves.
QCoro::Task<> GoogleNativeSource::signOut()
{
    co_return;
}

QCoro::Task<> AppleSignInSource::signOut()
{
    co_return;
}

// --- Social sign-in

EngineSocialSignInActions::EngineSocialSignInActions(SocialProvider provider, std::shared_ptr<AccountIdentityService> account,
                                                     std::shared_ptr<NativeIdentitySource> source,
                                                     std::shared_ptr<BrowserAuthFlow> browser, Clock clock)
    : provider_(provider),
      account_(std::move(account)),
      source_(std::move(source)),
      browser_(std::move(browser)),
      clock_(std::move(clock))
{
}

std::optional<QString> EngineSocialSignInActions::pendingEmail() const
{
    return account_->pendingIdentityEmail();
}

std::optional<QString> EngineSocialSignInActions::linkEmail() const
{
    // The stored identity gains an account email when `signIn` fails with an error that carries
    // one; after `forget` there is none to return.
    return identity_ ? identity_->email : std::nullopt;
}

QCoro::Task<bool> EngineSocialSignInActions::offeredByServer()
{
    auto alive = alive_;
    auto query = offered_;
    if (!query) {
        query = std::make_shared<detail::SharedQuery>();
        // Stored before the query starts, so that calls arriving while it runs join it. A
        // successful answer stays here and serves later calls without asking the server again.
        offered_ = query;
        askServer(account_, provider_, query);
    }
    // The query may already be finished, either from an earlier call or because it completed
    // without suspending; waiting then would miss the signal, which is emitted once.
    if (!query->done) {
        co_await qCoro(query.get(), &detail::SharedQuery::finished);
    }
    // A failure reads as "not offered" and is not kept: the next call asks again.
    if (query->failed && *alive && offered_ == query) {
        // Several callers can wake from one failed query, and one of them may already have started
        // a new one. Comparing the pointers makes sure that only the failed query is dropped.
        offered_.reset();
    }
    co_return query->value;
}

void EngineSocialSignInActions::forget()
{
    identity_.reset();
    identityAt_.reset();
}

QCoro::Task<std::optional<SocialIdentity>> EngineSocialSignInActions::obtain()
{
    std::optional<SocialIdentity> identity;
    try {
        // An empty result is passed on as it is, and only `SocialIdentityException` is translated;
        // the original code travels along as the second argument.
        identity = co_await browser_->signIn(provider_);
    } catch (const SocialIdentityException& e) {
        throw AccountException(e.is(SocialIdentityError::unavailable) ? AccountError::socialUnavailable
                                                                        : AccountError::socialFailed,
                               e.code());
    }
    co_return identity;
}

QCoro::Task<std::optional<GoogleSignInOutcome>> EngineSocialSignInActions::signIn(SignInProofs proofs)
{
    // This copy of the flag outlives the adapter, whose destructor sets it to false. Members may
    // be touched after a wait only while it is still true.
    auto alive = alive_;
    // A second step of a sign-in (the server asked for more proof) reuses the identity it got,
    // instead of sending the user through the browser again.
    const bool reuse =
        proofs.any() && identity_ && identityAt_ && clock_() - *identityAt_ < kIdentityLifetime;
    SocialIdentity identity;
    // With the limit of 300 seconds, a second step 299 seconds after the browser sign-in reuses
    // the identity, while one at exactly 300 seconds opens the browser again. A call without
    // proofs also starts afresh.
    if (reuse) {
        identity = *identity_;
    } else {
        auto obtained = co_await obtain();
        // The flag is tested before any member is written. A flow that ended without an identity
        // gives an empty outcome, not an error.
        if (!*alive || !obtained) {
            co_return std::nullopt;
        }
        identity = *obtained;
        // Kept before the server is asked, so that a refusal that calls for more proof leaves the
        // identity ready for the next call.
        identity_ = identity;
        identityAt_ = clock_();
    }

    std::optional<AccountException> failure;
    GoogleSignInOutcome outcome = GoogleSignInOutcome::signedIn;
    try {
        outcome = co_await account_->signInWithIdentity(identity, proofs);
    } catch (const AccountException& e) {
        failure = e;
    }
    if (failure) {
        // Remember which account the identity belongs to, for `linkEmail`.
        if (*alive && failure->email() && identity_ && sameProof(*identity_, identity)) {
            // Another call may have replaced or cleared the identity during the wait, so the email
            // is added only if the proof still matches. The time stays unchanged, so the lifetime
            // still counts from the browser sign-in.
            identity_ = identity_->withEmail(failure->email());
        }
        throw *failure;
    }
    // Any other outcome keeps the identity, since the sign-in still has a step to go.
    if (*alive && outcome == GoogleSignInOutcome::signedIn) {
        forget();
    }
    co_return outcome;
}

QCoro::Task<> EngineSocialSignInActions::completePassword(QString masterPassword)
{
    auto alive = alive_;
    // If this throws, the identity is kept and the user can try again.
    co_await account_->completeGoogleSignIn(std::move(masterPassword));
    if (*alive) {
        forget();
    }
}

QCoro::Task<> EngineSocialSignInActions::cancel()
{
    // Cleared before the wait, while the adapter is certain to exist, so no `alive_` check is
    // needed.
    forget();
    co_await account_->cancelGoogleSignIn();
}

void EngineSocialSignInActions::cancelBrowser()
{
    browser_->cancel();
}

QCoro::Task<bool> EngineSocialSignInActions::link(QString password)
{
    // The account service decides when to call back for the identity. `obtain` does not store it,
    // so linking leaves a pending sign-in's identity alone.
    const bool linked = co_await account_->linkIdentity(std::move(password), [this] { return obtain(); });
    co_return linked;
}

QCoro::Task<> EngineSocialSignInActions::unlink(QString password)
{
    // The local copy keeps the source usable after the wait. Its sign-out is reached only when the
    // account service has unlinked the provider without throwing.
    auto source = source_;
    co_await account_->unlinkProvider(provider_, std::move(password));
    co_await source->signOut();
}

QCoro::Task<bool> EngineSocialSignInActions::isLinked()
{
    const auto provider = provider_;
    const auto linked = co_await account_->linkedProviders();
    co_return linked.contains(provider);
}

// --- Passkeys

EnginePasskeyActions::EnginePasskeyActions(std::shared_ptr<AccountIdentityService> identity,
                                           std::shared_ptr<AccountCredentialService> credentials,
                                           std::shared_ptr<PasskeyPlatform> platform)
    : identity_(std::move(identity)), credentials_(std::move(credentials)), platform_(std::move(platform))
{
}

std::optional<QString> EnginePasskeyActions::pendingEmail() const
{
    return identity_->pendingIdentityEmail();
}

QCoro::Task<std::optional<GoogleSignInOutcome>> EnginePasskeyActions::signIn()
{
    std::optional<GoogleSignInOutcome> outcome;
    try {
        // Only platform errors are renamed; an `AccountException` from the service reaches the
        // caller unchanged.
        outcome = co_await identity_->signInWithPasskey(platform_);
    } catch (const PasskeyPlatformException& e) {
        throw passkeyError(e);
    }
    co_return outcome;
}

QCoro::Task<> EnginePasskeyActions::completePassword(QString masterPassword)
{
    // The same account-service call that finishes a social sign-in, as the pending state is held
    // there and not in this adapter.
    co_await identity_->completeGoogleSignIn(std::move(masterPassword));
}

QCoro::Task<> EnginePasskeyActions::cancel()
{
    co_await identity_->cancelGoogleSignIn();
}

QCoro::Task<std::vector<AccountPasskey>> EnginePasskeyActions::list()
{
    auto passkeys = co_await credentials_->listPasskeys();
    co_return passkeys;
}

QCoro::Task<std::optional<AccountPasskey>> EnginePasskeyActions::add(QString masterPassword)
{
    std::optional<AccountPasskey> added;
    try {
        added = co_await credentials_->addPasskey(std::move(masterPassword), platform_);
    } catch (const PasskeyPlatformException& e) {
        throw passkeyError(e);
    }
    co_return added;
}

QCoro::Task<AccountPasskey> EnginePasskeyActions::rename(QString id, QString name)
{
    auto renamed = co_await credentials_->renamePasskey(std::move(id), std::move(name));
    co_return renamed;
}

QCoro::Task<> EnginePasskeyActions::remove(QString id, QString masterPassword)
{
    co_await credentials_->deletePasskey(std::move(id), std::move(masterPassword));
}

// --- Two-factor codes

QCoro::Task<bool> EngineTotpActions::isEnabled()
{
    const bool enabled = co_await account_->totpEnabled();
    co_return enabled;
}

QCoro::Task<TotpEnrolment> EngineTotpActions::enable(QString password)
{
    auto enrolment = co_await account_->totpEnable(std::move(password));
    co_return enrolment;
}

QCoro::Task<QStringList> EngineTotpActions::confirm(QString code)
{
    auto codes = co_await account_->totpConfirm(std::move(code));
    co_return codes;
}

QCoro::Task<> EngineTotpActions::disable(TotpDisableProof proof)
{
    co_await account_->totpDisable(std::move(proof));
}

// --- Recovery

EngineRecoveryActions::EngineRecoveryActions(std::shared_ptr<LocalVault> vault,
                                             std::shared_ptr<AccountCredentialService> account)
    : vault_(std::move(vault)), account_(std::move(account))
{
}

bool EngineRecoveryActions::hasLocalRecovery() const
{
    // A vault without a document counts as having no local recovery.
    const VaultDocument* document = vault_->document();
    return document != nullptr && document->recoveryWrappedVaultKey.has_value();
}

QCoro::Task<> EngineRecoveryActions::recoverLocal(QString newMasterPassword, QString recoveryKey)
{
    auto vault = vault_;
    // The order matters: the recovery key must open the vault before the password is reset, and if
    // it fails the exception skips the reset.
    co_await vault->unlockWithRecoveryKey(recoveryKey);
    co_await vault->resetMasterPasswordAfterRecovery(newMasterPassword);
}

QCoro::Task<> EngineRecoveryActions::recoverAccountStart(QString email)
{
    co_await account_->recoverStart(std::move(email));
}

QCoro::Task<> EngineRecoveryActions::recoverAccount(QString emailCode, QString email, QString newMasterPassword,
                                                    QString recoveryKey)
{
    // All four arguments are strings, so the compiler would not notice a swapped pair; keep the
    // order the same on both sides.
    co_await account_->recoverFinish(std::move(emailCode), std::move(email), std::move(newMasterPassword),
                                     std::move(recoveryKey));
}

QCoro::Task<QString> EngineRecoveryActions::rotateRecoveryKey(QString password)
{
    auto key = co_await account_->rotateRecoveryKey(std::move(password));
    co_return key;
}

// --- Key installer

QCoro::Task<KeyInstallResult> EngineKeyInstaller::install(std::shared_ptr<const SshKeyItem> key,
                                                          std::shared_ptr<TerminalSession> session)
{
    // The cast also gives null for a null session, so a missing session, a session of another kind
    // and a missing key all end in the same failed result.
    auto target = std::dynamic_pointer_cast<PublicKeyInstallTarget>(session);
    if (!target || !key) {
        co_return KeyInstallResult{KeyInstallOutcome::failed, QStringLiteral("not an engine session")};
    }
    const KeyInstallResult result = co_await target->installKey(key->publicKey);
    co_return result;
}

} // namespace qm

namespace qm {

void installEngineCapabilities(EngineServices& services, const Engine& engine)
{
    if (engine.deepLinks_) {
        services.cliActivationLinks = engine.deepLinks_->cliActivations();
        services.securityEventLinks = engine.deepLinks_->securityEvents();
    }
    // Set before the early return below, because installing a key needs no account service.
    services.keyInstaller = std::make_shared<EngineKeyInstaller>();

    const auto& identity = engine.accountIdentity_;
    const auto& credentials = engine.accountCredentials_;
    // The deep links are required too, since the browser flow receives its answer through
    // `authReturns`. The sign-in, passkey, two-factor and recovery slots stay as they were when
    // one of the three is absent.
    if (!identity || !credentials || !engine.deepLinks_) {
        return;
    }
    // One browser flow for both providers: starting one cancels the other.
    auto browser = std::make_shared<BrowserAuthFlow>(
        Engine::apiBase(Engine::defaultApiBaseUrl()),
        [opener = engine.platform.urlOpener](QUrl url) { return openWith(opener, std::move(url)); },
        engine.deepLinks_->authReturns());
    services.googleSignIn = std::make_shared<EngineGoogleSignInActions>(identity, browser);
    services.appleSignIn = std::make_shared<EngineSocialSignInActions>(
        SocialProvider::apple, identity, std::make_shared<AppleSignInSource>(StoreChannels::current()), browser);
    auto authenticator = engine.platform.passkeys;
    services.passkeys = std::make_shared<EnginePasskeyActions>(
        identity, credentials, std::make_shared<NativePasskeyPlatform>(StoreChannels::current(), [authenticator] { return authenticator; }));
    services.totp = std::make_shared<EngineTotpActions>(credentials);
    // Recovery also needs the local vault; without it only this slot is left unfilled.
    if (engine.localVault_) {
        services.recovery = std::make_shared<EngineRecoveryActions>(engine.localVault_, credentials);
    }
}

} // namespace qm
