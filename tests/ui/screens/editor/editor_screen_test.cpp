// The editor's entry points, its screen and its session view against the real editor model:
// folders of this computer on disk, a host over the sshd fixture.

#include "editor_shots.h"

#include "editor/editor_languages.h"
#include "editor/editor_workspace.h"
#include "editor/files_contract.h"
#include "files/local_file_browser.h"
#include "core/contracts/exceptions.h"
#include "core/shell_quote.h"
#include "files/engine_sftp_browser.h"
#include "support/minimal_services.h"
#include "files/memory_sftp_browser.h"
#include "platform/file_pickers.h"
#include "platform/memory_preferences.h"
#include "support/fake_terminal_session.h"
#include "support/memory_document_browser.h"
#include "support/sftp_host_fixture.h"
#include "support/tcp_proxy.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/app/app_theme_apply.h"
#include "editor/editor_sessions.h"
#include "ui/app/test_engine.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/editor/editor_colors.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_find_panel.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_screen.h"
#include "ui/screens/editor/editor_session_view.h"
#include "ui/screens/editor/editor_sidebar.h"
#include "ui/screens/editor/editor_tree.h"
#include "ui/shell/session_rail.h"
#include "ui/shell/session_rail_view.h"
#include "ui/state/desktop_ports.h"
#include "ui/state/device_settings.h"
#include "ui/state/file_picking.h"
#include "ui/state/local_prefs.h"
#include "ui/state/settings_controller.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QDir>
#include <QTextDocument>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace qm {
namespace {

// Reads the toast by its accessible name. The empty string stands both for no toast and for one
// already hidden, so a comparison with a text fails plainly instead of touching a null widget.
QString shownToast()
{
    QWidget* toast = QmToasts::current();
    return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
}

// The editor's providers over a memory vault, memory preferences, fake dialogs and browsers of
// this computer that count their disposals.
// Commands "run on the host" through the function a test gives.
class ExecSessions final : public EmptySessionManager {
public:
    // Notes the command before awaiting it, so a test can see what was asked even when run throws.
    // A test that expects commands must set run first: calling an empty std::function throws
    // std::bad_function_call.
    QCoro::Task<CommandResult> runCommand(const QString& host, const QString& command, std::chrono::milliseconds) override
    {
        commands << host + QStringLiteral(": ") + command;
        CommandResult result = co_await run(command);
        co_return result;
    }

    // Opening a host adds a fake SSH session to the list.
    QCoro::Task<TerminalSessionPtr> openHost(const QString& hostId, const std::optional<HostPath>&) override
    {
        // Ids count up from "t-1", so a test can tell a terminal opened here from one it put into
        // the list itself.
        auto session = std::make_shared<test::FakeTerminalSession>(QStringLiteral("t-%1").arg(++opened));
        session->host = hostId;
        session->ownTitle = QStringLiteral("web");
        // The new list is built aside and set in one step, after the session has its host and
        // title, so whoever reads the list finds a complete session.
        std::vector<TerminalSessionPtr> next = sessions().value();
        next.push_back(session);
        sessions().set(std::move(next));
        co_return session;
    }

    // The function stays here for as long as its coroutine runs. That matters for a coroutine
    // lambda with captures, since these live in the lambda object and not in the coroutine's
    // frame.
    std::function<QCoro::Task<CommandResult>(QString)> run;
    // One entry per command in the form "h1: cd '/x' && …", with the host's id before the colon.
    QStringList commands;
    int opened = 0;
};

// Pane browsers over one memory tree, counted.
class CountingSftp final : public SftpBrowserFactory {
public:
    std::shared_ptr<SftpBrowser> browserFor(const std::shared_ptr<TerminalSession>&) override { return tree; }
    // Wraps the one shared tree in a new browser per call, so a file added to the tree later is
    // seen by a pane made earlier. The count tells a reused pane from a new one.
    std::unique_ptr<PaneSftpBrowser> paneFor(const std::shared_ptr<TerminalSession>&) override
    {
        ++made;
        return std::make_unique<EngineSftpBrowser>(EngineSftpBrowser::over(tree), nullptr, std::function<QString()>(),
                                                   &editorLanguageOf);
    }

    // The start folder "/home/me" is the root that a host opened without a folder ends up with.
    std::shared_ptr<MemorySftpBrowser> tree =
        std::make_shared<MemorySftpBrowser>(QStringLiteral("/home/me"), std::chrono::milliseconds(0));
    int made = 0;
};

// The stage of the screen tests: one provider container whose engine, preferences, dialogs and
// local browser come from the fields below. A test prepares answers in those fields and afterwards
// reads from them what the code did. The browser factory and its browsers hold a plain pointer to
// this object, so it has to stay in place and outlive them.
struct EditorWorld {
    EditorWorld()
    {
        auto pickerPtr = pickers;
        EngineServices services = test::bundleWith(vault);
        services.sessions = manager;
        services.sftpFor = sftp;
        // The editor's models and languages are the real ones; what surrounds them, such as the
        // session manager and the pane factory, is a fake.
        services.editorModels = std::make_shared<EditorModelsImpl>();
        services.editorLanguages = std::make_shared<const EditorLanguagesImpl>();
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            localMachineNameProvider.overrideWithValue(QStringLiteral("devbox")),
            localPrefsProvider.overrideWithValue(std::shared_ptr<LocalPrefs>(std::make_shared<SharedPrefsLocalPrefs>(
                [store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); }))),
            filePickersProvider.overrideWithValue(std::static_pointer_cast<FilePickers>(pickerPtr)),
            localEditorBrowserProvider.overrideWithValue(LocalEditorBrowserFactory([this]() -> std::shared_ptr<PaneSftpBrowser> {
                // Compared with disposed, this count shows whether a browser that turned out not
                // to be needed was let go.
                ++made;
                auto browser = std::make_shared<CountingBrowser>(this);
                return browser;
            })),
        });
    }
    // The container goes first, while the counters still live: a browser disposed in its teardown
    // adds to disposed, which is declared after container and so would end before it.
    ~EditorWorld() { container.reset(); }

    class CountingBrowser final : public EngineSftpBrowser {
    public:
        // Reads the real disk through LocalFileBrowser, which is why the folder tests work in real
        // temporary folders.
        explicit CountingBrowser(EditorWorld* world)
            : EngineSftpBrowser(EngineSftpBrowser::over(std::make_shared<LocalFileBrowser>()), {}, {}, &editorLanguageOf),
              world_(world)
        {
        }
        // Adds to the count on each call, so a browser disposed twice would show as a number too
        // high.
        void dispose() override
        {
            ++world_->disposed;
            EngineSftpBrowser::dispose();
        }

    private:
        EditorWorld* world_;
    };

    EditorSessions& sessions() { return editorSessions(*container); }
    // Tells three places apart: nullopt when the window shows something other than the editor,
    // "<start>" for the editor without a session, and otherwise the id of the session shown.
    std::optional<QString> editorTarget()
    {
        const NavState nav = container->read(navProvider);
        if (const auto* target = std::get_if<EditorTarget>(&nav.target)) {
            return target->editorSessionId.value_or(QStringLiteral("<start>"));
        }
        return std::nullopt;
    }

    // The fakes are shared pointers because the container's overrides hold them too, while the
    // tests go on changing and reading them here.
    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<ExecSessions> manager = std::make_shared<ExecSessions>();
    std::shared_ptr<CountingSftp> sftp = std::make_shared<CountingSftp>();
    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::shared_ptr<FakeFilePickers> pickers = std::make_shared<FakeFilePickers>();
    std::unique_ptr<providers::ProviderContainer> container;
    int made = 0;
    int disposed = 0;
};

// Base of the tests that need no host on the network: a themed window from the kit's fixture, a
// temporary folder and a fresh world per test.
class EditorEntryTest : public test::KitTest {
protected:
    // Open dialogs are closed while the world they were opened with still stands; the base class
    // clears up last.
    void TearDown() override
    {
        closeRoutes();
        world.reset();
        test::KitTest::TearDown();
    }
    // mkpath also succeeds on a folder that exists, so asking twice for one name gives the same
    // path and no error.
    QString folder(const char* name)
    {
        const QString path = dir.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(path);
        return path;
    }
    // The button of an open dialog.
    QmButton* dialogButton(const QString& key) const
    {
        // Gives null while no open dialog has the button, so waitUntil can poll it until the
        // dialog is built.
        for (QmRoute* route : routes()) {
            if (auto* b = route->findChild<QmButton*>(key)) {
                return b;
            }
        }
        return nullptr;
    }

    // The editor screen over a folder of this computer held in memory, shown in the window with
    // its one file open; the test deletes the screen before the world goes.
    struct OneFile {
        // The fields are read together through a structured binding, whose names follow this
        // order.
        std::shared_ptr<test::EditorMemoryBrowser> browser;
        // Owned by the window as its child, yet deleted by the test, because it refers to the
        // world's container.
        EditorScreen* screen = nullptr;
        EditorTabPtr tab;
        ScintillaTextController* code = nullptr;
    };
    OneFile showOneFile()
    {
        OneFile shown;
        shown.browser = std::make_shared<test::EditorMemoryBrowser>();
        shown.browser->put(QStringLiteral("/srv/a.py"), QStringLiteral("a = 1\n"));
        const EditorSessionPtr session =
            world->sessions().openLocal(shown.browser, QStringLiteral("devbox"), QStringLiteral("/srv"));
        // A widget takes one layout and refuses a second, so this helper fits once per window.
        window->setLayout(new QVBoxLayout);
        shown.screen = new EditorScreen(*world->container, session->workspace(), session, window.get());
        window->layout()->addWidget(shown.screen);
        window->show();
        shown.tab = test::waitForTask(session->workspace()->open(QStringLiteral("/srv/a.py")));
        // The cast leaves code null when the tab has another kind of controller, so the tests
        // assert it before using it.
        shown.code = dynamic_cast<ScintillaTextController*>(shown.tab->controller());
        return shown;
    }

    // Removes the folder and its content when the test object goes.
    QTemporaryDir dir;
    std::unique_ptr<EditorWorld> world = std::make_unique<EditorWorld>();
};

TEST_F(EditorEntryTest, LocalFoldersOpenOnceAndAMissingOneLeavesTheRecents)
{
    const QString app = folder("app");
    const EditorSessionPtr first = test::waitForTask(openLocalFolderInEditor(window.get(), *world->container, app));
    ASSERT_TRUE(first);
    EXPECT_EQ(world->editorTarget(), first->id());
    // The name comes from the override in EditorWorld and not from the machine that runs the test.
    EXPECT_EQ(first->localMachine(), QStringLiteral("devbox"));
    // The same root, spelled with a trailing slash: the same session, the new browser let go.
    const EditorSessionPtr again = test::waitForTask(openLocalFolderInEditor(window.get(), *world->container, app + "/"));
    EXPECT_EQ(again, first);
    EXPECT_EQ(world->made, 2);
    EXPECT_EQ(world->disposed, 1);
    // The folder is listed once and without the trailing slash of the second call.
    EXPECT_EQ(world->container->read(editorLocalRecentsProvider).paths, QStringList{app});

    // Picked from the dialog, starting at the newest recent folder.
    const QString web = folder("web");
    // The fake dialog answers from this list, so the answer has to lie there before the call that
    // asks.
    world->pickers->folderAnswers.append(web);
    const EditorSessionPtr picked = test::waitForTask(openLocalFolderInEditor(window.get(), *world->container));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->root().value(), web);
    EXPECT_EQ(world->container->read(editorLocalRecentsProvider).paths, (QStringList{web, app}));

    // A folder deleted meanwhile: the toast, the folder gone from the recents, no session.
    ASSERT_TRUE(QDir(web).removeRecursively());
    // Taken before the close below, so that the close and the failed opening are counted together.
    const int before = world->disposed;
    world->sessions().close(picked->id());
    // The result is a null session: a missing folder ends in a toast and not in an exception.
    EXPECT_FALSE(test::waitForTask(openLocalFolderInEditor(window.get(), *world->container, web)));
    EXPECT_EQ(shownToast(), QStringLiteral("This folder no longer exists: ") + web);
    EXPECT_EQ(world->container->read(editorLocalRecentsProvider).paths, QStringList{app});
    EXPECT_EQ(world->disposed, before + 2); // the closed session's and the unused one
}

