// The session menu and the rename dialog: the entries against a small stand-in session, a real
// local terminal over a pseudo-terminal, and a real kept session on the sshd fixture with tmux.
#include "ui/screens/common/session_context_menu.h"

#include "ui/kit/kit_fixture.h"
#include "support/settle.h"
#include "support/fake_terminal_session.h"
#include "ssh/chosen_shell_spawner.h"
#include "ssh/local_terminal_session.h"
#include "ssh/resilient_session_fixture.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <string_view>

namespace qm {
namespace {

// A session to the web host whose state the test sets, counting what the menu asks of it.
std::shared_ptr<test::FakeTerminalSession> webSession()
{
    auto session = std::make_shared<test::FakeTerminalSession>(QStringLiteral("s-1"), test::FakeTerminalShape{QString()});
    // The id equals the one webHost() gives its item, so sessionHost() resolves this session
    // through the vault that SetUp() fills. A test that needs a session without a host overwrites
    // this field with an id the vault does not hold.
    session->host = QStringLiteral("5b6a4a53-1d8e-4b52-9d77-0a3f0c2c9e11");
    session->ownTitle = QStringLiteral("web-1");
    session->endpointText = QStringLiteral("root@10.0.0.5:22");
    return session;
}

// The address and port of lan are those of the endpoint webSession() sets, so a session given both
// paths starts out on lan and has vpn as the other choice.
const HostPath lan{QStringLiteral("LAN"), QStringLiteral("10.0.0.5"), 22};
const HostPath vpn{QStringLiteral("VPN"), QStringLiteral("100.64.0.5"), 22};

HostItem webHost(const QString& label = QStringLiteral("web"))
{
    // The port keeps the default of HostItem, and the copied ssh command expected further down
    // accordingly carries no port.
    HostItem h;
    h.id = QStringLiteral("5b6a4a53-1d8e-4b52-9d77-0a3f0c2c9e11");
    h.label = label;
    h.address = QStringLiteral("10.0.0.5");
    h.username = QStringLiteral("root");
    return h;
}

QList<SessionMenuAction> actionsOf(const QmMenuItems<SessionMenuAction>& items)
{
    // Separators are list elements without a value and are skipped, so comparing the result checks
    // which actions are there and in what order, but says nothing about where the separators
    // stand.
    QList<SessionMenuAction> out;
    for (const auto& item : items) {
        if (item) {
            out.append(item->value);
        }
    }
    return out;
}

// The result points into items, so the list has to outlive it and stay unchanged while it is used.
// Null means the action is not offered.
const QmMenuEntry* entryFor(const QmMenuItems<SessionMenuAction>& items, SessionMenuAction action)
{
    for (const auto& item : items) {
        if (item && item->value == action) {
            return &item->entry;
        }
    }
    return nullptr;
}

// The texts of the labels in the topmost route.
QStringList routeTexts(QmRoute* route)
{
    // The search covers all levels below the route and does not filter on visibility, so a hidden
    // label counts as well. The order of the texts is not something to rely on; the tests ask for
    // single texts with contains().
    QStringList out;
    for (const QLabel* label : route->findChildren<QLabel*>()) {
        out.append(label->text());
    }
    return out;
}

// The services handed to the menu are lambdas that count or record each request, so a test can
// tell which service an entry reached and with what arguments. GoogleTest builds a new fixture
// object for each test, so the counters and lists start empty every time.
class SessionMenuTest : public test::KitTest {
protected:
    void SetUp() override
    {
        test::KitTest::SetUp();
        vault->put(webHost());
        services.vault = vault;
        services.openLocalTerminal = [this] { ++localTerminalsOpened; };
        services.focusOrOpenHostSession = [this](const QString& id, std::optional<HostPath> via, bool forceNew) {
            opened.append({id, via, forceNew});
        };
        // The flag is read when the menu asks, not when SetUp() runs, so changing linkerExists
        // later in a test takes effect with the next menu.
        services.hasSessionLinker = [this] { return linkerExists; };
        // The co_return is what turns this lambda into a coroutine returning a Task. It awaits
        // nothing, so the sheet counts as finished as soon as the session is recorded.
        services.showLinkSheet = [this](QWidget*, TerminalSessionPtr s) -> QCoro::Task<void> {
            linkSheets.append(s);
            co_return;
        };
        services.openHostLibrary = [this] { ++libraryOpened; };
        setKitClipboard(clipboard);
    }
    void TearDown() override
    {
        // setKitClipboard() is not tied to a window or to this fixture, so what SetUp() installed
        // has to be taken out again before the next test runs.
        setKitClipboard(nullptr);
        test::KitTest::TearDown();
    }

