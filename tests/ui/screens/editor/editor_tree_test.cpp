// The explorer tree over the real files-pane browser on a file tree in memory.

#include "editor_shots.h"

#include "files/engine_sftp_browser.h"
#include "files/memory_sftp_browser.h"
#include "support/screen_checks.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/editor/editor_tree.h"

#include <QDir>
#include <QVBoxLayout>

namespace qm {
namespace {

using test::waitForTask;
using Action = TreeMenuAction;

// Runs an EditorTree over a browser that wraps the memory file tree. Tests change files through
// memory behind the tree's back, so a change shows only once the tree lists that folder again;
// this is how they tell a reload from a cached listing.
class EditorTreeTest : public test::KitTest {
protected:
    void SetUp() override
    {
        test::KitTest::SetUp();
        const UtcTime t = MemorySftpBrowser::referenceTime();
        // The folders differ on purpose: src has visible files, docs only a hidden one, and empty
        // has none. Index.HTM and README beside b.txt show whether sorting ignores case.
        memory->addDir(QStringLiteral("/srv/app/src"), t);
        memory->addFile(QStringLiteral("/srv/app/src/main.c"), QStringLiteral("int main;"), t);
        memory->addFile(QStringLiteral("/srv/app/src/util.h"), QStringLiteral(""), t);
        memory->addDir(QStringLiteral("/srv/app/docs"), t);
        memory->addFile(QStringLiteral("/srv/app/docs/.keep"), QStringLiteral(""), t);
        memory->addDir(QStringLiteral("/srv/app/empty"), t);
        memory->addDir(QStringLiteral("/srv/app/.git"), t);
        memory->addFile(QStringLiteral("/srv/app/README"), QStringLiteral("hi"), t);
        memory->addFile(QStringLiteral("/srv/app/b.txt"), QStringLiteral(""), t);
        memory->addFile(QStringLiteral("/srv/app/Index.HTM"), QStringLiteral("<p>"), t);
        memory->addFile(QStringLiteral("/srv/app/.env"), QStringLiteral("x"), t);
    }
    void TearDown() override
    {
        // Deleted before the base fixture is torn down. Tests that delete the tree earlier set it
        // to null, which makes this a no-op.
        delete tree;
        test::KitTest::TearDown();
    }
    // Builds a tree, mounts it and returns once its first listing is done. It overwrites the tree
    // pointer, so a test that calls it again deletes the earlier tree first.
    EditorTree& make(const QString& root = QStringLiteral("/srv/app"), EditorTree::Options options = {})
    {
        EditorTree::Callbacks callbacks;
        // Records the action, then lets onAction change files or the root. That happens before the
        // task ends, so a reload that follows it sees the result.
        callbacks.action = [this](PaneSftpEntry e, Action a) -> QCoro::Task<> {
            actions.emplace_back(e.path, a);
            if (onAction) {
                onAction(e, a);
            }
            co_return;
        };
        tree = new EditorTree(browser, root, callbacks, std::move(options), window.get());
        QObject::connect(tree, &EditorTree::fileOpened, tree, [this](const PaneSftpEntry& e) { opened << e.path; });
        if (window->layout() == nullptr) {
            window->setLayout(new QVBoxLayout);
            window->layout()->setContentsMargins(0, 0, 0, 0);
        }
        window->layout()->addWidget(tree);
        tree->show();
        settleTree();
        return *tree;
    }
    // idle() covers the tree's own listing work; the events after it let the row widgets catch up
    // with the model.
    void settleTree()
    {
        waitForTask(tree->idle());
        QCoreApplication::processEvents();
    }
    // The shown rows: entry paths, and status rows by their kind.
    QStringList shown() const
    {
        // One leading space stands for each level, and an entry gives its base name:
        // /srv/app/src/main.c under the root /srv/app reads " main.c". Status rows carry their own
        // depth: under a top-level folder an error has one space, the empty row two.
        QStringList out;
        for (const auto& row : tree->model().rows()) {
            switch (row.kind) {
            case EditorTreeModel::Row::Kind::entry:
                out << QString(row.depth, QLatin1Char(' ')) + SftpPaths::baseName(row.entry.path);
                break;
            case EditorTreeModel::Row::Kind::error:
                out << QString(row.depth, QLatin1Char(' ')) + QStringLiteral("<error>");
                break;
            case EditorTreeModel::Row::Kind::loading:
                out << QString(row.depth, QLatin1Char(' ')) + QStringLiteral("<loading>");
                break;
            case EditorTreeModel::Row::Kind::empty:
                out << QString(row.depth, QLatin1Char(' ')) + QStringLiteral("<empty>");
                break;
            }
        }
        return out;
    }
    // Null when the path has no row. Paths here start with a slash, so they can't clash with names
    // such as tree-filter or tree-root.
    QmInteractive* row(const QString& path) const { return tree->findChild<QmInteractive*>(QStringLiteral("tree-") + path); }
    // Toggles a folder or opens a file, then waits. The row pointer is not used after activate(),
    // as the rows may be rebuilt.
    void tap(const QString& path)
    {
        QmInteractive* r = row(path);
        ASSERT_NE(r, nullptr) << path.toStdString();
        r->activate();
        settleTree();
    }
    // Fills only the path, name and folder flag; a test needs no listing to make one.
    PaneSftpEntry entry(const QString& path, bool dir)
    {
        PaneSftpEntry e;
        e.path = path;
        e.name = SftpPaths::baseName(path);
        e.isDirectory = dir;
        return e;
    }

