#include "demo/fake_account.h"

#include "core/contracts/exceptions.h"
#include "core/crypto/recovery_key.h"
#include "demo/fake_data.h"
#include "demo/fake_vault.h"

#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

using namespace std::chrono_literals;

AccountException accountError(AccountError code, QString message = {})
{
    return AccountException(code, std::move(message));
}

} // namespace

QStringList FakeAccountValues::backupCodes()
{
    return {QStringLiteral("ae1o-iu2e"), QStringLiteral("oa3i-eu4a"), QStringLiteral("ia5u-oe6i"), QStringLiteral("ue7a-io8o"),
            QStringLiteral("ei9o-ua1u"), QStringLiteral("ou2e-ai3a"), QStringLiteral("au4i-eo5e"), QStringLiteral("ie6u-oa7i"),
            QStringLiteral("uo8a-ei9u"), QStringLiteral("eu1o-ia2o")};
}

// The account.

FakeAccountService::FakeAccountService(std::shared_ptr<FakeVaultRepository> vault, QString demoAccountEmail,
                                       std::shared_ptr<SessionClock> clock)
    : vault_(std::move(vault)),
      demoAccountEmail_(demoAccountEmail.trimmed().isEmpty() ? FakeAccountValues::kFallbackAccountEmail
                                                             : demoAccountEmail.trimmed().toLower()),
      clock_(std::move(clock)), devices_(fakeDevices())
{
}

QCoro::Task<> FakeAccountService::wait(std::chrono::milliseconds delay)
{
    co_await sleepOn(*clock_, delay);
}

void FakeAccountService::requireSignedIn() const
{
    if (status_.value() != AccountStatus::signedIn) {
        throw AccountException(QStringLiteral("unauthenticated"));
    }
}

void FakeAccountService::requireOnline() const
{
    if (syncStatus_.value() == SyncStatus::offline) {
        throw accountError(AccountError::network);
    }
}

bool FakeAccountService::passwordMatches(const QString& password) const
{
    return vault_->isMasterPassword(password);
}

void FakeAccountService::enterSignedIn(std::optional<QString> email)
{
    email_ = std::move(email);
    lastSyncedAt_ = nowUtc();
    syncStatus_.set(SyncStatus::idle);
    status_.set(AccountStatus::signedIn);
}

void FakeAccountService::signInForTests()
{
    enterSignedIn(demoAccountEmail_);
}

void FakeAccountService::driveSignedIn(const QString& email)
{
    enterSignedIn(email);
}

void FakeAccountService::driveSync(SyncStatus status, std::optional<QString> errorCode)
{
    syncErrorCode_.set(status == SyncStatus::error ? std::move(errorCode) : std::nullopt);
    syncErrorDetail_.set(std::nullopt);
    syncStatus_.set(status);
}

QCoro::Task<> FakeAccountService::init()
{
    co_return;
}

QCoro::Task<> FakeAccountService::signIn(const QString& emailRef, const QString& passwordRef,
                                         const std::optional<QString>& totpCode)
{
    auto self = shared_from_this();
    // The caller's texts may be gone after the wait.
    const QString email = emailRef;
    const QString password = passwordRef;
    const std::optional<QString> code = totpCode;
    co_await wait(800ms);
    if (!passwordMatches(password)) {
        throw accountError(AccountError::invalidCredentials);
    }
    if (secondFactorRequired_) {
        if (!code || code->isEmpty()) {
            throw accountError(AccountError::totpRequired);
        }
        if (*code != FakeAccountValues::kCode) {
            throw accountError(AccountError::totpInvalid);
        }
    }
    if (vault_->status().value() == VaultStatus::uninitialized) {
        vault_->driveStatus(VaultStatus::unlocked);
    }
    enterSignedIn(email);
}

QCoro::Task<> FakeAccountService::registerAccount(const QString& email, const QString& password)
{
    auto self = shared_from_this();
    const QString address = email;
    const QString typed = password;
    co_await wait(800ms);
    if (vault_->status().value() != VaultStatus::unlocked) {
        throw VaultException(VaultError::locked);
    }
    if (!passwordMatches(typed)) {
        throw VaultException(VaultError::wrongPassword);
    }
    email_ = address;
    status_.set(AccountStatus::awaitingEmailVerification);
}

QCoro::Task<> FakeAccountService::verifyEmail(const QString& code)
{
    auto self = shared_from_this();
    const QString typed = code;
    co_await wait(600ms);
    if (typed != FakeAccountValues::kCode) {
        throw accountError(AccountError::validationFailed, QStringLiteral("code"));
    }
    enterSignedIn(email_);
}