TEST_F(EditorEntryTest, ClosingASessionAsksOnlyWithUnsavedTabs)
{
    const QString app = folder("app");
    QFile file(app + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\n");
    file.close();
    const EditorSessionPtr session = test::waitForTask(openLocalFolderInEditor(window.get(), *world->container, app));
    ASSERT_TRUE(session);
    const EditorTabPtr tab = test::waitForTask(session->workspace()->open(app + QStringLiteral("/a.txt")));
    // replaceAll changes the controller's text alone; the file on disk still says "one", which
    // makes the tab dirty.
    tab->controller()->replaceAll(QStringLiteral("two\n"));
    ASSERT_TRUE(tab->dirty());

    // The task is kept and not awaited yet: it stops at the question, and waiting for its end here
    // would hang, with nobody to answer.
    auto closing = closeEditorSession(window.get(), *world->container, session);
    ASSERT_TRUE(test::waitUntil([&] { return dialogButton(QStringLiteral("qm-confirm-cancel")) != nullptr || !routes().isEmpty(); }));
    bool bodyHasCount = false;
    // The label is searched in the open routes, since the count of unsaved files is part of the
    // dialog's body text.
    for (QmRoute* route : routes()) {
        for (auto* label : route->findChildren<QLabel*>()) {
            bodyHasCount = bodyHasCount || label->text() == QStringLiteral("1 unsaved file(s) will be lost.");
        }
    }
    EXPECT_TRUE(bodyHasCount);
    // Closing the dialog without an answer counts as a no: the task ends and the session is still
    // there.
    closeRoutes();
    test::waitForTask(std::move(closing));
    EXPECT_TRUE(world->sessions().byId(session->id()));

    // Undone to the saved text, the tab is clean: no question.
    tab->controller()->undo();
    ASSERT_FALSE(tab->dirty());
    test::waitForTask(closeEditorSession(window.get(), *world->container, session));
    EXPECT_FALSE(world->sessions().byId(session->id()));
    // With its session closed the editor is no longer the navigation's target.
    EXPECT_EQ(world->editorTarget(), std::nullopt);
}

TEST_F(EditorEntryTest, TheStartViewShowsTheDraftsOnceThereIsOne)
{
    // Opening without an id is the editor's start state, which editorTarget() would give as
    // "<start>".
    world->container->notifier(navProvider).openEditor(std::nullopt);
    auto* view = new EditorSessionView(*world->container, std::nullopt, window.get());
    window->setLayout(new QVBoxLayout);
    window->layout()->setContentsMargins(0, 0, 0, 0);
    window->layout()->addWidget(view);
    // 900 is wide enough for the sidebar and the empty state side by side; at 600, further down,
    // the sidebar stands alone.
    window->resize(900, 600);
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("editor-no-folder")) != nullptr; }));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("editor-sources")));
    saveShot(test::editorShotsFolder(), QStringLiteral("start_view_graphite"));

    // A new file with no session goes to the drafts, and the view shows the drafts editor.
    auto making = newEditorFile(window.get(), *world->container);
    ASSERT_TRUE(test::waitUntil([&] { return dialogButton(QStringLiteral("file-name-ok")) != nullptr; }));
    // The offered name is taken as it is, which gives "untitled.txt" below. The file is made after
    // the button's call, in the task awaited next.
    dialogButton(QStringLiteral("file-name-ok"))->activate();
    test::waitForTask(std::move(making));
    const EditorWorkspacePtr drafts = world->container->read(editorWorkspacesProvider)->drafts();
    ASSERT_EQ(drafts->tabs().size(), 1u);
    EXPECT_EQ(drafts->tabs()[0]->name(), QStringLiteral("untitled.txt"));
    // The view swaps its content on a later turn of the event loop, so the drafts editor is waited
    // for and not looked up at once.
    ASSERT_TRUE(test::waitUntil([&] { return view->findChild<EditorScreen*>(QStringLiteral("editor-drafts")) != nullptr; }));
    // The drafts screen's back button closes, it does not lead to a terminal.
    auto* back = view->findChild<QmIconButton*>(QStringLiteral("editor-close"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toolTip(), QStringLiteral("Close"));

    // Closing its last tab brings the empty state back.
    drafts->close(drafts->tabs()[0]);
    ASSERT_TRUE(test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("editor-no-folder")) != nullptr; }));

    // Narrow, without drafts, the sidebar fills the view.
    window->resize(600, 600);
    ASSERT_TRUE(test::waitUntil([&] {
        return view->findChild<QWidget*>(QStringLiteral("editor-no-folder")) == nullptr
               && view->findChild<QWidget*>(QStringLiteral("editor-sidebar")) != nullptr;
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the wide layout's handle goes later
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("editor-sidebar-handle")));
}

TEST_F(EditorEntryTest, SaveIsOffWhileASaveOfTheTabRuns)
{
    auto browser = std::make_shared<test::EditorMemoryBrowser>();
    browser->put(QStringLiteral("/srv/a.txt"), QStringLiteral("one\n"));
    const EditorSessionPtr session = world->sessions().openLocal(browser, QStringLiteral("devbox"), QStringLiteral("/srv"));
    auto* screen = new EditorScreen(*world->container, session->workspace(), session, window.get());
    window->setLayout(new QVBoxLayout);
    window->layout()->addWidget(screen);
    const EditorTabPtr tab = test::waitForTask(session->workspace()->open(QStringLiteral("/srv/a.txt")));
    tab->controller()->replaceAll(QStringLiteral("two\n"));
    // Looks the button up afresh on each call, since the screen may build its bar again. Deferred
    // deletes run first, so that a button already replaced is not the one found.
    const auto save = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->findChild<QmInteractive*>(QStringLiteral("editor-save"));
    };
    // The button may be missing for a moment during a rebuild, hence the null check inside the
    // poll.
    ASSERT_TRUE(test::waitUntil([&] { return save() && save()->isSurfaceEnabled(); }));
    // With a gate set, the browser holds the save until the event fires, which leaves time to look
    // at the state in between.
    browser->gate = OnceEvent();
    auto saving = screen->saving().save(tab);
    ASSERT_TRUE(test::waitUntil([&] { return tab->saving(); }));
    EXPECT_FALSE(save()->isSurfaceEnabled());
    // The event is taken out and the gate cleared before it fires, so the save goes on without
    // meeting the gate a second time.
    OnceEvent open = *browser->gate;
    browser->gate.reset();
    open.fire();
    test::waitForTask(std::move(saving));
    EXPECT_EQ(browser->textOf(QStringLiteral("/srv/a.txt")), QStringLiteral("two\n"));
    EXPECT_FALSE(tab->dirty());
    // Left to the window, the screen would go only after the world, and it refers to the world's
    // container.
    delete screen;
}

// The gutter draws the current line's number in a colour of its own, and follows the cursor and
// the scrolling.
TEST_F(EditorEntryTest, TheGutterDrawsTheCurrentLinesNumberInItsOwnColour)
{
    auto browser = std::make_shared<test::EditorMemoryBrowser>();
    browser->put(QStringLiteral("/srv/lines.txt"), QStringLiteral("line\n").repeated(400));
    const EditorSessionPtr session = world->sessions().openLocal(browser, QStringLiteral("devbox"), QStringLiteral("/srv"));
    auto* screen = new EditorScreen(*world->container, session->workspace(), session, window.get());
    // The guard also runs when an ASSERT leaves the test early, so the screen is gone before
    // TearDown drops the world.
    const auto removeScreen = qScopeGuard([&] { delete screen; });
    window->setLayout(new QVBoxLayout);
    window->layout()->addWidget(screen);
    const EditorTabPtr tab = test::waitForTask(session->workspace()->open(QStringLiteral("/srv/lines.txt")));
    auto* code = dynamic_cast<ScintillaTextController*>(tab->controller());
    ASSERT_TRUE(code);
    ASSERT_TRUE(test::waitUntil([&] { return code->editor() != nullptr && code->editor()->isVisible(); }));
    QsciScintilla* editor = code->editor();
    // The gutter is a text margin, whose style Scintilla keeps per line; the colour is then a
    // property of that style.
    const auto styleOf = [&](int line) { return editor->SendScintilla(QsciScintillaBase::SCI_MARGINGETSTYLE, line); };
    const auto foreOf = [&](int line) { return editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, styleOf(line)); };
    const auto numberOf = [&](int line) {
        QByteArray text(16, '\0');
        const long length = editor->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, line, text.constData());
        return QString::fromLatin1(text.left(int(length)));
    };
    editor->setCursorPosition(2, 0);
    // The gutter is drawn again after the cursor has moved, not within the call, so the change is
    // waited for.
    ASSERT_TRUE(test::waitUntil([&] { return styleOf(2) != styleOf(1); }));
    EXPECT_EQ(numberOf(2), QStringLiteral("3"));
    EXPECT_EQ(styleOf(1), styleOf(3));
    EXPECT_NE(foreOf(2), foreOf(1)) << "the current line's number has a colour of its own";
    const long others = foreOf(1);

    editor->setCursorPosition(0, 0);
    ASSERT_TRUE(test::waitUntil([&] { return foreOf(0) != others; }));
    EXPECT_EQ(foreOf(2), others) << "the old line's number is drawn as the others again";

    // Lines scrolled into view are numbered too.
    editor->setFirstVisibleLine(300);
    ASSERT_TRUE(test::waitUntil([&] { return numberOf(305) == QStringLiteral("306"); }));
    EXPECT_EQ(foreOf(305), others);
}

// The line numbers' gutter fits the longest number of the text, and grows with it; the find bar
// searches typed queries and edits once the keys pause, yet a step through the matches always
// works on the text as it is.
TEST_F(EditorEntryTest, TheGutterFitsTheLineCountAndFindStepsThroughTheCurrentText)
{
    auto browser = std::make_shared<test::EditorMemoryBrowser>();
    browser->put(QStringLiteral("/srv/long.txt"), QStringLiteral("x\n").repeated(78350) + QStringLiteral("needle\n"));
    const EditorSessionPtr session = world->sessions().openLocal(browser, QStringLiteral("devbox"), QStringLiteral("/srv"));
    auto* screen = new EditorScreen(*world->container, session->workspace(), session, window.get());
    const auto removeScreen = qScopeGuard([&] { delete screen; });
    window->setLayout(new QVBoxLayout);
    window->layout()->addWidget(screen);
    const EditorTabPtr tab = test::waitForTask(session->workspace()->open(QStringLiteral("/srv/long.txt")));
    auto* code = dynamic_cast<ScintillaTextController*>(tab->controller());
    ASSERT_TRUE(code);
    ASSERT_TRUE(test::waitUntil([&] { return code->editor() != nullptr && code->editor()->isVisible(); }));
    QsciScintilla* editor = code->editor();
    // Measured in the gutter's own style, so the comparison holds for whatever font the machine
    // provides.
    const auto numberWidth = [&](const char* text) {
        return int(editor->SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH, QsciScintillaBase::STYLE_LINENUMBER, text));
    };
    EXPECT_GT(editor->marginWidth(0), numberWidth("78351")) << "line 78351 is shown whole";
    // The text goes from five-digit to six-digit line numbers, which the old width would cut off.
    code->replaceAll(QStringLiteral("x\n").repeated(123456));
    EXPECT_TRUE(test::waitUntil([&] { return editor->marginWidth(0) > numberWidth("123456"); })) << "it grows";

    code->replaceAll(QStringLiteral("one needle\ntwo\n"));
    auto* find = dynamic_cast<EditorFind*>(tab->findController());
    ASSERT_TRUE(find);
    find->findMode();
    // typeQuery leaves the search to a pause in typing, unlike setQuery, after which other tests
    // read the matches at once. The steps below fall within that pause.
    find->typeQuery(QStringLiteral("needle"));
    // Typed in the pause: the step takes the query and the text as they are now.
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
    code->replaceAll(QStringLiteral("a needle, the needle\n"));
    find->next();
    ASSERT_EQ(find->matches().size(), 2u);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("needle"));
    // In "a needle, the needle" the word starts at 0-based columns 2 and 14, and it is six long:
    // the step has to end on 14 to 20.
    int fromLine = 0;
    int from = 0;
    int toLine = 0;
    int to = 0;
    editor->getSelection(&fromLine, &from, &toLine, &to);
    EXPECT_EQ(std::pair(from, to), std::pair(14, 20)) << "the second needle of the new text";
    // Edits alone are searched once the keys rest.
    code->replaceAll(QStringLiteral("needle needle needle\n"));
    ASSERT_TRUE(test::waitUntil([&] { return find->matches().size() == 3u; }));
}