    std::shared_ptr<MemorySftpBrowser> memory =
        std::make_shared<MemorySftpBrowser>(QStringLiteral("/home/me"), std::chrono::milliseconds(2));
    // Initialised from memory, so it must stay declared after it.
    std::shared_ptr<PaneSftpBrowser> browser = std::make_shared<EngineSftpBrowser>(memory);
    EditorTree* tree = nullptr;
    QStringList opened;
    std::vector<std::pair<QString, Action>> actions;
    std::function<void(const PaneSftpEntry&, Action)> onAction;
};

TEST_F(EditorTreeTest, ListsFoldersFirstWithoutHiddenEntries)
{
    make();
    // Within the files case is ignored: plain byte order would put b.txt after README.
    EXPECT_EQ(shown(), (QStringList{"docs", "empty", "src", "b.txt", "Index.HTM", "README"}));
    tap(QStringLiteral("/srv/app/docs"));
    tap(QStringLiteral("/srv/app/empty"));
    // Only hidden entries: nothing under it; no entries at all: the empty row.
    EXPECT_EQ(shown(), (QStringList{"docs", "empty", "  <empty>", "src", "b.txt", "Index.HTM", "README"}));
    tap(QStringLiteral("/srv/app/README"));
    EXPECT_EQ(opened, QStringList{"/srv/app/README"});
}

TEST_F(EditorTreeTest, RootNameIsTheBaseName)
{
    struct Case {
        QString root;
        QString name;
    };
    // The root "/" has no last segment to show, so its name is the whole path.
    for (const Case& c : std::vector<Case>{{"/", "/"}, {"/srv/app", "app"}}) {
        make(c.root);
        auto* label = tree->findChild<QWidget*>(QStringLiteral("tree-root"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->accessibleName(), c.name);
        EXPECT_EQ(label->toolTip(), c.root);
        // Each turn builds its own tree; the null keeps TearDown() from deleting this one again if
        // a later step fails.
        delete tree;
        tree = nullptr;
    }
}

TEST_F(EditorTreeTest, FilterAppliesToFilesOnlyAndInsideExpandedFolders)
{
    make();
    tap(QStringLiteral("/srv/app/src"));
    auto* field = tree->findChild<QmTextField*>(QStringLiteral("tree-filter"));
    ASSERT_NE(field, nullptr);
    field->focusEditor();
    // The spaces and capitals must not matter: this has to match like "main". Folders stay
    // although their names don't match, while util.h and the files at the root go.
    QTest::keyClicks(field->editor(), QStringLiteral("  MAIN "));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), (QStringList{"docs", "empty", "src", " main.c"}));
}

TEST_F(EditorTreeTest, FailedFolderRetriesAndLoadedFolderStaysCached)
{
    make();
    // The root is listed by now but src is not, so its first expansion below still finds late.c.
    memory->addFile(QStringLiteral("/srv/app/src/late.c"), QStringLiteral(""), MemorySftpBrowser::referenceTime());
    // The tree keeps showing the row of the removed folder, so the tap asks for a listing that
    // fails.
    waitForTask(memory->remove(QStringLiteral("/srv/app/empty")));
    tap(QStringLiteral("/srv/app/empty"));
    EXPECT_TRUE(shown().contains(QStringLiteral(" <error>")));
    waitForTask(memory->mkdir(QStringLiteral("/srv/app/empty")));
    // The first tap collapses the failed folder and the second expands it, which lists it again
    // because a failure is not cached.
    tap(QStringLiteral("/srv/app/empty"));
    tap(QStringLiteral("/srv/app/empty"));
    EXPECT_TRUE(shown().contains(QStringLiteral("  <empty>")));

    tap(QStringLiteral("/srv/app/src"));
    EXPECT_TRUE(shown().contains(QStringLiteral(" late.c")));
    // Removed only in the store. Collapsing and expanding src must not list it again, so the file
    // is still shown.
    waitForTask(memory->remove(QStringLiteral("/srv/app/src/late.c")));
    tap(QStringLiteral("/srv/app/src"));
    tap(QStringLiteral("/srv/app/src"));
    EXPECT_TRUE(shown().contains(QStringLiteral(" late.c"))) << "a folder loaded earlier shows its cached listing";
}

TEST_F(EditorTreeTest, ActionsReloadTheFolderTheyTouched)
{
    make();
    const UtcTime t = MemorySftpBrowser::referenceTime();
    // Rename cancelled: the parent is listed again all the same.
    memory->addFile(QStringLiteral("/srv/app/new.txt"), QStringLiteral(""), t);
    // No onAction is set, so the callback changes nothing, as with a cancelled rename. README is a
    // file, so the folder listed again is its parent.
    waitForTask(tree->runAction(entry(QStringLiteral("/srv/app/README"), false), Action::rename));
    EXPECT_TRUE(shown().contains(QStringLiteral("new.txt")));

    // A new file in a collapsed folder reloads that folder and leaves it collapsed.
    onAction = [&](const PaneSftpEntry& e, Action) {
        memory->addFile(SftpPaths::join(e.path, QStringLiteral("made.c")), QStringLiteral(""), t);
    };
    // The entry is itself a folder, so the reload is for src and not for its parent.
    waitForTask(tree->runAction(entry(QStringLiteral("/srv/app/src"), true), Action::newFile));
    EXPECT_FALSE(tree->model().isExpanded(QStringLiteral("/srv/app/src")));
    tap(QStringLiteral("/srv/app/src"));
    EXPECT_TRUE(shown().contains(QStringLiteral(" made.c")));

    // A new root resets everything; the tree itself lists nothing more for the action.
    onAction = [&](const PaneSftpEntry& e, Action) { tree->setRoot(e.path); };
    waitForTask(tree->runAction(entry(QStringLiteral("/srv/app/src"), true), Action::setRoot));
    // The new root's listing is not part of the action's task, so it needs a wait of its own.
    settleTree();
    EXPECT_EQ(tree->model().root(), QStringLiteral("/srv/app/src"));
    // The files of src are now at the top level, hence no leading spaces.
    EXPECT_EQ(shown(), (QStringList{"made.c", "main.c", "util.h"}));
    EXPECT_EQ(tree->findChild<QWidget*>(QStringLiteral("tree-root"))->accessibleName(), QStringLiteral("src"));
}

TEST_F(EditorTreeTest, MenuEntriesFollowTheKindAndTheSide)
{
    using Items = std::vector<std::optional<Action>>;
    // An empty optional stands for the divider line between groups.
    const std::optional<Action> divider;
    struct Case {
        bool local;
        QString path;
        bool dir;
        Items expected;
    };
    // The first two cases differ only in the browser option, which adds one entry; the capital
    // .HTM must still count as a page. A folder gets the creating actions and setRoot in place of
    // open.
    const std::vector<Case> cases{
        {true, "/srv/app/Index.HTM", false,
         {Action::open, Action::openInBrowser, Action::rename, Action::trash, divider, Action::copyPath, Action::reveal}},
        {false, "/srv/app/Index.HTM", false,
         {Action::open, Action::rename, Action::trash, divider, Action::copyPath, Action::reveal}},
        {false, "/srv/app/src", true,
         {Action::newFile, Action::newFolder, Action::setRoot, Action::rename, Action::trash, divider, Action::copyPath,
          Action::reveal}},
    };
    for (const Case& c : cases) {
        EditorTree::Options options;
        options.openInBrowser = c.local;
        make(QStringLiteral("/srv/app"), options);
        EXPECT_EQ(tree->menuFor(entry(c.path, c.dir)), c.expected) << c.path.toStdString();
        delete tree;
        tree = nullptr;
    }
}

TEST_F(EditorTreeTest, MenuOpensFromTheKeyboardAndRunsThePick)
{
    make();
    QmInteractive* readme = row(QStringLiteral("/srv/app/README"));
    ASSERT_NE(readme, nullptr);
    readme->setFocus();
    QTest::keyClick(readme, Qt::Key_Menu);
    // The menu opens as a route and takes the focus, so the next keys go to whichever widget holds
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty(); }));
    QWidget* list = QApplication::focusWidget();
    ASSERT_NE(list, nullptr);
    // One step down lands on the first entry, which for a file is open.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    // The pick reaches the callback asynchronously, so the test waits for the record before
    // reading front().
    ASSERT_TRUE(test::waitUntil([&] { return !actions.empty(); }));
    EXPECT_EQ(actions.front().first, QStringLiteral("/srv/app/README"));
    EXPECT_EQ(actions.front().second, Action::open);
}

