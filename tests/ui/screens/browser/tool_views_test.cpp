// The console, network, storage, performance and source views against a real engine page.

#include "tool_view_fixture.h"

#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/browser/browser_devtools_parts.h"
#include "ui/screens/browser/browser_devtools_tools.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

namespace qm::test {
namespace {

using ConsoleViewTest = ToolViewTest;
using NetworkViewTest = ToolViewTest;
using StorageViewTest = ToolViewTest;
using PerformanceViewTest = ToolViewTest;
using SourceViewTest = ToolViewTest;

// Exercises five developer-tools views, each shown alone in the shared fixture against a page
// loaded from its local server. A test loads the page, shows a view, waits until it has read its
// data, then acts through the view's own controls and checks the outcome in the view, in the page
// or on the clipboard. The engine answers asynchronously, so results are polled with waitUntil,
// while settle lets the widgets catch up before they are looked up or clicked. Where a test
// replaces its view, it deletes the old one and clears the fixture's pointer first.
QStringList labelTexts(const QWidget* root)
{
    QStringList out;
    if (root == nullptr) {
        ADD_FAILURE() << "no such view";
        return out;
    }
    for (const auto* label : root->findChildren<QmElidedLabel*>()) {
        out << label->text();
    }
    return out;
}

// Sends a press and a release straight to the widget, whatever has the focus. Both are handled
// before the call returns, so checks can follow at once. The events carry no text, so they can
// move or trigger something but type nothing.
void keyDown(QWidget* target, int key, bool autoRepeat = false)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(target, &release);
}

TEST_F(ConsoleViewTest, RunsCommandsWalksHistoryAndFilters)
{
    load(QStringLiteral("<script>console.warn('careful'); console.error('broken thing'); console.log('plain')</script>"));
    ASSERT_TRUE(waitUntil([&] { return page->console.value().size() >= 3; }));
    auto* console = show(new ConsoleView(page));

    // A blank command is ignored and stays in the field.
    console->input()->controller()->setText(QStringLiteral("   "));
    // submit() takes the text as an argument, yet it also looks after the field: the three blanks
    // must survive here, and an accepted command empties the field further down.
    console->submit(console->input()->text());
    EXPECT_EQ(console->input()->text(), QStringLiteral("   "));
    EXPECT_TRUE(console->history().items().isEmpty());

    for (const char* c : {"'a'", "'b'", "6*7"}) {
        console->submit(QString::fromLatin1(c));
    }
    // Waits for the last of the three answers only. It must be the newest entry, so both the level
    // and the text are compared: 'a' and 'b' end in results too.
    ASSERT_TRUE(waitUntil([&] {
        const auto& all = page->console.value();
        return !all.empty() && all.back().level == ConsoleLevel::result && all.back().text == QStringLiteral("42");
    })) << "the command ran in the page";
    EXPECT_TRUE(console->input()->text().isEmpty());
    // Oldest first, and without the blank command from above.
    EXPECT_EQ(console->history().items(), (QStringList{"'a'", "'b'", "6*7"}));

    QWidget* editor = console->input()->editor();
    // The walk through 'a', 'b', 6*7 starts past the newest entry: Up gives 6*7, the repeated Up
    // changes nothing, Up gives 'b', Down gives 6*7 again, and a last Down leaves the history with
    // an empty field.
    keyDown(editor, Qt::Key_Up);
    EXPECT_EQ(console->input()->text(), QStringLiteral("6*7"));
    // 6*7 has three characters, so position 3 is behind the last one.
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->cursorPosition(), 3) << "the caret goes to the end";
    keyDown(editor, Qt::Key_Up, true);
    EXPECT_EQ(console->input()->text(), QStringLiteral("6*7")) << "a key repeat is the field's";
    keyDown(editor, Qt::Key_Up);
    keyDown(editor, Qt::Key_Down);
    EXPECT_EQ(console->input()->text(), QStringLiteral("6*7"));
    keyDown(editor, Qt::Key_Down);
    EXPECT_TRUE(console->input()->text().isEmpty());

