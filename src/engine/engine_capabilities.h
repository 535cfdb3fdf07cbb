#pragma once

// The real engine's capability adapters: thin forwarders to the account service, the vault and
// the sessions that turn engine results and errors into the contracts' records and codes.

#include "core/contracts/capabilities.h"
#include "core/store_channel.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class LocalVault;

// A native (non-browser) identity flow of the operating system.
class NativeIdentitySource {
public:
    virtual ~NativeIdentitySource() = default;
    virtual bool available() const = 0;
    virtual QCoro::Task<> signOut() = 0;
};

// This build has no native Google flow: sign-in always goes through the browser.
class GoogleNativeSource : public NativeIdentitySource {
public:
    bool available() const override { return false; }
    QCoro::Task<> signOut() override;
};

// Nor a native Apple flow, whatever the distribution channel.
class AppleSignInSource : public NativeIdentitySource {
public:
    explicit AppleSignInSource(StoreChannel channel) : channel_(channel) {}
    bool available() const override { return false; }
    QCoro::Task<> signOut() override;
    StoreChannel channel() const { return channel_; }

private:
    StoreChannel channel_;
};

namespace detail {

// One server query shared by every caller that asks while it runs.
class SharedQuery : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool value = false;
    bool failed = false;

    void finish(bool result, bool failure)
    {
        done = true;
        value = result;
        failed = failure;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};

} // namespace detail

class EngineSocialSignInActions : public SocialSignInActions {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // How long an identity may serve the second step of a sign-in.
    static constexpr std::chrono::seconds kIdentityLifetime{300};

    EngineSocialSignInActions(SocialProvider provider, std::shared_ptr<AccountIdentityService> account,
                              std::shared_ptr<NativeIdentitySource> source, std::shared_ptr<BrowserAuthFlow> browser,
                              Clock clock = std::chrono::steady_clock::now);
    ~EngineSocialSignInActions() override { *alive_ = false; }

    SocialProvider provider() const override { return provider_; }
    bool usesBrowser() const override { return true; }
    std::optional<QString> pendingEmail() const override;
    std::optional<QString> linkEmail() const override;
    QCoro::Task<bool> offeredByServer() override;
    QCoro::Task<std::optional<GoogleSignInOutcome>> signIn(SignInProofs proofs) override;
    QCoro::Task<> completePassword(QString masterPassword) override;
    QCoro::Task<> cancel() override;
    void cancelBrowser() override;
    QCoro::Task<bool> link(QString password) override;
    QCoro::Task<> unlink(QString password) override;
    QCoro::Task<bool> isLinked() override;

private:
    // Runs the browser flow; its failures become "social_unavailable" or "social_failed".
    QCoro::Task<std::optional<SocialIdentity>> obtain();
    void forget();

    SocialProvider provider_;
    std::shared_ptr<AccountIdentityService> account_;
    std::shared_ptr<NativeIdentitySource> source_;
    std::shared_ptr<BrowserAuthFlow> browser_;
    Clock clock_;
    std::optional<SocialIdentity> identity_;
    std::optional<std::chrono::steady_clock::time_point> identityAt_;
    std::shared_ptr<detail::SharedQuery> offered_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Google sign-in is the social adapter with the Google source.
class EngineGoogleSignInActions : public EngineSocialSignInActions {
public:
    EngineGoogleSignInActions(std::shared_ptr<AccountIdentityService> account, std::shared_ptr<BrowserAuthFlow> browser,
                              Clock clock = std::chrono::steady_clock::now)
        : EngineSocialSignInActions(SocialProvider::google, std::move(account), std::make_shared<GoogleNativeSource>(),
                                    std::move(browser), std::move(clock))
    {
    }
};

// The passkey operations of the account, with platform failures as "passkey_<code>".
class EnginePasskeyActions : public PasskeyActions {
public:
    EnginePasskeyActions(std::shared_ptr<AccountIdentityService> identity, std::shared_ptr<AccountCredentialService> credentials,
                         std::shared_ptr<PasskeyPlatform> platform);

    std::optional<QString> pendingEmail() const override;
    QCoro::Task<std::optional<GoogleSignInOutcome>> signIn() override;
    QCoro::Task<> completePassword(QString masterPassword) override;
    QCoro::Task<> cancel() override;
    QCoro::Task<std::vector<AccountPasskey>> list() override;
    QCoro::Task<std::optional<AccountPasskey>> add(QString masterPassword) override;
    QCoro::Task<AccountPasskey> rename(QString id, QString name) override;
    QCoro::Task<> remove(QString id, QString masterPassword) override;

private:
    std::shared_ptr<AccountIdentityService> identity_;
    std::shared_ptr<AccountCredentialService> credentials_;
    std::shared_ptr<PasskeyPlatform> platform_;
};

class EngineTotpActions : public TotpActions {
public:
    explicit EngineTotpActions(std::shared_ptr<AccountCredentialService> account) : account_(std::move(account)) {}

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<TotpEnrolment> enable(QString password) override;
    QCoro::Task<QStringList> confirm(QString code) override;
    QCoro::Task<> disable(TotpDisableProof proof) override;

private:
    std::shared_ptr<AccountCredentialService> account_;
};

class EngineRecoveryActions : public RecoveryActions {
public:
    EngineRecoveryActions(std::shared_ptr<LocalVault> vault, std::shared_ptr<AccountCredentialService> account);

    bool hasLocalRecovery() const override;
    QCoro::Task<> recoverLocal(QString newMasterPassword, QString recoveryKey) override;
    QCoro::Task<> recoverAccountStart(QString email) override;
    QCoro::Task<> recoverAccount(QString emailCode, QString email, QString newMasterPassword, QString recoveryKey) override;
    QCoro::Task<QString> rotateRecoveryKey(QString password) override;

private:
    std::shared_ptr<LocalVault> vault_;
    std::shared_ptr<AccountCredentialService> account_;
};

// Only the engine's own SSH sessions can install a key.
class EngineKeyInstaller : public KeyInstaller {
public:
    QCoro::Task<KeyInstallResult> install(std::shared_ptr<const SshKeyItem> key,
                                          std::shared_ptr<TerminalSession> session) override;
};

} // namespace qm

namespace qm {

class Engine;
struct EngineServices;

// Fills the bundle's deep-link streams and the capability slots that the engine can serve: the
// key installer always; sign-in, passkeys, two-factor codes and recovery once the engine's
// account service offers the sign-in operations.
void installEngineCapabilities(EngineServices& services, const Engine& engine);

} // namespace qm
