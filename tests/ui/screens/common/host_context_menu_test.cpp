/*
 * Checks the host context menu, from the entries it offers to the change each one makes. Some
 * tests call the entry list and the SSH command builder directly, others run a single action, and
 * the last opens the whole menu and picks with the keyboard. An action that opens a menu or dialog
 * stays suspended until it is answered, so a test starts the task, sends the keys and only then
 * waits for the result. Effects are read from the vault, the recorded session openings, the list
 * of duplicates and a clipboard held in memory.
 */
#include "ui/screens/common/host_context_menu.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_kit.h"
#include "core/group_ops.h"
#include "vault/local_vault_fixture.h"

namespace qm {
namespace {

// The menu against a real local vault in a temporary folder.
class HostMenuTest : public test::KitTest {
protected:
    void SetUp() override
    {
        test::KitTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                                    std::make_shared<FakeLocalAuthentication>());
        // The vault runs on the fixture's fake clock, and so do the menu services below. That is
        // what allows a saved time to be compared with time.now for equality.
        vault = std::make_shared<LocalVault>(QStringLiteral("test-box"), quickUnlock, QStringLiteral("Unlock"),
                                             std::make_shared<FileVaultStore>(dir.path()), time.clock());
        // The order matters: init comes before create, and a vault just created is open, so the
        // tests can save without unlocking it.
        test::waitForTask(vault->init());
        test::waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
        services.vault = vault;
        services.clock = [this] { return time.now; };
        // Records the arguments in place of opening a session, so a test can tell a plain connect
        // from a forced new session or a chosen path.
        services.focusOrOpenHostSession = [this](const QString& id, std::optional<HostPath> via, bool forceNew) {
            opened.append({id, via, forceNew});
        };
        setKitClipboard(clipboard);
    }
    void TearDown() override
    {
        // The clipboard is set through a free function and not per window, so it would otherwise
        // stay in place for the tests that follow.
        setKitClipboard(nullptr);
        test::KitTest::TearDown();
    }

    // Returns the host as it was passed in, not as the vault stored it. Tests that need the stored
    // state read it back by id.
    HostItem save(HostItem host)
    {
        test::waitForTask(vault->upsert(std::make_shared<const VaultItem>(host)));
        return host;
    }
    HostItem web(const QString& label = QStringLiteral("web")) const
    {
        HostItem h;
        // The id is fixed, so saving a second web() replaces the first and does not add a host.
        h.id = QStringLiteral("5b6a4a53-1d8e-4b52-9d77-0a3f0c2c9e11");
        h.label = label;
        h.address = QStringLiteral("10.0.0.5");
        h.username = QStringLiteral("root");
        return h;
    }
    std::vector<std::shared_ptr<const HostItem>> hosts() const { return vault->allOf<HostItem>(); }
    // Runs an action to its end, which suits only those that need no input. One that opens a menu
    // or dialog would wait here for keys that are never sent, so those tests start the task
    // themselves.
    void run(const HostItem& host, HostMenuAction action)
    {
        test::waitForTask(runHostMenuAction(window.get(), services, host, window->mapToGlobal(QPoint(100, 100)),
                                            action, [this](const HostItem& h) { duplicated.append(h); }, {}));
    }
    // Separators are empty optionals and are skipped, which leaves the order of the real entries
    // to compare.
    QList<HostMenuAction> actionsOf(const QmMenuItems<HostMenuAction>& items) const
    {
        QList<HostMenuAction> out;
        for (const auto& item : items) {
            if (item) {
                out.append(item->value);
            }
        }
        return out;
    }
    // Presses Down `downs` times in the menu now open (the first press highlights the first
    // entry; separators are skipped), then Enter.
    void pick(int downs)
    {
        for (int i = 0; i < downs; ++i) {
            press(Qt::Key_Down);
        }
        press(Qt::Key_Return);
    }