    // The list draws each level with its prefix; the info filter hides the evaluations.
    const QString drawn = console->entryList()->toPlainText();
    EXPECT_TRUE(drawn.contains(QStringLiteral("\u2715 broken thing")));
    EXPECT_TRUE(drawn.contains(QStringLiteral("! careful")));
    EXPECT_TRUE(drawn.contains(QStringLiteral("> 6*7")));
    EXPECT_TRUE(drawn.contains(QStringLiteral("< 42")));
    console->setLevelFilter(ConsoleFilter::info);
    for (const ConsoleEntry& e : console->shown()) {
        EXPECT_NE(e.level, ConsoleLevel::input);
        EXPECT_NE(e.level, ConsoleLevel::result);
    }
    // The drawn text is checked as well as shown(), so the filter has to reach the list on screen.
    EXPECT_FALSE(console->entryList()->toPlainText().contains(QStringLiteral("> ")));
    console->setLevelFilter(ConsoleFilter::all);
    // The capitals show that the text filter ignores case. It also leaves one entry, which makes
    // the first block of the list the error that the click below lands on.
    console->filterText()->setText(QStringLiteral("BROKEN"));
    ASSERT_EQ(console->shown().size(), 1u);

    // A secondary click copies the entry's text without its prefix.
    QTextEdit* list = console->entryList();
    // cursorRect() answers in viewport coordinates, which is why the event goes to the viewport
    // and its global position is mapped from there.
    const QRect first = list->cursorRect(QTextCursor(list->document()->firstBlock()));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, first.center(), list->viewport()->mapToGlobal(first.center()));
    QApplication::sendEvent(list->viewport(), &menu);
    EXPECT_TRUE(clipboardHolds(QStringLiteral("broken thing")));

    // The error segment counts the errors of the whole console.
    auto* levels = console->levels();
    ASSERT_NE(levels, nullptr);
    // The filter still leaves a single row at this point, so the label has to count the page's
    // whole list and not the rows shown.
    EXPECT_EQ(console->countLabel()->text(), QStringLiteral("%1 messages").arg(page->console.value().size()));

    page->clearConsole();
    settle();
    EXPECT_EQ(console->countLabel()->text(), QStringLiteral("0 messages"));
    EXPECT_TRUE(console->shown().empty());
}

TEST_F(ConsoleViewTest, ListFollowsItsEndAndPreserveToggle)
{
    // An empty page logs nothing itself, which the exact block counts below rely on.
    load(QString());
    auto* console = show(new ConsoleView(page));
    for (int i = 0; i < 200; ++i) {
        page->addConsole(ConsoleLevel::log, QStringLiteral("line %1").arg(i));
    }
    QScrollBar* bar = console->entryList()->verticalScrollBar();
    // The maximum must be above zero, or a list that does not scroll yet would pass as being at
    // its end with 0 == 0.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    bar->setValue(0);
    page->addConsole(ConsoleLevel::error, QStringLiteral("late"));
    EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum() && bar->value() > 0; }))
        << "a new entry shows the end even after the user scrolled up";
    // One block for each entry: 200 lines and the late error.
    EXPECT_EQ(console->entryList()->document()->blockCount(), 201);
    // A plain log line has two blanks where other levels have their sign, so the texts line up.
    EXPECT_TRUE(console->entryList()->toPlainText().endsWith(QStringLiteral("  line 199\n\u2715 late")));
    console->filterText()->setText(QStringLiteral("line 19"));
    EXPECT_EQ(console->entryList()->document()->blockCount(), 11) << "a filter draws afresh";

    // Compared with the value before the click, so the check holds whichever way the setting
    // starts. The button must follow the page's value.
    const bool before = page->preserveLog.value();
    console->preserveButton()->activate();
    EXPECT_EQ(page->preserveLog.value(), !before);
    EXPECT_EQ(console->preserveButton()->isSelected(), !before);
}

