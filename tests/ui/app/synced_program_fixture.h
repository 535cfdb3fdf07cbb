#pragma once

// Two devices of one account on the fake account server, each with its real vault file and
// account service; this device's screens in a container composed as the program composes it
// (its bundle, the program's own overrides, in-memory preferences).

#include "../../api/account_test_device.h"
#include "test_engine.h"

#include "platform/memory_preferences.h"
#include "ui/app/boot.h"
#include "ui/kit/kit_fixture.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <optional>

namespace qm::test {

class SyncedProgramTest : public KitTest {
protected:
    // This device over `folder` (a temporary one when empty), signed in beside `other`, synced.
    void startHere(const QString& folder = {})
    {
        here.emplace(server, QStringLiteral("desk"), folder);
        joinOneAccount(other, {&*here});
        syncIdle(*here);
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (here) {
            here->settle();
        }
        if (container) {
            container->dispose();
            container.reset();
        }
        // Before a folder it was given (a test's small disk) goes.
        here.reset();
        KitTest::TearDown();
    }

    void compose()
    {
        EngineServices services = programBundleWith(here->vault);
        services.account = here->account;
        auto prefs = std::make_shared<SharedPrefsLocalPrefs>(
            [store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        std::vector<providers::Override> overrides{
            engineProvider.overrideWithValue(services),
            localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(prefs))};
        for (providers::Override& added : programOverrides()) {
            overrides.push_back(std::move(added));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
    }

    FakeAccountServer server;
    TestDevice other{server, QStringLiteral("laptop")};
    std::optional<TestDevice> here;
    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::unique_ptr<providers::ProviderContainer> container;
};

} // namespace qm::test