    QPoint at() const { return window->mapToGlobal(QPoint(100, 100)); }
    // The first Down lands on the first entry, so downs is the entry's position counted from one.
    // Separators do not count: in a plain session with two paths pick(7) reaches close, although a
    // separator stands before it.
    void pick(int downs)
    {
        for (int i = 0; i < downs; ++i) {
            press(Qt::Key_Down);
        }
        press(Qt::Key_Return);
    }
    // Waits for the route now opening to take the keyboard focus.
    bool routeFocused()
    {
        // Key presses go to the widget with the focus, so a key sent before the new route holds it
        // would end up elsewhere. The empty check comes first because last() must not be called on
        // an empty list. After two seconds without success the result is false.
        return test::waitUntil([&] {
            const QList<QmRoute*> open = routes();
            return !open.isEmpty() && QApplication::focusWidget() != nullptr &&
                   open.last()->isAncestorOf(QApplication::focusWidget());
        }, 2000);
    }
    // The form is looked up anew on each call and belongs to its route, so the pointer should not
    // be kept past the closing of the dialog. Null means that no route is open or that the topmost
    // one holds no rename form.
    RenameSessionForm* renameForm()
    {
        const QList<QmRoute*> open = routes();
        return open.isEmpty() ? nullptr : open.last()->findChild<RenameSessionForm*>();
    }

