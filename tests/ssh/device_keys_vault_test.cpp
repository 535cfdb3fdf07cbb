#include "vault/local_vault_fixture.h"

#include "ssh/device_keys.h"
#include "vault/vault_ids.h"

using namespace qm;
using namespace qm::test;

namespace {

class DeviceKeysOverLocalVaultTest : public LocalVaultFixture {};

} // namespace

TEST_F(DeviceKeysOverLocalVaultTest, DeviceKeyKeeperOverTheVault)
{
    auto vault = created();
    Observable<AccountStatus> account{AccountStatus::signedIn};
    DeviceKeyKeeper keeper(*vault, *vault, [] { return std::optional<QString>(QStringLiteral("dev-1")); },
                           QStringLiteral("Work Laptop"), account);
    auto first = keeper.ensure();
    auto second = keeper.ensure();
    const auto a = waitForTask(std::move(first));
    const auto b = waitForTask(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->publicKey, b->publicKey);

    const SecretBytes key = vaultKeyOf(*vault->document());
    const Json record = SealedBlob::openJson(key, *vault->document()->localDeviceKeys.find(QStringLiteral("dev-1")),
                                             u"quillmere/device-key/v1|dev-1");
    EXPECT_EQ(jsonString(record["public_key"]), a->publicKey);
    EXPECT_EQ(jsonString(record["private_key"]), a->privateKey);
    const auto published = vault->byId<DeviceKeyItem>(VaultIds::nameBased(VaultIds::idNamespace(), "device-key/dev-1"));
    ASSERT_TRUE(published);
    EXPECT_EQ(published->publicKey, a->publicKey);

    // Across a restart the same key comes back from the file.
    waitForTask(vault->lock());
    EXPECT_FALSE(keeper.current());
    auto reopened = open();
    waitForTask(reopened->unlock(kPassword));
    DeviceKeyKeeper again(*reopened, *reopened, [] { return std::optional<QString>(QStringLiteral("dev-1")); },
                          QStringLiteral("Work Laptop"), account);
    EXPECT_EQ(waitForTask(again.ensure())->privateKey, a->privateKey);
}