TEST_F(NetworkViewTest, ListsClassesSizesAndCopies)
{
    // The padding puts the script above 3000 bytes, so the size check below has a known lower
    // bound.
    serve(QStringLiteral("/app.js"), QByteArray(3000, ' ') + "window.loaded = 1;", "text/javascript");
    serve(QStringLiteral("/site.css"), "body { color: black }", "text/css");
    serve(QStringLiteral("/data.json"), QByteArray(2048, '1'), "application/json");
    // The sheet is requested with a query: the css type must still find it, and the row must keep
    // the full address.
    load(QStringLiteral("<script src='/app.js'></script>"), QStringLiteral("<link rel=stylesheet href='/site.css?v=3'>"));
    ASSERT_TRUE(waitUntil([&] { return page->resources.value().size() >= 3; }));
    auto* net = show(new NetworkView(page));
    // The view only announces the address it wants opened; the test collects it. With net as the
    // context object the connection ends with the view.
    QObject::connect(net, &NetworkView::openTabPicked, net, [this](const QString& address) { opened << address; });
    ASSERT_TRUE(waitUntil([&] { return !net->sizes().isEmpty(); })) << "sizes are read when the view starts";
    EXPECT_GT(net->sizes().value(url(QStringLiteral("/app.js"))), 3000);
    EXPECT_TRUE(net->summary()->text().contains(QStringLiteral("  \u00B7  "))) << net->summary()->text().toStdString();
    EXPECT_TRUE(net->summary()->text().startsWith(QStringLiteral("%1 resources").arg(page->resources.value().size())));

    // Type and text filters are put back after use, because both narrow what shown() returns and
    // the later checks need the whole list.
    net->setType(NetType::css);
    ASSERT_EQ(net->shown().size(), 1u);
    EXPECT_TRUE(net->shown().front().url.endsWith(QStringLiteral("site.css?v=3")));
    net->setType(NetType::all);
    // Capitals again: app.js is found regardless of case.
    net->filterText()->setText(QStringLiteral("APP"));
    settle();
    ASSERT_EQ(net->shown().size(), 1u);
    net->filterText()->setText(QString());

    // A resource that arrives later gets its size only from the refresh button.
    js(QStringLiteral("fetch('/data.json').then(r => r.text()).then(t => window.got = t.length), 0"));
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("window.got")) == QStringLiteral("2048"); }));
    auto list = page->resources.value();
    // The entry is added by hand with the address just fetched, so the moment the list changes is
    // known and the missing size can be checked right after.
    list.push_back({url(QStringLiteral("/data.json")), QStringLiteral("fetch"), 3.0, std::nullopt});
    page->resources.set(list);
    settle();
    EXPECT_FALSE(net->sizes().contains(url(QStringLiteral("/data.json"))));
    find<QmIconButton>(QStringLiteral("devtools-network-sizes"))->activate();
    EXPECT_TRUE(waitUntil([&] { return net->sizes().contains(url(QStringLiteral("/data.json"))); }));

    // Failed requests are drawn in the danger colour; the row menu copies and opens.
    page->resources.set({{QStringLiteral("http://h/it's.js"), QStringLiteral("script"), 12.4, 404},
                         {QStringLiteral("http://h/ok"), QStringLiteral("fetch"), std::nullopt, 399}});
    settle();
    ASSERT_EQ(net->shown().size(), 2u);
    // The border is tested from both sides: 404 counts as failed, 399 does not.
    EXPECT_EQ(net->urlColor(net->shown()[0]), tokens().colors.danger);
    EXPECT_EQ(net->urlColor(net->shown()[1]), tokens().colors.ink);
    // The apostrophe in the address tests the quoting. The shell form closes the quoted string,
    // adds an escaped quote and opens it again; the JavaScript form puts a backslash before it.
    // The plain address stays as it is.
    const struct {
        int entry;
        QString copied;
    } picks[] = {
        {0, QStringLiteral("http://h/it's.js")},
        {1, QStringLiteral("curl -i 'http://h/it'\\''s.js'")},
        {2, QStringLiteral("fetch('http://h/it\\'s.js').then(r => r.text()).then(console.log)")},
    };
    for (const auto& pick : picks) {
        net->openMenu(net->shown()[0], window->mapToGlobal(QPoint(20, 60)));
        QmMenuList* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        menu->pressAccessibleItem(pick.entry);
        EXPECT_TRUE(clipboardHolds(pick.copied)) << pick.copied.toStdString();
        // Lets the closed menu leave the routes before the next round, so that openMenu() finds
        // the new one and not the last.
        waitUntil([&] { return routes().isEmpty(); });
    }
    net->list()->setFocus();
    keyDown(net->list(), Qt::Key_Down);
    keyDown(net->list(), Qt::Key_Return);
    QmMenuList* menu = openMenu();
    ASSERT_NE(menu, nullptr) << "Enter on the current row opens its menu";
    menu->pressAccessibleItem(3);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // Exactly one address: the three copy entries above must not have opened anything.
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://h/ok")});
}

