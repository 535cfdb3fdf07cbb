/*
 * Checks what is left on a device after signing out, wiping it or deleting the account. Each test
 * brings device `a` into a state, runs one of these operations, and then looks at the stored
 * account state, the vault and the fake server. Two reset hooks write to `hooks` whether they ran
 * and with which wipe flag. `expectSyncStateReset` reads the vault document, so a test whose vault
 * was locked by the sign-out unlocks it first.
 */
#include "account_test_device.h"

#include <QFile>

namespace qm::test {
namespace {

// The first item stays live and the second is deleted after a sync, so the checks see both a row
// and a tombstone.
const QString kItem = QStringLiteral("a0000000-0000-4000-8000-000000000001");
const QString kTombstone = QStringLiteral("a0000000-0000-4000-8000-000000000002");

class SignOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first hook records its call and then fails. Finding the second hook's entry as well
        // shows that one failing step stops neither the later hooks nor the operation itself.
        a.account->addDeviceResetHook([this](bool wipe) -> QCoro::Task<> {
            hooks << QStringLiteral("first:%1").arg(wipe);
            throw std::runtime_error("the first step fails");
            // Never reached, but it makes the lambda a coroutine, so the exception comes out of
            // the awaited task rather than out of the call that creates it.
            co_return;
        });
        a.account->addDeviceResetHook([this](bool wipe) -> QCoro::Task<> {
            hooks << QStringLiteral("second:%1").arg(wipe);
            co_return;
        });
    }

    // Signed in with two items synced and one of them deleted since.
    void signedInWithItems()
    {
        registerAndVerify(a);
        waitForTask(a.vault->upsert(VaultItem(snippet(kItem, QStringLiteral("kept")))));
        waitForTask(a.vault->upsert(VaultItem(snippet(kTombstone, QStringLiteral("gone")))));
        // The sync comes before the removal so that the server knows the row. A row made and
        // deleted between two syncs would just be dropped and leave no tombstone to check.
        waitForTask(a.account->syncNow());
        waitForTask(a.vault->remove(kTombstone));
        a.storage->entries()[QStringLiteral("quillmere.vault_key.quick_unlock")] = QStringLiteral("copy");
    }

    // The device id is all that is left of the account.
    void expectStateCleared(const QString& deviceId)
    {
        const AccountState state = *a.stored();
        EXPECT_EQ(state.deviceId, deviceId);
        EXPECT_FALSE(state.email);
        EXPECT_FALSE(state.accessToken);
        EXPECT_FALSE(state.refreshToken);
        EXPECT_FALSE(state.emailVerified);
        EXPECT_FALSE(state.sessionLost);
        EXPECT_EQ(a.account->status().value(), AccountStatus::signedOut);
        EXPECT_EQ(a.account->syncStatus().value(), SyncStatus::disabled);
    }

    // Every live row waits to be pushed again from revision 0; tombstones do not.
    void expectSyncStateReset()
    {
        const VaultDocument& document = *a.vault->document();
        // With the cursor at 0 and the revisions at 0, the next account this vault joins is pulled
        // from its start and gets the live rows as new ones.
        EXPECT_EQ(document.syncCursor, 0);
        for (const auto& [id, row] : document.items) {
            EXPECT_EQ(row.revision, 0) << id.toStdString();
            EXPECT_EQ(row.baseRevision, 0) << id.toStdString();
            EXPECT_EQ(row.dirty, !row.deleted) << id.toStdString();
        }
    }

    // Declared before the device, which is built with a reference to it and so has to be destroyed
    // first.
    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
    QStringList hooks;
};

TEST_F(SignOutTest, SigningOutSyncsLastRunsTheHooksAndLocksTheVault)
{
    signedInWithItems();
    // Read before signing out, to show that the id stays the same rather than being made anew.
    const QString deviceId = *a.account->deviceId();
    // A change still waiting for its debounce goes out with the last sync.
    waitForTask(a.vault->upsert(VaultItem(snippet(kItem, QStringLiteral("last words")))));
    // The test has not moved the clock, so the debounce of the last change cannot have run out;
    // only the sign-out itself can send it.
    waitForTask(a.account->signOut(false));

    EXPECT_EQ(hooks, (QStringList{QStringLiteral("first:0"), QStringLiteral("second:0")}));
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/logout")), 1);
    EXPECT_EQ(server.liveSessions(), 0);
    // Taken from the server and opened further down, once the vault is unlocked again, to prove
    // that the last edit really arrived there.
    const QString blob = *server.account(kEmail)->rows.at(kItem).blob;
    expectStateCleared(deviceId);
    EXPECT_EQ(a.vault->status().value(), VaultStatus::locked);
    EXPECT_FALSE(a.storage->entries().contains(QStringLiteral("quillmere.vault_key.quick_unlock")));
    waitForTask(a.vault->unlock(kPassword));
    EXPECT_EQ(a.vault->openEnvelope(kItem, blob)["data"]["label"], "last words");
    expectSyncStateReset();
}

