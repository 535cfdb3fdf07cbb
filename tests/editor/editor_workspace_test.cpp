/*
 * Exercises the tabs of an editor workspace over an in-memory browser: opening, editing, saving,
 * reloading and closing, and the change notifications on the way. A tab keeps its document and
 * clean text beside its controller; dirty is judged from the texts, and a save compares the
 * document with the server's copy to detect a conflict. Open and reload throw on failure, while
 * save returns a result and leaves the exception in lastError. Later tests cover drafts, which
 * have no browser until saved to a folder, and the keyed set of workspaces that owns them.
 */
#include "editor/editor_workspace.h"

#include "support/memory_document_browser.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class Workspace : public ::testing::Test {
protected:
    // The three files cover three ways to a language: the extension, a known name and a "#!" line.
    // The subscription starts last, so the counter sees just what the test does.
    void SetUp() override
    {
        browser->put(QStringLiteral("/srv/app/main.py"), QStringLiteral("print(1)\n"));
        browser->put(QStringLiteral("/srv/app/README"), QStringLiteral("# app\n"));
        browser->put(QStringLiteral("/srv/app/run"), QStringLiteral("#!/usr/bin/env bash\necho\n"));
        changes = workspace->subscribe([this] { ++notified; });
    }

    EditorTabPtr open(const QString& path) { return test::waitForTask(workspace->open(path)); }
    EditorSaveResult save(const EditorTabPtr& tab, bool force = false)
    {
        return test::waitForTask(workspace->save(tab, force));
    }
    // Replaces the whole text as one edit, so a single undo takes it back.
    static void type(const EditorTabPtr& tab, const QString& text) { tab->controller()->replaceAll(text); }

    std::shared_ptr<test::EditorMemoryBrowser> browser = std::make_shared<test::EditorMemoryBrowser>();
    // The null second argument means there is no view: tabs get plain text controllers and no find
    // controller.
    std::shared_ptr<EditorWorkspace> workspace = std::make_shared<EditorWorkspaceImpl>(browser, nullptr);
    Subscription changes;
    int notified = 0;
};

TEST_F(Workspace, OpeningAPathTwiceSelectsItsTab)
{
    // Without tabs the index is -1 and the active tab is null, so callers must check before using
    // either.
    EXPECT_EQ(workspace->activeIndex(), -1);
    EXPECT_EQ(workspace->active(), nullptr);
    const EditorTabPtr main = open(QStringLiteral("/srv/app/main.py"));
    const EditorTabPtr readme = open(QStringLiteral("/srv/app/README"));
    EXPECT_EQ(workspace->active(), readme);
    EXPECT_EQ(main->languageId(), QStringLiteral("python"));
    EXPECT_EQ(readme->language().name, QStringLiteral("Markdown"));
    // "run" has no extension, so its language has to come from the first line of its content.
    EXPECT_EQ(open(QStringLiteral("/srv/app/run"))->languageId(), QStringLiteral("bash"));

    EXPECT_EQ(open(QStringLiteral("/srv/app/main.py")), main);
    EXPECT_EQ(workspace->tabs().size(), 3u);
    EXPECT_EQ(workspace->active(), main);
    EXPECT_EQ(main->name(), QStringLiteral("main.py"));
    EXPECT_FALSE(main->dirty());
    EXPECT_GT(notified, 0);

    // Paths are compared as text: another spelling is another tab, and a missing file adds none.
    EXPECT_NE(open(QStringLiteral("/srv//app/main.py")), main);
    EXPECT_EQ(workspace->tabs().size(), 4u);
    EXPECT_THROW(open(QStringLiteral("/srv/app/gone.txt")), SftpFailure);
    EXPECT_EQ(workspace->tabs().size(), 4u);
}

