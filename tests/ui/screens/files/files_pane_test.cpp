// The files pane over the in-memory host: listing, navigation, hidden files, filter, sorting,
// columns, reveal requests, full screen and its failure states.
#include "files_fixture.h"

#include "support/screen_checks.h"
#include "support/settle.h"
#include "ui/app/boot.h"
#include "ui/kit/fonts.h"
#include "ui/screens/session/session_workspace.h"

#include "ui/kit/qm_status.h"
#include "ui/state/providers.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/files/trash_view.h"

#include <QDir>
#include <QKeyEvent>
#include <QShortcut>

#include <stdexcept>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::waitForTask;
using test::waitUntil;

// The tests build a pane with makePane(), drive it through folder(), actions(), nav() or its child
// widgets, and read back row names, listing state, path and selection. Listing a folder is
// asynchronous, so a step is followed by waitForTask, settled or waitUntil before its result is
// checked; a check with no wait in between claims that the change is immediate. Host latency is
// set where the order of answers matters. The later tests go through a provider container and
// makeFilesPane or the pane factory instead, because there the subject is how a pane comes to
// exist and takes on its theme.
class FilesPaneTest : public test::FilesTest {};

TEST_F(FilesPaneTest, StartsInTheHomeFolderWithHiddenFilesLeftOut)
{
    makePane();
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/home/me"));
    EXPECT_EQ(pane->listing(), FilesPane::Listing::list);
    // The order is case-blind: by character code "Logs" would come first, since 'L' sorts before
    // 'b'.
    EXPECT_EQ(rowNames(), (QStringList{"big.bin", "Logs", "notes.txt", "syslog"}));
    EXPECT_EQ(pane->folder().crumbPaths(), (QStringList{"/", "/home", "/home/me"}));
    EXPECT_NE(child(QStringLiteral("crumb-/home")), nullptr);
    // A reader hears each row's name and whether it is a folder or a file.
    QStringList spoken;
    for (int i = 0; i < pane->list()->accessibleItemCount(); ++i) {
        const QmAccessibleItem item = pane->list()->accessibleItem(i);
        spoken << item.name + u':' + item.description;
    }
    EXPECT_EQ(spoken, (QStringList{"big.bin:File", "Logs:Folder", "notes.txt:File", "syslog:File"}));

    pane->setShowHidden(true);
    // Nothing is awaited after setShowHidden, so the hidden entries must already be in the loaded
    // listing and only be left out of the rows.
    EXPECT_TRUE(rowNames().contains(QStringLiteral(".bashrc"))) << "shown without a reload";
    EXPECT_EQ(pane->listing(), FilesPane::Listing::list);
}

TEST_F(FilesPaneTest, FilterIsTrimmedAndCaseBlindAndSaysWhyTheListIsEmpty)
{
    makePane();
    pane->setFilterText(QStringLiteral("  LOG "));
    // "  LOG " is reduced to "log", which matches the start of "Logs" and the end of "syslog": the
    // filter looks for a substring, not a prefix.
    EXPECT_EQ(rowNames(), (QStringList{"Logs", "syslog"}));
    pane->setFilterText(QStringLiteral("zzz"));
    ASSERT_EQ(pane->listing(), FilesPane::Listing::empty);
    auto* empty = child(QStringLiteral("files-state"));
    ASSERT_NE(empty, nullptr);
    // findChild without a name matches any descendant widget, so this asks only that the state has
    // some content, not which text it shows.
    EXPECT_NE(empty->findChild<QWidget*>(), nullptr);
    // The filter is cleared first, so the empty state checked next comes from the folder itself
    // and not from "zzz" matching nothing.
    pane->setFilterText(QString());
    waitForTask(pane->folder().go(QStringLiteral("/var/log")));
    EXPECT_EQ(pane->listing(), FilesPane::Listing::empty);
}

