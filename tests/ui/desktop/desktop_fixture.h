/*
 * Tests set the fields of the wiring struct first, then call make(), which copies the pointers
 * into provider overrides and builds the container. Replacing a pointer after that does not reach
 * the container, but changing the state of a fake does, since both sides hold the same object.
 * Exit requests are collected in a vector, so a test can quit and go on to check what happened.
 */
#pragma once

// A provider container wired as start-up wires it, over the platform's fake window and tray (or
// the real Qt tray), with sessions and hosts the test sets.

#include "platform/memory_preferences.h"
#include "support/minimal_services.h"
#include "ui/state/desktop_settings.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/state/desktop_ports.h"
#include "ui/shell/shell_fakes.h"
#include "ui/shell/shell_fixture.h"

#include <memory>

namespace qm::test {

class DesktopTestPrefs final : public DesktopPrefs {
public:
    QCoro::Task<QMap<QString, QString>> read() override
    {
        auto copy = values;
        co_return copy;
    }
    // Edited directly by tests, which tells nobody: the provider that read the map has to be
    // invalidated before a change counts.
    QMap<QString, QString> values;
};

// A remote session kept in tmux on its host.
class DesktopKeptSession final : public FakeSession {
public:
    using FakeSession::FakeSession;
    bool isPersistent() const override { return true; }
};

struct DesktopWiring {
    std::shared_ptr<ItemVault> vault = std::make_shared<ItemVault>();
    std::shared_ptr<FakeSessionManager> sessions = std::make_shared<FakeSessionManager>();
    std::shared_ptr<AccountService> account = std::make_shared<LocalOnlyAccountService>();
    std::shared_ptr<FakeWindowManager> window = std::make_shared<FakeWindowManager>();
    std::shared_ptr<SystemTray> tray = std::make_shared<FakeSystemTray>();
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<HeldPrefs> localPrefs = std::make_shared<HeldPrefs>();
    std::shared_ptr<DesktopTestPrefs> desktopPrefs = std::make_shared<DesktopTestPrefs>();
    std::vector<int> exits;
    std::vector<providers::Override> extra;
    std::unique_ptr<providers::ProviderContainer> container;

    // Unchecked cast: valid only while `tray` still holds the fake, so not in a test that puts the
    // Qt tray there.
    FakeSystemTray& fakeTray() { return static_cast<FakeSystemTray&>(*tray); }

    providers::ProviderContainer& make()
    {
        // The bundle comes with an empty session manager and a local account; both are replaced
        // here by the ones the test holds.
        EngineServices services = bundleWith(vault);
        services.sessions = sessions;
        services.account = account;
        std::vector<providers::Override> overrides{
            engineProvider.overrideWithValue(services),
            localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(localPrefs)),
            desktopPrefsProvider.overrideWithValue(std::static_pointer_cast<DesktopPrefs>(desktopPrefs)),
            desktopPlatformProvider.overrideWithValue(RealDesktopIntegration::Parts{
                window, tray, prefs, QStringLiteral("/icons/tray.ico"), [this](int code) { exits.push_back(code); }}),
        };
        // The extras are moved out, so they serve a single make().
        for (auto& o : extra) {
            overrides.push_back(std::move(o));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
        return *container;
    }

    DesktopLifecycle& lifecycle() { return *container->read(desktopLifecycleProvider); }

    ~DesktopWiring()
    {
        // A test that never called make() has no container. Disposal here comes before any member
        // is destroyed, so the fakes and `exits`, which the exit callback reaches through `this`,
        // are still there.
        if (container) {
            container->dispose();
        }
    }
};

} // namespace qm::test