// The explorer keeps its expanded folders and its scroll position when a file opens (the screen
// rebuilds) and when the screen is shown again.
TEST_F(EditorEntryTest, TheTreeKeepsItsExpandedFoldersAndScrollAcrossRebuilds)
{
    auto browser = std::make_shared<test::EditorMemoryBrowser>();
    for (int i = 0; i < 60; ++i) {
        // The numbers are padded to two digits, file00 to file59, so sorting by name gives the
        // order of the numbers and file59 comes last.
        browser->put(QStringLiteral("/srv/src/file%1.c").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("int x;\n"));
    }
    const EditorSessionPtr session = world->sessions().openLocal(browser, QStringLiteral("devbox"), QStringLiteral("/srv"));
    // A low window keeps the list much shorter than its 60 rows, so there is something to scroll.
    window->resize(900, 400);
    window->setLayout(new QVBoxLayout);
    auto* screen = new EditorScreen(*world->container, session->workspace(), session, window.get());
    // The guard holds the variable by reference, so at the end it deletes the second screen made
    // below and not the first.
    const auto removeScreen = qScopeGuard([&] { delete screen; });
    window->layout()->addWidget(screen);
    window->show();
    const auto tree = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->tree();
    };
    // Rows are found by the path in their object name; null while the tree or the row is not built
    // yet.
    const auto row = [&](const QString& path) {
        return tree() ? tree()->findChild<QmInteractive*>(QStringLiteral("tree-") + path) : nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return row(QStringLiteral("/srv/src")) != nullptr; }));
    row(QStringLiteral("/srv/src"))->activate();
    // The row of the last name serves as the sign that the folder's listing has been shown.
    ASSERT_TRUE(test::waitUntil([&] { return row(QStringLiteral("/srv/src/file59.c")) != nullptr; }));
    auto* bar = tree()->findChild<QScrollArea*>(QStringLiteral("tree-list"))->verticalScrollBar();
    // The bar gets its range once the rows are laid out; a value set before that would be cut to
    // the smaller maximum.
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 200; }));
    bar->setValue(200);

    // Opening a file rebuilds the screen.
    row(QStringLiteral("/srv/src/file30.c"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return session->workspace()->tabs().size() == 1u; }));
    // Tree and scroll bar are looked up anew, because the bar used above may belong to a tree that
    // the rebuild has replaced.
    const auto keptView = [&] {
        EditorTree* now = tree();
        return now != nullptr && now->model().isExpanded(QStringLiteral("/srv/src")) &&
               now->findChild<QScrollArea*>(QStringLiteral("tree-list"))->verticalScrollBar()->value() == 200;
    };
    ASSERT_TRUE(test::waitUntil(keptView)) << "the folder stays open and the list where it was";

    // A screen shown again for the session.
    delete screen;
    // Nothing of the first screen is left, so the open folder and the position of 200 have to come
    // from something that outlives it.
    screen = new EditorScreen(*world->container, session->workspace(), session, window.get());
    window->layout()->addWidget(screen);
    EXPECT_TRUE(test::waitUntil(keptView));
}

// The open editor follows the settings as they change: a zoom resizes its text and a new key
// binding works at once.
TEST_F(EditorEntryTest, TheOpenEditorFollowsTheFontSizeAndTheKeymap)
{
    // Waits for the stored settings first, so that the zoom and the new binding change loaded
    // values.
    test::waitForTask(world->container->notifier(deviceSettingsProvider).whenLoaded());
    const OneFile shown = showOneFile();
    const auto removeScreen = qScopeGuard([&] { delete shown.screen; });
    const auto& [browser, screen, tab, code] = shown;
    ASSERT_TRUE(code);
    ASSERT_TRUE(test::waitUntil([&] { return code->editor() != nullptr && code->editor()->isVisible(); }));
    // The fractional size counts hundredths of a point, so a zoom step smaller than a point shows
    // as well.
    const auto textSize = [&] {
        return code->editor()->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL, 0);
    };
    const long before = textSize();
    test::waitForTask(world->container->notifier(deviceSettingsProvider).zoomIn());
    EXPECT_TRUE(test::waitUntil([&] { return textSize() > before; })) << "zooming resizes the open editor";

    test::waitForTask(world->container->notifier(deviceSettingsProvider)
                          .setShortcut(QStringLiteral("editor_save"), QStringLiteral("primary+j")));
    // The tab needs a change, or there would be nothing for the save key to write.
    tab->controller()->replaceAll(QStringLiteral("a = 2\n"));
    // A widget has the focus only in an active window, so the code view gets both before the key
    // is sent.
    QApplication::setActiveWindow(window.get());
    code->editor()->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(code->editor(), Qt::Key_J, Qt::ControlModifier);
    // Judged by the file's content and not by the tab's state: the text can have got there through
    // the new key alone.
    EXPECT_TRUE(test::waitUntil([&] { return browser->textOf(QStringLiteral("/srv/a.py")) == QStringLiteral("a = 2\n"); }))
        << "the new binding saves";
}

// Sets no group; a test that files the host in one adds the group id itself.
HostItem hostNamed(const char* id, const char* label)
{
    HostItem h;
    h.id = QString::fromLatin1(id);
    h.label = QString::fromLatin1(label);
    h.address = QStringLiteral("10.0.0.1");
    return h;
}

// The window takes the app theme as the program applies it; the open code view repaints in the new
// colours without being reopened.
TEST_F(EditorEntryTest, TheOpenEditorFollowsAnAppThemeChange)
{
    // The theme host is one per process, so what an earlier test applied is put back at the end;
    // it is null when none was.
    const std::shared_ptr<const AppTheme> previous = QmThemeHost::instance().current();
    const auto restore = qScopeGuard([&] {
        if (previous) {
            QmThemeHost::instance().apply(*previous, false);
        }
    });
    // Without a theme of its own the window falls back to the host's, and so follows
    // applyAppTheme.
    QmThemeHost::setScopedTheme(window.get(), nullptr);
    applyAppTheme(QStringLiteral("graphite"), true, QStringLiteral("Geist"));
    const OneFile shown = showOneFile();
    const auto removeScreen = qScopeGuard([&] { delete shown.screen; });
    const auto& [browser, screen, tab, code] = shown;
    ASSERT_TRUE(code);
    ASSERT_TRUE(test::waitUntil([&] { return code->editor() != nullptr && code->editor()->isVisible(); }));
    // Read as a QRgb, Scintilla's number has red and blue swapped. rgb() gives an opaque value, as
    // expected() does, so the two can be compared.
    const auto paper = [&] {
        return QColor::fromRgb(static_cast<QRgb>(code->editor()->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK,
                                                                                 QsciScintillaBase::STYLE_DEFAULT)))
            .rgb();
    };
    // Scintilla keeps colours as 0xBBGGRR.
    const auto expected = [&] {
        // Worked out anew at each poll from the theme the screen has at that moment, so it moves
        // along while the host blends.
        const QColor c = editorStyle(qm(screen).colors, tab->languageId(), 13).background;
        return QColor(c.blue(), c.green(), c.red()).rgb();
    };
    // After an earlier theme in this process the change blends: the dark colours are those it
    // ends on.
    ASSERT_TRUE(test::waitUntil([&] { return !QmThemeHost::instance().blending() && paper() == expected(); }));
    const QRgb dark = paper();

    // The first half of the condition below is needed: until the change arrives, the old paper
    // would still agree with the old expectation and the wait would end at once.
    ASSERT_TRUE(applyAppTheme(QStringLiteral("papier"), true, QStringLiteral("Geist")));
    // The host may blend from the old colours to the new ones; the editor ends on the new.
    EXPECT_TRUE(test::waitUntil([&] { return paper() != dark && paper() == expected(); }, 3000))
        << "the open editor takes the new colours";
}

TEST_F(EditorEntryTest, ADraftGoesStraightToTheSaveDialogWithoutHostsAndAsksWhereWithThem)
{
    const EditorWorkspacePtr drafts = world->container->read(editorWorkspacesProvider)->drafts();
    const EditorTabPtr tab = drafts->newDraft(QStringLiteral("notes.md"));
    tab->controller()->replaceAll(QStringLiteral("# Notes\n"));
    // Drafts belong to no session, so the screen is given the workspace and a null session.
    auto* screen = new EditorScreen(*world->container, drafts, nullptr, window.get());
    window->setLayout(new QVBoxLayout);
    window->layout()->addWidget(screen);
    QCoreApplication::processEvents();

    const QString target = folder("out") + QStringLiteral("/notes.md");
    // The only question is the fake save dialog's: the vault holds no host yet, so where to save
    // needs no asking.
    world->pickers->saveAnswers.append(target);
    test::waitForTask(screen->saving().save(tab));
    EXPECT_TRUE(routes().isEmpty());
    // Once saved, the tab stops being a draft: the draft name goes and the document carries the
    // chosen path.
    EXPECT_FALSE(tab->draftName().has_value());
    EXPECT_EQ(tab->document().path, target);
    EXPECT_FALSE(tab->dirty());
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("# Notes\n"));
    // What enters the recents is the folder of the saved file and not the file.
    EXPECT_EQ(world->container->read(editorLocalRecentsProvider).paths, QStringList{folder("out")});

    // With hosts the dialog asks, this computer first, then the hosts by label whatever the case.
    world->vault->setStatus(VaultStatus::unlocked);
    // The hosts arrive in the reverse of the expected order, and a comparison by character code
    // would put "Beta" before "alpha"; neither can pass for the order by label.
    world->vault->arrive(VaultItem(hostNamed("g", "gamma")));
    world->vault->arrive(VaultItem(hostNamed("b", "Beta")));
    world->vault->arrive(VaultItem(hostNamed("a", "alpha")));
    const EditorTabPtr second = drafts->newDraft(QStringLiteral("more.md"));
    auto asking = screen->saving().save(second);
    ASSERT_TRUE(test::waitUntil([&] { return dialogButton(QStringLiteral("save-where-local")) != nullptr; }));
    QStringList order;
    for (QmRoute* route : routes()) {
        for (auto* b : route->findChildren<QmButton*>()) {
            if (b->objectName().startsWith(QStringLiteral("save-where-"))) {
                // Cuts off "save-where-", which is 11 characters long.
                order << b->objectName().mid(11);
            }
        }
    }
    EXPECT_EQ(order, (QStringList{"local", "a", "b", "g", "cancel"}));
    dialogButton(QStringLiteral("save-where-cancel"))->activate();
    test::waitForTask(std::move(asking));
    // Cancelling leaves the draft as it was, name included, so it can be saved later.
    EXPECT_TRUE(second->draftName().has_value());
    delete screen;
}