TEST_F(Workspace, ConcurrentOpensOfOneFileMakeOneTab)
{
    // Both opens start before either is awaited. At that moment no tab exists yet, so a check of
    // the tab list alone would let both create one; the second has to join the load under way.
    auto first = workspace->open(QStringLiteral("/srv/app/main.py"));
    auto second = workspace->open(QStringLiteral("/srv/app/main.py"));
    const EditorTabPtr a = test::waitForTask(std::move(first));
    const EditorTabPtr b = test::waitForTask(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(workspace->tabs().size(), 1u);
}

TEST_F(Workspace, DirtyComparesTheWholeText)
{
    const EditorTabPtr tab = open(QStringLiteral("/srv/app/main.py"));
    type(tab, QStringLiteral("print(2)\n"));
    EXPECT_TRUE(tab->dirty());
    tab->controller()->undo();
    EXPECT_FALSE(tab->dirty());
    tab->controller()->redo();
    EXPECT_TRUE(tab->dirty());
    // Typing the original text back makes the tab clean although there are edits to undo, so dirty
    // cannot be a flag or a count of edits.
    type(tab, QStringLiteral("print(1)\n"));
    EXPECT_FALSE(tab->dirty());
}

TEST_F(Workspace, SaveReportsSavedConflictReadOnlyAndFailedWithoutThrowing)
{
    const EditorTabPtr tab = open(QStringLiteral("/srv/app/main.py"));
    type(tab, QStringLiteral("print(2)\n"));
    EXPECT_EQ(save(tab), EditorSaveResult::saved);
    EXPECT_FALSE(tab->dirty());
    // The saved text becomes the new clean text, the base for later dirty checks.
    EXPECT_EQ(tab->cleanText(), QStringLiteral("print(2)\n"));
    EXPECT_EQ(browser->textOf(QStringLiteral("/srv/app/main.py")), QStringLiteral("print(2)\n"));
    EXPECT_FALSE(tab->saving());

    // Changed on the server since: a conflict keeps the tab dirty and the file as it is there.
    browser->put(QStringLiteral("/srv/app/main.py"), QStringLiteral("theirs\n"));
    type(tab, QStringLiteral("mine\n"));
    // A copy by value, to show that a conflict leaves the document as loaded. Taking over the
    // server's stamp here would let the next plain save overwrite their text unnoticed.
    const RemoteDocument before = tab->document();
    EXPECT_EQ(save(tab), EditorSaveResult::conflict);
    EXPECT_TRUE(tab->dirty());
    EXPECT_EQ(tab->document(), before);
    EXPECT_EQ(browser->textOf(QStringLiteral("/srv/app/main.py")), QStringLiteral("theirs\n"));
    // With force the conflict check no longer stops the write, so the local text replaces theirs.
    EXPECT_EQ(save(tab, true), EditorSaveResult::saved);
    EXPECT_EQ(browser->textOf(QStringLiteral("/srv/app/main.py")), QStringLiteral("mine\n"));

    // A failure is kept, never thrown.
    type(tab, QStringLiteral("again\n"));
    // Fails one operation and then clears itself, which is why the repeated save below succeeds
    // without a reset.
    browser->failNext = QStringLiteral("link down");
    EXPECT_EQ(save(tab), EditorSaveResult::failed);
    // An assert rather than an expect, since rethrowing a null exception pointer is undefined
    // behaviour.
    ASSERT_TRUE(workspace->lastError());
    EXPECT_THROW(std::rethrow_exception(workspace->lastError()), std::runtime_error);
    EXPECT_TRUE(tab->dirty());
    // The saving mark has to be cleared on failure too, or the tab would look busy for good.
    EXPECT_FALSE(tab->saving());
    EXPECT_EQ(save(tab), EditorSaveResult::saved);
    EXPECT_TRUE(workspace->lastError());  // kept until the next failure

    // A read-only document is refused at once, without a notification; it still edits locally.
    browser->put(QStringLiteral("/srv/app/locked.py"), QStringLiteral("x\n"), ReadOnlyReason::noPermission);
    const EditorTabPtr locked = open(QStringLiteral("/srv/app/locked.py"));
    type(locked, QStringLiteral("y\n"));
    const int seen = notified;
    EXPECT_EQ(save(locked), EditorSaveResult::readOnly);
    EXPECT_EQ(notified, seen);
    EXPECT_TRUE(locked->dirty());
}

TEST_F(Workspace, SavesOfOneTabRunOneAfterTheOther)
{
    const EditorTabPtr tab = open(QStringLiteral("/srv/app/main.py"));
    // The gate holds a write open inside the browser, so the test can act while the first save is
    // still running.
    browser->gate = OnceEvent();
    type(tab, QStringLiteral("first\n"));
    std::optional<EditorSaveResult> one;
    std::optional<EditorSaveResult> two;
    // The captures live in the lambda objects, not in the coroutine frames, so first and second
    // must be named variables that outlive their tasks. Calling a temporary lambda would leave
    // dangling references after the first suspension.
    auto first = [&]() -> QCoro::Task<> { one = co_await workspace->save(tab, false); };
    auto second = [&]() -> QCoro::Task<> { two = co_await workspace->save(tab, false); };
    auto a = first();
    // The task runs at once up to the gate, so the tab is already marked as saving before anything
    // is awaited.
    EXPECT_TRUE(tab->saving());
    type(tab, QStringLiteral("second\n"));
    auto b = second();
    // The second save has been started but must wait its turn, so one write is in progress.
    EXPECT_EQ(browser->writing, 1);
    // The event is copied out before the reset, which destroys the one in the browser. With the
    // gate removed first, the second write finds nothing to wait for once firing lets the first
    // one finish.
    OnceEvent open = *browser->gate;
    browser->gate.reset();
    open.fire();
    test::waitForTask(std::move(a));
    test::waitForTask(std::move(b));
    // The second save started from the first one's stamp: no false conflict, the last text wins.
    EXPECT_EQ(one, EditorSaveResult::saved);
    EXPECT_EQ(two, EditorSaveResult::saved);
    EXPECT_EQ(browser->mostWritingAtOnce, 1);
    // Both saves really write; the second is not merged into the first.
    EXPECT_EQ(browser->writes, 2);
    EXPECT_EQ(browser->textOf(QStringLiteral("/srv/app/main.py")), QStringLiteral("second\n"));
    EXPECT_FALSE(tab->dirty());
    EXPECT_FALSE(tab->saving());
}

TEST_F(Workspace, SaveAsTakesTheNewNamesLanguage)
{
    const EditorTabPtr tab = open(QStringLiteral("/srv/app/README"));
    type(tab, QStringLiteral("{}\n"));
    // The target exists and force is not given, so its content is kept and the result is a
    // conflict.
    EXPECT_EQ(test::waitForTask(workspace->saveAs(tab, QStringLiteral("/srv/app/main.py"))), EditorSaveResult::conflict);
    EXPECT_EQ(browser->textOf(QStringLiteral("/srv/app/main.py")), QStringLiteral("print(1)\n"));
    EXPECT_EQ(test::waitForTask(workspace->saveAs(tab, QStringLiteral("/srv/app/conf.json"))), EditorSaveResult::saved);
    // After a successful save under a new name the tab follows it: path, name and language all
    // come from conf.json, and later saves go there.
    EXPECT_EQ(tab->document().path, QStringLiteral("/srv/app/conf.json"));
    EXPECT_EQ(tab->languageId(), QStringLiteral("json"));
    EXPECT_EQ(tab->name(), QStringLiteral("conf.json"));
    EXPECT_FALSE(tab->dirty());
    EXPECT_EQ(test::waitForTask(workspace->saveAs(tab, QStringLiteral("/srv/app/main.py"), true)),
              EditorSaveResult::saved);
    EXPECT_EQ(browser->textOf(QStringLiteral("/srv/app/main.py")), QStringLiteral("{}\n"));
}

TEST_F(Workspace, ReloadTakesTheServersTextAsOneUndoableEdit)
{
    const EditorTabPtr tab = open(QStringLiteral("/srv/app/main.py"));
    type(tab, QStringLiteral("local\n"));
    // PHP text in a .py file: after the reload the content decides the language, ahead of the
    // extension.
    browser->put(QStringLiteral("/srv/app/main.py"), QStringLiteral("<?php echo 1;\n"));
    test::waitForTask(workspace->reload(tab));
    EXPECT_EQ(tab->controller()->text(), QStringLiteral("<?php echo 1;\n"));
    EXPECT_FALSE(tab->dirty());
    EXPECT_EQ(tab->languageId(), QStringLiteral("php"));
    // Undo still reaches the local text, so the reload has to replace the text within the same
    // controller instead of making a new one.
    tab->controller()->undo();
    EXPECT_EQ(tab->controller()->text(), QStringLiteral("local\n"));

    // A failed reload leaves the tab as it was.
    test::waitForTask(browser->tree->remove(QStringLiteral("/srv/app/main.py")));
    EXPECT_THROW(test::waitForTask(workspace->reload(tab)), SftpFailure);
    EXPECT_EQ(tab->controller()->text(), QStringLiteral("local\n"));
}

TEST_F(Workspace, ClosingTabsAndSelecting)
{
    const EditorTabPtr a = open(QStringLiteral("/srv/app/main.py"));
    const EditorTabPtr b = open(QStringLiteral("/srv/app/README"));
    const EditorTabPtr c = open(QStringLiteral("/srv/app/run"));
    workspace->select(1);
    EXPECT_EQ(workspace->active(), b);
    // A tab left of the active one: the stored index stays, so the next tab becomes active.
    workspace->close(a);
    // The tabs were a, b, c with b active at 1; without a the list is b, c, and index 1 now means
    // c.
    EXPECT_EQ(workspace->storedActiveIndex(), 1);
    EXPECT_EQ(workspace->active(), c);
    // A closed tab may still be held by others, so its controller reads as null and dirty answers
    // false instead of failing.
    EXPECT_EQ(a->controller(), nullptr);
    EXPECT_FALSE(a->dirty());

    const int seen = notified;
    // Indexes outside the list and a tab that is already closed are ignored, without a
    // notification.
    workspace->select(5);
    workspace->select(-1);
    workspace->close(a);
    EXPECT_EQ(notified, seen);
    workspace->selectTab(b);
    EXPECT_EQ(workspace->active(), b);

    workspace->close(c);
    EXPECT_EQ(workspace->active(), b);
    workspace->close(b);
    // With no tabs left the stored index rests at 0 while activeIndex gives -1, so the stored
    // value alone does not prove that a tab exists.
    EXPECT_EQ(workspace->storedActiveIndex(), 0);
    EXPECT_EQ(workspace->activeIndex(), -1);
    EXPECT_EQ(workspace->active(), nullptr);

    workspace->toggleWordWrap();
    EXPECT_TRUE(workspace->wordWrap());
    // One notification each for selecting b, closing c, closing b and toggling the wrap.
    EXPECT_EQ(notified, seen + 4);
}

// A view's controllers: a find controller made on request, noting when it goes.
class CountingControllers final : public EditorControllerFactory {
public:
    // Counts its own destruction through a reference into the factory, so the factory must outlive
    // every controller it made. The test below declares the factory before the workspace for that
    // reason.
    class Find final : public EditorFindController {
    public:
        explicit Find(int& gone) : gone_(gone) {}
        ~Find() override { ++gone_; }

    private:
        int& gone_;
    };

    // Passed on to the plain factory, because a tab needs a working text controller even where
    // just the find controller is of interest.
    std::unique_ptr<EditorTextController> text(const QString& initial, int indentWidth) override
    {
        return plain.text(initial, indentWidth);
    }
    std::unique_ptr<EditorFindController> find(EditorTextController&) override
    {
        ++finds;
        return std::make_unique<Find>(findsGone);
    }
    // Null is a permitted answer here; nothing in this test scrolls.
    std::unique_ptr<EditorScrollController> scroll() override { return nullptr; }

    PlainControllerFactory plain;
    int finds = 0;
    int findsGone = 0;
};

TEST(WorkspaceControllers, TheFindControllerIsMadeOnFirstUseAndGoesWithTheTab)
{
    auto controllers = std::make_shared<CountingControllers>();
    auto browser = std::make_shared<test::EditorMemoryBrowser>();
    browser->put(QStringLiteral("/a.c"), QStringLiteral("int a;\n"));
    EditorWorkspaceImpl workspace(browser, controllers);
    const EditorTabPtr tab = test::waitForTask(workspace.open(QStringLiteral("/a.c")));
    // Opening a tab alone makes no find controller; the first request does, and later requests
    // return the same one.
    EXPECT_EQ(controllers->finds, 0);
    EditorFindController* find = tab->findController();
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(tab->findController(), find);
    EXPECT_EQ(controllers->finds, 1);
    workspace.close(tab);
    EXPECT_EQ(controllers->findsGone, 1);
    // Once the tab is closed a request must not create a new controller.
    EXPECT_EQ(tab->findController(), nullptr);
    // Without a view there is no find state.
    EXPECT_NE(workspace.newDraft(QStringLiteral("x"))->findController(), nullptr);
    // Same browser but no factory, so even an explicit request gives null.
    EditorWorkspaceImpl plain(browser, nullptr);
    EXPECT_EQ(plain.newDraft(QStringLiteral("x"))->findController(), nullptr);
}

TEST(DraftWorkspace, DraftNamesCountUpAndSaveIntoAFolder)
{
    EditorWorkspacesImpl workspaces(nullptr);
    const EditorWorkspacePtr drafts = workspaces.drafts();
    EXPECT_EQ(workspaces.drafts(), drafts);
    EXPECT_EQ(drafts->browser(), nullptr);
    QStringList names;
    // The number goes before the extension, "untitled 2.txt", and at the end when there is none,
    // "Makefile 2". The leading dot of ".env" does not start an extension, so the second becomes
    // ".env 2" and not " 2.env".
    for (const char* name : {"untitled.txt", "untitled.txt", "untitled.txt", "Makefile", "Makefile", ".env", ".env"}) {
        names.append(drafts->newDraft(QString::fromUtf8(name))->name());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("untitled.txt"), QStringLiteral("untitled 2.txt"),
                                  QStringLiteral("untitled 3.txt"), QStringLiteral("Makefile"), QStringLiteral("Makefile 2"),
                                  QStringLiteral(".env"), QStringLiteral(".env 2")}));
    // Index 3 is the first Makefile and index 4 is "Makefile 2", which no longer matches the known
    // name.
    const EditorTabPtr makefile = drafts->tabs()[3];
    // The language comes from the name as numbered.
    EXPECT_EQ(drafts->tabs()[4]->languageId(), QStringLiteral("plaintext"));
    EXPECT_EQ(makefile->languageId(), QStringLiteral("makefile"));
    EXPECT_EQ(drafts->active(), drafts->tabs().back());
    EXPECT_FALSE(makefile->dirty());
    EXPECT_EQ(makefile->controller()->indentWidth(), 2);
    // A workspace without a browser opens nothing.
    EXPECT_THROW(test::waitForTask(drafts->open(QStringLiteral("/x"))), std::logic_error);
    // Without a folder a draft cannot be saved; that is a failure, not an exception.
    EXPECT_EQ(test::waitForTask(drafts->save(makefile, false)), EditorSaveResult::failed);

    auto host = std::make_shared<test::EditorMemoryBrowser>();
    makefile->controller()->replaceAll(QStringLiteral("all:\n\techo\n"));
    // Saving a draft into a folder gives the tab its own browser and path and ends its life as a
    // draft.
    EXPECT_EQ(test::waitForTask(drafts->saveDraftTo(makefile, host, QStringLiteral("/srv/Makefile"), false)),
              EditorSaveResult::saved);
    EXPECT_EQ(makefile->browser(), host);
    EXPECT_FALSE(makefile->draftName());
    EXPECT_EQ(makefile->name(), QStringLiteral("Makefile"));
    makefile->controller()->replaceAll(QStringLiteral("all:\n\techo two\n"));
    // The plain save that failed before now works, although the drafts workspace itself still has
    // no browser: the tab's own one is used.
    EXPECT_EQ(test::waitForTask(drafts->save(makefile, false)), EditorSaveResult::saved);
    EXPECT_EQ(host->textOf(QStringLiteral("/srv/Makefile")), QStringLiteral("all:\n\techo two\n"));
    // A draft name freed by saving can be taken again.
    EXPECT_EQ(drafts->newDraft(QStringLiteral("Makefile"))->name(), QStringLiteral("Makefile"));
}