    // One call of focusOrOpenHostSession with its arguments as received. An empty via means that
    // the request named no path.
    struct Opened {
        QString id;
        std::optional<HostPath> via;
        bool forceNew;
    };
    std::shared_ptr<test::MemoryVault> vault = std::make_shared<test::MemoryVault>();
    SessionMenuServices services;
    std::shared_ptr<test::FakeTerminalSession> session = webSession();
    bool linkerExists = true;
    int localTerminalsOpened = 0;
    int libraryOpened = 0;
    QList<Opened> opened;
    QList<TerminalSessionPtr> linkSheets;
    std::shared_ptr<test::MemoryClipboard> clipboard = std::make_shared<test::MemoryClipboard>();
};

TEST_F(SessionMenuTest, EntriesFollowTheSessionItsHostAndTheLinker)
{
    using A = SessionMenuAction;
    struct Case {
        const char* name;
        bool hostExists;
        LinkState state;
        bool linker;
        bool persistent;
        std::vector<HostPath> paths;
        QList<A> expected;
    };
    // Each row differs from the first in what it is about. Without its host the session keeps just
    // rename and close, even with a linker present. Reconnecting or lacking a linker removes the
    // link entry alone. Two paths add connectVia, and persistence adds terminate after close.
    const std::vector<Case> cases{
        {"a connected plain session", true, LinkState::connected, true, false, {},
         {A::rename, A::newSession, A::linkToSession, A::editHost, A::copyCommand, A::close}},
        {"its host deleted", false, LinkState::connected, true, false, {}, {A::rename, A::close}},
        {"reconnecting", true, LinkState::reconnecting, true, false, {},
         {A::rename, A::newSession, A::editHost, A::copyCommand, A::close}},
        {"without a linker", true, LinkState::connected, false, false, {},
         {A::rename, A::newSession, A::editHost, A::copyCommand, A::close}},
        {"kept, over two paths", true, LinkState::connected, false, true, {lan, vpn},
         {A::rename, A::newSession, A::connectVia, A::editHost, A::copyCommand, A::close, A::terminate}},
    };
    const AppLocalizations& l = kitL10n(window.get());
    const HostItem host = webHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one session, so state, persistence and paths are all set in each round; a
        // field left out here would carry over from the row before.
        session->setState(c.state);
        session->persistent = c.persistent;
        session->accessPaths = c.paths;
        // The entries are computed as plain data without opening a menu. A null host stands for a
        // deleted one, which is how the second row loses its host entries.
        const QmMenuItems<A> items = sessionMenuItems(l, *session, c.hostExists ? &host : nullptr, c.linker);
        EXPECT_EQ(actionsOf(items), c.expected);
        // Counted from the end, so separators higher up do not matter. A plain list ends in
        // separator, close, which puts the separator at size minus 2; a kept one ends in
        // separator, close, terminate, which puts it at size minus 3.
        EXPECT_FALSE(items[items.size() - (c.persistent ? 3 : 2)].has_value()) << "a separator before close";
        // The danger mark moves with persistence: closing a plain session is the destructive
        // choice, while for a kept session it is terminate, and close loses the mark.
        EXPECT_EQ(entryFor(items, A::close)->danger, !c.persistent) << "close is the danger entry of a plain session";
        if (c.persistent) {
            EXPECT_TRUE(entryFor(items, A::terminate)->danger);
            EXPECT_EQ(entryFor(items, A::terminate)->label, QStringLiteral("Terminate session"));
        }
        if (c.hostExists) {
            EXPECT_EQ(entryFor(items, A::newSession)->label, QStringLiteral("New session on this host"));
        }
    }
    EXPECT_EQ(toString(A::copyCommand), QStringLiteral("SessionMenuAction.copyCommand"));