TEST_F(FilesPaneTest, SortKeysOrderTheRows)
{
    makePane();
    // The second argument means ascending: false puts the largest file first here, and true puts
    // the oldest first for "mod" below.
    pane->setSort(QStringLiteral("size"), false);
    EXPECT_EQ(rowNames().first(), QStringLiteral("big.bin")) << "largest first";
    pane->setSort(QStringLiteral("name"), true);
    // Folders are not kept apart: the lower-cased name decides.
    EXPECT_EQ(rowNames(), (QStringList{"big.bin", "Logs", "notes.txt", "syslog"}));
    pane->setSort(QStringLiteral("name"), false);
    EXPECT_EQ(rowNames(), (QStringList{"syslog", "notes.txt", "Logs", "big.bin"}));
    pane->setSort(QStringLiteral("mod"), true);
    EXPECT_EQ(rowNames().first(), QStringLiteral("big.bin")) << "oldest first";
}

TEST_F(FilesPaneTest, ColumnsAppearAsTheListWidens)
{
    struct Case {
        int width;
        QStringList shown;
    };
    makePane();
    // The columns do not appear in the order they are drawn: "mod" is there by 400, "mode" slips
    // in before it by 450 and "owner" by 560. Changing a column's minimum width can therefore
    // break more than one row of this table.
    for (const Case& k : {Case{360, {"name", "size"}}, Case{400, {"name", "size", "mod"}},
                          Case{450, {"name", "size", "mode", "mod"}}, Case{560, {"name", "size", "mode", "owner", "mod"}}}) {
        pane->list()->setFixedWidth(k.width);
        QCoreApplication::processEvents();
        QStringList ids;
        const QStringList all{"name", "size", "mode", "owner", "mod"};
        // visibleColumns gives indices into the full column set, so at width 400 the result 0, 1,
        // 4 reads as name, size, mod. The order of the names in all has to match the list's
        // columns.
        for (int i : pane->list()->visibleColumns()) {
            ids.append(all[i]);
        }
        EXPECT_EQ(ids, k.shown) << k.width;
    }
}

TEST_F(FilesPaneTest, PathFieldGoesRelativeAbsoluteOrOnlyCloses)
{
    makePane();
    // Starting in /var gives the relative entry below something to resolve against: "log" becomes
    // /var/log.
    waitForTask(pane->folder().go(QStringLiteral("/var")));
    pane->setEditingPath(true);
    EXPECT_EQ(pane->pathField()->text(), QStringLiteral("/var"));
    pane->submitPath(QStringLiteral("log"));
    // No task is waited on for submitPath; settled() lets the navigation finish before the path is
    // read.
    ASSERT_TRUE(settled());
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/var/log"));
    EXPECT_FALSE(pane->editingPath());

    pane->setEditingPath(true);
    // Both the surrounding spaces and the trailing slash have to go, or the path would not compare
    // equal to "/etc".
    pane->submitPath(QStringLiteral(" /etc/ "));
    ASSERT_TRUE(settled());
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/etc"));

    pane->setEditingPath(true);
    // Nothing is left after trimming, so the field closes without navigating; the check needs no
    // wait because no listing should start.
    pane->submitPath(QStringLiteral("   "));
    EXPECT_FALSE(pane->editingPath());
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/etc"));
}

TEST_F(FilesPaneTest, UpStopsAtTheRootAndCrumbsNavigate)
{
    makePane();
    auto* upButton = child<QmIconButton>(QStringLiteral("files-up"));
    ASSERT_NE(upButton, nullptr);
    EXPECT_TRUE(upButton->hasOnTap());
    waitForTask(pane->folder().go(QStringLiteral("/")));
    // The button is looked up again after the navigation, so the check does not depend on the
    // earlier widget having survived it.
    EXPECT_FALSE(child<QmIconButton>(QStringLiteral("files-up"))->hasOnTap());
    EXPECT_EQ(pane->folder().crumbPaths(), QStringList{"/"});
    // up() at the root still returns a task that finishes, and the path stays "/".
    waitForTask(pane->folder().up());
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/"));

    waitForTask(pane->folder().go(QStringLiteral("/etc/nginx")));
    // Selections are full paths, so one made in /etc/nginx must not outlive the move to /etc: an
    // action would otherwise apply to an entry that is no longer listed.
    pane->list()->setSelected({QStringLiteral("/etc/nginx/nginx.conf")});
    auto* crumb = child<QmInteractive>(QStringLiteral("crumb-/etc"));
    ASSERT_NE(crumb, nullptr);
    crumb->activate();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/etc"));
    EXPECT_TRUE(pane->folder().selection().isEmpty());
}