// A page that keeps requesting with the log preserved: once the list is full, a line above it
// says how many of the oldest requests left it, and goes when the list is cleared.
TEST_F(NetworkViewTest, SaysHowManyRequestsLeftTheList)
{
    load(QStringLiteral("<p>poll</p>"));
    // The scenario needs the log preserved from the start, so the test stops here if that is not
    // the default.
    ASSERT_TRUE(page->preserveLog.value());
    auto* net = show(new NetworkView(page));
    EXPECT_FALSE(net->dropped()->isVisible()) << "nothing left yet";
    // The page's own document is the first entry.
    const int before = int(page->resources.value().size());
    // The number in the query gives every request its own address. In total before + limit + 3
    // entries go in and limit stay, so before + 3 are dropped: with one entry at the start, 4.
    for (int i = 0; i < WebPage::resourceLimit + 3; ++i) {
        page->addResource({url(QStringLiteral("/poll?%1").arg(i)), QStringLiteral("fetch"), 1.0, 200});
    }
    settle();
    EXPECT_TRUE(net->dropped()->isVisible());
    EXPECT_EQ(net->dropped()->text(), QStringLiteral("%1 earlier requests left the list").arg(before + 3));
    // The summary counts the rows that are kept, not all the requests made.
    EXPECT_TRUE(net->summary()->text().startsWith(QStringLiteral("%1 resources").arg(WebPage::resourceLimit)));
    find<QmButton>(QStringLiteral("devtools-network-clear"))->activate();
    settle();
    EXPECT_FALSE(net->dropped()->isVisible());
}

