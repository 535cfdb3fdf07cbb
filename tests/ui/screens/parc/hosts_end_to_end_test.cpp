// A host added through the editor by typing into its fields, then connected from the hosts
// section through the shell's session actions, the real session manager, a real vault file and
// the sshd fixture; the session shows what the remote shell printed.

#include "parc_fixture.h"

#include "ssh/chosen_shell_spawner.h"
#include "ssh/resilient_session_fixture.h"
#include "ssh/session_manager_impl.h"
#include "support/sshd_server.h"
#include "support/vault_sessions.h"
#include "terminal/vterm_terminal_model.h"
#include "ui/state/nav_state.h"
#include "ui/screens/parc/parc_toolbar.h"
#include "ui/screens/common/session_actions.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_menu.h"

namespace qm::test {

// Runs one host's whole path: typed into the editor, stored in the vault, picked in the list,
// connected over SSH to a local sshd. The fixture builds a real session manager around the test's
// vault and puts it in the provider container, so the section and the test look at the same
// sessions. The helper at the top reads the navigation state's active session id, which shows that
// connecting also brought the session forward. The server has to run before the base fixture
// starts, and the manager has to outlive the container's use of it.
std::optional<QString> activeSessionIdOf(providers::ProviderContainer& container)
{
    return container.read(navProvider).activeSessionId();
}

} // namespace qm::test

namespace qm {
namespace {

class HostsEndToEnd : public test::ParcVaultTest {
protected:
    void SetUp() override
    {
        // A fatal assertion here leaves SetUp at once, and the test body is then skipped, so
        // nothing tries to connect to a server that did not start.
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        test::ParcVaultTest::SetUp();
        // Needs the window and the container, so it comes after the base SetUp.
        installHostKeyDecider(window.get(), *container);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed, so the manager may not have been made
        // yet. Sessions are closed first, while the vault and the window still exist.
        if (real) {
            test::waitForTask(real->closeAll());
        }
        test::ParcVaultTest::TearDown();
        // Freed only after the base teardown, because the service bundle points at the manager
        // without owning it.
        real.reset();
    }
    void makeContainer(EngineServices bundle) override
    {
        real = std::make_unique<SessionManagerImpl>(
            test::vaultSessionServices(*vault, connector, network, log, account, spawner, QStringLiteral("dev-here")));
        // The deleter does nothing: `real` is the sole owner, and this pointer only lends the
        // manager to the container.
        bundle.sessions = std::shared_ptr<SessionManager>(real.get(), [](SessionManager*) {});
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(bundle),
            hostKeyPromptProvider.overrideWithValue([this](QWidget*, HostKeyPrompt) -> QCoro::Task<bool> {
                ++prompts;
                // Answers yes at once, so a host key question does not hold up the connection
                // waiting for a click.
                co_return true;
            }),
        });
    }
    // Opens a select's menu and picks the entry whose label starts with `label`.
    void pick(QmSelectBase* select, const QString& label)
    {
        // The menu opens as a route, and the last route is taken as this select's menu. An
        // assertion that fails in here ends only this helper, not the test that called it.
        press(select);
        ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty(); }));
        auto* menu = qobject_cast<QmMenuRoute*>(routes().last());
        ASSERT_NE(menu, nullptr);
        QmMenuList* list = menu->list();
        // The entry rectangles are used for the click, so the list must have been laid out first.
        ASSERT_TRUE(test::waitUntil([&] { return list->isVisible() && list->height() > 0; }));
        for (int i = 0; i < list->accessibleItemCount(); ++i) {
            if (list->accessibleItem(i).name.startsWith(label)) {
                QTest::mouseClick(list, Qt::LeftButton, {}, list->entryRect(i).center());
                // Waits until the menu has closed, so that a following pick cannot mistake it for
                // its own.
                ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }));
                return;
            }
        }
        FAIL() << "no entry " << label.toStdString();
    }

    test::SshdServer sshd;
    QTemporaryDir shellHome;
    SysSshConnector connector;
    // The first function keeps no callback, so no network change is ever reported; the second
    // answers with the online state.
    ConnectivityNetworkMonitor network{ConnectivitySource{
        [](std::function<void(const QStringList&)>) { return Subscription(); }, [] { return test::onlineNow(); }}};
    test::RecordingLog log;
    Observable<AccountStatus> account{AccountStatus::signedIn};
    test::ChosenShellSpawner spawner{test::userShellAt(shellHome.path())};
    // Declared after the connector, monitor, log, account and spawner it is built from, so it is
    // destroyed before them in any case.
    std::unique_ptr<SessionManagerImpl> real;
    int prompts = 0;
};