    // Through the vault: a host id that no longer resolves has no host entries.
    session->host = QStringLiteral("gone");
    // The id is no longer found in the vault, and that gives null rather than an error. Setting
    // the id back shows that the lookup depends on the session's current host field and not on an
    // earlier result.
    EXPECT_EQ(sessionHost(services, *session), nullptr);
    session->host = webHost().id;
    ASSERT_NE(sessionHost(services, *session), nullptr);
}

TEST_F(SessionMenuTest, TheDefaultNameIgnoresTheCustomName)
{
    struct Case {
        const char* name;
        std::optional<QString> customName;
        std::optional<QString> hostLabel;  // none: no host
        QString expected;
    };
    // Without a custom name the session's own title wins, even over a host label. With one, the
    // host's label comes first, and the endpoint text is used when the label is blank or there is
    // no host. Two spaces count as blank.
    const std::vector<Case> cases{
        {"no custom name: the title", std::nullopt, QStringLiteral("web"), QStringLiteral("web-1")},
        {"custom name: the host's label", QStringLiteral("deploy"), QStringLiteral("web"), QStringLiteral("web")},
        {"a blank label: the endpoint", QStringLiteral("deploy"), QStringLiteral("  "),
         QStringLiteral("root@10.0.0.5:22")},
        {"no host: the endpoint", QStringLiteral("deploy"), std::nullopt, QStringLiteral("root@10.0.0.5:22")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->customName().set(c.customName);
        // A host is built in each round, but its address is passed on just for rows that have a
        // label; the blank label made by value_or() for the last row is never seen by the code
        // under test.
        const HostItem host = webHost(c.hostLabel.value_or(QString()));
        EXPECT_EQ(sessionDefaultName(*session, c.hostLabel ? &host : nullptr), c.expected);
    }
}

TEST_F(SessionMenuTest, PathInUseIsMatchedByAddressAndPort)
{
    // The third path has an IPv6 address and a port other than 22. The path stores the address
    // bare, while an endpoint text puts it in brackets before the port, so the match has to see
    // through the brackets.
    session->accessPaths = {lan, vpn, {QStringLiteral("v6"), QStringLiteral("fd00::5"), 2222}};
    session->endpointText = QStringLiteral("root@100.64.0.5:22");
    EXPECT_EQ(sessionPathInUse(*session), vpn);
    session->endpointText = QStringLiteral("root@[fd00::5]:2222");
    EXPECT_EQ(sessionPathInUse(*session), session->accessPaths[2]);
    // This address belongs to none of the paths although the port agrees with two of them, so the
    // port alone must not produce a match.
    session->endpointText = QStringLiteral("root@10.0.0.9:22");
    EXPECT_EQ(sessionPathInUse(*session), std::nullopt);
}

TEST_F(SessionMenuTest, TerminatingAsksAndNamesTheOtherDevices)
{
    session->persistent = true;
    struct Case {
        const char* name;
        QStringList devices;
        int key;
        QString body;
        int terminates;
    };
    // The two bodies depend on whether other devices are listed. With Laptop and Phone the text
    // promises that the tab merely closes, yet confirming still calls terminate on the session
    // once, so the distinction is not made by the menu.
    const std::vector<Case> cases{
        {"cancelled", {}, Qt::Key_Escape,
         QStringLiteral("Terminate the remote session? The shell and whatever runs in it will be stopped."), 0},
        {"open elsewhere, confirmed", {QStringLiteral("Laptop"), QStringLiteral("Phone")}, Qt::Key_Return,
         QStringLiteral("Also open on Laptop, Phone: it will not be killed, this tab only closes."), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->alsoOpenOn().set(c.devices);
        // The session is shared by both rows, so the calls are measured as a difference to the
        // count before the round.
        const int before = session->terminates;
        auto shown = showSessionContextMenu(window.get(), services, session, at());
        // Terminate is the last entry of a kept session, so End reaches it whatever stands above.
        press(Qt::Key_End);
        press(Qt::Key_Return);
        ASSERT_TRUE(routeFocused());
        const QStringList texts = routeTexts(routes().last());
        EXPECT_TRUE(texts.contains(QStringLiteral("Terminate session"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(c.body)) << texts.join(u'|').toStdString();
        press(c.key);
        // The task yields the entry that was picked, not whether it was confirmed: terminate comes
        // back even after Escape. Whether anything happened shows in the terminate count alone.
        EXPECT_EQ(test::waitForTask(std::move(shown)), SessionMenuAction::terminate);
        EXPECT_EQ(session->terminates - before, c.terminates);
    }
    EXPECT_EQ(session->closes, 0);
}

TEST_F(SessionMenuTest, ThePickedEntryIsCarriedOut)
{
    // Two paths make connectVia the third entry, which moves the link entry to position 4, edit
    // host to 5, copy command to 6 and close to 7. With no paths these numbers would each be one
    // too high.
    session->accessPaths = {lan, vpn};
    session->endpointText = QStringLiteral("root@10.0.0.5:22");
    using A = SessionMenuAction;
    // Rename, new session, connect via, link, edit host, copy command, close.
    auto run = [&](int downs) {
        auto shown = showSessionContextMenu(window.get(), services, session, at());
        pick(downs);
        return test::waitForTask(std::move(shown));
    };
    EXPECT_EQ(run(2), A::newSession);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].id, webHost().id);
    // The session already has a connection to this host, so forceNew has to be set; otherwise the
    // service, which may focus or open, could bring the existing one to the front.
    EXPECT_TRUE(opened[0].forceNew);
    EXPECT_EQ(localTerminalsOpened, 0);

    EXPECT_EQ(run(4), A::linkToSession);
    ASSERT_EQ(linkSheets.size(), 1);
    EXPECT_EQ(linkSheets[0], session);

    EXPECT_EQ(run(5), A::editHost);
    EXPECT_EQ(libraryOpened, 1);

    EXPECT_EQ(run(6), A::copyCommand);
    EXPECT_EQ(clipboard->text, QStringLiteral("ssh root@10.0.0.5"));
    ASSERT_NE(QmToasts::current(), nullptr);
    EXPECT_EQ(QmToasts::current()->accessibleName(), QStringLiteral("SSH command copied"));

    // Closing asks nothing: the single Enter inside run() is enough for the task to finish and for
    // the session to be closed.
    EXPECT_EQ(run(7), A::close);
    EXPECT_EQ(session->closes, 1);

    // Connect via: the path menu with its automatic entry; a path forces it, automatic releases it.
    for (const auto& [key, expected] : std::vector<std::pair<int, std::optional<HostPath>>>{
             {Qt::Key_End, vpn}, {Qt::Key_Home, std::nullopt}}) {
        auto via = showSessionContextMenu(window.get(), services, session, at());
        pick(3);
        // Picking connectVia opens a second menu. The next key must go to its list, so the wait
        // asks for a menu route on top whose list has the focus, and not merely for any open
        // route.
        ASSERT_TRUE(test::waitUntil([&] {
            const QList<QmRoute*> open = routes();
            auto* menu = open.isEmpty() ? nullptr : qobject_cast<QmMenuRoute*>(open.last());
            return menu != nullptr && menu->list()->hasFocus();
        }, 2000)) << "the path menu opens";
        // End goes to the last path, vpn, and Home to the automatic entry at the top, which
        // reaches the session as an empty optional.
        press(key);
        press(Qt::Key_Return);
        EXPECT_EQ(test::waitForTask(std::move(via)), A::connectVia);
        ASSERT_FALSE(session->pathsUsed.empty());
        EXPECT_EQ(session->pathsUsed.back(), expected);
    }
    EXPECT_EQ(session->pathsUsed.size(), 2u);

    auto dismissed = showSessionContextMenu(window.get(), services, session, at());
    press(Qt::Key_Escape);
    // A dismissed menu yields no action, and the unchanged counts below show that nothing was
    // carried out on the way.
    EXPECT_EQ(test::waitForTask(std::move(dismissed)), std::nullopt);
    EXPECT_EQ(session->closes, 1);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(SessionMenuTest, RenameDialogSavesTrimmedNamesAndBlanksClearTheCustomName)
{
    session->customName().set(QStringLiteral("deploy"));
    struct Case {
        const char* name;
        QString typed;
        bool useSaveButton;
        std::optional<QString> passed;
        std::optional<QString> customAfter;
    };
    // The rows build on one another. The first leaves the custom name at build box, the second
    // clears it with blanks, so the third opens an empty field and saves it unchanged, which must
    // still count as a save with an empty name.
    const std::vector<Case> cases{
        {"save button, trimmed", QStringLiteral("  build box  "), true, QStringLiteral("build box"),
         QStringLiteral("build box")},
        {"blanks with Enter clear it", QStringLiteral("   "), false, QString(), std::nullopt},
        {"unchanged text still counts", QString(), false, QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = showRenameSessionDialog(window.get(), services, session);
        ASSERT_TRUE(routeFocused());
        RenameSessionForm* form = renameForm();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->field()->text(), session->customName().value().value_or(QString()))
            << "the field starts with the custom name";
        EXPECT_TRUE(form->field()->isFieldFocused());
        // Typing adds to the text that is there, so the field is emptied first; otherwise the
        // first row would save deploy followed by the new name.
        form->field()->controller()->setText(QString());
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        if (c.useSaveButton) {
            clickOn(form->saveButton());
        } else {
            press(Qt::Key_Return);
        }
        EXPECT_TRUE(test::waitForTask(std::move(dialog)));
        ASSERT_FALSE(session->renames.empty());
        // The session receives an empty string for a blank name, while its custom name afterwards
        // is unset rather than empty. Both sides are checked because that conversion lies between
        // them.
        EXPECT_EQ(session->renames.back(), c.passed);
        EXPECT_EQ(session->customName().value(), c.customAfter);
    }
    // Cancelled and dismissed: false, nothing passed on.
    const std::size_t renames = session->renames.size();
    auto cancelled = showRenameSessionDialog(window.get(), services, session);
    ASSERT_TRUE(routeFocused());
    ASSERT_NE(renameForm(), nullptr);
    clickOn(renameForm()->cancelButton());
    EXPECT_FALSE(test::waitForTask(std::move(cancelled)));
    auto dismissed = showRenameSessionDialog(window.get(), services, session);
    ASSERT_TRUE(routeFocused());
    press(Qt::Key_Escape);
    EXPECT_FALSE(test::waitForTask(std::move(dismissed)));
    EXPECT_EQ(session->renames.size(), renames);
}

TEST_F(SessionMenuTest, RenameHintAndTheSheetOfTouchDensity)
{
    session->customName().set(QStringLiteral("deploy"));
    auto dialog = showRenameSessionDialog(window.get(), services, session);
    ASSERT_TRUE(routeFocused());
    ASSERT_NE(renameForm(), nullptr);
    // The hint shows the host's label and not deploy, because a blank name would remove the custom
    // name and fall back to the default one.
    EXPECT_EQ(renameForm()->hint(), QStringLiteral("Empty: default name “web”"));
    EXPECT_NE(qobject_cast<QmDialogRoute*>(routes().last()), nullptr);
    // Keyboard order and names: field, cancel, save.
    const auto nameOf = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    EXPECT_EQ(nameOf(renameForm()->field()->editor()), QStringLiteral("Session name"));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), renameForm()->cancelButton());
    EXPECT_EQ(nameOf(renameForm()->cancelButton()), QStringLiteral("Cancel"));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), renameForm()->saveButton());
    EXPECT_EQ(nameOf(renameForm()->saveButton()), QStringLiteral("Save"));
    // The first dialog is closed and its task awaited before makeWindow() replaces the window it
    // was opened on.
    press(Qt::Key_Escape);
    EXPECT_FALSE(test::waitForTask(std::move(dialog)));