    struct Opened {
        QString id;
        std::optional<HostPath> via;
        bool forceNew;
    };
    QTemporaryDir dir;
    test::FakeVaultTime time;
    std::shared_ptr<LocalVault> vault;
    HostMenuServices services;
    QList<Opened> opened;
    QList<HostItem> duplicated;
    std::shared_ptr<test::MemoryClipboard> clipboard = std::make_shared<test::MemoryClipboard>();
};

TEST_F(HostMenuTest, EntriesFollowTheHostAndTheCurrentSession)
{
    const AppLocalizations& l = kitL10n(window.get());
    using A = HostMenuAction;
    EXPECT_EQ(actionsOf(hostMenuItems(l, web(), false)),
              QList<A>({A::connect, A::newSession, A::edit, A::duplicate, A::moveToGroup, A::copyCommand, A::delete_}));
    // This host differs from the plain one in its label suffix and its two paths, and the call
    // below also reports a current session. Together these add four entries to the seven: two for
    // the conflict, connectVia and linkToSession.
    HostItem conflict = web(QStringLiteral("web (conflict)"));
    conflict.paths = {{QStringLiteral("LAN"), QStringLiteral("10.0.0.5"), 22},
                      {QStringLiteral("VPN"), QStringLiteral("100.64.0.5"), 22}};
    const QmMenuItems<A> items = hostMenuItems(l, conflict, true);
    EXPECT_EQ(actionsOf(items), QList<A>({A::keepConflict, A::deleteConflict, A::connect, A::connectVia, A::newSession,
                                          A::linkToSession, A::edit, A::duplicate, A::moveToGroup, A::copyCommand,
                                          A::delete_}));
    // The indexes here count separators, unlike actionsOf: 0 and 1 are the conflict entries, 2 is
    // the gap and 3 is connect.
    EXPECT_FALSE(items[2].has_value()) << "a separator after the conflict entries";
    EXPECT_TRUE(items[1]->entry.danger);
    EXPECT_EQ(items[3]->entry.shortcut, QStringLiteral("↵"));
    // The enumerator ends in an underscore because delete is a C++ keyword. The text form drops
    // it.
    EXPECT_EQ(toString(A::delete_), QStringLiteral("HostMenuAction.delete"));
}

TEST_F(HostMenuTest, SshCommandIsQuotedWhereNeededAndRefusesOptionLikeTargets)
{
    HostItem h = web();
    // With neither a username nor an identity the target is the bare address. Port 22 is the SSH
    // default and is left out.
    h.username.reset();
    EXPECT_EQ(sshCommandFor(h, nullptr), QStringLiteral("ssh 10.0.0.5"));
    h.port = 2200;
    // The identity supplies the username only because the host has none of its own, and a port
    // other than 22 adds the -p option.
    IdentityItem ops;
    ops.username = QStringLiteral("ops");
    EXPECT_EQ(sshCommandFor(h, &ops), QStringLiteral("ssh -p 2200 ops@10.0.0.5"));
    h.port = 22;
    h.username = QStringLiteral("me; rm -rf ~");
    // The whole target is quoted as one word. Unquoted, the shell would end the ssh command at the
    // semicolon and run the rest as a second one.
    EXPECT_EQ(sshCommandFor(h, nullptr), QStringLiteral("ssh 'me; rm -rf ~@10.0.0.5'"));
    h.username = QStringLiteral("o'neil");
    // A single quote cannot be escaped inside single quotes, so the text closes the quote, adds an
    // escaped one and opens it again.
    EXPECT_EQ(sshCommandFor(h, nullptr), QStringLiteral("ssh 'o'\\''neil@10.0.0.5'"));
    // The username is removed so that the address, and with it the dash, begins the target.
    // Quoting would not help here: the shell strips the quotes and ssh would still read an option,
    // so no command is given at all.
    h.username.reset();
    h.address = QStringLiteral("-oProxyCommand=touch /tmp/x");
    EXPECT_EQ(sshCommandFor(h, nullptr), std::nullopt);
    h.address = QStringLiteral("fe80::1%eth0");
    // Colons and the percent sign of an IPv6 zone need no quoting.
    EXPECT_EQ(sshCommandFor(h, nullptr), QStringLiteral("ssh fe80::1%eth0"));
}

TEST_F(HostMenuTest, KeepingAConflictCopyDropsItsSuffixUnlessNothingWouldRemain)
{
    run(save(web(QStringLiteral("web (conflict)"))), HostMenuAction::keepConflict);
    ASSERT_EQ(hosts().size(), 1u);
    EXPECT_EQ(hosts()[0]->label, QStringLiteral("web"));
    EXPECT_EQ(hosts()[0]->updatedAt, time.now);
    // Cutting the suffix would leave an empty label here, so the label is kept whole. The shared
    // id makes this the same single host as before.
    run(save(web(QStringLiteral(" (conflict)"))), HostMenuAction::keepConflict);
    EXPECT_EQ(hosts()[0]->label, QStringLiteral(" (conflict)"));
}

TEST_F(HostMenuTest, DuplicateSavesACopyUnderANewId)
{
    const HostItem original = save(web());
    run(original, HostMenuAction::duplicate);
    ASSERT_EQ(hosts().size(), 2u);
    ASSERT_EQ(duplicated.size(), 1);
    EXPECT_NE(duplicated[0].id, original.id);
    EXPECT_EQ(duplicated[0].label, QStringLiteral("web (copy)"));
    // Looking the copy up by its new id shows that it was stored and not merely passed to the
    // callback.
    EXPECT_EQ(vault->byId<HostItem>(duplicated[0].id)->address, original.address);
}

TEST_F(HostMenuTest, MovingToAGroup)
{
    GroupItem prod;
    prod.id = QStringLiteral("0e5c1f3a-8f6b-4d1a-9b3e-2c7d4a5b6c70");
    prod.label = QStringLiteral("Prod");
    test::waitForTask(vault->upsert(std::make_shared<const VaultItem>(prod)));
    HostItem host = web();
    host.groupId = prod.id;
    host = save(host);
    // Saving moves the revision on, so an unchanged number proves that choosing the current group
    // wrote nothing.
    const auto revision = vault->revision().value();

    // The current group: nothing is saved.
    auto same = runHostMenuAction(window.get(), services, host, window->mapToGlobal(QPoint(100, 100)),
                                  HostMenuAction::moveToGroup, {}, {});
    pick(2);  // ungrouped, (separator), Prod
    test::waitForTask(std::move(same));
    EXPECT_EQ(vault->revision().value(), revision);

    // Ungrouped: saved without a group.
    auto none = runHostMenuAction(window.get(), services, host, window->mapToGlobal(QPoint(100, 100)),
                                  HostMenuAction::moveToGroup, {}, {});
    pick(1);  // ungrouped
    test::waitForTask(std::move(none));
    EXPECT_EQ(vault->byId<HostItem>(host.id)->groupId, std::nullopt);

    // A new group from the menu.
    services.createGroup = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
        auto created = GroupOps::createGroup(*vault, QStringLiteral("Staging"));
        const GroupItem group = co_await created;
        co_return group.id;
    };
    // The host is read again because the local copy still names the old group.
    auto fresh = runHostMenuAction(window.get(), services, *vault->byId<HostItem>(host.id),
                                   window->mapToGlobal(QPoint(100, 100)), HostMenuAction::moveToGroup, {}, {});
    // End jumps to the last entry, which creates a group, so the number of groups listed does not
    // matter.
    press(Qt::Key_End);
    press(Qt::Key_Return);
    test::waitForTask(std::move(fresh));
    const auto moved = vault->byId<HostItem>(host.id);
    ASSERT_TRUE(moved->groupId.has_value());
    EXPECT_EQ(vault->byId<GroupItem>(*moved->groupId)->label, QStringLiteral("Staging"));
}