TEST_F(FilesPaneTest, ActivationEntersFoldersAndOpensFilesButNotDanglingLinks)
{
    // The links are added before makePane() so that the first listing already holds them.
    host->addSymlink(QStringLiteral("/home/me/gone"), QStringLiteral("/nowhere"));
    host->addSymlink(QStringLiteral("/home/me/etc-link"), QStringLiteral("/etc"));
    host->addSymlink(QStringLiteral("/home/me/conf-link"), QStringLiteral("/etc/nginx/nginx.conf"));
    makePane();
    // Finds an entry by name in the listing of the moment and returns a copy, which stays valid
    // when a later navigation replaces the entries. An unknown name records a failure and yields a
    // blank entry, since an ASSERT cannot be used in a lambda that returns a value.
    const auto entry = [&](const char* name) {
        for (const PaneSftpEntry& e : *pane->folder().entries()) {
            if (e.name == QLatin1String(name)) {
                return e;
            }
        }
        ADD_FAILURE() << name;
        return PaneSftpEntry{};
    };
    waitForTask(pane->actions().activate(entry("notes.txt")));
    waitForTask(pane->actions().activate(entry("gone")));
    waitForTask(pane->actions().activate(entry("conf-link")));
    EXPECT_EQ(opened, (QStringList{"/home/me/notes.txt", "/home/me/conf-link"})) << "a dangling link opens nothing";
    waitForTask(pane->actions().activate(entry("etc-link")));
    // The path keeps the name of the link instead of turning into /etc, so going up from here
    // leads back to /home/me.
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/home/me/etc-link")) << "a link to a folder is entered";
    EXPECT_EQ(rowNames(), QStringList{"nginx"});
    // entry() searches only the current listing, so the test has to return home before it can find
    // "Logs".
    waitForTask(pane->folder().go(QStringLiteral("/home/me")));
    waitForTask(pane->actions().activate(entry("Logs")));
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/home/me/Logs"));
    // The count is still two: entering etc-link and Logs navigated and opened no file.
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(FilesPaneTest, RevealListsTheParentAndSelectsOncePerSequence)
{
    makePane();
    nav().revealInFiles(QStringLiteral("/etc/nginx/nginx.conf"));
    // The request is posted through the navigation state and gives no task to wait for. Both
    // conditions are polled because the path alone does not show that the rows have arrived.
    ASSERT_TRUE(waitUntil([&] { return pane->folder().path() == QLatin1String("/etc/nginx") && pane->listing() == FilesPane::Listing::list; }));
    EXPECT_EQ(pane->folder().selection(), QSet<QString>{QStringLiteral("/etc/nginx/nginx.conf")});
    EXPECT_FALSE(pane->folder().pendingReveal());

    // The same request again changes nothing.
    waitForTask(pane->folder().go(QStringLiteral("/home/me")));
    // This changes the navigation state without posting a new reveal. A pane that acted on every
    // change, and not just on a new sequence, would jump back to /etc/nginx.
    nav().setSftp(true);
    // A jump that must not happen has no event to wait for, so a short pause gives it the chance
    // to show.
    QTest::qWait(20);
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/home/me"));

    // A path the listing does not hold stays pending until a listing holds it.
    nav().revealInFiles(QStringLiteral("/var/log/later.log"));
    // The folder is empty at this point, so the listing ends as empty and never as list; waiting
    // for "not loading" covers that.
    ASSERT_TRUE(waitUntil([&] { return pane->folder().path() == QLatin1String("/var/log") && pane->listing() != FilesPane::Listing::loading; }));
    EXPECT_EQ(pane->folder().pendingReveal(), QStringLiteral("/var/log/later.log"));
    EXPECT_TRUE(pane->folder().selection().isEmpty());
    host->addFile(QStringLiteral("/var/log/later.log"), QStringLiteral("x"), MemorySftpBrowser::referenceTime());
    // Reloading the same folder is enough to complete the pending reveal; no second request is
    // posted.
    waitForTask(pane->folder().load());
    EXPECT_EQ(pane->folder().selection(), QSet<QString>{QStringLiteral("/var/log/later.log")});
}

TEST_F(FilesPaneTest, ARequestPostedBeforeThePaneIsNotApplied)
{
    // The order is the point: a pane takes a request that is already there as seen and reacts only
    // to later ones, so it starts in the home folder.
    nav().revealInFiles(QStringLiteral("/etc/nginx/nginx.conf"));
    makePane();
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/home/me"));
}

TEST_F(FilesPaneTest, ALateListingNeverReplacesTheCurrentFolder)
{
    makePane();
    // The first request starts under 150 ms and the second under 1 ms, so the answer for /var
    // overtakes the one for /etc.
    host->setLatency(150ms);
    auto slow = pane->folder().go(QStringLiteral("/etc"));
    host->setLatency(1ms);
    waitForTask(pane->folder().go(QStringLiteral("/var")));
    EXPECT_EQ(rowNames(), QStringList{"log"});
    // Waiting for the slow task makes sure the late answer has really come in; without it the
    // checks below could pass merely because nothing had arrived yet.
    waitForTask(std::move(slow));
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/var"));
    EXPECT_EQ(rowNames(), QStringList{"log"}) << "the answer for /etc came last and was dropped";
}

TEST_F(FilesPaneTest, AnswersAfterThePaneWentAwayAreDropped)
{
    host->setLatency(60ms);
    // The pane is deleted straight away, while its first answer is still up to 60 ms off.
    makePane({560, 480}, false);
    delete pane;
    // 200 ms is well past the 60 ms latency, so an answer that still reached for the deleted pane
    // would do so here.
    QTest::qWait(200);
    host->setLatency(1ms);
    makePane();
    EXPECT_EQ(pane->listing(), FilesPane::Listing::error) << "the first pane closed the host's browser when it went";
}

// Counts the Escape presses that reach the widget it watches.
class EscapeCounter final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            ++count;
        }
        // Returning false lets the event go on, so counting does not change who handles the key.
        return false;
    }
    int count = 0;
};