TEST_F(EditorEntryTest, AHostIsCarriedByItsSshSessionNeverByALocalShell)
{
    // A published local shell carries the host's id: the editor opens an SSH session instead.
    auto local = std::make_shared<test::FakeLocalTerminalSession>(QStringLiteral("local-1"));
    local->host = QStringLiteral("h1");
    world->manager->sessions().set({local});
    const HostItem web = hostNamed("h1", "web");
    const EditorSessionPtr session = test::waitForTask(openHostInEditor(window.get(), *world->container, web));
    ASSERT_TRUE(session);
    // "t-1" is the first terminal that ExecSessions opened, so the one put into the list above was
    // not taken.
    EXPECT_EQ(session->terminal()->id(), QStringLiteral("t-1"));
    // No folder was asked for, so the root is the start folder of the memory tree.
    EXPECT_EQ(session->root().value(), QStringLiteral("/home/me"));
    EXPECT_EQ(shownToast(), QStringLiteral("A terminal session was opened on web to carry the editor."));
    EXPECT_EQ(world->editorTarget(), session->id());
    EXPECT_EQ(world->sftp->made, 1);

    // Again without a folder: the same session, no second browser, no second terminal.
    const EditorSessionPtr again = test::waitForTask(openHostInEditor(window.get(), *world->container, web));
    EXPECT_EQ(again, session);
    // The three counts and ids together show reuse: one pane browser, one opened terminal and the
    // very same session.
    EXPECT_EQ(world->sftp->made, 1);
    EXPECT_EQ(world->manager->opened, 1);

    // A file of another folder opened alone keeps the root; a missing one toasts and stays put.
    world->sftp->tree->addFile(QStringLiteral("/srv/x.txt"), QStringLiteral("x"), MemorySftpBrowser::referenceTime());
    OpenInEditorOptions single;
    single.path = QStringLiteral("/srv/x.txt");
    // With fileOnly the file opens as a tab and the session's root stays where it is, although the
    // file lies outside it.
    single.fileOnly = true;
    test::waitForTask(openInEditor(window.get(), *world->container, session->terminal(), single));
    EXPECT_EQ(session->root().value(), QStringLiteral("/home/me"));
    ASSERT_EQ(session->workspace()->tabs().size(), 1u);
    single.path = QStringLiteral("/srv/gone.txt");
    test::waitForTask(openInEditor(window.get(), *world->container, session->terminal(), single));
    EXPECT_EQ(shownToast(), QStringLiteral("Could not open “gone.txt”: No such file: /srv/gone.txt"));
    // The failed opening leaves no empty tab behind; the one tab is still that of x.txt.
    EXPECT_EQ(session->workspace()->tabs().size(), 1u);
}

TEST_F(EditorEntryTest, EditorSessionsAreFiledInTheRailWithTheirTerminalOrUnderThisComputer)
{
    GroupItem group;
    group.id = QStringLiteral("g");
    group.label = QStringLiteral("Prod");
    HostItem web = hostNamed("h1", "web");
    // The group id on the host decides which block of the rail its editor goes to.
    web.groupId = QStringLiteral("g");
    const EditorSessionPtr local = test::waitForTask(openLocalFolderInEditor(window.get(), *world->container, folder("app")));
    const EditorSessionPtr onHost = test::waitForTask(openHostInEditor(window.get(), *world->container, web));
    ASSERT_TRUE(local && onHost);
    // The editor on the host goes to the host's group, while the one on this computer gets a block
    // under a key of its own, placed last.
    const std::vector<RailBlock> blocks = railBlocks({}, {web}, {group}, world->sessions().sessions().value());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].key, QStringLiteral("g"));
    EXPECT_EQ(blocks[0].editors, std::vector<EditorSessionPtr>{onHost});
    EXPECT_EQ(blocks[1].key, kRailLocalKey);
    EXPECT_EQ(blocks[1].editors, std::vector<EditorSessionPtr>{local});

    // The rail lists both; a tap shows the session, its close button closes it.
    world->vault->setStatus(VaultStatus::unlocked);
    world->vault->arrive(VaultItem(group));
    world->vault->arrive(VaultItem(web));
    for (const char* theme : {"graphite", "papier"}) {
        // A new window per theme, so setLayout below meets a widget without a layout. The window
        // of the last turn stays and is used after the loop.
        makeWindow(test::kitTheme(theme), QSize(240, 520));
        window->setLayout(new QVBoxLayout);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        auto* rail = new SessionRailView(*world->container, false, true, window.get());
        window->layout()->addWidget(rail);
        QCoreApplication::processEvents();
        auto* entry = rail->findChild<QmInteractive*>(QStringLiteral("rail-editor-") + local->id());
        ASSERT_TRUE(entry);
        // The accessible name ends in the root folder's own name, not its path.
        EXPECT_EQ(entry->accessibleName(), QStringLiteral("Editor · app"));
        saveShot(test::editorShotsFolder(), QStringLiteral("rail_%1").arg(QLatin1String(theme)));
        // The rail may have been rebuilt meanwhile.
        entry = rail->findChild<QmInteractive*>(QStringLiteral("rail-editor-") + local->id());
        ASSERT_TRUE(entry);
        entry->activate();
        EXPECT_EQ(world->editorTarget(), local->id());
    }
    // The rail is found again through the window, because the pointer inside the loop is out of
    // scope here.
    auto* rail = window->findChild<SessionRailView*>();
    auto* close = rail->findChild<QmIconButton*>(QStringLiteral("rail-editor-close-") + local->id());
    ASSERT_TRUE(close);
    close->activate();
    // The session is clean, so closing asks nothing; it is still waited for, as the button's call
    // returns before the close is done.
    ASSERT_TRUE(test::waitUntil([&] { return !world->sessions().byId(local->id()); }));
}

TEST(EditorCodeView, DirtyFollowsEveryChangeOfTheCodeView)
{
    RemoteDocument document;
    document.path = QStringLiteral("/srv/a.py");
    document.text = QStringLiteral("a = 1\n");
    // The tab is built directly, with no screen or workspace around it, so dirty() has to work
    // without either of them reporting changes.
    EditorTabImpl tab(document, std::make_shared<ScintillaControllers>(), 4, std::nullopt);
    auto* code = dynamic_cast<ScintillaTextController*>(tab.controller());
    ASSERT_TRUE(code);
    EXPECT_FALSE(tab.dirty());
    quint64 revision = code->revision();
    code->replaceAll(QStringLiteral("changed\n"));
    EXPECT_GT(code->revision(), revision);
    EXPECT_TRUE(tab.dirty());
    // Asked twice on purpose: reading the mark must not change it.
    EXPECT_TRUE(tab.dirty());
    // Back to the clean text by undo, and by typing it again: clean both times.
    revision = code->revision();
    code->undo();
    EXPECT_GT(code->revision(), revision);
    EXPECT_EQ(code->text(), QStringLiteral("a = 1\n"));
    EXPECT_FALSE(tab.dirty());
    // Redo leaves the clean text again, so the mark follows in both directions through the
    // history.
    code->redo();
    EXPECT_TRUE(tab.dirty());
    // This is a new edit and not a step back, yet the tab is clean: what counts is that the text
    // equals the saved one, not how many changes were made.
    code->replaceAll(QStringLiteral("a = 1\n"));
    EXPECT_FALSE(tab.dirty());
}

TEST(EditorCommands, FolderOfAFileAndTheRunOutput)
{
    struct DirCase {
        const char* path;
        const char* dir;
    };
    // A file directly under the root and a bare name both give "/", so the result is not empty for
    // either.
    for (const DirCase& c : std::vector<DirCase>{{"/srv/app/main.py", "/srv/app"}, {"/x.py", "/"}, {"x.py", "/"}}) {
        EXPECT_EQ(editorDirOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.dir)) << c.path;
    }
    struct OutputCase {
        const char* out;
        const char* err;
        bool truncated;
        const char* shown;
    };
    // Standard output comes first and standard error after it on a line of its own; "a" and "a\n"
    // before "b" both give one line break. A cut output gets its note in brackets at the end, and
    // nothing at all gives the placeholder.
    for (const OutputCase& c : std::vector<OutputCase>{
             {"", "", false, "No output"},
             {"a", "b", false, "a\nb"},
             {"a\n", "b", false, "a\nb"},
             {"", "boom", false, "boom"},
             {"x", "", true, "x\n[output truncated]"},
         }) {
        CommandResult result;
        result.stdoutText = QString::fromUtf8(c.out);
        result.stderrText = QString::fromUtf8(c.err);
        result.truncated = c.truncated;
        EXPECT_EQ(editorRunOutputText(result, QStringLiteral("output truncated"), QStringLiteral("No output")).toStdString(),
                  c.shown);
    }
}

// ---- The screen over a host --------------------------------------------------------------------

class EditorScreenOnHost : public test::SftpHostFixture {
protected:
    EditorScreenOnHost() : test::SftpHostFixture(QStringLiteral("editor-screen")) {}

    // The base class runs first: it provides the host's browser and the root folder used below.
    // The session is opened here, but the screen is left to showScreen(), so a test can prepare
    // files before the tree reads them.
    void SetUp() override
    {
        test::SftpHostFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1100, 700);
        // The language is fixed to English, because the tests compare the words shown.
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        QmThemeHost::setScopedTheme(window.get(), test::kitTheme());
        window->setLayout(new QVBoxLayout);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        window->show();
        terminal = std::make_shared<test::FakeTerminalSession>(QStringLiteral("t-1"));
        // The host id makes commands go through the session manager's runCommand; one test clears
        // it to get the local path instead.
        terminal->host = QStringLiteral("h1");
        // The pane goes over the fixture's own SFTP link, so opening and saving touch real files
        // on the host.
        auto pane = std::make_shared<EngineSftpBrowser>(EngineSftpBrowser::over(browser), nullptr,
                                                        std::function<QString()>(), &editorLanguageOf);
        EditorSessions::OpenOptions options;
        options.browser = pane;
        session = world.sessions().open(root, true, terminal, options);
    }
    // Takes things down from the outside in: dialogs, screen and window, then the sessions with
    // their tabs, and last the fixture with the link they use.
    void TearDown() override
    {
        for (QObject* child : window->children()) {
            if (auto* route = qobject_cast<QmRoute*>(child)) {
                route->pop();
            }
        }
        // Deleting null does nothing, so a test that removes the screen itself must set the
        // pointer to null.
        delete screen;
        window.reset();
        world.sessions().closeAll();
        test::SftpHostFixture::TearDown();
    }
    // Makes a screen for the session held at that moment. The pointer is overwritten, so a test
    // that shows a second screen deletes the first one before.
    void showScreen()
    {
        screen = new EditorScreen(*world.container, session->workspace(), session, window.get());
        window->layout()->addWidget(screen);
        QCoreApplication::processEvents();
    }
    // Passes over dialogs that are closing: an answered one stays a child of the window for a
    // while, and its buttons would be found in place of the next one's.
    QmButton* dialogButton(const QString& key) const
    {
        for (QObject* child : window->children()) {
            if (auto* route = qobject_cast<QmRoute*>(child); route && !route->isClosing()) {
                if (auto* b = route->findChild<QmButton*>(key)) {
                    return b;
                }
            }
        }
        return nullptr;
    }
    // Needs a screen shown. The result is null while the bar lacks the control and may be replaced
    // at a rebuild, so it is not kept.
    QmInteractive* control(const char* key) const { return screen->findChild<QmInteractive*>(QString::fromLatin1(key)); }
    // Reads with cat on the host and not through the editor's browser, so it tells what really
    // arrived. The path stands in single quotes, so a name with a quote in it does not fit here.
    QString hostText(const char* name) { return sh(QStringLiteral("cat '%1'").arg(at(name))).stdoutText; }
    // Runs the event loop once after the file is open, so the screen has had a turn to take in the
    // new tab.
    EditorTabPtr open(const char* name)
    {
        EditorTabPtr tab = test::waitForTask(session->workspace()->open(at(name)));
        QCoreApplication::processEvents();
        return tab;
    }

    // Declared first and so destroyed last: the members below that came from it go before it does.
    EditorWorld world;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<test::FakeTerminalSession> terminal;
    // Opened in SetUp; a test may put another session here, and TearDown closes them all through
    // the world.
    EditorSessionPtr session;
    // A child of the window, but deleted by hand ahead of it and of the sessions.
    EditorScreen* screen = nullptr;
};