TEST_F(EditorTreeTest, ActiveFileIsSelectedAndOtherOpenFilesMarked)
{
    EditorTree::Options options;
    // README is both active and open, b.txt only open: being open alone must not select a row.
    options.activePath = QStringLiteral("/srv/app/README");
    options.openPaths = {QStringLiteral("/srv/app/README"), QStringLiteral("/srv/app/b.txt")};
    make(QStringLiteral("/srv/app"), options);
    EXPECT_TRUE(row(QStringLiteral("/srv/app/README"))->isSelected());
    EXPECT_FALSE(row(QStringLiteral("/srv/app/b.txt"))->isSelected());
    EXPECT_EQ(row(QStringLiteral("/srv/app/README"))->accessibleName(), QStringLiteral("README"));
}

TEST_F(EditorTreeTest, ScreenshotsAtThreeWidthsInTwoThemes)
{
    const QDir out = test::editorShotsFolder();
    test::forEditorShots(700, [&](const char* theme, const QString& suffix, QSize size) {
        // The tree is a child of the window, so it goes before the next one is set up. This runs
        // six times, for two themes at three widths.
        delete tree;
        tree = nullptr;
        makeWindow(test::kitTheme(theme), size);
        window->setAutoFillBackground(true);
        EditorTree::Options options;
        options.activePath = QStringLiteral("/srv/app/src/main.c");
        options.openPaths = {QStringLiteral("/srv/app/src/main.c"), QStringLiteral("/srv/app/README")};
        make(QStringLiteral("/srv/app"), options);
        // Expanding src brings the active file into the picture, and expanding empty brings in its
        // status row.
        tap(QStringLiteral("/srv/app/src"));
        tap(QStringLiteral("/srv/app/empty"));
        saveShot(out, QStringLiteral("tree_") + suffix);
        // The narrowest window, 220 wide, is the hard case: the refresh button must not be pushed
        // past the edge.
        EXPECT_TRUE(test::fullyInside(tree->findChild<QWidget*>(QStringLiteral("tree-refresh")), window.get()));
    });
}

} // namespace
} // namespace qm