TEST_F(FilesPaneTest, EscapeLeavesFullScreenOnlyWhileItIsOn)
{
    makePane();
    nav().setSftp(true);
    QCoreApplication::processEvents();
    EscapeCounter owner;
    // A key press that the pane ignores is passed up its parents, so the window sees it only if
    // the pane did not use it. Qt drops the filter when owner is destroyed at the end of the test.
    window->installEventFilter(&owner);
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Escape);
    EXPECT_FALSE(nav().state().filesFullscreen);
    EXPECT_TRUE(nav().state().sftpOpen);
    EXPECT_EQ(owner.count, 1) << "outside full screen the key goes on to what holds the pane (the sheet)";

    auto* full = child<QmIconButton>(QStringLiteral("files-fullscreen"));
    ASSERT_NE(full, nullptr);
    full->activate();
    EXPECT_TRUE(nav().state().filesFullscreen);
    EXPECT_EQ(full->toolTip(), QStringLiteral("Exit full screen"));
    QTest::keyClick(pane, Qt::Key_Escape);
    EXPECT_FALSE(nav().state().filesFullscreen);
}

TEST_F(FilesPaneTest, FailuresShowTheErrorAndRetryListsAgain)
{
    makePane();
    waitForTask(pane->folder().go(QStringLiteral("/missing")));
    ASSERT_EQ(pane->listing(), FilesPane::Listing::error);
    EXPECT_TRUE(pane->errorText().startsWith(QStringLiteral("No such file: "))) << pane->errorText().toStdString();
    // The folder is created after the failure, so the retry lists the same path and succeeds. It
    // holds nothing, which is why the state becomes empty and not list.
    host->addDir(QStringLiteral("/missing"));
    auto* retry = child<QmErrorState>(QStringLiteral("files-state"));
    ASSERT_NE(retry, nullptr);
    retry->actionButton()->activate();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pane->listing(), FilesPane::Listing::empty);
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/missing"));
}

