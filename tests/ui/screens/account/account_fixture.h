/*
 * Sets up everything the account screens need, from the storage up to the EngineServices bundle,
 * and takes it down in an order that leaves no request or widget behind. SetUp() creates the vault
 * and account service but no container; a test makes one with makeContainer() or builds its own,
 * then places screens in the window. The helpers find, fill and press controls by object name,
 * among open routes first and then in the window. State in the server, vault and account lasts for
 * the whole test, even when window and container are replaced.
 */
#pragma once

// The account screens against the real account service: a vault file in a temporary folder, the
// account service and its capability adapters talking real HTTP to the fake account server on
// 127.0.0.1, and a window to show the screens in.

#include "../../../api/passkey_test_platform.h"
#include "../../app/test_engine.h"
#include "api/account_service_impl.h"
#include "api/account_state.h"
#include "api/api_client.h"
#include "engine/engine_capabilities.h"
#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "platform/memory_preferences.h"
#include "relay/relay_machines_api.h"
#include "relay/relay_machines_client.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/screen_checks.h"
#include "editor/editor_languages.h"
#include "editor/editor_sessions.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_text_field.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "vault/local_vault.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace qm::test {

inline const QString kAccountEmail = QStringLiteral("ada@example.org");
inline const QString kAccountPassword = QStringLiteral("correct horse battery staple");

// This device's preferences in memory; a test may look at each change before it lands.
class AccountFixturePreferences final : public MemoryPreferences {
public:
    // Gets the complete map about to be stored, not just the changed key, and may be left empty.
    std::function<void(const QMap<QString, PrefValue>&)> beforeChange;

protected:
    void persist(const QMap<QString, PrefValue>& next) override
    {
        if (beforeChange) {
            beforeChange(next);
        }
        MemoryPreferences::persist(next);
    }
};