TEST_F(EditorScreenOnHost, SaveThenAConflictAnsweredWithReloadAndASaveAsBesideIt)
{
    // The escape is double: the literal's \\n reaches the shell as \n, and printf turns that into
    // the line break.
    sh(QStringLiteral("printf 'print(1)\\n' > '%1'").arg(at("main.py")));
    showScreen();
    const EditorTabPtr tab = open("main.py");
    ASSERT_TRUE(tab);
    ASSERT_TRUE(test::waitUntil([&] { return control("editor-save") != nullptr; }));
    // Clean: nothing to save.
    EXPECT_FALSE(control("editor-save")->isSurfaceEnabled());

    tab->controller()->replaceAll(QStringLiteral("print(2)\n"));
    // The bar follows the tab's state on a later turn, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return control("editor-save")->isSurfaceEnabled(); }));
    ASSERT_TRUE(screen->findChild<QWidget*>(QStringLiteral("editor-dirty-") + at("main.py")));
    // The quit question knows of the unsaved tab.
    EXPECT_EQ(world.container->read(desktopEditorsProvider).unsavedTabs, 1);
    // The list of open editors stands apart from the count of unsaved tabs: it names the session
    // whether its tabs are dirty or not.
    ASSERT_EQ(world.container->read(desktopEditorsProvider).refs.size(), 1u);
    EXPECT_EQ(world.container->read(desktopEditorsProvider).refs[0].id, session->id());
    test::waitForTask(screen->saving().save(tab));
    // The count falls with the save itself; no tab had to be closed for it.
    EXPECT_EQ(world.container->read(desktopEditorsProvider).unsavedTabs, 0);
    EXPECT_EQ(hostText("main.py"), QStringLiteral("print(2)\n"));
    EXPECT_FALSE(tab->dirty());
    EXPECT_EQ(shownToast(), QStringLiteral("“main.py” saved"));

    // Changed on the host meanwhile; the next save meets the conflict dialog.
    sh(QStringLiteral("sleep 1; printf 'theirs = True\\n' > '%1'").arg(at("main.py")));
    // The tab still goes by what its own save left on the host. SFTP gives file times in whole
    // seconds, and the pause above puts the foreign change in a later one.
    tab->controller()->replaceAll(QStringLiteral("mine = True\n"));
    // The save stops at the dialog, so its task is awaited only after the button was pressed.
    auto saving = screen->saving().save(tab);
    ASSERT_TRUE(test::waitUntil([&] { return dialogButton(QStringLiteral("conflict-reload")) != nullptr; }, 10000));
    dialogButton(QStringLiteral("conflict-reload"))->activate();
    test::waitForTask(std::move(saving));
    // Reload gives up the tab's own text and takes the host's, which is then the new clean state;
    // nothing was written over the other change.
    EXPECT_EQ(tab->controller()->text(), QStringLiteral("theirs = True\n"));
    EXPECT_FALSE(tab->dirty());
    EXPECT_EQ(hostText("main.py"), QStringLiteral("theirs = True\n"));

    // Save as a relative name lands beside the file; the old file keeps its text.
    tab->controller()->replaceAll(QStringLiteral("copy = 1\n"));
    auto savingAs = screen->saving().saveAs(tab);
    ASSERT_TRUE(test::waitUntil([&] { return dialogButton(QStringLiteral("file-name-ok")) != nullptr; }));
    // The lambda is called on the spot: it walks the open dialogs and gives null when none has the
    // field, which the assertion after it catches.
    auto* field = [&]() -> QmTextField* {
        for (QObject* child : window->children()) {
            if (auto* route = qobject_cast<QmRoute*>(child)) {
                if (auto* f = route->findChild<QmTextField*>(QStringLiteral("file-name"))) {
                    return f;
                }
            }
        }
        return nullptr;
    }();
    ASSERT_TRUE(field);
    field->focusEditor();
    // Selects the offered name, so that the keys typed next replace it instead of adding to it.
    QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
    // The extension keeps its own field: the name is typed without it.
    QTest::keyClicks(field->editor(), QStringLiteral("notes"));
    dialogButton(QStringLiteral("file-name-ok"))->activate();
    test::waitForTask(std::move(savingAs));
    // From now on the tab belongs to the new file: "notes" with the kept extension "py", in the
    // folder of main.py.
    EXPECT_EQ(tab->document().path, at("notes.py"));
    EXPECT_EQ(hostText("notes.py"), QStringLiteral("copy = 1\n"));
    EXPECT_EQ(hostText("main.py"), QStringLiteral("theirs = True\n"));
}

// The tree's name questions are the file screens' own: an extension picker, and a name with "/"
// or a NUL refused in place with "Invalid name" instead of reaching the host.
TEST_F(EditorScreenOnHost, TheTreesNameDialogsRefuseInvalidNamesAndOfferExtensions)
{
    sh(QStringLiteral("printf 'A=1\\n' > '%1'").arg(at(".env.local")));
    showScreen();
    // The screen builds its tree anew on rebuilds: the one shown now.
    const auto shownTree = [&]() -> EditorTree* {
        EditorTree* found = nullptr;
        test::waitUntil([&] {
            // A replaced tree can stay among the screen's children until its deferred delete runs,
            // so the visible one is chosen.
            for (EditorTree* t : screen->findChildren<EditorTree*>()) {
                found = t->isVisible() ? t : found;
            }
            return found != nullptr;
        });
        return found;
    };
    // Waits for the field, as a dialog opens on a later turn. Null after the time has run out,
    // which the callers assert.
    const auto field = [&](const char* key) -> QmTextField* {
        QmTextField* found = nullptr;
        test::waitUntil([&] {
            for (QObject* child : window->children()) {
                if (auto* route = qobject_cast<QmRoute*>(child); route && !route->isClosing()) {
                    found = route->findChild<QmTextField*>(QString::fromLatin1(key));
                }
            }
            return found != nullptr;
        });
        return found;
    };
    const auto retype = [](QmTextField* f, const QString& text) {
        f->focusEditor();
        QTest::keyClick(f->editor(), Qt::Key_A, Qt::ControlModifier);
        // Clears the field in a step of its own, so the typed text starts from an empty one.
        QTest::keyClick(f->editor(), Qt::Key_Backspace);
        QTest::keyClicks(f->editor(), text);
    };
    // A QString carries the NUL as an ordinary character, so its length goes beyond it; a C string
    // would end at "bad".
    const QString nul = QStringLiteral("bad") + QChar(0) + QStringLiteral("name");

    // A new file: bad names stay in the dialog, the extension comes from the picker.
    ASSERT_TRUE(shownTree());
    // The entry is made by hand for the root folder, which stands in for a right click on it. The
    // task waits in the dialog through the whole exchange below.
    auto making = shownTree()->runAction(PaneSftpEntry{.name = QStringLiteral("editor-screen"), .path = root, .isDirectory = true},
                                  TreeMenuAction::newFile);
    QmTextField* name = field("file-name");
    ASSERT_TRUE(name);
    for (const QString& bad : {QStringLiteral("a/b"), nul}) {
        // Set as a whole and not typed, as there is no key for a NUL.
        name->controller()->setText(bad);
        dialogButton(QStringLiteral("file-name-ok"))->activate();
        EXPECT_TRUE(name->hasError()) << bad.toStdString();
        // The reason is given to assistive technology as well, through the field's description.
        EXPECT_EQ(name->editor()->accessibleDescription(), QStringLiteral("Invalid name"));
    }
    retype(name, QStringLiteral("tool"));
    QmIconButton* pick = nullptr;
    for (QObject* child : window->children()) {
        if (auto* route = qobject_cast<QmRoute*>(child); route && !route->isClosing()) {
            // Keeps the first button found, so a later dialog in the list does not replace it.
            pick = pick ? pick : route->findChild<QmIconButton*>(QStringLiteral("file-extension-pick"));
        }
    }
    ASSERT_TRUE(pick);
    pick->activate();
    QmMenuRoute* menu = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QObject* child : window->children()) {
            menu = menu ? menu : qobject_cast<QmMenuRoute*>(child);
        }
        return menu != nullptr;
    }));
    // The place in the menu is checked before it is pressed, so a list in another order fails here
    // and not at the file's name.
    ASSERT_EQ(menu->list()->accessibleItem(3).name, QStringLiteral(".py"));
    menu->list()->pressAccessibleItem(3);
    ASSERT_TRUE(test::waitUntil([&] { return field("file-extension")->text() == QStringLiteral("py"); }));
    dialogButton(QStringLiteral("file-name-ok"))->activate();
    test::waitForTask(std::move(making));
    // ls -A shows hidden files too, so the whole content is compared: the refused names left
    // nothing behind.
    EXPECT_EQ(sh(QStringLiteral("ls -A '%1'").arg(root)).stdoutText, QStringLiteral(".env.local\ntool.py\n"));

    // A rename: a leading dot is part of the name, so the whole name is selected; a NUL is refused.
    auto renaming = shownTree()->runAction(PaneSftpEntry{.name = QStringLiteral(".env.local"), .path = at(".env.local")},
                                    TreeMenuAction::rename);
    name = field("entry-name");
    ASSERT_TRUE(name);
    const QmTextValue value = name->controller()->value();
    // ".env.local" has 10 characters. The greater end is taken, because a selection can run in
    // either direction.
    EXPECT_EQ(std::max(value.selectionBase, value.selectionExtent), 10);
    name->controller()->setText(nul);
    dialogButton(QStringLiteral("entry-name-ok"))->activate();
    EXPECT_TRUE(name->hasError());
    retype(name, QStringLiteral(".env"));
    dialogButton(QStringLiteral("entry-name-ok"))->activate();
    test::waitForTask(std::move(renaming));
    EXPECT_EQ(hostText(".env"), QStringLiteral("A=1\n"));
}