TEST_F(HostsEndToEnd, AddHostThroughTheEditorThenConnectFromTheList)
{
    SshKeyItem key;
    key.id = vault->newId();
    key.label = QStringLiteral("fixture");
    key.privateKey = sshd.clientPrivateKey();
    key.publicKey = sshd.clientPublicKey();
    // Stored before the section opens, so that the key select can offer it by its label.
    test::waitForTask(vault->upsert(VaultItem(key)));

    openSection(WidthClass::wide, {1400, 800});
    press(section->toolbar()->actions().last());  // "New host"
    ASSERT_NE(section->editor(), nullptr);
    HostEditor* e = section->editor();
    typeInto(e->nameField(), QStringLiteral("fixture host"));
    PathRow* path = e->pathsSection()->rows()[0];
    typeInto(path->addressField(), sshd.host());
    // Emptied first, so that the typed digits make up the whole port and are not added to what the
    // field held.
    clearField(path->portField());
    typeInto(path->portField(), QString::number(sshd.port()));
    press(e->credentialsChoice()->segment(1));
    ASSERT_FALSE(e->usesIdentity());
    typeInto(e->userField(), sshd.user());
    pick(e->keySelect(), QStringLiteral("fixture"));
    pick(e->findChild<QmSelectBase*>(QStringLiteral("host-persistence")), QStringLiteral("None"));
    press(e->footer()->saveButton());
    ASSERT_TRUE(test::waitUntil([&] { return hosts().size() == 1; }));
    const HostItem stored = hosts()[0];
    EXPECT_EQ(stored.label, QStringLiteral("fixture host"));
    EXPECT_EQ(stored.address, sshd.host());
    EXPECT_EQ(stored.port, sshd.port());
    EXPECT_EQ(stored.username, sshd.user());
    EXPECT_EQ(stored.sshKeyId, key.id);
    EXPECT_EQ(stored.persistence, SessionPersistence::none);
    // In the wide layout the editor stays, bound to the stored host once the save has completed.
    EXPECT_TRUE(test::waitUntil([&] { return !e->isNew(); }));

    // Connect from the list: Enter on the host's row.
    ASSERT_TRUE(test::waitUntil([&] { return section->list()->entries().size() == 2; }));
    section->list()->setFocus();
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, section->list()->entryRect(1).center());
    QTest::keyClick(section->list(), Qt::Key_Return);
    // The session is listed before its link is up, so the two waits are separate and the
    // connection gets the longer one.
    ASSERT_TRUE(test::waitUntil([&] { return !real->sessions().value().empty(); }, 10000));
    const TerminalSessionPtr session = real->sessions().value().front();
    EXPECT_EQ(session->hostId(), stored.id);
    ASSERT_TRUE(test::waitUntil([&] { return session->link().value().state == LinkState::connected; }, 20000));
    EXPECT_EQ(test::activeSessionIdOf(*container), session->id());
    // Text sent before the remote shell reads its input may bring no output, so the command is
    // repeated, up to ten times with two seconds each.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The remote shell works out 6*7. The echoed command line holds only the formula, so
        // finding "qm-e2e-42" proves that the shell ran the command and that its output came back.
        session->sendText(QStringLiteral("echo qm-e2e-$((6*7))\n"));
        if (test::waitUntil([&] { return session->terminal().allText().contains(QStringLiteral("qm-e2e-42")); }, 2000)) {
            break;
        }
    }
    EXPECT_TRUE(session->terminal().allText().contains(QStringLiteral("qm-e2e-42"))) << session->terminal().allText().toStdString();
    // The list shows the open session on the host's row.
    ASSERT_TRUE(test::waitUntil([&] { return !section->markersOf(stored.id).isEmpty(); }));
    EXPECT_EQ(section->markersOf(stored.id)[0].kind, HostMarker::open);
}

} // namespace
} // namespace qm