QCoro::Task<> FakeAccountService::resendCode()
{
    auto self = shared_from_this();
    co_await wait(400ms);
}

QCoro::Task<> FakeAccountService::signOut(bool wipeDeviceData)
{
    auto self = shared_from_this();
    co_await wait(0ms);
    if (wipeDeviceData) {
        auto wipe = this->wipeDeviceData();
        co_await wipe;
    }
    syncErrorCode_.set(std::nullopt);
    syncErrorDetail_.set(std::nullopt);
    email_.reset();
    syncStatus_.set(SyncStatus::disabled);
    // Last: whoever watches the status (demo mode ends on it) sees the rest already signed out.
    status_.set(AccountStatus::signedOut);
}

QCoro::Task<> FakeAccountService::deleteAccount(const QString& password)
{
    auto self = shared_from_this();
    const QString typed = password;
    co_await wait(900ms);
    if (!passwordMatches(typed)) {
        throw accountError(AccountError::invalidCredentials);
    }
    auto out = signOut(false);
    co_await out;
}

QCoro::Task<> FakeAccountService::wipeDeviceData()
{
    auto self = shared_from_this();
    co_await wait(0ms);
    vault_->driveStatus(VaultStatus::uninitialized);
}

QCoro::Task<> FakeAccountService::syncNow()
{
    auto self = shared_from_this();
    if (status_.value() != AccountStatus::signedIn) {
        co_return;
    }
    syncStatus_.set(SyncStatus::syncing);
    co_await wait(1200ms);
    lastSyncedAt_ = nowUtc();
    syncStatus_.set(SyncStatus::idle);
}

QCoro::Task<std::vector<AccountDevice>> FakeAccountService::devices()
{
    auto self = shared_from_this();
    co_await wait(300ms);
    std::vector<AccountDevice> list = devices_;
    co_return list;
}

QCoro::Task<> FakeAccountService::revokeDevice(const QString& deviceId)
{
    auto self = shared_from_this();
    const QString id = deviceId;
    co_await wait(300ms);
    std::vector<AccountDevice> kept;
    std::copy_if(devices_.begin(), devices_.end(), std::back_inserter(kept), [&](const AccountDevice& d) { return d.id != id; });
    devices_ = std::move(kept);
}

QCoro::Task<AccountEventsPage> FakeAccountService::events(qint64 after, int limit)
{
    auto self = shared_from_this();
    requireSignedIn();
    co_await wait(0ms);
    AccountEventsPage page;
    int matching = 0;
    for (const AccountEvent& event : accountEvents_) {
        if (event.id <= after) {
            continue;
        }
        if (matching++ < limit) {
            page.events.push_back(event);
        }
    }
    page.hasMore = matching > limit;
    if (!page.events.empty()) {
        page.lastId = page.events.back().id;
    }
    co_return page;
}

QCoro::Task<> FakeAccountService::reportEvent(const QString&, const QString&, const QString&)
{
    auto self = shared_from_this();
    co_await wait(0ms);
}

QCoro::Task<SecurityEventsPage> FakeAccountService::securityEvents(const SecurityEventsFilter& filter)
{
    auto self = shared_from_this();
    requireSignedIn();
    const SecurityEventsFilter wanted = filter;
    co_await wait(0ms);
    constexpr size_t kPage = 50;
    std::vector<SecurityEvent> result = securityEvents_;
    std::stable_sort(result.begin(), result.end(), [](const SecurityEvent& a, const SecurityEvent& b) { return a.id > b.id; });
    std::erase_if(result, [&](const SecurityEvent& event) {
        if (!wanted.types.isEmpty() && !wanted.types.contains(event.type)) {
            return true;
        }
        if (wanted.status == QLatin1String("pending") && !event.pending()) {
            return true;
        }
        if (wanted.status == QLatin1String("decided") && event.pending()) {
            return true;
        }
        if (wanted.from && event.at < *wanted.from) {
            return true;
        }
        if (wanted.device && event.deviceClientId != wanted.device) {
            return true;
        }
        return wanted.before && !(event.id < *wanted.before);
    });
    SecurityEventsPage page;
    page.hasMore = result.size() > kPage;
    if (page.hasMore) {
        result.resize(kPage);
    }
    page.events = std::move(result);
    if (!page.events.empty()) {
        page.nextBefore = page.events.back().id;
    }
    page.pendingCount = static_cast<int>(
        std::count_if(securityEvents_.begin(), securityEvents_.end(), [](const SecurityEvent& e) { return e.pending(); }));
    co_return page;
}

