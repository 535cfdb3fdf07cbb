// The explorer tree over a real host: listing, hidden entries and a folder created meanwhile.

#include "../../kit/kit_fixture.h"

#include "files/engine_sftp_browser.h"
#include "support/sftp_host_fixture.h"
#include "support/wait_task.h"
#include "ui/screens/editor/editor_tree.h"

namespace qm {
namespace {

class EditorTreeOnHostTest : public test::SftpHostFixture {
protected:
    EditorTreeOnHostTest() : test::SftpHostFixture(QStringLiteral("editor-tree")) {}
};

// Rows that are not entries become <status>, so a leftover loading or error row breaks the
// comparison instead of being skipped.
QStringList names(const EditorTreeModel& model)
{
    QStringList out;
    for (const auto& row : model.rows()) {
        out << (row.kind == EditorTreeModel::Row::Kind::entry ? row.entry.name : QStringLiteral("<status>"));
    }
    return out;
}

TEST_F(EditorTreeOnHostTest, ListsTheHostFolderAndReloadsAfterAnAction)
{
    // .cache and .env must stay out of the list, and main.c too, since src is not expanded.
    sh(QStringLiteral("cd '%1' && mkdir src .cache && touch README Makefile .env src/main.c").arg(root));
    QWidget window;
    installL10nScope(&window, lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
    QmThemeHost::setScopedTheme(&window, test::kitTheme());
    EditorTree::Callbacks callbacks;
    // Makes the same folder whichever action is picked, so the host changes before the tree's task
    // goes on.
    callbacks.action = [this](PaneSftpEntry entry, TreeMenuAction) -> QCoro::Task<> {
        sh(QStringLiteral("mkdir '%1/made'").arg(entry.path));
        co_return;
    };
    // The tree is a child of the window on the stack and is deleted with it.
    auto* tree = new EditorTree(std::make_shared<EngineSftpBrowser>(browser), root, callbacks, {}, &window);
    test::waitForTask(tree->idle());
    EXPECT_EQ(names(tree->model()), (QStringList{"src", "Makefile", "README"}));

    PaneSftpEntry src;
    src.name = QStringLiteral("src");
    src.path = at("src");
    src.isDirectory = true;
    test::waitForTask(tree->runAction(src, TreeMenuAction::newFolder));
    // src was never expanded, so its listing can only come from the reload after the action.
    EXPECT_FALSE(tree->model().isExpanded(at("src")));
    EXPECT_TRUE(tree->model().hasListing(at("src")));
}

} // namespace
} // namespace qm