    makeWindow(test::kitTheme("graphite", true, QmDensity::touch), {420, 800});
    auto sheet = showRenameSessionDialog(window.get(), services, session);
    ASSERT_TRUE(routeFocused());
    EXPECT_NE(qobject_cast<QmSheetRoute*>(routes().last()), nullptr);
    // The field starts with deploy and the cursor is at its end, so typing -2 without clearing
    // gives deploy-2.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("-2"));
    press(Qt::Key_Return);
    EXPECT_TRUE(test::waitForTask(std::move(sheet)));
    EXPECT_EQ(session->customName().value(), QStringLiteral("deploy-2"));
}

// A real local terminal: the user's shell in a pseudo-terminal.
TEST_F(SessionMenuTest, ALocalTerminalOffersAnotherLocalTerminalAndNoHostEntries)
{
    QTemporaryDir home;
    // The session gets a plain pointer to the spawner. Being declared before the session, the
    // spawner and the temporary directory are destroyed after it.
    test::ChosenShellSpawner spawner(test::userShellAt(home.path()));
    LocalTerminalSessionImpl::Options options;
    options.spawner = &spawner;
    options.defaultTitle = QStringLiteral("This device");
    // Even when this computer is published as a vault host, its shells are not sessions to it.
    options.localHostId = [] { return std::optional<QString>(webHost().id); };
    auto local = std::make_shared<LocalTerminalSessionImpl>(std::move(options));
    local->start();
    ASSERT_TRUE(test::waitUntil([&] { return local->link().value().state == LinkState::connected; }, 10000));
    ASSERT_TRUE(isLocalTerminal(*local));
    EXPECT_FALSE(isLocalTerminal(*session));

    // The vault does hold the id that localHostId returns, so null here comes from the session
    // being local and not from a failed lookup.
    const std::shared_ptr<const HostItem> host = sessionHost(services, *local);
    EXPECT_EQ(host, nullptr);
    const QmMenuItems<SessionMenuAction> items = sessionMenuItems(kitL10n(window.get()), *local, host.get(), true);
    EXPECT_EQ(actionsOf(items),
              QList<SessionMenuAction>({SessionMenuAction::rename, SessionMenuAction::newSession, SessionMenuAction::close}));
    EXPECT_EQ(entryFor(items, SessionMenuAction::newSession)->label, QStringLiteral("Local terminal"));

    auto another = showSessionContextMenu(window.get(), services, local, at());
    pick(2);
    EXPECT_EQ(test::waitForTask(std::move(another)), SessionMenuAction::newSession);
    EXPECT_EQ(localTerminalsOpened, 1);
    EXPECT_TRUE(opened.isEmpty());

    // Renaming the real session, then clearing its name with blanks, through the menu.
    for (const QString& typed : {QStringLiteral("scratch"), QStringLiteral("  ")}) {
        auto rename = showSessionContextMenu(window.get(), services, local, at());
        pick(1);
        ASSERT_TRUE(routeFocused());
        ASSERT_NE(renameForm(), nullptr);
        renameForm()->field()->controller()->setText(QString());
        QTest::keyClicks(QApplication::focusWidget(), typed);
        press(Qt::Key_Return);
        EXPECT_EQ(test::waitForTask(std::move(rename)), SessionMenuAction::rename);
        // The typed text scratch is kept as it is, and two blanks give an unset name, after which
        // title() falls back to the default title from the options.
        const std::optional<QString> expected =
            typed.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(typed);
        EXPECT_EQ(local->customName().value(), expected);
    }
    EXPECT_EQ(local->title(), QStringLiteral("This device"));

    auto close = showSessionContextMenu(window.get(), services, local, at());
    pick(3);
    EXPECT_EQ(test::waitForTask(std::move(close)), SessionMenuAction::close);
    // The menu's task ends when the close has been requested; the shell behind the pseudo-terminal
    // ends on its own time, so the closed state is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return local->link().value().state == LinkState::closed; }, 10000));
}