TEST_F(SignOutTest, SigningOutOfflineStillLetsGo)
{
    signedInWithItems();
    const QString deviceId = *a.account->deviceId();
    // Going offline alone would leave the server reachable. Closing its port and dropping
    // kept-alive connections makes sure no request can get through, and clearing the log makes the
    // zero below count the sign-out alone.
    a.setOnline(false);
    server.stopListening();
    a.http->clearConnectionCache();
    server.clearRequests();
    waitForTask(a.account->signOut(false));
    // The hooks run and the local state is cleared although the server cannot be told.
    EXPECT_EQ(hooks.size(), 2);
    EXPECT_EQ(server.requests().size(), 0u);
    expectStateCleared(deviceId);
    EXPECT_EQ(a.vault->status().value(), VaultStatus::locked);
    EXPECT_FALSE(a.storage->entries().contains(QStringLiteral("quillmere.vault_key.quick_unlock")));
    waitForTask(a.vault->unlock(kPassword));
    expectSyncStateReset();
}

TEST_F(SignOutTest, SigningOutOfAPendingRegistrationKeepsTheVaultOpen)
{
    a.createVault(kPassword);
    waitForTask(a.account->registerAccount(kEmail, kPassword));
    const QString deviceId = *a.account->deviceId();
    waitForTask(a.account->signOut(false));
    // The registration was never confirmed, so no hooks run and the vault is not locked, in
    // contrast to leaving a signed-in account.
    EXPECT_TRUE(hooks.isEmpty());
    EXPECT_EQ(a.vault->status().value(), VaultStatus::unlocked);
    expectStateCleared(deviceId);
    expectSyncStateReset();
    // The code that still arrives has no registration to confirm.
    const auto error = accountFailureOf(a.account->verifyEmail(server.emailCode(kEmail)));
    // The server did issue the code, but the device has forgotten the registration and refuses it
    // by itself.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("no pending registration"));
}

TEST_F(SignOutTest, SigningOutWithWipeErasesTheVault)
{
    signedInWithItems();
    waitForTask(a.account->signOut(true));
    // The flag prints as 1 here and as 0 in the plain sign-outs, so the hooks are told whether
    // data is to be erased.
    EXPECT_EQ(hooks, (QStringList{QStringLiteral("first:1"), QStringLiteral("second:1")}));
    EXPECT_EQ(a.vault->status().value(), VaultStatus::uninitialized);
    EXPECT_FALSE(QFile::exists(a.dir.filePath(QStringLiteral("vault.json"))));
    EXPECT_EQ(a.account->status().value(), AccountStatus::signedOut);
}

TEST_F(SignOutTest, WipingAnExpiredSessionKeepsItsEmail)
{
    signedInWithItems();
    // Copied before the session breaks, because its refresh token is needed next and its device id
    // at the end.
    const AccountState state = *a.stored();
    waitForTask(a.client->post(QStringLiteral("/auth/refresh"),
                               jsonObject({{"refresh_token", state.refreshToken->toStdString()}})));
    // The direct call above used up the refresh token behind the device's back. Once the access
    // token has expired too, the next sync has no way to renew the session.
    server.expireAccessTokens();
    waitForTask(a.account->syncNow());
    ASSERT_EQ(a.account->status().value(), AccountStatus::sessionExpired);

    waitForTask(a.account->wipeDeviceData());
    EXPECT_EQ(hooks, (QStringList{QStringLiteral("first:1"), QStringLiteral("second:1")}));
    EXPECT_EQ(a.vault->status().value(), VaultStatus::uninitialized);
    // A wipe erases the vault but is not a sign-out: the expired status, the email and the device
    // id stay.
    EXPECT_EQ(a.account->status().value(), AccountStatus::sessionExpired);
    EXPECT_EQ(a.stored()->email, kEmail);
    EXPECT_EQ(a.stored()->deviceId, state.deviceId);
}

TEST_F(SignOutTest, DeletingTheAccountKeepsTheVaultUnboundAndOpen)
{
    signedInWithItems();
    const QString deviceId = *a.account->deviceId();
    server.clearRequests();
    // The password is checked against the local vault first, so a wrong one fails with the vault's
    // own error and no request leaves the device.
    const auto refused = failureOf<VaultException>(a.account->deleteAccount(kOtherPassword));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("wrong_password"));
    EXPECT_TRUE(server.requests().empty());

    waitForTask(a.account->deleteAccount(kPassword));
    const auto deletion = server.requestsTo("DELETE", QStringLiteral("/account"));
    ASSERT_EQ(deletion.size(), 1u);
    // The server gets a key as proof of the password along with the deletion.
    EXPECT_TRUE(deletion[0].json().contains("current_auth_key"));
    EXPECT_EQ(server.account(kEmail), nullptr);
    // Deleting the account leaves the local data in use: no reset hooks run, the vault stays
    // unlocked and its items can still be found.
    EXPECT_TRUE(hooks.isEmpty());
    expectStateCleared(deviceId);
    EXPECT_EQ(a.vault->status().value(), VaultStatus::unlocked);
    // Without the account binding the vault can join another account; a leftover id would make a
    // later sync fail as belonging to someone else.
    EXPECT_FALSE(a.vault->document()->accountId);
    EXPECT_FALSE(a.vault->document()->accountEmail);
    EXPECT_TRUE(a.vault->find(kItem));
    expectSyncStateReset();
}

} // namespace
} // namespace qm::test