QCoro::Task<SecurityEvent> FakeAccountService::securityEvent(const QString& id)
{
    auto self = shared_from_this();
    requireSignedIn();
    const QString wanted = id;
    co_await wait(0ms);
    for (const SecurityEvent& event : securityEvents_) {
        if (event.id == wanted) {
            SecurityEvent found = event;
            co_return found;
        }
    }
    throw accountError(AccountError::notFound);
}

QCoro::Task<SecurityEvent> FakeAccountService::actOnSecurityEvent(const QString& id, const QString& action)
{
    auto self = shared_from_this();
    const auto it = std::find_if(securityEvents_.begin(), securityEvents_.end(), [&](const SecurityEvent& e) { return e.id == id; });
    if (it == securityEvents_.end()) {
        throw accountError(AccountError::notFound);
    }
    if (action != QLatin1String("seen") && !it->actions.contains(action)) {
        throw accountError(AccountError::conflict);
    }
    const QString eventId = id;
    const QString act = action;
    co_await wait(0ms);
    SecurityEvent* event = nullptr;
    for (SecurityEvent& candidate : securityEvents_) {
        if (candidate.id == eventId) {
            event = &candidate;
            break;
        }
    }
    if (!event) {
        throw accountError(AccountError::notFound);
    }
    SecurityEvent next = *event;
    if (act == QLatin1String("approve")) {
        next.status = QStringLiteral("approved");
    } else if (act == QLatin1String("deny")) {
        next.status = QStringLiteral("denied");
    } else if (act == QLatin1String("was_me")) {
        next.status = QStringLiteral("confirmed");
    } else if (act == QLatin1String("not_me")) {
        next.status = QStringLiteral("reported");
    } else if (next.status == QLatin1String("new")) {
        next.status = QStringLiteral("seen");
    }
    if (act == QLatin1String("not_me")) {
        passwordChangeRequired_.set(true);
        if (next.device) {
            next.device->revoked = true;
        }
    }
    if (act != QLatin1String("seen")) {
        next.actions.clear();
        next.decidedAt = nowUtc();
        next.decidedBy = QStringLiteral("device");
    }
    *event = next;
    co_return next;
}

QCoro::Task<bool> FakeAccountService::productUpdates()
{
    auto self = shared_from_this();
    co_await wait(0ms);
    co_return productUpdates_;
}

QCoro::Task<> FakeAccountService::setProductUpdates(bool on)
{
    auto self = shared_from_this();
    co_await wait(0ms);
    productUpdates_ = on;
}

QCoro::Task<> FakeAccountService::updateLocale(const QString& code)
{
    auto self = shared_from_this();
    requireSignedIn();
    const QString locale = code;
    co_await wait(0ms);
    locale_ = locale;
}

QCoro::Task<> FakeAccountService::unregisterPushToken()
{
    auto self = shared_from_this();
    co_await wait(0ms);
}

// Two-factor codes.

QString FakeTotpActions::enrolmentUri(const std::optional<QString>& email)
{
    const QString issuer = QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Quillmere")));
    const QString account =
        QString::fromLatin1(QUrl::toPercentEncoding(email && !email->isEmpty() ? *email : FakeAccountValues::kTotpPlaceholderEmail));
    return QStringLiteral("otpauth://totp/") + issuer + QLatin1Char(':') + account + QStringLiteral("?secret=") +
           FakeAccountValues::kTotpSecret + QStringLiteral("&issuer=") + issuer +
           QStringLiteral("&algorithm=SHA1&digits=6&period=30");
}

QCoro::Task<bool> FakeTotpActions::isEnabled()
{
    auto self = shared_from_this();
    account_->requireSignedIn();
    account_->requireOnline();
    co_await sleepOn(account_->clock(), 200ms);
    co_return enabled_;
}

QCoro::Task<TotpEnrolment> FakeTotpActions::enable(QString password)
{
    auto self = shared_from_this();
    account_->requireSignedIn();
    account_->requireOnline();
    co_await sleepOn(account_->clock(), 500ms);
    if (!account_->passwordMatches(password)) {
        throw VaultException(VaultError::wrongPassword);
    }
    enrolling_ = true;
    co_return TotpEnrolment{FakeAccountValues::kTotpSecret, enrolmentUri(account_->email())};
}

QCoro::Task<QStringList> FakeTotpActions::confirm(QString code)
{
    auto self = shared_from_this();
    account_->requireSignedIn();
    account_->requireOnline();
    co_await sleepOn(account_->clock(), 500ms);
    if (!enrolling_) {
        throw AccountException(AccountError::validationFailed, QStringLiteral("no enrolment in progress"));
    }
    if (code != FakeAccountValues::kCode) {
        throw AccountException(AccountError::totpInvalid);
    }
    enrolling_ = false;
    enabled_ = true;
    co_return FakeAccountValues::backupCodes();
}

