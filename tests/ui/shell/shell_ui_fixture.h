/*
 * Puts fakes under the shell's providers so that a test can drive shell widgets and read back what
 * they asked for. SetUp swaps two application-wide hooks, the URL opener and the clipboard, then
 * builds the container over the fakes; TearDown undoes both. Tests change the shared fakes
 * directly and read the effects from the container, the recorded navigation calls or the opened
 * event ids.
 */
#pragma once

// A shown window with a provider container whose account, navigation, updater, preferences and
// clipboard are the test's.

#include "../app/test_engine.h"
#include "ui/kit/kit_fixture.h"
#include "fake_account.h"
#include "fake_session.h"
#include "shell_fixture.h"

#include "platform/url_opener.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/shell/shell_ports.h"
#include "ui/kit/open_url.h"
#include "ui/kit/qm_clipboard.h"

namespace qm::test {

// Records every navigation call on top of the recorded state.
class FakeNavigation final : public ShellNavigation {
public:
    Observable<ShellNavState>& state() override { return inner.state(); }
    void openVault() override
    {
        // Recorded before the state changes, so an observer that runs during the change already
        // finds the call in the list.
        calls.append(QStringLiteral("vault"));
        inner.openVault();
    }
    void openParc(ParcSection section) override
    {
        calls.append(QStringLiteral("parc:") + enumNameQ(section));
        inner.openParc(section);
    }
    void setPhoneTab(PhoneTab tab) override
    {
        calls.append(QStringLiteral("tab:") + enumNameQ(tab));
        inner.setPhoneTab(tab);
    }
    // Moves the state without adding to `calls`, so a test can set a starting point and still
    // expect an empty list.
    void set(ShellNavState next) { inner.state().set(std::move(next)); }

    RecordedNavigation inner;
    QStringList calls;
};

class ShellUiTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Read before the fakes go in; otherwise TearDown would put the fakes back.
        previousOpener = externalUrlOpener();
        previousClipboard = kitClipboard();
        setExternalUrlOpener(urls);
        setKitClipboard(clipboard);
        EngineServices services = bundleWith(vault);
        services.account = account;
        services.sessions = sessions;
        services.updates = updates;
        services.updateInstaller = updates->installer;
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services), localPrefsProvider.overrideWithValue(prefs),
            updateActionRunnerProvider.overrideWithValue(updates->actionRunner()),
            shellNavigationProvider.overrideWithValue(std::static_pointer_cast<ShellNavigation>(nav)),
            securityEventOpenerProvider.overrideWithValue(
                SecurityEventOpener([this](QWidget*, QString id) { openedEvents.append(id); }))});
        // Tests start with the stored notices already loaded, not with a load still running.
        waitForTask(store().whenLoaded());
    }
    void TearDown() override
    {
        KitTest::TearDown();
        container.reset();
        // The hooks go back only after the container is gone, so whatever its destruction triggers
        // still meets the fakes.
        setExternalUrlOpener(previousOpener);
        setKitClipboard(previousClipboard);
    }

    Notifications& store() { return container->notifier(notificationsProvider); }
    NoticeList notices() { return container->read(notificationsProvider); }
    void raise(QmNotice n) { waitForTask(store().add(std::move(n))); }

    std::shared_ptr<ItemVault> vault = std::make_shared<ItemVault>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    std::shared_ptr<EmptySessionManager> sessions = std::make_shared<EmptySessionManager>();
    std::shared_ptr<HeldPrefs> prefs = std::make_shared<HeldPrefs>();
    std::shared_ptr<FakeUpdates> updates = std::make_shared<FakeUpdates>();
    std::shared_ptr<FakeNavigation> nav = std::make_shared<FakeNavigation>();
    std::shared_ptr<FakeUrlOpener> urls = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::unique_ptr<providers::ProviderContainer> container;
    // Filled through a lambda in the container that holds `this`. Members die in reverse order,
    // this list before `container`, so TearDown resets the container first.
    QStringList openedEvents;
    std::shared_ptr<UrlOpener> previousOpener;
    std::shared_ptr<Clipboard> previousClipboard;
};

} // namespace qm::test