TEST_F(StorageViewTest, EditsTheSiteCookies)
{
    // One cookie has no expiry and one has a date and HttpOnly, so both forms of a row are drawn.
    load(QStringLiteral("<p>cookies</p>"), {}, QStringLiteral("/page"),
         {{"Set-Cookie", "visit=1; Path=/"}, {"Set-Cookie", "keep=2; Expires=Wed, 05 Mar 2031 07:04:00 GMT; HttpOnly"}});
    auto* storage = show(new StorageView(page));
    EXPECT_EQ(storage->store(), StorageStore::cookies);
    ASSERT_TRUE(waitUntil([&] { return storage->loaded() && storage->entries().size() == 2; }));
    settle();
    ASSERT_NE(storage->cookieHeader(), nullptr);
    const QStringList keep = labelTexts(find(QStringLiteral("devtools-storage-row-keep")));
    // The expiry is shortened to date and minute: 05 Mar 2031 07:04:00 GMT is drawn as 2031-03-05
    // 07:04.
    EXPECT_TRUE(keep.contains(QStringLiteral("2031-03-05 07:04"))) << keep.join('|').toStdString();
    EXPECT_TRUE(keep.contains(QStringLiteral("/")));
    const QStringList visit = labelTexts(find(QStringLiteral("devtools-storage-row-visit")));
    // A cookie without Expires lasts as long as the session and has this word in place of a date.
    EXPECT_TRUE(visit.contains(QStringLiteral("session")));
    EXPECT_NE(find(QStringLiteral("devtools-storage-row-keep"))->findChild<QmBadge*>(), nullptr) << "HttpOnly";

    // Add…, then delete one, then clear the rest.
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-storage-add")))->activate();
    typeInto(dialogField(QStringLiteral("devtools-entry-name")), QStringLiteral("fresh"));
    typeInto(dialogField(QStringLiteral("devtools-entry-value")), QStringLiteral("v1"));
    dialogButton(QStringLiteral("devtools-entry-save"))->activate();
    ASSERT_TRUE(waitUntil([&] { return storage->entries().size() == 3; }, 8000));
    // The page's own script is asked too, so the new cookie must be in the engine and not just in
    // the list.
    EXPECT_TRUE(js(QStringLiteral("document.cookie")).contains(QStringLiteral("fresh=v1")));

    static_cast<QmInteractive*>(find(QStringLiteral("devtools-storage-delete-visit")))->activate();
    ASSERT_TRUE(waitUntil([&] { return storage->entries().size() == 2; }, 8000));
    EXPECT_FALSE(js(QStringLiteral("document.cookie")).contains(QStringLiteral("visit=")));

    ASSERT_TRUE(storage->clearButton()->isEnabledButton());
    storage->clearButton()->activate();
    // An empty list alone could also mean that a read is still under way, so loaded() is required
    // with it.
    ASSERT_TRUE(waitUntil([&] { return storage->loaded() && storage->entries().isEmpty(); }, 8000));
    settle();
    EXPECT_FALSE(storage->clearButton()->isEnabledButton()) << "Clear all is disabled while the list is empty";
    EXPECT_NE(find(QStringLiteral("devtools-storage-empty")), nullptr);
    // The column header existed while there were rows and goes with the last one.
    EXPECT_EQ(storage->cookieHeader(), nullptr);
}

TEST_F(StorageViewTest, WebStorageAndIndexedDatabases)
{
    load(QStringLiteral("<p>stores</p>"));
    js(QStringLiteral("localStorage.setItem('k', 'v'); 0"));
    // The connection is closed before the flag is set, since an open one would block deleting the
    // database at the end of the test. Opening is asynchronous, hence the flag.
    js(QStringLiteral("var r = indexedDB.open('shop', 3); r.onsuccess = () => { r.result.close(); window.made = 1; }; 0"));
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("window.made")) == QStringLiteral("1"); }));
    auto* storage = show(new StorageView(page));
    // Lets the first store finish reading before the test switches to another.
    ASSERT_TRUE(waitUntil([&] { return storage->loaded(); }));

    storage->setStore(StorageStore::local);
    ASSERT_TRUE(waitUntil([&] { return storage->entries().size() == 1; }));
    settle();
    auto* row = static_cast<QmInteractive*>(find(QStringLiteral("devtools-storage-row-k")));
    ASSERT_NE(row, nullptr);
    // Activating a row opens the dialog for editing its value.
    row->activate();
    QmTextField* value = dialogField(QStringLiteral("devtools-entry-value"));
    typeInto(value, QStringLiteral("new value"));
    dialogButton(QStringLiteral("devtools-entry-save"))->activate();
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("localStorage.getItem('k')")) == QStringLiteral("new value"); }));
    // The page has the new value first and the view shows it after reading again, so the two are
    // awaited separately. value(0) gives an empty pair while the list is empty, so polling never
    // reads past its end.
    ASSERT_TRUE(waitUntil([&] { return storage->entries().value(0).second == QStringLiteral("new value"); }));
    settle();
    // A stored value may be a token: its copy is cleared from the clipboard later.
    const int pending = pendingSecretClipboardClearCount();
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-storage-copy-k")))->activate();
    EXPECT_TRUE(clipboardHolds(QStringLiteral("new value")));
    EXPECT_TRUE(waitUntil([&] { return pendingSecretClipboardClearCount() == pending + 1; }));
    // Runs the waiting clear now, before the next copy is put on the clipboard.
    runPendingSecretClipboardClear();

    storage->setStore(StorageStore::indexed);
    // Checked without any wait: the old rows must be gone as soon as the store changes, not when
    // the databases have been read.
    EXPECT_TRUE(storage->entries().isEmpty()) << "no row of localStorage is shown as a database";
    // The row widget may still exist for a moment, so being hidden is enough.
    QWidget* leftBehind = find(QStringLiteral("devtools-storage-row-k"));
    EXPECT_TRUE(leftBehind == nullptr || !leftBehind->isVisible());
    ASSERT_TRUE(waitUntil([&] { return storage->entries().value(0).first == QStringLiteral("shop"); }, 8000));
    settle();
    EXPECT_EQ(storage->addButton(), nullptr) << "no Add… for databases";
    EXPECT_EQ(find(QStringLiteral("devtools-storage-add")), nullptr);
    EXPECT_TRUE(labelTexts(find(QStringLiteral("devtools-storage-row-shop"))).contains(QStringLiteral("version 3")));
    static_cast<QmInteractive*>(find(QStringLiteral("devtools-storage-copy-shop")))->activate();
    // A database has no value of its own, so its version is copied, without the word drawn in the
    // row.
    EXPECT_TRUE(clipboardHolds(QStringLiteral("3")));
    storage->clearButton()->activate();
    ASSERT_TRUE(waitUntil([&] { return storage->entries().isEmpty(); }, 8000));
    // Asks the engine itself, so an emptied list in the view is not taken as proof of deletion.
    EXPECT_TRUE(waitForTask(page->inspector().indexedDatabases()).isEmpty());
}

