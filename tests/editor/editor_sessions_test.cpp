/*
 * Exercises EditorSessionsImpl, which ties an editor session to a terminal or a local folder,
 * together with the workspace and browser belonging to it. The fixture supplies fake terminals and
 * in-memory browsers through three hooks and records what the closing hook reports. The tests
 * follow a session from opening, through reuse for the same terminal or folder, to closing, and
 * check which browser is disposed, which workspace is dropped and which session counts as last.
 * Session ids come from a running count, so the expected ids depend on the order of the open
 * calls.
 */
#include "editor/editor_sessions.h"

#include "support/memory_document_browser.h"
#include "support/fake_terminal_session.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class Sessions : public ::testing::Test {
protected:
    // The title and endpoint are derived from the id, so s-9 gives "web s-9" and "me@s-9:22".
    // Adding the session to the list is what makes the second hook report it.
    std::shared_ptr<test::FakeTerminalSession> terminal(const QString& id)
    {
        auto session = std::make_shared<test::FakeTerminalSession>(id);
        session->ownTitle = QStringLiteral("web ") + id;
        session->endpointText = QStringLiteral("me@") + id + QStringLiteral(":22");
        terminals.push_back(session);
        return session;
    }

    // Used both as the factory hook and directly by tests, so the size of browsers counts both
    // kinds.
    std::shared_ptr<test::EditorMemoryBrowser> browser()
    {
        auto made = std::make_shared<test::EditorMemoryBrowser>();
        browsers.push_back(made);
        return made;
    }

    // The hooks capture this and use these vectors, and sessions is built from workspaces. Members
    // are destroyed in reverse order, so sessions has to stay declared last for the hooks to find
    // live vectors until it is gone.
    std::vector<std::shared_ptr<test::FakeTerminalSession>> terminals;
    std::vector<std::shared_ptr<test::EditorMemoryBrowser>> browsers;
    std::vector<std::pair<QString, QStringList>> gone;
    std::shared_ptr<EditorWorkspaces> workspaces = std::make_shared<EditorWorkspacesImpl>(nullptr);
    // In order, the hooks make a browser for a terminal when the caller passes none, list the ids
    // of the known terminals, and record each closed session's id with the terminal ids passed
    // along.
    EditorSessionsImpl sessions{workspaces, EditorSessions::Hooks{
                                            [this](const TerminalSessionPtr&) { return browser(); },
                                            [this] {
                                                QStringList ids;
                                                for (const auto& t : terminals) {
                                                    ids.append(t->id());
                                                }
                                                return ids;
                                            },
                                            [this](const QString& id, const QStringList& ids) { gone.emplace_back(id, ids); }}};
};

TEST_F(Sessions, OneSessionPerTerminalWithIdsThatAreNeverReused)
{
    auto web = terminal(QStringLiteral("s-1"));
    const EditorSessionPtr first = sessions.open(QStringLiteral("/srv/app/"), std::nullopt, web);
    EXPECT_EQ(first->id(), QStringLiteral("ed-1"));
    EXPECT_EQ(first->root().value(), QStringLiteral("/srv/app/"));  // as passed
    EXPECT_TRUE(first->treeVisible().value());
    EXPECT_EQ(first->browser(), browsers.back());
    EXPECT_EQ(first->workspace(), workspaces->find(QStringLiteral("s-1")));
    EXPECT_EQ(sessions.lastId(), QStringLiteral("ed-1"));

    // Again for the same terminal: the same session; the root changes only for a non-empty,
    // different root without keepRoot; a browser handed in is disposed.
    auto spare = browser();
    // keepRoot is true here, so the new root is ignored, yet the tree flag false still applies.
    EXPECT_EQ(sessions.open(QStringLiteral("/srv/other//"), false, web, {spare, true}), first);
    EXPECT_EQ(spare->disposals, 1);
    EXPECT_EQ(first->root().value(), QStringLiteral("/srv/app/"));
    EXPECT_FALSE(first->treeVisible().value());
    // An absent flag leaves the tree as it was, still hidden from the call before.
    EXPECT_EQ(sessions.open(QString(), std::nullopt, web), first);
    EXPECT_EQ(first->root().value(), QStringLiteral("/srv/app/"));
    EXPECT_FALSE(first->treeVisible().value());
    EXPECT_EQ(sessions.open(QStringLiteral("/srv/other//"), true, web), first);
    // A changed root loses its trailing slashes, unlike the first one, which was kept as passed.
    EXPECT_EQ(first->root().value(), QStringLiteral("/srv/other"));
    EXPECT_EQ(first->title(), QStringLiteral("other"));
    EXPECT_EQ(sessions.sessions().value().size(), 1u);
    // The other one is the spare this test made itself.
    EXPECT_EQ(browsers.size(), 2u);  // the factory made only the first

    const EditorSessionPtr second = sessions.open(QStringLiteral("/"), std::nullopt, terminal(QStringLiteral("s-2")));
    EXPECT_EQ(second->id(), QStringLiteral("ed-2"));
    // The root folder has no last path part to serve as a title, so the slash itself is shown.
    EXPECT_EQ(second->title(), QStringLiteral("/"));
    sessions.close(first->id());
    sessions.close(second->id());
    // The list is empty by now, but the count goes on: ed-1 and ed-2 are used up even for the same
    // terminal.
    EXPECT_EQ(sessions.open(QStringLiteral("/x"), std::nullopt, web)->id(), QStringLiteral("ed-3"));
}