TEST_F(FilesPaneTest, TrashBadgeCountsTheHostsTrash)
{
    makePane();
    EXPECT_FALSE(child(QStringLiteral("files-trash-count"))->isVisible()) << "absent at 0";
    waitForTask(pane->folder().browser().trash(QStringLiteral("/home/me/syslog")));
    // The file was trashed through the browser and not through the pane's actions, so the pane has
    // to be told to load. The count is polled after that, as it may arrive later than the rows.
    waitForTask(pane->folder().load());
    ASSERT_TRUE(waitUntil([&] { return pane->folder().trashCount() == 1; }));
    EXPECT_TRUE(child(QStringLiteral("files-trash-count"))->isVisible());
    child<QmIconButton>(QStringLiteral("files-trash"))->activate();
    EXPECT_TRUE(pane->trashShown());
    ASSERT_NE(pane->trashView(), nullptr);
    // A reveal request leaves the trash.
    nav().revealInFiles(QStringLiteral("/etc/nginx/nginx.conf"));
    // Checked without a wait: the trash view closes on the request itself, before the new folder
    // has been listed.
    EXPECT_FALSE(pane->trashShown());
}

TEST_F(FilesPaneTest, EveryControlIsNamedAndTheCloseButtonCloses)
{
    makePane();
    for (auto* button : pane->findChildren<QmIconButton*>()) {
        // isVisibleTo(pane) asks whether the button is hidden within the pane, whatever the state
        // of the window around it. Hidden buttons need no name.
        if (button->isVisibleTo(pane)) {
            EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
            // Focus is required only of buttons that do something; one without an action, like Up
            // at the root, may be skipped by the keyboard.
            if (button->hasOnTap()) {
                EXPECT_NE(button->focusPolicy(), Qt::NoFocus) << button->objectName().toStdString();
            }
        }
    }
    EXPECT_FALSE(pane->filterField()->accessibleName().isEmpty());
    // Crumbs other than the current folder are reached with Tab and named by their folder.
    auto* home = child<QmInteractive>(QStringLiteral("crumb-/home"));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(home->accessibleName(), QStringLiteral("home"));
    EXPECT_EQ(child<QmInteractive>(QStringLiteral("crumb-/home/me"))->focusPolicy(), Qt::NoFocus) << "current";
    child<QmIconButton>(QStringLiteral("files-close"))->activate();
    EXPECT_EQ(closed, 1);
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// Hands out pane browsers over the in-memory host for remote sessions only, as the engine does.
class MemoryPaneBrowsers final : public SftpBrowserFactory {
public:
    explicit MemoryPaneBrowsers(std::shared_ptr<MemorySftpBrowser> host) : host_(std::move(host)) {}
    // Throws for the session id "local" and otherwise returns the one shared host. paneFor goes
    // through here first, so it throws for the same session; the test below expects makeFilesPane
    // to answer nullptr in that case.
    std::shared_ptr<SftpBrowser> browserFor(const std::shared_ptr<TerminalSession>& session) override
    {
        if (session->id() == QLatin1String("local")) {
            throw std::invalid_argument("no SFTP");
        }
        return host_;
    }
    // Each call makes a new wrapper, but all of them sit on the same host. Closing one pane's
    // browser therefore affects panes made later from this factory.
    std::unique_ptr<PaneSftpBrowser> paneFor(const std::shared_ptr<TerminalSession>& session) override
    {
        return std::make_unique<EngineSftpBrowser>(browserFor(session));
    }

private:
    // Shared with the fixture, so the files seeded there are what the panes list.
    std::shared_ptr<MemorySftpBrowser> host_;
};

class MakeFilesPaneTest : public test::FilesTest {};

TEST_F(MakeFilesPaneTest, RemoteSessionsGetAPaneAndSessionsWithoutSftpNone)
{
    providers::ProviderContainer withFactory(std::vector<providers::Override>{
        sftpFactoryProvider.overrideWithValue(std::shared_ptr<SftpBrowserFactory>(std::make_shared<MemoryPaneBrowsers>(host)))});
    EXPECT_EQ(makeFilesPane(withFactory, std::make_shared<test::FakeTerminalSession>(QStringLiteral("local")), [] {}), nullptr);
    int closes = 0;
    // The pane is made without a parent, so the unique_ptr is its owner and deletes it.
    std::unique_ptr<QWidget> made(makeFilesPane(withFactory, session, [&closes] { ++closes; }));
    auto* files = qobject_cast<FilesPane*>(made.get());
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return files->listing() == FilesPane::Listing::list; }));
    EXPECT_EQ(files->folder().path(), QStringLiteral("/home/me"));
    // What made the pane hears its close button.
    auto* close = made->findChild<QmIconButton*>(QStringLiteral("files-close"));
    ASSERT_NE(close, nullptr);
    close->activate();
    EXPECT_EQ(closes, 1);
}

