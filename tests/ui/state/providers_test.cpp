/*
 * Reads the state providers over a hand-driven engine bundle. Most tests build a bundle around a
 * DrivenVault, put it under engineProvider in a new container, and then read or listen to the
 * providers derived from it. Changes enter from below through setStatus and bump on the vault, and
 * the results are checked in the container, in the listener counts of the services and in counters
 * of how often something was built or asked. The last test also goes the other way, from
 * lockVaultByUser down to the vault.
 */
#include "ui/app/test_engine.h"

#include "db/db_engine_client.h"
#include "db/db_session_impl.h"
#include "demo/fake_engine.h"
#include "ui/state/providers.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::DrivenVault;

// Fails to compile unless the bundle has exactly 36 slots.
[[maybe_unused]] void bundleHasThirtySixSlots(const EngineServices& s)
{
    // A structured binding must name every member of the struct, so a slot added or removed has to
    // be matched by a name here. Compiling is the whole check; nothing needs to call the function.
    [[maybe_unused]] const auto& [a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21,
                                  a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35, a36] = s;
}

TEST(ProviderGraph, SlotProvidersHandOutTheBundlesServices)
{
    auto vault = std::make_shared<DrivenVault>();
    auto services = test::bundleWith(vault);
    services.presence = test::opaqueHandle<PresenceConfirmer>();
    // Records the session manager given to each factory call, so one comparison at the end checks
    // both how often the factory ran and what it was given.
    std::vector<std::shared_ptr<SessionManager>> managersFor;
    services.databases = [&managersFor](std::weak_ptr<SessionManager> sessions) -> std::shared_ptr<DbManager> {
        // An expired weak pointer would be recorded as null and fail that comparison.
        managersFor.push_back(sessions.lock());
        return std::make_shared<DbManagerImpl>(&clientFor, DbTunnelOpener{});
    };
    providers::ProviderContainer container({engineProvider.overrideWithValue(services)});
    EXPECT_EQ(container.read(vaultProvider), vault);
    EXPECT_EQ(container.read(accountProvider), services.account);
    EXPECT_EQ(container.read(sessionManagerProvider), services.sessions);
    EXPECT_EQ(container.read(connectionLogProvider), services.connectionLog);
    EXPECT_EQ(container.read(presenceConfirmerProvider), services.presence);
    // One database manager for the container, over the bundle's session manager.
    const std::shared_ptr<DbManager> databases = container.read(dbManagerProvider);
    ASSERT_NE(databases, nullptr);
    EXPECT_EQ(container.read(dbManagerProvider), databases);
    // A second factory call would make this list two long, even if the container went on handing
    // out the first manager.
    EXPECT_EQ(managersFor, (std::vector<std::shared_ptr<SessionManager>>{services.sessions}));
    EXPECT_EQ(container.read(sessionLinkerProvider), nullptr);
    EXPECT_FALSE(container.read(localTerminalSupportedProvider));
}

TEST(ProviderGraph, DemoBundleLeavesTheDocumentedSlotsEmpty)
{
    const auto demo = FakeEngine::forDemoMode(QStringLiteral("demo@example.org"));
    providers::ProviderContainer container({engineProvider.overrideWithValue(demo->services())});
    EXPECT_EQ(container.read(pwnedPasswordCheckerProvider), nullptr);
    EXPECT_EQ(container.read(presenceConfirmerProvider), nullptr);
    EXPECT_EQ(container.read(cliActivationLinksProvider), nullptr);
    EXPECT_NE(container.read(securityEventLinksProvider), nullptr);
    // The hook is only tested for being set; it is not called.
    EXPECT_FALSE(container.read(engineProvider).onAppPaused);
    EXPECT_EQ(container.read(accountStatusProvider), AccountStatus::signedIn);
}