TEST_F(Sessions, LocalFoldersOpenOncePerNormalisedFolder)
{
    auto one = browser();
    auto two = browser();
    const EditorSessionPtr local = sessions.openLocal(one, QStringLiteral("This laptop"), QStringLiteral("/srv/app/"));
    EXPECT_EQ(local->root().value(), QStringLiteral("/srv/app"));
    // "/srv/app/" and "/srv//app" both normalise to "/srv/app", so the first session is found
    // again. The browser passed in has no owner then and is disposed, while the one in use stays.
    EXPECT_EQ(sessions.openLocal(two, QStringLiteral("This laptop"), QStringLiteral("/srv//app")), local);
    EXPECT_EQ(two->disposals, 1);
    EXPECT_EQ(one->disposals, 0);

    // A local session has no terminal id to use as its key, so the key is built from its own id.
    EXPECT_EQ(local->workspaceKey(), QStringLiteral("local:") + local->id());
    EXPECT_EQ(local->workspace(), workspaces->find(local->workspaceKey()));
    EXPECT_EQ(local->hostTitle(), QStringLiteral("This laptop"));
    EXPECT_EQ(local->endpoint(), QStringLiteral("This laptop"));
    // A local folder has no connection that could drop, so its link is connected with no attempts
    // and no reason.
    EXPECT_EQ(local->link().value().state, LinkState::connected);
    EXPECT_EQ(local->link().value().attempt, 0);
    EXPECT_FALSE(local->link().value().reason);

    auto web = terminal(QStringLiteral("s-9"));
    web->setLink(LinkState::reconnecting);
    const EditorSessionPtr remote = sessions.open(QStringLiteral("/srv"), std::nullopt, web);
    EXPECT_EQ(remote->workspaceKey(), QStringLiteral("s-9"));
    EXPECT_EQ(remote->hostTitle(), QStringLiteral("web s-9"));
    EXPECT_EQ(remote->endpoint(), QStringLiteral("me@s-9:22"));
    // The addresses are compared because the session must hand out the terminal's own link, not a
    // copy that would stop following it.
    EXPECT_EQ(&remote->link(), &web->link());
    // A terminal's folder is not a local folder.
    EXPECT_EQ(sessions.forLocalRoot(QStringLiteral("/srv")), nullptr);
}

TEST_F(Sessions, ClosingDropsTheWorkspaceAndTheBrowserAndLeavesTheEditor)
{
    auto web = terminal(QStringLiteral("s-1"));
    const EditorSessionPtr a = sessions.open(QStringLiteral("/a"), std::nullopt, web);
    const EditorSessionPtr b = sessions.openLocal(browser(), QStringLiteral("here"), QStringLiteral("/b"));
    const EditorSessionPtr c = sessions.open(QStringLiteral("/c"), std::nullopt, terminal(QStringLiteral("s-3")));
    // The cast holds because the factory hook makes exactly this type.
    auto aBrowser = std::static_pointer_cast<test::EditorMemoryBrowser>(a->browser());
    aBrowser->put(QStringLiteral("/a/f.txt"), QStringLiteral("f"));
    // Holding the tab keeps it alive past its workspace, so the test can see that closing took its
    // controller away.
    const EditorTabPtr tab = test::waitForTask(a->workspace()->open(QStringLiteral("/a/f.txt")));

    // Opening moves the last id to the newest session, so it is set back to a; closing a must then
    // choose another.
    sessions.setLastId(a->id());
    EXPECT_EQ(sessions.last(), a);
    sessions.close(a->id());
    EXPECT_EQ(aBrowser->disposals, 1);
    EXPECT_EQ(workspaces->find(QStringLiteral("s-1")), nullptr);
    EXPECT_EQ(tab->controller(), nullptr);
    EXPECT_EQ(sessions.byId(a->id()), nullptr);
    EXPECT_EQ(sessions.forTerminal(QStringLiteral("s-1")), nullptr);
    // The last session still open becomes the last one.
    EXPECT_EQ(sessions.lastId(), c->id());
    EXPECT_EQ(sessions.last(), c);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].first, a->id());
    // The list names terminals, not editor sessions: s-1 is still in it although its editor has
    // just closed.
    EXPECT_EQ(gone[0].second, (QStringList{QStringLiteral("s-1"), QStringLiteral("s-3")}));

    sessions.close(QStringLiteral("ed-99"));
    // An unknown id is ignored, so no second report arrives.
    EXPECT_EQ(gone.size(), 1u);

    // The drafts live on.
    workspaces->drafts()->newDraft(QStringLiteral("notes.md"));
    // An id that matches no session makes last() fall back to the session opened last, c.
    sessions.setLastId(QStringLiteral("ed-gone"));
    EXPECT_EQ(sessions.last(), c);
    sessions.closeAll();
    EXPECT_TRUE(sessions.sessions().value().empty());
    EXPECT_EQ(sessions.last(), nullptr);
    // One report for a, then one each for b and c from closeAll.
    EXPECT_EQ(gone.size(), 3u);
    // The drafts workspace belongs to no session, so it is the one left.
    EXPECT_EQ(workspaces->all().size(), 1u);
    EXPECT_EQ(workspaces->drafts()->tabs().size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<test::EditorMemoryBrowser>(b->browser())->disposals, 1);
}

} // namespace
} // namespace qm
