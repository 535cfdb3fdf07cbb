/*
 * Sets up one signed-in device against an in-process account server and puts the provider
 * container that the screens read on top of it. SetUp registers the device, turns on TOTP, builds
 * the relay client and then the container; a later makeClient changes the container's view only
 * after another start(). Tests change server state directly, drive widgets found by object name in
 * the fixture's window, and compare what the server recorded. The helpers wait by polling, since
 * requests and redraws finish in later turns of the event loop.
 */
#pragma once

// The CLI machine screens over a real vault, a signed-in account and the relay-machines client,
// all talking to the fake account server over HTTP on 127.0.0.1.

#include "api/account_test_device.h"
#include "l10n/generated/app_localizations.h"
#include "relay/relay_machines_client.h"
#include "support/wait.h"
#include "relay/cli_confirmations.h"
#include "ui/app/test_engine.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/state/local_prefs.h"
#include "ui/state/settings_controller.h"
#include "ui/state/providers.h"
#include "platform/memory_preferences.h"

#include <QLabel>
#include <QScrollArea>
#include <QStandardPaths>

namespace qm::test {

// Fixes the language, so expected texts don't depend on the locale of the system that runs the
// tests.
inline std::shared_ptr<const AppLocalizations> english()
{
    return lookupAppLocalizations(AppLocale(QStringLiteral("en")));
}

// A null widget or one that isn't a QLabel gives an empty string, so a failed find() shows up as a
// text mismatch, not a crash.
inline QString labelText(QWidget* w)
{
    auto* label = qobject_cast<QLabel*>(w);
    return label ? label->text() : QString();
}

// A platform authenticator that answers as the test says.
class CliScriptedPasskeys final : public PasskeyPlatform {
public:
    // Read when authenticate runs, so a test can change it between two calls.
    std::optional<Json> answer;
    QCoro::Task<std::optional<Json>> registerCredential(Json) override { co_return std::nullopt; }
    QCoro::Task<std::optional<Json>> authenticate(Json) override { co_return answer; }
};

class CliScreensTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        registerAndVerify(device);
        server.enableTotp(kEmail);
        makeClient(std::make_shared<UnsupportedPasskeyPlatform>());
        start();
    }

    // Routes close first and the container goes later, because open pages were handed a reference
    // to it.
    void TearDown() override
    {
        closeRoutes();
        QmToasts::dismiss();
        KitTest::TearDown();
        container.reset();
        device.settle();
    }

    void makeClient(std::shared_ptr<PasskeyPlatform> passkeys)
    {
        RelayMachinesClient::Services services;
        services.api = std::make_shared<HttpRelayMachinesApi>(device.client);
        services.vault = device.vault;
        std::weak_ptr<AccountServiceImpl> account = device.account;
        // The captures live in the lambda object, not in the coroutine frame. The weak pointer is
        // therefore locked into a local before the first suspension, which also keeps the account
        // alive across the await. With the account gone, the sync does nothing.
        services.syncNow = [account]() -> QCoro::Task<> {
            if (const auto held = account.lock()) {
                co_await held->syncNow();
            }
        };
        std::weak_ptr<LocalVault> vault = device.vault;
        // Same pattern as syncNow. A vault that no longer exists counts as a wrong password.
        services.verifyMasterPassword = [vault](QString password) -> QCoro::Task<bool> {
            const auto held = vault.lock();
            if (!held) {
                co_return false;
            }
            const bool ok = co_await held->verifyMasterPassword(std::move(password));
            co_return ok;
        };
        services.passkeys = std::move(passkeys);
        services.clock = device.clock;
        client = std::make_shared<RelayMachinesClient>(std::move(services));
    }

    // A new container over the device, with `extra` overrides after the fixture's own.
    void start(std::vector<providers::Override> extra = {})
    {
        // The old container is destroyed before the new one is built, so the two never run side by
        // side. The preferences object is the fixture's own and keeps its values over a restart.
        container.reset();
        EngineServices services = bundleWith(device.vault);
        services.account = device.account;
        services.relayMachines = client;
        services.cliConfirmations = &CliConfirmationsController::make;
        std::vector<providers::Override> overrides{
            engineProvider.overrideWithValue(services),
            localPrefsProvider.overrideWithValue(std::make_shared<SharedPrefsLocalPrefs>(
                [store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); }))};
        for (providers::Override& added : extra) {
            overrides.push_back(std::move(added));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
    }

    // A pending activation of the code "ABCD-EFGH".
    QString addActivation(const QString& name = QStringLiteral("build box"), const char* kind = "machine",
                          Json scopes = Json::array({"hosts", "snippets"}))
    {
        // The id is fixed, so repeated calls describe the same "act-1" and tests can spell out
        // widget names such as "relay-machine-act-1".
        Json lookup = Json::object();
        lookup["id"] = "act-1";
        lookup["public_key"] = QByteArray(32, '\x07').toBase64().toStdString();
        lookup["name"] = name.toStdString();
        lookup["platform"] = "linux";
        lookup["arch"] = "x86_64";
        lookup["hostname"] = "build-01";
        lookup["ip"] = "203.0.113.9";
        lookup["kind"] = kind;
        lookup["requested_scopes"] = std::move(scopes);
        return server.addRelayActivation(QStringLiteral("ABCD-EFGH"), lookup);
    }

    template <typename Item>
    void put(Item item)
    {
        waitForTask(device.vault->upsert(VaultItem(std::move(item))));
    }

    // Builds the item in memory; it reaches the vault when the test passes it to put().
    HostItem host(const QString& id, const QString& label, const QString& address = QStringLiteral("10.0.0.1"))
    {
        HostItem h;
        h.id = id;
        h.label = label;
        h.address = address;
        h.port = 22;
        return h;
    }

    // The widget named `name` in the window (dialogs included), waiting for it to appear.
    template <typename T = QWidget>
    T* find(const QString& name, int timeoutMs = 5000)
    {
        // Stays null after a timeout. Pending deletions are run before the search, so a view
        // already replaced through deleteLater isn't returned, and hidden widgets are skipped.
        T* found = nullptr;
        waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                for (T* w : window->findChildren<T*>(name)) {
                    if (w->isVisibleTo(window.get())) {
                        found = w;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Also true for a widget that never existed. One that is present but hidden counts as gone.
    bool gone(const QString& name, int timeoutMs = 5000)
    {
        return waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                for (QWidget* w : window->findChildren<QWidget*>(name)) {
                    if (w->isVisibleTo(window.get())) {
                        return false;
                    }
                }
                return true;
            },
            timeoutMs);
    }

    // The assertion leaves this function, not the calling test. Scroll areas around the control
    // are moved first, since a click on a part scrolled out of view would miss it.
    void press(QmInteractive* control)
    {
        ASSERT_NE(control, nullptr);
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(control, 4, 4);
            }
        }
        QCoreApplication::processEvents();
        // The layout request is handled before the size is read, so the click lands in the middle
        // of the control as finally laid out.
        QCoreApplication::postEvent(control, new QEvent(QEvent::LayoutRequest));
        QCoreApplication::processEvents();
        clickOn(control, QPoint(control->width() / 2, control->height() / 2));
    }

    // Sends real key events to the editor, whereas setText on the controller replaces the whole
    // text at once.
    void type(QmTextField* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        field->focusEditor();
        QTest::keyClicks(field->editor(), text);
    }

    // Answers the master-password dialog of a proof of presence: a wrong password first, which
    // sends nothing, then the right one; waits until the server has `answered`.
    void provePresenceWithPassword(const QString& answered)
    {
        auto* password = find<QmTextField>(QStringLiteral("cli-master-password-field"), 10000);
        ASSERT_NE(password, nullptr);
        type(password, QStringLiteral("not it"));
        press(find<QmButton>(QStringLiteral("cli-master-password-ok")));
        ASSERT_TRUE(waitUntil([&] { return password->hasError(); }, 10000));
        EXPECT_TRUE(server.relay.answeredConfirmations.isEmpty());
        // Replaces the wrong password as a whole; typing would add to "not it". The same field is
        // used again because the dialog stays open after a wrong answer.
        password->controller()->setText(kPassword);
        press(find<QmButton>(QStringLiteral("cli-master-password-ok")));
        // Compares the complete list, so this fits only the first answer of a test, for example
        // exactly "approve:c1".
        ASSERT_TRUE(waitUntil([&] { return server.relay.answeredConfirmations == QStringList{answered}; }, 10000));
    }

    // Reads the accessible name of the visible toast, or gives an empty string when there is none.
    QString toastText() const
    {
        QWidget* toast = QmToasts::current();
        return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
    }

    // How many requests reached `path` so far.
    int requestsTo(const QString& path, const QByteArray& method = "POST") const
    {
        int n = 0;
        for (const auto& r : server.requests()) {
            if (r.path == path && r.method == method) {
                ++n;
            }
        }
        return n;
    }

    // Declared before the device, which is built from it. Members are destroyed in reverse order,
    // so the server outlives the device, the client and the container.
    FakeAccountServer server;
    TestDevice device{server, QStringLiteral("desk")};
    std::shared_ptr<RelayMachinesClient> client;
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::unique_ptr<providers::ProviderContainer> container;
};

} // namespace qm::test