TEST(ProviderGraph, SocialSignInListsAppleFirst)
{
    // The handles serve as identities only: the test compares pointers and calls nothing on them.
    auto apple = test::opaqueHandle<SocialSignInActions>();
    auto google = test::opaqueHandle<SocialSignInActions>();
    struct Case {
        std::shared_ptr<SocialSignInActions> apple, google;
        std::vector<std::shared_ptr<SocialSignInActions>> expected;
    };
    // A missing service must be left out, not listed as null: with no Apple handle the result is
    // the one-element list {google}.
    const Case cases[] = {
        {apple, google, {apple, google}},
        {apple, nullptr, {apple}},
        {nullptr, google, {google}},
        {nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        // A new bundle and container for each case, so that no value read in an earlier case can
        // answer for this one.
        auto services = test::bundleWith(std::make_shared<DrivenVault>());
        services.appleSignIn = c.apple;
        services.googleSignIn = c.google;
        providers::ProviderContainer container({engineProvider.overrideWithValue(services)});
        EXPECT_EQ(container.read(socialSignInProvidersProvider), c.expected);
    }
}

TEST(ProviderGraph, MirrorsFollowTheServiceAndLetGoOnDispose)
{
    auto vault = std::make_shared<DrivenVault>();
    auto services = test::bundleWith(vault);
    auto container = std::make_unique<providers::ProviderContainer>(
        std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
    // These first reads build the mirrors. Without them nothing would be attached to the services,
    // and the zero counts after dispose would prove nothing.
    EXPECT_EQ(container->read(vaultStatusProvider), VaultStatus::uninitialized);
    EXPECT_EQ(container->read(vaultRevisionProvider), 0);
    EXPECT_EQ(container->read(sessionsProvider).size(), 0u);
    // The value is dropped on purpose; the read attaches the provider to the connection log, which
    // the count of 1 below relies on.
    container->read(logRevisionProvider);

    std::vector<VaultStatus> heard;
    auto sub = container->listen(vaultStatusProvider,
                                 [&heard](const std::optional<VaultStatus>&, const VaultStatus& next) { heard.push_back(next); });
    vault->setStatus(VaultStatus::locked);
    vault->bump();
    EXPECT_EQ(container->read(vaultStatusProvider), VaultStatus::locked);
    EXPECT_EQ(container->read(vaultRevisionProvider), 1);
    // One entry only: listen does not report the value already there, and bump moves the revision,
    // not the status.
    EXPECT_EQ(heard, std::vector<VaultStatus>{VaultStatus::locked});
    // Reading and listening inside the container share one listener on the service.
    EXPECT_EQ(vault->status().listenerCount(), 1u);
    EXPECT_EQ(services.connectionLog->revision().listenerCount(), 1u);

    sub.cancel();
    container->dispose();
    // The services outlive the container here, so a listener left on them would still be called
    // after its container had gone.
    EXPECT_EQ(vault->status().listenerCount(), 0u);
    EXPECT_EQ(vault->revision().listenerCount(), 0u);
    EXPECT_EQ(services.sessions->sessions().listenerCount(), 0u);
    EXPECT_EQ(services.connectionLog->revision().listenerCount(), 0u);

    // A new container over the same engine reflects its current value at once.
    providers::ProviderContainer next({engineProvider.overrideWithValue(services)});
    EXPECT_EQ(next.read(vaultStatusProvider), VaultStatus::locked);
}

TEST(ProviderGraph, ReadAllRebuildsOnEveryRevisionLockAndUnlock)
{
    auto vault = std::make_shared<DrivenVault>();
    providers::ProviderContainer container({engineProvider.overrideWithValue(test::bundleWith(vault))});
    int builds = 0;
    // readAll is called for the dependencies it registers through ref, and its result is ignored.
    // Returning the build count gives each build a new value.
    const providers::Provider<int> lister{"lister", [&builds](providers::Ref& ref) {
                                          readAll(ref);
                                          return ++builds;
                                      }};
    // The subscription keeps the provider live, so the builds counted below happen as part of each
    // change, with no read in between.
    auto sub = container.listen(lister, [](const std::optional<int>&, const int&) {});
    EXPECT_EQ(builds, 1);
    vault->bump();
    EXPECT_EQ(builds, 2);
    // A status change counts without any bump: the builds go 1 on listening, 2 on the revision, 3
    // on unlock, 4 on lock.
    vault->setStatus(VaultStatus::unlocked);
    EXPECT_EQ(builds, 3);
    vault->setStatus(VaultStatus::locked);
    EXPECT_EQ(builds, 4);
}

TEST(ProviderGraph, QuickUnlockInfoIsAskedAgainAfterEveryVaultChange)
{
    auto vault = std::make_shared<DrivenVault>();
    providers::ProviderContainer container({engineProvider.overrideWithValue(test::bundleWith(vault))});
    auto sub = container.listen(quickUnlockInfoProvider, [](const auto&, const auto&) {});
    // Listening asks the vault once straight away; the bump then leads to a second question
    // without any read.
    EXPECT_EQ(vault->infoCalls, 1);
    vault->bump();
    EXPECT_EQ(vault->infoCalls, 2);
    sub.cancel();
    // With its only listener gone the provider is dropped, so old info is not kept for a later
    // reader.
    EXPECT_FALSE(container.exists(quickUnlockInfoProvider));
}

TEST(ProviderGraph, LockByUserIsMarkedUntilTheNextUnlock)
{
    auto vault = std::make_shared<DrivenVault>();
    vault->setStatus(VaultStatus::unlocked);
    providers::ProviderContainer container({engineProvider.overrideWithValue(test::bundleWith(vault))});
    EXPECT_FALSE(container.read(lockedByUserProvider));
    // Waits for the whole task, so the lock call and the mark are both in place when the next
    // lines look.
    QCoro::waitFor(lockVaultByUser(container));
    EXPECT_EQ(vault->lockCalls, 1);
    EXPECT_TRUE(container.read(lockedByUserProvider));
    // An attempt to unlock can still fail, so unlocking keeps the mark and only the unlocked
    // status clears it.
    vault->setStatus(VaultStatus::unlocking);
    EXPECT_TRUE(container.read(lockedByUserProvider));
    vault->setStatus(VaultStatus::unlocked);
    EXPECT_FALSE(container.read(lockedByUserProvider));
}

} // namespace
} // namespace qm