// Keys typed while a save is on its way are not part of what was saved: the tab stays modified
// and closing it asks. The save is held up by a proxy that keeps the link's bytes.
TEST_F(EditorScreenOnHost, TextTypedDuringASaveLeavesTheTabModified)
{
    using namespace std::chrono_literals;
    sh(QStringLiteral("printf 'one\\n' > '%1'").arg(at("typed.txt")));
    // Passes the bytes on to the host until hold() is called.
    test::TcpProxy proxy(sshd.host(), sshd.port());
    // Connects to the proxy's port in place of the server's own, so holding the proxy stops this
    // link and leaves the fixture's as it is.
    auto slow = test::waitForTask(connector.connect(
        {std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}}, {sshd.host(), proxy.port(), sshd.user()}, 10s,
        [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
    auto slowSftp = std::make_shared<SysSftpBrowser>(test::waitForTask(slow->openSftp()));
    auto other = std::make_shared<test::FakeTerminalSession>(QStringLiteral("t-2"));
    other->host = QStringLiteral("h1");
    EditorSessions::OpenOptions options;
    options.browser = std::make_shared<EngineSftpBrowser>(EngineSftpBrowser::over(slowSftp), nullptr,
                                                          std::function<QString()>(), &editorLanguageOf);
    // Takes the place of the session from SetUp, which stays open in the world until TearDown.
    session = world.sessions().open(root, true, other, options);
    showScreen();
    const EditorTabPtr tab = open("typed.txt");
    ASSERT_TRUE(tab);
    auto* code = dynamic_cast<ScintillaTextController*>(tab->controller());
    ASSERT_TRUE(code);
    QApplication::setActiveWindow(window.get());
    code->editor()->setFocus();
    // Ctrl+End goes behind the last line break, so the typed word starts a second line:
    // "one\ntwo".
    QTest::keyClick(code->editor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(code->editor(), QStringLiteral("two"));
    ASSERT_EQ(tab->controller()->text(), QStringLiteral("one\ntwo"));

    // Held before the save starts, so that none of its traffic gets through before the next keys
    // are typed.
    proxy.hold();
    auto saving = screen->saving().save(tab);
    // Without this wait the keys could arrive before the save has taken its text, and the test
    // would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return tab->saving(); }));
    QTest::keyClicks(code->editor(), QStringLiteral(" three"));
    ASSERT_EQ(tab->controller()->text(), QStringLiteral("one\ntwo three"));
    proxy.release();
    test::waitForTask(std::move(saving));
    // The host gets the text as it was when the save began, without " three".
    EXPECT_EQ(hostText("typed.txt"), QStringLiteral("one\ntwo"));
    EXPECT_TRUE(tab->dirty()) << "the keys typed during the save are not on the host";
    EXPECT_EQ(world.container->read(desktopEditorsProvider).unsavedTabs, 1);

    // The question comes because of the text typed late; a save that had marked the tab clean at
    // its end would close it silently.
    auto closing = screen->closeTab(tab);
    ASSERT_TRUE(test::waitUntil([&] { return dialogButton(QStringLiteral("confirm-cancel")) != nullptr; }));
    dialogButton(QStringLiteral("confirm-cancel"))->activate();
    test::waitForTask(std::move(closing));
    EXPECT_EQ(session->workspace()->tabs().size(), 1u) << "the tab stays after Cancel";
    // The screen and the session go before the link they use.
    delete screen;
    // Null, so that the delete in TearDown does nothing.
    screen = nullptr;
    // Proxy and link are locals that end with this body, before TearDown would close the session.
    world.sessions().close(session->id());
}

TEST_F(EditorScreenOnHost, LinkDownMakesTheEditorReadOnlyButFindStays)
{
    sh(QStringLiteral("printf 'a b a b a\\n' > '%1'").arg(at("notes.txt")));
    showScreen();
    const EditorTabPtr tab = open("notes.txt");
    // Changed beforehand, so that a save button turned off later is due to the link and not to a
    // clean tab.
    tab->controller()->replaceAll(QStringLiteral("a b a b a!\n"));
    ASSERT_TRUE(test::waitUntil([&] { return control("editor-save") && control("editor-save")->isSurfaceEnabled(); }));

    terminal->setLink(LinkState::reconnecting);
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<QWidget*>(QStringLiteral("editor-link-down")) != nullptr; }));
    auto* code = dynamic_cast<ScintillaTextController*>(tab->controller());
    ASSERT_TRUE(code);
    // Asked of the code view itself: keys are refused there, not just the buttons turned off.
    EXPECT_TRUE(code->editor()->isReadOnly());
    // The bar follows the link on its own turn, after the banner.
    EXPECT_TRUE(test::waitUntil([&] { return !control("editor-save")->isSurfaceEnabled(); }));
    // Replacing needs a text that can change, while finding does not, so the two buttons part ways
    // here.
    EXPECT_FALSE(control("editor-replace")->isSurfaceEnabled());
    EXPECT_TRUE(control("editor-find")->isSurfaceEnabled());
    // A save by key is refused with the banner's words.
    test::waitForTask(screen->saving().save(tab));
    EXPECT_EQ(shownToast(), QStringLiteral("Connection lost: read only until the link is back"));

    // Find works; the replace row stays hidden while the text cannot change.
    auto* find = dynamic_cast<EditorFind*>(tab->findController());
    ASSERT_TRUE(find);
    // Asks for the replace mode although the text is read only; the panel opens, but without that
    // row.
    find->replaceModeOn();
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<EditorFindPanel*>() != nullptr; }));
    auto* panel = screen->findChild<EditorFindPanel*>();
    EXPECT_FALSE(panel->replaceRowShown());
    // The width offered is taken as it is; the height of 42 is that of the panel without its
    // replace row.
    EXPECT_EQ(panel->preferredSize(400), QSize(400, 42));
    // The edited text "a b a b a!" holds three matches, and the count starts at the first.
    find->setQuery(QStringLiteral("a"));
    const auto count = [&] { return screen->findChild<QmElidedLabel*>(QStringLiteral("find-count"))->text(); };
    EXPECT_EQ(count(), QStringLiteral("1/3"));
    find->next();
    EXPECT_EQ(count(), QStringLiteral("2/3"));
    find->setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(count(), QStringLiteral("No results"));
    // With no match there is nothing to step to, so the button goes off as well.
    EXPECT_FALSE(screen->findChild<QmIconButton*>(QStringLiteral("find-next"))->isSurfaceEnabled());

    terminal->setLink(LinkState::connected);
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<QWidget*>(QStringLiteral("editor-link-down")) == nullptr; }));
    // The tab needs no reopening: it can be edited again as soon as the link is back.
    EXPECT_FALSE(code->editor()->isReadOnly());
}

TEST_F(EditorScreenOnHost, StatusBarGoToLineReindentAndReplace)
{
    // Three lines with a final line break make four lines in the editor, the last one empty; the
    // second and third are indented by four spaces.
    sh(QStringLiteral("printf 'if x:\\n    y = 1\\n    z = 2\\n' > '%1'").arg(at("m.py")));
    showScreen();
    const EditorTabPtr tab = open("m.py");
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<QmElidedLabel*>(QStringLiteral("editor-position")) != nullptr; }));
    const auto label = [&](const char* key) { return screen->findChild<QmElidedLabel*>(QString::fromLatin1(key))->text(); };
    EXPECT_EQ(label("editor-position"), QStringLiteral("Line 1, col. 1"));
    EXPECT_EQ(label("editor-indent"), QStringLiteral("4 spaces"));
    EXPECT_EQ(label("editor-eol"), QStringLiteral("LF"));
    EXPECT_EQ(label("editor-encoding"), QStringLiteral("UTF-8"));
    EXPECT_EQ(screen->findChild<QmButton*>(QStringLiteral("editor-language"))->label(), QStringLiteral("Python"));

    // Go to line clamps to the last line.
    auto going = editorGoToLine(screen, tab);
    QmTextField* field = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QObject* child : window->children()) {
            if (auto* route = qobject_cast<QmRoute*>(child)) {
                field = route->findChild<QmTextField*>(QStringLiteral("goto-line"));
            }
        }
        return field != nullptr;
    }));
    field->focusEditor();
    // 99 lies far beyond the text, which is what puts the clamping to the test.
    QTest::keyClicks(field->editor(), QStringLiteral("99"));
    QTest::keyClick(field->editor(), Qt::Key_Return);
    test::waitForTask(std::move(going));
    auto* code = dynamic_cast<ScintillaTextController*>(tab->controller());
    EXPECT_EQ(code->cursor().first, code->lineCount() - 1);
    ASSERT_TRUE(test::waitUntil([&] { return label("editor-position").startsWith(QStringLiteral("Line 4")); }));

    // Already well indented: a toast and no step in the history.
    editorReindent(screen, *world.container->read(editorLanguagesProvider), tab);
    EXPECT_EQ(shownToast(), QStringLiteral("Indentation already right"));
    // Text that comes out equal is not written back, or an undo step that changes nothing would
    // appear.
    EXPECT_FALSE(tab->controller()->canUndo());

    // Replace all takes a plain text literally.
    auto* find = dynamic_cast<EditorFind*>(tab->findController());
    find->replaceModeOn();
    // "= " occurs in lines two and three. In the replacement "$1" would stand for a captured group
    // if it were read as a pattern; here it must come out as written.
    find->setQuery(QStringLiteral("= "));
    find->setReplacement(QStringLiteral("$1= "));
    find->replaceAll();
    EXPECT_EQ(tab->controller()->text(), QStringLiteral("if x:\n    y $1= 1\n    z $1= 2\n"));
    // One undo takes back both replacements, so they form a single step.
    tab->controller()->undo();
    EXPECT_EQ(tab->controller()->text(), QStringLiteral("if x:\n    y = 1\n    z = 2\n"));

    // A plain text file is said to be one in the words of the language shown.
    sh(QStringLiteral("printf 'notes\\n' > '%1'").arg(at("notes.txt")));
    open("notes.txt");
    ASSERT_TRUE(test::waitUntil([&] {
        auto* language = screen->findChild<QmButton*>(QStringLiteral("editor-language"));
        return language != nullptr && language->isVisible() && language->label() == QStringLiteral("Plain text");
    })) << screen->findChild<QmButton*>(QStringLiteral("editor-language"))->label().toStdString();
}

TEST_F(EditorScreenOnHost, RunOnTheHostShowsStandardErrorAndTheExitCode)
{
    // Carries the command to the real host over the fixture's own SSH link, so quoting and exit
    // code are those of an actual shell. The manager keeps the lambda while the coroutine runs,
    // which its captured this depends on.
    world.manager->run = [this](QString command) -> QCoro::Task<CommandResult> {
        using namespace std::chrono_literals;
        auto exec = transport->exec(command, std::nullopt, 60s);
        const SshExecResult r = co_await exec;
        CommandResult result;
        result.stdoutText = r.stdoutText;
        result.stderrText = r.stderrText;
        result.exitCode = r.exitCode;
        co_return result;
    };
    sh(QStringLiteral("mkdir -p \"%1/it's here\" && printf 'import sys\\nsys.stderr.write(\"boom\\\\n\")\\nsys.exit(1)\\n' > \"%1/it's here/fail.py\"")
           .arg(root));
    showScreen();
    // The folder's name holds a single quote, so the path helper for plain names does not do here.
    const EditorTabPtr tab = test::waitForTask(session->workspace()->open(root + QStringLiteral("/it's here/fail.py")));
    QCoreApplication::processEvents();
    test::waitForTask(screen->runPanel().runFile(tab));
    ASSERT_EQ(world.manager->commands.size(), 1);
    // The folder is one quoted shell word, its quote included.
    EXPECT_TRUE(world.manager->commands[0].startsWith(QStringLiteral("h1: cd '") + root + QStringLiteral("/it'\\''s here' && ")))
        << world.manager->commands[0].toStdString();
    ASSERT_TRUE(screen->runPanel().outcome().has_value());
    ASSERT_TRUE(screen->runPanel().outcome()->result.has_value());
    // An exit code other than zero is still a result; error stays for runs that gave none.
    EXPECT_EQ(screen->runPanel().outcome()->result->exitCode, 1);
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<QWidget*>(QStringLiteral("editor-run-panel")) != nullptr; }));
    // The panel of the running state is gone once deferred deletes ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* output = screen->findChild<QPlainTextEdit*>(QStringLiteral("editor-run-output"));
    ASSERT_TRUE(output);
    // The script writes nothing to standard output, so the panel shows standard error alone, with
    // no empty line before it.
    EXPECT_EQ(output->toPlainText(), QStringLiteral("boom\n"));
    EXPECT_TRUE(screen->findChild<QmElidedLabel*>(QStringLiteral("editor-run-exit"))->text().startsWith(QStringLiteral("exit 1")));
    // A command that ran and failed is not a failed run: no toast.
    EXPECT_NE(shownToast(), QStringLiteral("Run failed"));

    for (const char* theme : {"graphite", "papier"}) {
        QmThemeHost::setScopedTheme(window.get(), test::kitTheme(theme));
        // "app" makes the code view take its colours from the window's theme, which has just
        // changed.
        screen->setThemeId(QStringLiteral("app"));
        // A fixed pause, so the picture shows the settled colours and layout.
        QTest::qWait(200);
        const QString file = test::editorShotsFolder().filePath(QStringLiteral("run_panel_%1.png").arg(QLatin1String(theme)));
        ASSERT_TRUE(window->grab().toImage().save(file));
    }

    // A run that cannot start shows its error and the toast.
    world.manager->run = [](QString) -> QCoro::Task<CommandResult> {
        throw CommandRunException(CommandRunError::timeout, QString());
        // Not reached, but it makes the lambda a coroutine: the exception then travels in the task
        // and comes out where it is awaited.
        co_return CommandResult{};
    };
    test::waitForTask(screen->runPanel().runFile(tab));
    ASSERT_TRUE(screen->runPanel().outcome()->error.has_value());
    // The exception has an empty message, so the error shown is the name of its kind.
    EXPECT_EQ(*screen->runPanel().outcome()->error, QStringLiteral("timeout"));
    EXPECT_EQ(shownToast(), QStringLiteral("Run failed"));
}

