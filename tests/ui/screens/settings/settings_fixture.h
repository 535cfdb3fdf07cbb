/*
 * Builds a provider container over one vault, one preferences store and a set of fakes, puts the
 * settings screen into the test window, and lets tests find, click and pick its controls by object
 * name. SetUp creates the vault and calls start(), which builds the container; show() then puts a
 * screen on it. The vault, preferences and fakes belong to the fixture and outlast a container, so
 * a test can restart and read back what was stored. Changes to extraOverrides, relayMachines,
 * withRemote and the like take effect at the next start(), where the service bundle is put
 * together.
 */
#pragma once

// The settings page over a real local vault in a temporary folder, with in-memory preferences,
// the desktop's notification port over the platform's notification fake, and an account and
// relay listener whose states the test drives.

#include "core/contracts/mcp_relay_actions.h"
#include "support/local_share_defaults.h"
#include "core/contracts/remote_access.h"
#include "support/minimal_services.h"
#include "platform/local_notifications.h"
#include "ui/desktop/system_notifications.h"
#include "ui/desktop/system_notifier.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/screens/vault/vault_screens_fixture.h"
#include "ui/state/device_settings.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace qm::test {

// An account whose status the test sets; records the languages sent to the server.
class SettingsAccount final : public LocalOnlyAccountService {
public:
    SettingsAccount() : LocalOnlyAccountService(AccountStatus::signedOut) {}
    QCoro::Task<> updateLocale(const QString& code) override
    {
        // Recorded before the throw, so a test can see that a send was tried even when it fails.
        sentLocales.append(code);
        if (failLocale) {
            throw AccountException(QStringLiteral("network"));
        }
        co_return;
    }
    QStringList sentLocales;
    bool failLocale = false;
};

// Starts out listening with no sessions. setEnabled() only records the wish and leaves state_
// alone, so a test that wants another state sets the observable itself.
class SettingsRemoteAccess final : public RemoteAccessActions {
public:
    Observable<RemoteAccessState>& state() override { return state_; }
    Observable<int>& activeSessions() override { return sessions_; }
    std::optional<int> lastCloseCode() const override { return closeCode; }
    QCoro::Task<> setEnabled(bool on) override
    {
        enabledCalls.push_back(on);
        co_return;
    }
    Observable<RemoteAccessState> state_{RemoteAccessState::listening};
    std::vector<bool> enabledCalls;
    Observable<int> sessions_{0};
    std::optional<int> closeCode;
};

class SettingsLocalShare final : public test::LocalShareDefaults {
public:
    Observable<LocalShareInfo>& info() override { return info_; }
    QCoro::Task<bool> installMultiplexer() override
    {
        ++installs;
        // With released set to false the task stays pending, so a test can look at the page while
        // an install runs. The answer is read only after the release and may be chosen in the
        // meantime.
        while (!released) {
            co_await nextTurn();
        }
        co_return answer;
    }
    QCoro::Task<> authorize(std::optional<QString>) override { co_return; }
    QCoro::Task<> revoke() override { co_return; }
    QCoro::Task<> goOffline() override { co_return; }
    std::optional<SshKeyItem> quillmereKey() override { return std::nullopt; }
    std::optional<QString> authorizedLinePreview(const std::optional<SshKeyItem>&) override { return std::nullopt; }
    Observable<LocalShareInfo> info_;
    bool answer = true;
    bool released = true;
    int installs = 0;
};

class SettingsTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        vault = makeLocalVault(dir.path());
        waitForTask(vault->create(kMasterPassword));
        start();
    }

    void TearDown() override
    {
        // Routes close while the screen and container still exist. The screen is a child of
        // window, so its pointer is only dropped here, and the container it was built on goes
        // last.
        closeRoutes();
        screen = nullptr;
        KitTest::TearDown();
        container.reset();
    }

    // A fresh provider container over the same vault and preferences: what a restart rebuilds.
    void start()
    {
        // The screen was built on the old container and has to go before it. On the first call
        // both are null and nothing happens. Afterwards there is no screen until show() is called.
        delete screen;
        screen = nullptr;
        container.reset();
        EngineServices services = bundleWith(vault);
        services.account = account;
        services.relayMachines = relayMachines;
        services.mcpRelay = mcpRelay;
        if (withRemote) {
            services.remoteAccess = remote;
            services.localShare = share;
        }
        // Runs after the fixture's own services are set, so a test can replace any of them as well
        // as add to them.
        if (composeServices) {
            composeServices(services);
        }
        // The closure holds the shared store itself, so each new container works on the same
        // preferences as the one before.
        std::vector<providers::Override> overrides{
            engineProvider.overrideWithValue(services),
            localPrefsProvider.overrideWithValue(std::make_shared<SharedPrefsLocalPrefs>(
                [store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); })),
            systemNotifierProvider.overrideWithValue(notifier)};
        for (auto& extra : extraOverrides) {
            overrides.push_back(extra);
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
        installSystemNotificationsPort(*container);
        // The read comes first and both waits follow, so that a test can use settings() and
        // device() right after start() without racing the loading.
        container->read(settingsProvider);
        ASSERT_TRUE(waitUntil([&] { return container->notifier(settingsProvider).vaultLoaded(); }));
        waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    }

    void show(SettingsScreenParts parts = {})
    {
        // deleteLater() only posts the deletion; settle() delivers it, so the old screen is gone
        // before the new one is built.
        if (screen) {
            screen->hide();
            screen->deleteLater();
            screen = nullptr;
            settle();
        }
        // A widget takes only one layout, and a second one would not be installed, so the old one
        // is deleted first.
        delete window->layout();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new SettingsScreen(*container, std::move(parts), window.get());
        layout->addWidget(screen);
        settle();
    }

    void settle() const
    {
        // processEvents() alone does not deliver deferred deletions posted at this loop level, so
        // they are sent by hand. Layout requests come next, so that geometry is up to date when a
        // test measures or clicks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    // Returns the first match that is not hidden within the window, or nullptr. A control in a
    // hidden section thus counts as absent, while one merely scrolled out of view is still found.
    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        settle();
        for (W* w : window->findChildren<W*>(name)) {
            if (w->isVisibleTo(window.get())) {
                return w;
            }
        }
        return nullptr;
    }
    void reveal(QWidget* w) const
    {
        // Widgets outside the screen, such as those on an opened page, are left where they are.
        // The 40 is a vertical margin in pixels around the widget.
        if (screen && screen->isAncestorOf(w)) {
            screen->scrollArea()->ensureWidgetVisible(w, 0, 40);
            settle();
        }
    }
    void click(const QString& name)
    {
        auto* w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        reveal(w);
        clickOn(w, w->rect().center());
        settle();
    }
    // Opens a select and picks its entry `index`.
    void pick(const QString& name, int index)
    {
        auto* select = find<QmSelectBase>(name);
        ASSERT_NE(select, nullptr) << name.toStdString();
        reveal(select);
        QCoreApplication::processEvents();
        static_cast<QmInteractive*>(select)->activate();
        QmMenuList* menu = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (menu = window->findChild<QmMenuList*>()) != nullptr; }));
        // The entry needs a valid rectangle before it can be pressed, and the menu must be the
        // only open route, so call this with no other route open. The index counts from 0.
        ASSERT_TRUE(waitUntil([&] { return routes().size() == 1 && menu->entryRect(index).isValid(); }));
        menu->pressAccessibleItem(index);
        ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
        settle();
    }
    QStringList menuLabels(const QString& name)
    {
        auto* select = find<QmSelectBase>(name);
        static_cast<QmInteractive*>(select)->activate();
        QmMenuList* menu = nullptr;
        waitUntil([&] { return (menu = window->findChild<QmMenuList*>()) != nullptr; });
        QStringList out;
        for (int i = 0; i < menu->accessibleItemCount(); ++i) {
            out << menu->accessibleItem(i).name;
        }
        // Closes the menu without choosing, so the stored value stays as it was.
        closeRoutes();
        settle();
        return out;
    }
    AppSettings settings() const { return container->read(settingsProvider); }
    DeviceSettings device() const { return container->read(deviceSettingsProvider); }
    void signIn(bool in)
    {
        account->status().set(in ? AccountStatus::signedIn : AccountStatus::signedOut);
        settle();
    }
    QString toast() const { return QmToasts::current() ? QmToasts::current()->accessibleName() : QString(); }

    // Declared before the vault, so it is destroyed after it and the folder outlives the fixture's
    // hold on the vault.
    QTemporaryDir dir;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<SettingsAccount> account = std::make_shared<SettingsAccount>();
    std::shared_ptr<SettingsRemoteAccess> remote = std::make_shared<SettingsRemoteAccess>();
    std::shared_ptr<SettingsLocalShare> share = std::make_shared<SettingsLocalShare>();
    bool withRemote = true;
    // Null unless a test sets it before start(); the same goes for mcpRelay.
    std::shared_ptr<RelayMachineActions> relayMachines;
    std::shared_ptr<McpRelayActions> mcpRelay;
    // Must stay above notifier, whose initializer uses it.
    std::shared_ptr<FakeLocalNotifications> facility = std::make_shared<FakeLocalNotifications>();
    std::shared_ptr<SystemNotifier> notifier = std::make_shared<LocalNotificationsNotifier>(facility);
    std::vector<providers::Override> extraOverrides;
    // Adds to the bundle before each start.
    std::function<void(EngineServices&)> composeServices;
    std::unique_ptr<providers::ProviderContainer> container;
    SettingsScreen* screen = nullptr;
};

} // namespace qm::test