QCoro::Task<> FakeTotpActions::disable(TotpDisableProof proof)
{
    auto self = shared_from_this();
    account_->requireSignedIn();
    account_->requireOnline();
    co_await sleepOn(account_->clock(), 500ms);
    if (!account_->passwordMatches(proof.password)) {
        throw VaultException(VaultError::wrongPassword);
    }
    if (proof.code != FakeAccountValues::kCode) {
        throw AccountException(AccountError::totpInvalid);
    }
    enabled_ = false;
}

// Recovery.

QCoro::Task<> FakeRecoveryActions::recoverLocal(QString newMasterPassword, QString recoveryKey)
{
    auto self = shared_from_this();
    auto unlock = vault_->unlockWithRecoveryKey(recoveryKey);
    co_await unlock;
    auto reset = vault_->resetMasterPasswordAfterRecovery(newMasterPassword);
    co_await reset;
}

QCoro::Task<> FakeRecoveryActions::recoverAccountStart(QString)
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 400ms);
}

QCoro::Task<> FakeRecoveryActions::recoverAccount(QString emailCode, QString email, QString newMasterPassword,
                                                  QString recoveryKey)
{
    auto self = shared_from_this();
    parseRecoveryKey(recoveryKey);
    co_await sleepOn(account_->clock(), 700ms);
    if (emailCode != FakeAccountValues::kCode) {
        throw AccountException(AccountError::validationFailed, QStringLiteral("code"));
    }
    const std::optional<QString>& issued = vault_->recoveryKey();
    if (issued && FakeVaultRepository::normalizeRecoveryKey(*issued) != FakeVaultRepository::normalizeRecoveryKey(recoveryKey)) {
        throw AccountException(AccountError::invalidCredentials);
    }
    vault_->setMasterPassword(newMasterPassword);
    vault_->driveStatus(VaultStatus::unlocked);
    account_->driveSignedIn(email);
}

QCoro::Task<QString> FakeRecoveryActions::rotateRecoveryKey(QString password)
{
    auto self = shared_from_this();
    if (!vault_->isMasterPassword(password)) {
        throw VaultException(VaultError::wrongPassword);
    }
    auto rotate = vault_->rotateRecoveryKey();
    const QString key = co_await rotate;
    co_return key;
}

// Passkeys.

FakePasskeyActions::FakePasskeyActions(std::shared_ptr<FakeAccountService> account, std::shared_ptr<FakeVaultRepository> vault)
    : account_(std::move(account)), vault_(std::move(vault))
{
    AccountPasskey first;
    first.id = QStringLiteral("pk-1");
    first.name = QStringLiteral("iPhone");
    first.createdAt = parseIsoTime(u"2026-11-01T00:00:00Z");
    first.lastUsedAt = parseIsoTime(u"2026-11-08T00:00:00Z");
    first.backedUp = true;
    first.transports = {QStringLiteral("internal"), QStringLiteral("hybrid")};
    passkeys_.push_back(std::move(first));
}

QCoro::Task<std::optional<GoogleSignInOutcome>> FakePasskeyActions::signIn()
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 300ms);
    account_->driveSignedIn(FakeAccountValues::kDemoUserEmail);
    co_return GoogleSignInOutcome::signedIn;
}

QCoro::Task<> FakePasskeyActions::completePassword(QString masterPassword)
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 200ms);
    if (!account_->passwordMatches(masterPassword)) {
        throw AccountException(AccountError::vaultKeyMismatch);
    }
    account_->driveSignedIn(FakeAccountValues::kDemoUserEmail);
}

QCoro::Task<> FakePasskeyActions::cancel()
{
    co_return;
}

QCoro::Task<std::vector<AccountPasskey>> FakePasskeyActions::list()
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 150ms);
    account_->requireOnline();
    std::vector<AccountPasskey> copy = passkeys_;
    co_return copy;
}

QCoro::Task<std::optional<AccountPasskey>> FakePasskeyActions::add(QString masterPassword)
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 300ms);
    if (!account_->passwordMatches(masterPassword)) {
        throw VaultException(VaultError::wrongPassword);
    }
    AccountPasskey passkey;
    passkey.id = QStringLiteral("pk-%1").arg(nextNumber_++);
    passkey.name = QStringLiteral("MacBook Pro");
    passkey.createdAt = nowUtc();
    passkey.transports = {QStringLiteral("internal")};
    passkeys_.push_back(passkey);
    co_return passkey;
}