TEST_F(EditorScreenOnHost, TheRunPanelOpensAndClosesOverTimeAndTheFindBarFloatsOverTheCode)
{
    world.manager->run = [](QString) -> QCoro::Task<CommandResult> {
        CommandResult result;
        result.stdoutText = QStringLiteral("one\ntwo\nthree\n");
        result.exitCode = 0;
        co_return result;
    };
    sh(QStringLiteral("printf 'print(1)\\n' > '%1'").arg(at("run.py")));
    // The second argument is the theme's reduced motion, off here so that the panel animates; the
    // later part turns it on.
    QmThemeHost::setScopedTheme(window.get(), test::kitTheme("graphite", false));
    showScreen();
    const EditorTabPtr tab = open("run.py");
    auto* code = dynamic_cast<ScintillaTextController*>(tab->controller());
    ASSERT_TRUE(code);
    ASSERT_TRUE(test::waitUntil([&] { return code->editor()->isVisible(); }));
    // Runs the deferred deletes first, so a frame that was replaced or closed is not found again.
    const auto frame = [&]() -> QWidget* {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->findChild<QWidget*>(QStringLiteral("editor-run-frame"));
    };

    // Opening: the frame grows from nothing to the panel's height over 160 ms.
    test::waitForTask(screen->runPanel().runFile(tab));
    ASSERT_TRUE(test::waitUntil([&] { return frame() != nullptr; }));
    auto* panel = frame()->findChild<QWidget*>(QStringLiteral("editor-run-panel"));
    ASSERT_TRUE(panel);
    EXPECT_LE(panel->height(), 220);
    // On a slow machine the animation may be over and gone by now, so its values are checked only
    // if it is still there.
    if (auto* animation = frame()->findChild<QVariantAnimation*>(QStringLiteral("editor-run-animation"))) {
        EXPECT_EQ(animation->duration(), 160);
        EXPECT_EQ(animation->startValue().toInt(), 0);
    }
    // The end state: the frame is as high as the panel in it. The lower bound of 40 rules out a
    // panel that has no layout yet, for which equal heights would say nothing.
    ASSERT_TRUE(test::waitUntil([&] {
        QWidget* shown = frame();
        QWidget* inside = shown ? shown->findChild<QWidget*>(QStringLiteral("editor-run-panel")) : nullptr;
        return inside && inside->y() == 0 && shown->height() == inside->height() && inside->height() > 40;
    })) << "the panel is anchored at the frame's top";

    // Closing runs the other way, then the outcome goes.
    screen->findChild<QmIconButton*>(QStringLiteral("editor-run-close"))->activate();
    // The outcome has to last through the closing, since the panel still shows it while it
    // shrinks.
    EXPECT_TRUE(screen->runPanel().outcome().has_value()) << "still closing";
    ASSERT_TRUE(test::waitUntil([&] { return !screen->runPanel().outcome().has_value() && frame() == nullptr; }));

    // Under reduced motion the frame is at its height at once.
    QmThemeHost::setScopedTheme(window.get(), test::kitTheme("graphite", true));
    test::waitForTask(screen->runPanel().runFile(tab));
    ASSERT_TRUE(test::waitUntil([&] { return frame() != nullptr; }));
    // No animation object is made, so the frame does not even pass through a lower height.
    EXPECT_EQ(frame()->findChild<QVariantAnimation*>(QStringLiteral("editor-run-animation")), nullptr);
    EXPECT_TRUE(test::waitUntil([&] {
        return frame() && frame()->height() == frame()->findChild<QWidget*>(QStringLiteral("editor-run-panel"))->height();
    }));

    // The find bar floats over the code's top right corner and moves no line of it.
    QCoreApplication::processEvents();
    // Taken in window coordinates before the bar opens, as the measure of whether the code moves.
    const int codeTop = code->editor()->mapTo(window.get(), QPoint()).y();
    auto* find = dynamic_cast<EditorFind*>(tab->findController());
    ASSERT_TRUE(find);
    find->findMode();
    EditorFindPanel* bar = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (bar = screen->findChild<EditorFindPanel*>()) != nullptr && bar->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(code->editor()->mapTo(window.get(), QPoint()).y(), codeTop);
    // Bar and code view are siblings, so their geometries share one coordinate system and can be
    // compared directly.
    EXPECT_EQ(bar->parentWidget(), code->editor()->parentWidget());
    const QRect area = code->editor()->geometry();
    EXPECT_TRUE(area.contains(bar->geometry())) << "bar " << bar->geometry().x() << "," << bar->geometry().y();
    EXPECT_EQ(bar->width(), EditorFindPanel::boxWidth);
    // Bounds and not exact distances: the bar's right edge lies less than 40 pixels from the
    // code's, its top less than 10 below.
    EXPECT_LT(area.right() - bar->geometry().right(), 40);
    EXPECT_LT(bar->y() - area.top(), 10);
    // It follows the code view's size.
    window->resize(window->width() - 120, window->height());
    ASSERT_TRUE(test::waitUntil([&] {
        // Looked up again and its place checked against the code view's new size, as the move
        // comes with a later layout pass.
        bar = screen->findChild<EditorFindPanel*>();
        return bar && code->editor()->geometry().contains(bar->geometry())
               && code->editor()->geometry().right() - bar->geometry().right() < 40;
    }));
    // Escape in its field closes it, without the mouse.
    bar->findField()->focusEditor();
    // The key goes to the field directly, so this makes sure that a user's key would get there
    // too.
    ASSERT_TRUE(bar->findField()->editor()->hasFocus());
    QTest::keyClick(bar->findField()->editor(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !find->open(); })) << "Escape closes the find bar";
}

TEST_F(EditorScreenOnHost, ATabShowsItsFullPathAfter600Milliseconds)
{
    sh(QStringLiteral("printf 'x\\n' > '%1'").arg(at("tip.txt")));
    showScreen();
    open("tip.txt");
    QmInteractive* chip = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The path is part of the chip's name, so two files with the same name in different
        // folders would have different chips.
        chip = screen->findChild<QmInteractive*>(QStringLiteral("editor-tab-") + at("tip.txt"));
        return chip != nullptr && chip->isVisible();
    }));
    auto* timer = chip->findChild<QTimer*>(QStringLiteral("editor-tab-tip"));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 600);
    // A coarse timer may be off by five percent; the precise type keeps the 600 milliseconds.
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(timer->isSingleShot());
    // The style's own tooltip event (earlier) shows nothing.
    QHelpEvent early(QEvent::ToolTip, QPoint(4, 4), chip->mapToGlobal(QPoint(4, 4)));
    // Sent by hand, this event comes before the chip's own wait has even started.
    QCoreApplication::sendEvent(chip, &early);
    EXPECT_FALSE(QToolTip::isVisible());
    // The pointer starts in this window's far corner with no button held: wherever an earlier
    // test left it, or with a button QTest still counts as held (its double click never lets go),
    // the move onto the chip brings it no enter.
    const QPoint corner(window->width() - 1, window->height() - 1);
    QCursor::setPos(window->mapToGlobal(corner));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, corner);
    QTest::mouseMove(window->windowHandle(), corner);
    // Resting on the chip starts the wait; its end shows the path.
    QTest::mouseMove(window->windowHandle(), chip->mapTo(window.get(), chip->rect().center()));
    // Also content with a tooltip already there: a slow poll can miss the 600 milliseconds in
    // which the timer runs.
    ASSERT_TRUE(test::waitUntil([&] { return timer->isActive() || QToolTip::isVisible(); }));
    ASSERT_TRUE(test::waitUntil([&] { return QToolTip::isVisible(); }, 3000));
    // The full path on the host, whereas the chip's tab goes by the file's name.
    EXPECT_EQ(QToolTip::text(), at("tip.txt"));
    // Leaving hides it.
    QTest::mouseMove(window->windowHandle(), QPoint(window->width() - 2, window->height() - 2));
    ASSERT_TRUE(test::waitUntil([&] { return !QToolTip::isVisible(); }, 3000));
}