// Made as the program makes it (the session view's factory, before the pane joins the window
// and its theme), the pane draws its title in the ink of the theme it is shown in; screenshots at
// three widths in two themes under build/files_screenshots.
TEST_F(MakeFilesPaneTest, TheTitleIsDrawnInTheInkOfTheThemeItIsShownIn)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("files_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        for (const int width : {900, 560, 380}) {
            SCOPED_TRACE(std::string(theme) + " " + std::to_string(width));
            // Toasts are reached through static calls and could outlast a pass; one left over
            // might be drawn into the next image.
            QmToasts::dismiss();
            // A pane that goes away closes its browser: each pane gets a fresh host.
            seed();
            std::vector<providers::Override> overrides{sftpFactoryProvider.overrideWithValue(
                std::shared_ptr<SftpBrowserFactory>(std::make_shared<MemoryPaneBrowsers>(host)))};
            for (providers::Override& added : programOverrides()) {
                overrides.push_back(std::move(added));
            }
            providers::ProviderContainer program(std::move(overrides));
            const FilesPaneFactory factory = program.read(filesPaneFactoryProvider);
            ASSERT_TRUE(factory);
            makeWindow(test::kitTheme(theme), QSize(width, 480));
            QWidget* made = factory(session, [] {});
            ASSERT_NE(made, nullptr);
            // The pane joins the themed window only here, after construction, so colours it had
            // fixed earlier would be wrong. Changing a widget's parent also hides it, hence the
            // show() below.
            made->setParent(window.get());
            made->setGeometry(window->rect());
            made->show();
            auto* files = qobject_cast<FilesPane*>(made);
            ASSERT_TRUE(test::waitUntil([&] { return files->listing() == FilesPane::Listing::list; }));
            // Pixels are sampled next, and a running fade would give blended colours.
            ASSERT_TRUE(test::waitForAnimations(*window));
            auto* title = made->findChild<QmElidedLabel*>(QStringLiteral("files-title"));
            ASSERT_NE(title, nullptr);
            const QImage image = test::grabTo(window.get(), out.filePath(QStringLiteral("files_made_%1_%2.png").arg(QLatin1String(theme)).arg(width)));
            // The corner pixel of the label serves as the background, as the letters are not
            // expected to reach it; drawsColour then looks for ink against it.
            const QColor background = test::colourAt(image, title, QPoint(1, 1), window.get());
            // The image covers the whole window, so the label's rectangle is mapped from its own
            // coordinates into the window's.
            const QRect box(title->mapTo(window.get(), QPoint(0, 0)), title->size());
            EXPECT_TRUE(test::drawsColour(image, box, qm(window.get()).colors.ink, background))
                << "the title is not drawn in the theme's ink";
            // The pane goes while program, the container it was made from, is still alive; program
            // is destroyed at the end of this pass.
            delete made;
        }
    }
}

} // namespace
} // namespace qm