QCoro::Task<AccountPasskey> FakePasskeyActions::rename(QString id, QString name)
{
    auto self = shared_from_this();
    for (AccountPasskey& passkey : passkeys_) {
        if (passkey.id == id) {
            passkey.name = name;
            AccountPasskey renamed = passkey;
            co_return renamed;
        }
    }
    throw AccountException(AccountError::notFound);
}

QCoro::Task<> FakePasskeyActions::remove(QString id, QString masterPassword)
{
    auto self = shared_from_this();
    if (!account_->passwordMatches(masterPassword)) {
        throw VaultException(VaultError::wrongPassword);
    }
    std::erase_if(passkeys_, [&](const AccountPasskey& passkey) { return passkey.id == id; });
    co_return;
}

// Social sign-in.

FakeGoogleSignInActions::FakeGoogleSignInActions(std::shared_ptr<FakeAccountService> account,
                                                 std::shared_ptr<FakeVaultRepository> vault, SocialProvider provider)
    : account_(std::move(account)), vault_(std::move(vault)), provider_(provider)
{
}

QCoro::Task<bool> FakeGoogleSignInActions::offeredByServer()
{
    co_return true;
}

QCoro::Task<std::optional<GoogleSignInOutcome>> FakeGoogleSignInActions::signIn(SignInProofs proofs)
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 400ms);
    account_->requireOnline();
    if (proofs.masterPassword && !account_->passwordMatches(*proofs.masterPassword)) {
        throw VaultException(VaultError::wrongPassword);
    }
    const auto needPassword = [this]() -> std::optional<GoogleSignInOutcome> {
        pendingEmail_ = FakeAccountValues::kDemoUserEmail;
        return GoogleSignInOutcome::passwordRequired;
    };
    switch (scenario_) {
    case FakeGoogleScenario::existingSameVault:
        break;
    case FakeGoogleScenario::newDevice:
        if (vault_->status().value() == VaultStatus::uninitialized) {
            co_return needPassword();
        }
        break;
    case FakeGoogleScenario::passwordAlways:
        co_return needPassword();
    case FakeGoogleScenario::conflicting:
        throw AccountException(AccountError::conflict);
    }
    if (!proofs.masterPassword || vault_->status().value() != VaultStatus::unlocked) {
        throw AccountException(AccountError::accountNotFound);
    }
    linked_ = true;
    account_->driveSignedIn(FakeAccountValues::kDemoUserEmail);
    co_return GoogleSignInOutcome::signedIn;
}

QCoro::Task<> FakeGoogleSignInActions::completePassword(QString masterPassword)
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 400ms);
    if (!pendingEmail_) {
        throw AccountException(AccountError::validationFailed);
    }
    if (!account_->passwordMatches(masterPassword)) {
        throw AccountException(AccountError::vaultKeyMismatch);
    }
    const QString email = *std::exchange(pendingEmail_, std::nullopt);
    linked_ = true;
    if (vault_->status().value() == VaultStatus::uninitialized) {
        vault_->driveStatus(VaultStatus::unlocked);
    }
    account_->driveSignedIn(email);
}

QCoro::Task<> FakeGoogleSignInActions::cancel()
{
    pendingEmail_.reset();
    co_return;
}

QCoro::Task<bool> FakeGoogleSignInActions::link(QString password)
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 300ms);
    if (!account_->passwordMatches(password)) {
        throw VaultException(VaultError::wrongPassword);
    }
    linked_ = true;
    co_return true;
}

QCoro::Task<> FakeGoogleSignInActions::unlink(QString password)
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 300ms);
    if (!account_->passwordMatches(password)) {
        throw VaultException(VaultError::wrongPassword);
    }
    if (!linked_) {
        throw AccountException(AccountError::conflict);
    }
    linked_ = false;
}

QCoro::Task<bool> FakeGoogleSignInActions::isLinked()
{
    auto self = shared_from_this();
    co_await sleepOn(account_->clock(), 200ms);
    account_->requireSignedIn();
    account_->requireOnline();
    co_return linked_;
}

// The platform authenticator.

QCoro::Task<std::optional<Json>> FakePasskeySheet::registerCredential(Json)
{
    throw PasskeyPlatformException(PasskeyPlatformError::unsupported);
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> FakePasskeySheet::authenticate(Json)
{
    Json response = Json::object();
    response["clientDataJSON"] = "e30";
    response["authenticatorData"] = "AA";
    response["signature"] = "AA";
    response["userHandle"] = "AA";
    Json assertion = Json::object();
    assertion["id"] = kCredentialId;
    assertion["rawId"] = kCredentialId;
    assertion["type"] = "public-key";
    assertion["response"] = response;
    co_return assertion;
}

} // namespace qm