class AccountScreensTest : public KitTest {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        KitTest::SetUp();
        // Quick unlock and the account state store below share one fake secure storage.
        auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(storage, std::make_shared<FakeLocalAuthentication>());
        vault = std::make_shared<LocalVault>(QStringLiteral("devices"), quickUnlock, QStringLiteral("Unlock"),
                                             std::make_shared<FileVaultStore>(dir.path()), VaultClock::system());
        waitForTask(vault->init());
        // The vault's master password is the same string that signInDirectly() registers the
        // account with.
        waitForTask(vault->create(kAccountPassword));
        store = std::make_shared<SecureAccountStateStore>(storage, [](const QString&) {});
        client = std::make_shared<ApiClient>(server.baseUrl().toString(), http, QStringLiteral("en"), store);
        account = std::make_shared<AccountServiceImpl>(client, DeviceInfo{QStringLiteral("Workstation"), QStringLiteral("linux")},
                                                       QStringLiteral("en"), network, store, StoreChannel::direct, vault, clock);
        // Keeps sync error output out of the test log.
        account->syncRuns().errorOutput = [](const QString&) {};
        waitForTask(account->init());
        services = bundleWith(vault);
        services.account = account;
        // The adapters are built from parts of the account service, so they come after it has been
        // created and initialised.
        services.totp = std::make_shared<EngineTotpActions>(account->credentials());
        services.recovery = std::make_shared<EngineRecoveryActions>(vault, account->credentials());
        services.passkeys =
            std::make_shared<EnginePasskeyActions>(account->identity(), account->credentials(), passkeyPlatform);
    }

    // Goes from the outside in: routes and toasts, then the window, then the requests the screens
    // started, then the sync runs, and the container last of the fixture's own parts. Widgets hold
    // references into the container, so it must not go before them.
    void TearDown() override
    {
        closeRoutes();
        QmToasts::dismiss();
        window.reset();
        // deleteLater() objects are normally freed by a running event loop; outside one they need
        // this explicit push.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // What the screens asked of the server is answered before the test ends, so that no
        // request is left suspended with the client gone.
        waitUntil([&] {
            // A reply waiting for deletion is still a child of http, so each poll flushes
            // deletions before it looks for remaining replies.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return http->findChildren<QNetworkReply*>().isEmpty();
        }, 5000);
        // account is still null if SetUp() stopped early.
        if (account) {
            waitForTask(account->syncRuns().runsFinished());
        }
        container.reset();
        KitTest::TearDown();
    }

    // Replaces any earlier container, so screens built on the old one must be gone first. The
    // editor models are new each time, while the preferences keep using the same memory store.
    void makeContainer()
    {
        auto prefs = std::make_shared<SharedPrefsLocalPrefs>(
            [store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        // The editor's model as the engine gives it: a sign-out closes its sessions.
        services.editorModels = std::make_shared<EditorModelsImpl>();
        services.editorLanguages = std::make_shared<const EditorLanguagesImpl>();
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(prefs))});
    }

    // Places `view` alone in the window.
    template <typename T>
    T* place(T* view)
    {
        // Reuses the window's layout if there is one; the cast needs that layout to be a
        // QVBoxLayout.
        auto* layout = window->layout() != nullptr ? static_cast<QVBoxLayout*>(window->layout()) : new QVBoxLayout(window.get());
        layout->addWidget(view);
        // The stretch takes the spare height, so the view keeps to the top.
        layout->addStretch(1);
        QCoreApplication::processEvents();
        return view;
    }

    // Returns null when nothing matches, which lets tests poll with it. Routes are searched before
    // the window, so a control in a dialog wins over one of the same name on the page below.
    template <typename T = QWidget>
    T* find(const QString& key) const
    {
        // Without this a widget already marked for deletion could still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QmRoute* route : routes()) {
            if (auto* found = route->findChild<T*>(key)) {
                return found;
            }
        }
        return window->findChild<T*>(key);
    }
    void type(const QString& key, const QString& text)
    {
        auto* field = find<QmTextField>(key);
        ASSERT_NE(field, nullptr) << key.toStdString();
        // Sets the text through the controller in one go, replacing what was there; no key events
        // are sent.
        field->controller()->setText(text);
    }
    void click(const QString& key)
    {
        auto* button = find<QmInteractive>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        // Activates the control directly, so neither its position nor being scrolled out of view
        // matters.
        button->activate();
        QCoreApplication::processEvents();
    }
    // The relay-machines client over the same server; its master-password check is the vault's.
    void installRelayMachines()
    {
        RelayMachinesClient::Services relay;
        relay.api = std::make_shared<HttpRelayMachinesApi>(client);
        relay.vault = vault;
        relay.clock = clock;
        relay.passkeys = passkeyPlatform;
        relay.verifyMasterPassword = [vault = vault](QString password) -> QCoro::Task<bool> {
            // The task is kept in a local so that it lives across the suspension; password is
            // taken by value for the same reason.
            auto checking = vault->verifyMasterPassword(password);
            const bool ok = co_await checking;
            co_return ok;
        };
        // Fills a field of services, so it is run before makeContainer() hands them to a
        // container.
        services.relayMachines = std::make_shared<RelayMachinesClient>(relay);
    }

    // Registers and verifies the account through the service, as another screen would have.
    void signInDirectly()
    {
        waitForTask(account->registerAccount(kAccountEmail, kAccountPassword));
        // The code is read straight from the fake server, in place of the email a user would get.
        waitForTask(account->verifyEmail(server.emailCode(kAccountEmail)));
        waitForTask(account->syncRuns().runsFinished());
    }

    QTemporaryDir dir;
    FakeAccountServer server;
    std::shared_ptr<FakeSecureStorage> storage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<QNetworkAccessManager> http = std::make_shared<QNetworkAccessManager>();
    // Declared before network, whose source writes to it, so it already exists whenever that
    // source is called. A test can call it to report other links.
    std::function<void(const QStringList&)> reportLinks;
    std::shared_ptr<ConnectivityNetworkMonitor> network = std::make_shared<ConnectivityNetworkMonitor>(ConnectivitySource{
        [this](std::function<void(const QStringList&)> report) {
            reportLinks = std::move(report);
            return Subscription();
        },
        {}});
    // Drives the account service and the relay client; the vault runs on the system clock instead.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<SecureAccountStateStore> store;
    std::shared_ptr<ApiClient> client;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<AccountServiceImpl> account;
    std::shared_ptr<TestPasskeyPlatform> passkeyPlatform = std::make_shared<TestPasskeyPlatform>();
    std::shared_ptr<AccountFixturePreferences> memory = std::make_shared<AccountFixturePreferences>();
    EngineServices services;
    // Declared last and so destroyed first, ahead of the services it was given.
    std::unique_ptr<providers::ProviderContainer> container;
};

} // namespace qm::test