TEST_F(HostMenuTest, DeleteAsksFirstAndCopyCommandToasts)
{
    const HostItem host = save(web());
    // No position is needed, as deleting asks through a dialog and opens no menu at a point.
    auto cancelled = runHostMenuAction(window.get(), services, host, {}, HostMenuAction::delete_, {}, {});
    press(Qt::Key_Escape);
    test::waitForTask(std::move(cancelled));
    EXPECT_EQ(hosts().size(), 1u);
    auto confirmed = runHostMenuAction(window.get(), services, host, {}, HostMenuAction::delete_, {}, {});
    press(Qt::Key_Return);  // the confirm button has focus
    test::waitForTask(std::move(confirmed));
    EXPECT_TRUE(hosts().empty());

    // The command is built from the host value alone, so it still works after the host has been
    // deleted from the vault.
    run(host, HostMenuAction::copyCommand);
    EXPECT_EQ(clipboard->text, QStringLiteral("ssh root@10.0.0.5"));
    ASSERT_NE(QmToasts::current(), nullptr);
    EXPECT_EQ(QmToasts::current()->accessibleName(), QStringLiteral("SSH command copied"));
}

TEST_F(HostMenuTest, ThePickedEntryIsCarriedOut)
{
    const HostItem host = save(web());
    auto connect = showHostContextMenu(window.get(), services, host, window->mapToGlobal(QPoint(100, 100)), {}, {});
    pick(1);
    EXPECT_EQ(test::waitForTask(std::move(connect)), HostMenuAction::connect);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].id, host.id);
    EXPECT_FALSE(opened[0].forceNew);

    auto fresh = showHostContextMenu(window.get(), services, host, window->mapToGlobal(QPoint(100, 100)), {}, {});
    // The second entry is newSession only because this host has no paths. With paths, as further
    // down, connectVia takes that place.
    pick(2);
    EXPECT_EQ(test::waitForTask(std::move(fresh)), HostMenuAction::newSession);
    EXPECT_TRUE(opened.last().forceNew);

    // Through a chosen path: the path menu lists the host's paths without the automatic entry.
    HostItem twoPaths = host;
    // Only the local copy gets the paths and it is never saved: the menu works from the host it is
    // given.
    twoPaths.paths = {{QStringLiteral("LAN"), QStringLiteral("10.0.0.5"), 22},
                      {QStringLiteral("VPN"), QStringLiteral("100.64.0.5"), 22}};
    services.sessionPaths = [](const QString&) {
        return std::pair<std::optional<HostPath>, std::optional<HostPath>>{
            HostPath{QStringLiteral("LAN"), QStringLiteral("10.0.0.5"), 22}, std::nullopt};
    };
    auto via = showHostContextMenu(window.get(), services, twoPaths, window->mapToGlobal(QPoint(100, 100)), {}, {});
    pick(2);  // connect, connect via
    // The path menu opens only after the first menu's answer has been handled. Keys sent before
    // its list has the focus would be lost or go elsewhere.
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<QmRoute*> open = routes();
        auto* menu = open.isEmpty() ? nullptr : qobject_cast<QmMenuRoute*>(open.last());
        return menu != nullptr && menu->list()->hasFocus();
    }, 2000)) << "the path menu opens";
    press(Qt::Key_End);
    press(Qt::Key_Return);
    EXPECT_EQ(test::waitForTask(std::move(via)), HostMenuAction::connectVia);
    EXPECT_EQ(opened.last().via, (HostPath{QStringLiteral("VPN"), QStringLiteral("100.64.0.5"), 22}));

    auto dismissed = showHostContextMenu(window.get(), services, host, window->mapToGlobal(QPoint(100, 100)), {}, {});
    press(Qt::Key_Escape);
    EXPECT_EQ(test::waitForTask(std::move(dismissed)), std::nullopt);
    // Connect, new session and connect via make three. Dismissing the menu added none.
    EXPECT_EQ(opened.size(), 3);
}

} // namespace
} // namespace qm