// A kept session in tmux on the sshd fixture: close is no danger, and terminate ends it on the host.
class SessionMenuOnHost : public test::ResilientSessionOnHost {
protected:
    void SetUp() override
    {
        // The base here provides the host and not the window, so the window, its language and its
        // theme are set up by hand. English is fixed because labels are compared as text.
        test::ResilientSessionOnHost::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        QmThemeHost::setScopedTheme(window.get(), test::kitTheme());
        window->show();
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, and
        // press() depends on it, so the test does not go on before activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        // Widgets released with deleteLater() wait for an event loop that no longer runs here.
        // Their deletion is forced now, while the fixture below still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::ResilientSessionOnHost::TearDown();
    }
    void press(int k)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        // Both events go to the widget that had the focus at the press, even when the press itself
        // moves the focus on.
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(SessionMenuOnHost, AKeptSessionClosesWithoutDangerAndTerminatesOnTheHost)
{
    auto hosts = std::make_shared<test::MemoryVault>();
    HostItem host;
    host.id = QStringLiteral("host-1");
    host.label = QStringLiteral("fixture host");
    host.address = sshd.host();
    host.port = sshd.port();
    host.username = sshd.user();
    hosts->put(host);
    SessionMenuServices services;
    services.vault = hosts;

    auto kept = open(SessionPersistence::tmux);
    kept->start();
    ASSERT_TRUE(waitForState(*kept, LinkState::connected));
    // Connected, persistent and present on the host are reached one after the other, so each is
    // waited for. Terminating before the last one would leave the final check with nothing to
    // prove.
    ASSERT_TRUE(test::waitUntil([&] { return kept->isPersistent(); }, 20000));
    ASSERT_TRUE(test::waitUntil([&] { return keptOnHost(kept->sessionId()); }, 20000));

    const std::shared_ptr<const HostItem> found = sessionHost(services, *kept);
    ASSERT_NE(found, nullptr);
    const QmMenuItems<SessionMenuAction> items = sessionMenuItems(kitL10n(window.get()), *kept, found.get(), false);
    using A = SessionMenuAction;
    EXPECT_EQ(actionsOf(items), QList<A>({A::rename, A::newSession, A::editHost, A::copyCommand, A::close, A::terminate}));
    EXPECT_FALSE(entryFor(items, A::close)->danger);
    EXPECT_TRUE(entryFor(items, A::terminate)->danger);

    auto terminate = showSessionContextMenu(window.get(), services, kept, window->mapToGlobal(QPoint(100, 100)));
    press(Qt::Key_End);
    press(Qt::Key_Return);
    // The confirmation puts the focus on a button, which the menu's list is not, so this tells the
    // two apart before Enter is pressed.
    ASSERT_TRUE(test::waitUntil([&] {
        return QApplication::focusWidget() != nullptr && qobject_cast<QmButton*>(QApplication::focusWidget()) != nullptr;
    }, 2000)) << "the confirmation opens";
    press(Qt::Key_Return);
    EXPECT_EQ(test::waitForTask(std::move(terminate)), A::terminate);
    // The evidence is taken from the host itself: the session has to disappear there, not merely
    // change its state on this side.
    EXPECT_TRUE(test::waitUntil([&] { return !keptOnHost(kept->sessionId()); }, 20000));
}

// Review sheets: the menu and the rename dialog at three widths in two themes.
TEST_F(SessionMenuTest, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("kit_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    struct Width {
        const char* name;
        QSize size;
    };
    const Width widths[] = {{"wide", {1180, 700}}, {"medium", {800, 600}}, {"narrow", {420, 760}}};
    // A kept session with two paths has the longest list of entries, and the long custom name
    // tests how the dialog copes with the width.
    session->persistent = true;
    session->accessPaths = {lan, vpn};
    session->customName().set(QStringLiteral("a rather long custom session name for the production database box"));
    for (const char* id : {"graphite", "papier"}) {
        for (const Width& w : widths) {
            // The narrow window uses touch density, in which the rename form appears as a sheet
            // instead of a dialog.
            const QmDensity density = std::string_view(w.name) == "narrow" ? QmDensity::touch : QmDensity::desktop;
            makeWindow(test::kitTheme(id, true, density), w.size);
            window->setAutoFillBackground(true);
            const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(id), QLatin1String(w.name));

            auto menu = showSessionContextMenu(window.get(), services, session, window->mapToGlobal(QPoint(40, 40)));
            press(Qt::Key_Down);
            press(Qt::Key_Down);
            ASSERT_TRUE(test::waitForAnimations(*window));
            ASSERT_TRUE(window->grab().toImage().save(out.filePath(QStringLiteral("session_menu_") + suffix + ".png")));
            // The menu and the dialog are each dismissed and awaited before the next round makes a
            // new window.
            press(Qt::Key_Escape);
            EXPECT_EQ(test::waitForTask(std::move(menu)), std::nullopt);

            auto rename = showRenameSessionDialog(window.get(), services, session);
            ASSERT_TRUE(routeFocused());
            ASSERT_TRUE(test::waitForAnimations(*window));
            ASSERT_TRUE(window->grab().toImage().save(out.filePath(QStringLiteral("session_rename_") + suffix + ".png")));
            renameForm()->field()->controller()->setText(QString());
            // The cleared field is given a short turn of the event loop, so that what follows from
            // the empty text is in the picture.
            QTest::qWait(20);
            ASSERT_TRUE(
                window->grab().toImage().save(out.filePath(QStringLiteral("session_rename_empty_") + suffix + ".png")));
            press(Qt::Key_Escape);
            EXPECT_FALSE(test::waitForTask(std::move(rename)));
        }
    }
}

} // namespace
} // namespace qm
