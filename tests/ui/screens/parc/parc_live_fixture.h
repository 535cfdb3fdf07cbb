/*
 * Runs the library's sections against a login that really happens: a local sshd, a vault on disk
 * holding one host and its key, and a session manager joined through a provider container.
 * Sections and tests share that vault and manager, so an item saved in an editor is what the next
 * connection uses. SetUp has to go in order, server, vault with key, host, manager, container, as
 * the later steps take what the earlier ones made. Tests then mount a section, reach its controls
 * by object name and open sessions with openConnected.
 */
#pragma once

// The library's sections over a real vault file, the real session manager and the sshd fixture:
// one host that logs in with the fixture's key, the engine's key installer and file dialogs that
// answer what a test queues.

#include "platform/fake_secure_storage.h"
#include "platform/file_pickers.h"
#include "platform/local_authentication.h"
#include "ssh/chosen_shell_spawner.h"
#include "ssh/resilient_session_fixture.h"
#include "ssh/session_manager_impl.h"
#include "support/vault_sessions.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/app/test_engine.h"
#include "engine/engine_capabilities.h"
#include "ui/screens/parc/parc_panel.h"
#include "parc_panel_fixture.h"
#include "ui/screens/vault/transfer_section.h"
#include "ui/kit/kit_fixture.h"
#include "vault/file_vault_store.h"
#include "vault/local_vault.h"

#include <QTemporaryDir>
#include <QVBoxLayout>

namespace qm::test {

inline const QString kParcHostId = QStringLiteral("7a1c0f7e-2b1f-4c55-9d59-0d8f2d3a7a03");
inline const QString kParcKeyId = QStringLiteral("2b7e8c55-56a2-4d0c-9d64-6a7f7e2a9b12");

class ParcLiveTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        makeWindow(kitTheme(), {1200, 800});
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        vault = openTestVault(dir.path());
        createWithFixtureKey(*vault, sshd, kParcKeyId);
        addHost(kParcHostId, QStringLiteral("fixture"), kParcKeyId);

        manager = std::make_shared<SessionManagerImpl>(vaultSessionServices(*vault, connector, network, log, account, spawner));
        // Each host key is accepted, so no login stops at a question that nobody would answer.
        manager->setHostKeyDecider([](const HostKeyPrompt&) -> QCoro::Task<bool> { co_return true; });

        auto bundle = bundleWith(vault);
        bundle.sessions = manager;
        bundle.keyInstaller = std::make_shared<EngineKeyInstaller>();
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(bundle),
            filePickersProvider.overrideWithValue(std::static_pointer_cast<FilePickers>(pickers)),
        });
    }

    void TearDown() override
    {
        QmToasts::dismiss();
        delete shown.data();
        // Null when SetUp ended early, for example because sshd did not start.
        if (manager) {
            waitForTask(manager->closeAll());
        }
        // The bundle inside the container holds a share of the manager, so the container goes
        // first.
        container.reset();
        manager.reset();
        KitTest::TearDown();
    }

    void addHost(const QString& id, const QString& label, std::optional<QString> keyId)
    {
        waitForTask(vault->upsert(VaultItem(fixtureHost(sshd, id, label, std::move(keyId)))));
    }

    TerminalSessionPtr openConnected(const QString& hostId)
    {
        TerminalSessionPtr session = waitForTask(manager->openHost(hostId, std::nullopt));
        // Gives up after 20 seconds and returns null, which callers have to check before they use
        // the session.
        if (!waitUntil([&] { return session->link().value().state == LinkState::connected; }, 20000)) {
            return nullptr;
        }
        return session;
    }

    // A panel that shows views in a column at the right of the window (the wide layout).
    ParcPanel widePanel() { return columnPanel(window, shown); }

    // Puts a section into the window's left part.
    template <typename S>
    S* mount(S* section)
    {
        // setParent hides a widget, so show has to come after it.
        section->setParent(window.get());
        // The right 360 stay free for the panel column: in the 1200 wide window the section gets
        // 840.
        section->setGeometry(0, 0, window->width() - 360, window->height());
        section->show();
        QCoreApplication::processEvents();
        return section;
    }

    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        return window->findChild<W*>(name);
    }

    QTemporaryDir dir;
    SshdServer sshd;
    std::shared_ptr<LocalVault> vault;
    SysSshConnector connector;
    ConnectivityNetworkMonitor network{ConnectivitySource{
        [](std::function<void(const QStringList&)>) { return Subscription(); }, [] { return onlineNow(); }}};
    RecordingLog log;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    QTemporaryDir shellHome;
    // Its initialiser reads shellHome, which therefore has to be declared above it.
    ChosenShellSpawner spawner{userShellAt(shellHome.path())};
    std::shared_ptr<SessionManagerImpl> manager;
    std::shared_ptr<FakeFilePickers> pickers = std::make_shared<FakeFilePickers>();
    std::unique_ptr<providers::ProviderContainer> container;
    QPointer<QWidget> shown;
};

} // namespace qm::test