TEST_F(PerformanceViewTest, ShowsTheReportOrTheEmptyText)
{
    load(QStringLiteral("<p>measured</p><img src='/missing.png'>"));
    auto* perf = show(new PerformanceView(page));
    ASSERT_TRUE(waitUntil([&] { return perf->loaded(); }));
    settle();
    ASSERT_TRUE(perf->report().has_value());
    EXPECT_NE(find(QStringLiteral("devtools-performance")), nullptr);
    EXPECT_NE(find(QStringLiteral("devtools-perf-bar-load")), nullptr);
    EXPECT_NE(find(QStringLiteral("devtools-perf-dom")), nullptr);
    for (const QString& key : perfPhaseKeys) {
        // A phase has a row exactly when its time is above zero. Comparing both sides keeps the
        // test independent of which phases this load happened to measure.
        EXPECT_EQ(find(QStringLiteral("devtools-perf-phase-") + key) != nullptr, perf->report()->timing.value(key) > 0)
            << key.toStdString();
    }

    delete view;
    view = nullptr;
    // A page that was never loaded has nothing to measure; the view must still report loaded() and
    // show its empty text instead of waiting on.
    auto bare = std::make_shared<WebPage>(QStringLiteral("web-9"), QString());
    auto* empty = show(new PerformanceView(bare));
    ASSERT_TRUE(waitUntil([&] { return empty->loaded(); }));
    settle();
    EXPECT_NE(find(QStringLiteral("devtools-performance-empty")), nullptr);
    // The view works on the page, so it is deleted before the page is disposed of.
    delete view;
    view = nullptr;
    bare->dispose();
}