TEST(Workspaces, AWorkspaceKeepsItsBrowserAndGoesWithItsKey)
{
    EditorWorkspacesImpl workspaces(nullptr);
    auto first = std::make_shared<test::EditorMemoryBrowser>();
    auto second = std::make_shared<test::EditorMemoryBrowser>();
    first->put(QStringLiteral("/a"), QStringLiteral("a"));
    const EditorWorkspacePtr ws = workspaces.forSession(QStringLiteral("s-1"), first);
    // forSession and forKey look in the same map. For a key already known the browser passed in is
    // not taken over, so ws keeps the first.
    EXPECT_EQ(workspaces.forKey(QStringLiteral("s-1"), second), ws);
    EXPECT_EQ(ws->browser(), first);
    const EditorTabPtr tab = test::waitForTask(ws->open(QStringLiteral("/a")));
    workspaces.dropSession(QStringLiteral("s-1"));
    EXPECT_EQ(workspaces.find(QStringLiteral("s-1")), nullptr);
    // The test still holds ws, so dropping the key has to close the tabs itself and cannot leave
    // that to the destructor.
    EXPECT_TRUE(ws->tabs().empty());
    EXPECT_EQ(tab->controller(), nullptr);
    // The key is free again and gets a new workspace. Since ws is still alive, the new one cannot
    // share its address, so the comparison is reliable.
    EXPECT_NE(workspaces.forSession(QStringLiteral("s-1"), second), ws);
}

} // namespace
} // namespace qm