TEST_F(EditorScreenOnHost, KeysOfTheScreenAreTakenEvenWithNothingToDo)
{
    sh(QStringLiteral("printf 'one\\n' > '%1'").arg(at("k.txt")));
    showScreen();
    const EditorTabPtr tab = open("k.txt");
    auto* code = dynamic_cast<ScintillaTextController*>(tab->controller());
    ASSERT_TRUE(code);
    QApplication::setActiveWindow(window.get());
    code->editor()->setFocus();
    QCoreApplication::processEvents();
    // A change and its undo leave exactly one step to redo, which the key below has to find.
    tab->controller()->replaceAll(QStringLiteral("two\n"));
    tab->controller()->undo();
    ASSERT_EQ(tab->controller()->text(), QStringLiteral("one\n"));
    // Ctrl+Y redoes besides Ctrl+Shift+Z.
    QTest::keyClick(code->editor(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(tab->controller()->text(), QStringLiteral("two\n"));
    // Re-indent of plain text changes nothing and says so; the key is still the screen's.
    QTest::keyClick(code->editor(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shownToast(), QStringLiteral("Indentation already right"));
    // The redone text is untouched: the answer was the toast and not an edit.
    EXPECT_EQ(tab->controller()->text(), QStringLiteral("two\n"));
}

TEST_F(EditorScreenOnHost, DebugTypesIntoTheSessionsTerminalAndShowsIt)
{
    sh(QStringLiteral("printf 'print(1)\\n' > '%1'").arg(at("d.py")));
    showScreen();
    const EditorTabPtr tab = open("d.py");
    // Unlike a run, debugging needs the keyboard, so the command goes to the session's terminal
    // and not through runCommand.
    test::waitForTask(screen->runPanel().debugFile(tab));
    EXPECT_TRUE(terminal->sent.startsWith(QStringLiteral("cd '") + root + QStringLiteral("' && "))) << terminal->sent.toStdString();
    // The line break is what makes the shell carry the line out; without it the command would just
    // stand at the prompt.
    EXPECT_TRUE(terminal->sent.endsWith(QLatin1Char('\n')));
    const NavState nav = world.container->read(navProvider);
    // The window has gone from the editor to the terminal, so the user sees the program that was
    // started.
    ASSERT_TRUE(std::holds_alternative<SessionTarget>(nav.target));
    EXPECT_EQ(std::get<SessionTarget>(nav.target).sessionId, terminal->id());
}

TEST_F(EditorScreenOnHost, PathsHoldingAControlCharacterAreNeitherTypedNorRun)
{
    // Typed at the host's prompt, each of these acts on the line before the quotes are read.
    showScreen();
    struct Case {
        const char* why;
        QString name;
    };
    // File names on the host may hold these characters. Behind each stands a command that would
    // leave a file of its own, pwned-c to pwned-n, so a line that got through can be traced to its
    // case.
    const std::vector<Case> cases{
        {"an interrupt", QStringLiteral("a\x03touch pwned-c;.py")},
        {"a line erase", QStringLiteral("b\x15touch pwned-u;.py")},
        {"a carriage return", QStringLiteral("c\rtouch pwned-r;.py")},
        {"a line feed", QStringLiteral("d\ntouch pwned-n;.py")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const QString path = root + QLatin1Char('/') + c.name;
        // This goes through sh() and not a terminal, so the quoted control character simply
        // becomes part of the file's name.
        sh(QStringLiteral("printf 'print(1)\\n' > %1").arg(shellQuote(path)));
        const EditorTabPtr tab = test::waitForTask(session->workspace()->open(path));
        ASSERT_TRUE(tab);
        test::waitForTask(screen->runPanel().debugFile(tab));
        // The terminal and the list of commands are shared by the whole loop, so finding them
        // empty also covers the cases before this one.
        EXPECT_EQ(terminal->sent, QString());
        EXPECT_EQ(shownToast(), QStringLiteral("This file's path holds a control character: it is not run or typed into a terminal"));
        test::waitForTask(screen->runPanel().runFile(tab));
        EXPECT_EQ(world.manager->commands, QStringList());
        EXPECT_FALSE(screen->runPanel().running());
    }
    // Nothing ran: the files such a line would have made are not there.
    EXPECT_EQ(sh(QStringLiteral("ls -a '%1' | grep -x 'pwned-.' | wc -l").arg(root)).stdoutText.trimmed(), QStringLiteral("0"));
}

TEST_F(EditorScreenOnHost, MarkupInAHostsNamesShowsAsWrittenInTabAndTreeTooltips)
{
    // No "/" in a name: markup without closing tags still paints.
    const QString folder = root + QStringLiteral("/<b>bold");
    const QString name = QStringLiteral("<font color=red>$ sudo <i>x.txt");
    sh(QStringLiteral("mkdir -p %1 && printf 'x\\n' > %2").arg(shellQuote(folder), shellQuote(folder + QLatin1Char('/') + name)));
    // Set before the screen is shown, so the tree's root row is built for this folder from the
    // start.
    session->setRoot(folder);
    showScreen();
    const QString path = folder + QLatin1Char('/') + name;
    ASSERT_TRUE(test::waitForTask(session->workspace()->open(path)));
    QCoreApplication::processEvents();
    // What a tooltip draws: its text as rich text when Qt takes it for that, else as written.
    const auto drawn = [](const QString& tip) {
        // Qt decides by this same function whether a tooltip with automatic format is drawn as
        // rich text.
        if (!Qt::mightBeRichText(tip)) {
            return tip;
        }
        QTextDocument document;
        document.setHtml(tip);
        // Taken as markup, the raw path would lose its tags here, "<b>bold" becoming "bold"; it
        // comes out whole only if the tooltip has it escaped.
        return document.toPlainText();
    };
    QWidget* chip = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        chip = screen->findChild<QWidget*>(QStringLiteral("editor-tab-") + path);
        return chip != nullptr;
    }));
    EXPECT_EQ(drawn(chip->toolTip()), path);
    QWidget* treeRoot = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        treeRoot = screen->findChild<QWidget*>(QStringLiteral("tree-root"));
        // The row can be there before its tooltip is, and an empty one would fail the comparison
        // too early.
        return treeRoot != nullptr && !treeRoot->toolTip().isEmpty();
    }));
    EXPECT_EQ(drawn(treeRoot->toolTip()), folder);
}

TEST_F(EditorScreenOnHost, ReadOnlyBannersOfferADownloadOnlyForFilesNotTakenForEditing)
{
    // The octal \351 is the byte E9, an "é" in Latin-1 but no valid UTF-8 at this place; \000 puts
    // a NUL into the second file, which makes it binary.
    sh(QStringLiteral("printf 'caf\\351\\n' > '%1' && printf 'a\\000b' > '%2'").arg(at("latin.txt"), at("blob.bin")));
    showScreen();
    struct Case {
        const char* name;
        const char* text;
        bool download;
    };
    // Text in another encoding can be shown, so it needs no download; the binary file cannot, and
    // its banner offers one.
    for (const Case& c : std::vector<Case>{{"latin.txt", "Read only: non UTF-8 encoding", false},
                                           {"blob.bin", "Binary file: no editing, download available", true}}) {
        open(c.name);
        ASSERT_TRUE(test::waitUntil([&] {
            // The banner of the file before may still await its deletion, and the lookup by name
            // would find that one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            auto* banner = screen->findChild<QmBanner*>(QStringLiteral("editor-readonly"));
            return banner != nullptr && banner->messageView()->text() == QString::fromUtf8(c.text);
        })) << c.name;
        EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("editor-download")) != nullptr, c.download) << c.name;
        EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("editor-readonly-badge"))) << c.name;
        EXPECT_FALSE(control("editor-replace")->isSurfaceEnabled()) << c.name;
    }
    // Save as stays for a text in another encoding, not for a binary file.
    EXPECT_FALSE(control("editor-save-as")->isSurfaceEnabled());
    // Tab 0 is latin.txt, the first one opened.
    session->workspace()->select(0);
    ASSERT_TRUE(test::waitUntil([&] { return control("editor-save-as") && control("editor-save-as")->isSurfaceEnabled(); }));
}

TEST_F(EditorScreenOnHost, RunWithoutAHostOrALocalTerminalSaysSo)
{
    // A session opened directly (no vault host) runs on this computer, which offers no terminal
    // in this engine.
    terminal->host.reset();
    sh(QStringLiteral("printf 'print(1)\\n' > '%1'").arg(at("r.py")));
    showScreen();
    const EditorTabPtr tab = open("r.py");
    test::waitForTask(screen->runPanel().runFile(tab));
    EXPECT_EQ(shownToast(), QStringLiteral("A local terminal is needed to run here"));
    EXPECT_FALSE(screen->runPanel().running());
    // A run that could not be tried leaves no outcome, so no panel opens; one that was tried and
    // failed leaves its error there.
    EXPECT_FALSE(screen->runPanel().outcome().has_value());
}

// The explorer's toggle pressed from the keyboard keeps the keyboard: on the toggle the header is
// built with again, or, in a narrow window with no file open, inside the explorer that then takes
// the body's place.
TEST_F(EditorScreenOnHost, TheTreeToggleKeepsTheKeyboard)
{
    sh(QStringLiteral("printf 'x\\n' > '%1'").arg(at("kept.txt")));
    QApplication::setActiveWindow(window.get());
    // QApplication::focusWidget() is null while no window of the program is active, so the real
    // activation is awaited.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // An ASSERT inside the lambda leaves just the lambda, so the caller checks HasFatalFailure()
    // after it.
    const auto pressToggle = [&] {
        QWidget* toggle = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            for (QmInteractive* shown : screen->findChildren<QmInteractive*>(QStringLiteral("editor-tree-toggle"))) {
                // The old toggle can still be a child of the screen after a rebuild; the visible
                // one is meant.
                toggle = shown->isVisible() ? shown : toggle;
            }
            return toggle != nullptr;
        }));
        // The focus comes as if by Tab and the press by the space bar, so the mouse has no part in
        // where the focus goes.
        toggle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(toggle, Qt::Key_Space);
        QCoreApplication::processEvents();
    };
    const auto focusInSidebar = [&] {
        QWidget* focus = QApplication::focusWidget();
        const auto sidebars = screen->findChildren<EditorSidebar*>();
        // There may be an old and a new explorer at once, so one that is not hidden and holds the
        // focused widget is enough.
        return focus != nullptr && focus->isVisible() && std::any_of(sidebars.begin(), sidebars.end(), [focus](EditorSidebar* s) {
                   return !s->isHidden() && s->isAncestorOf(focus);
               });
    };
    // Narrow first: the file opened for the wide window stays open in the session.
    for (const int width : {600, 1100}) {
        SCOPED_TRACE(width);
        // Null on the first turn, which delete accepts; showScreen() sets the pointer again a few
        // lines down.
        delete screen;
        window->resize(width, 700);
        // Hidden beforehand, so that the toggle opens the explorer in both widths.
        session->treeVisible().set(false);
        showScreen();
        if (width == 1100) {
            ASSERT_TRUE(open("kept.txt"));
        }
        pressToggle();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(screen->treeShown());
        if (width == 1100) {
            // Compared by object name, since the rebuilt header has a new toggle and the pointer
            // to the pressed one may be stale.
            EXPECT_TRUE(test::waitUntil([&] {
                QWidget* focus = QApplication::focusWidget();
                return focus != nullptr && focus->isVisible() && focus->objectName() == QLatin1String("editor-tree-toggle");
            })) << "on the toggle";
        } else {
            EXPECT_TRUE(test::waitUntil(focusInSidebar))
                << "in the explorer, not on "
                << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        }
    }
}

TEST_F(EditorScreenOnHost, ScreenshotsAtThreeWidthsInTwoThemes)
{
    sh(QStringLiteral("mkdir -p '%1/src' && printf 'def main():\\n    # greet\\n    print(\"hello\")\\n' > '%2'")
           .arg(root, at("src/app.py")));
    sh(QStringLiteral("printf '# Notes\\n' > '%1'").arg(at("a-rather-long-file-name-for-the-tab-strip.md")));
    const QDir out = test::editorShotsFolder();
    for (const char* theme : {"graphite", "papier"}) {
        // Every width is taken in both themes, which gives six pictures, named like
        // screen_wide_graphite.png.
        for (const auto& [name, width] : std::vector<std::pair<const char*, int>>{{"wide", 1280}, {"medium", 900}, {"narrow", 600}}) {
            delete screen;
            screen = nullptr;
            // Theme and size are set while no screen exists, so the new one is built for them and
            // does not have to change over.
            QmThemeHost::setScopedTheme(window.get(), test::kitTheme(theme));
            window->resize(width, 640);
            showScreen();
            const EditorTabPtr tab = open("src/app.py");
            open("a-rather-long-file-name-for-the-tab-strip.md");
            // Opening the second file brought its tab to the front; the picture is to show the
            // code of the first.
            session->workspace()->selectTab(tab);
            // The session outlives the screens of this loop, so the text is set anew for each
            // picture and does not depend on the turn before.
            tab->controller()->replaceAll(QStringLiteral("def main():\n    # greet\n    print(\"hello\")\n"));
            if (auto* find = dynamic_cast<EditorFind*>(tab->findController())) {
                find->findMode();
                find->setQuery(QStringLiteral("print"));
            }
            // Gives the layout, the matches and running animations time to settle before the
            // window is drawn into an image.
            QTest::qWait(300);
            QCoreApplication::processEvents();
            const QString file = out.filePath(QStringLiteral("screen_%1_%2.png").arg(QLatin1String(name), QLatin1String(theme)));
            // The pictures are compared with nothing; the test fails only when one cannot be
            // saved.
            ASSERT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
        }
    }
}

} // namespace
} // namespace qm