TEST_F(SourceViewTest, SearchesStepsAndCopies)
{
    QString body;
    for (int i = 0; i < 150; ++i) {
        body += i % 10 == 0 ? QStringLiteral("<DIV class=hit>%1</DIV>\n").arg(i) : QStringLiteral("<p>%1</p>\n").arg(i);
    }
    load(body);
    auto* source = show(new SourceView(page));
    ASSERT_TRUE(waitUntil([&] { return source->source().has_value(); }));
    settle();
    EXPECT_EQ(source->gutterWidth(), sourceGutterWidth(static_cast<int>(source->lines().size())));
    // The fixed number pins the width itself; the line above only shows that the view and the
    // helper agree.
    EXPECT_EQ(source->gutterWidth(), 40) << source->lines().size();
    EXPECT_FALSE(source->counter()->isVisible());

    // Lower case against the DIV of the body, so the search has to ignore case.
    source->searchText()->setText(QStringLiteral("div class"));
    settle();
    const int n = static_cast<int>(source->matches().size());
    ASSERT_EQ(n, 15);
    EXPECT_EQ(source->counter()->text(), QStringLiteral("1/15"));
    EXPECT_TRUE(source->counter()->isVisible());
    source->next(-1);
    EXPECT_EQ(source->counter()->text(), QStringLiteral("15/15")) << "Previous on the first wraps to the last";
    // The scroll position is polled because it need not be reached at once. The expected offset
    // takes the largest possible scroll into account, which matters for a match close to the end.
    ASSERT_TRUE(waitUntil([&] {
        return source->list()->verticalScrollBar()->value()
               == sourceJumpOffset(source->matches().back(), source->list()->maxScroll());
    }));
    // Stepping on from the last match wraps to the first, the mirror of the step above.
    source->next(+1);
    EXPECT_EQ(source->counter()->text(), QStringLiteral("1/15"));

    source->copyButton()->activate();
    EXPECT_TRUE(clipboardHolds(*source->source()));

    // Lines are selected by a click and a Shift-click, and copied with the copy shortcut.
    devview::RowList* lines = source->list();
    // Back to the top without animation, so that rows 1 and 3 are in view and their rectangles are
    // right for the clicks.
    lines->scrollToOffset(0, false);
    settle();
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, Qt::NoModifier, lines->rowRect(1).center());
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, Qt::ShiftModifier, lines->rowRect(3).center());
    // Rows count from zero and both ends belong to the selection, so 1 to 3 is three lines. mid()
    // below takes a start and a length; rows 2 to 5 would need mid(2, 4).
    ASSERT_EQ(lines->selection(), std::make_pair(1, 3));
    lines->setFocus();
    QTest::keyClick(lines, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(clipboardHolds(source->lines().mid(1, 3).join(QLatin1Char('\n'))));
    // QTest keeps the last modifiers for its next events, across tests: leave none.
    QTest::keyClick(lines, Qt::Key_Escape, Qt::NoModifier);

    // Blanks occur in the source, yet a search made only of blanks counts as no search: no matches
    // and no counter.
    source->searchText()->setText(QStringLiteral("  "));
    settle();
    EXPECT_TRUE(source->matches().isEmpty());
    EXPECT_FALSE(source->counter()->isVisible());
}

TEST_F(SourceViewTest, LongDocumentsAreCutButCopiedWhole)
{
    // One very long line, so the cut has to go by characters and not by the number of lines.
    load(QStringLiteral("<p>%1</p>").arg(QString(310000, QLatin1Char('x'))));
    auto* source = show(new SourceView(page));
    ASSERT_TRUE(waitUntil([&] { return source->source().has_value(); }, 10000));
    ASSERT_GT(source->source()->size(), sourceDisplayLimit);
    // The ellipsis stands as a line of its own at the end of the cut text, and source() keeps the
    // whole document for copying.
    EXPECT_EQ(source->lines().back(), QStringLiteral("\u2026"));
    source->copyButton()->activate();
    EXPECT_TRUE(clipboardHolds(*source->source()));
    EXPECT_GT(clipboard->text->size(), sourceDisplayLimit);

    delete view;
    view = nullptr;
    auto bare = std::make_shared<WebPage>(QStringLiteral("web-9"), QString());
    auto* empty = show(new SourceView(bare));
    ASSERT_TRUE(waitUntil([&] { return empty->source().has_value(); }));
    // Without a loaded page the source is present but empty, and is listed as one empty line, not
    // as no lines.
    EXPECT_EQ(empty->lines(), QStringList{QString()});
    EXPECT_FALSE(empty->copyButton()->isEnabledButton()) << "nothing to copy without a page";
    delete view;
    view = nullptr;
    bare->dispose();
}

} // namespace
} // namespace qm::test
