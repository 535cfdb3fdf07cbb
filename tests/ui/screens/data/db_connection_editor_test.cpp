// The connection editor: its first values, the engine's default port, validation, duplicates,
// tags, and the test through a throw-away session against a real MariaDB that saves nothing; the
// delete action closes the live session before the item leaves the vault.

#include "ui/screens/data/db_connection_editor.h"

#include "data_fixture.h"
#include "support/heard_announcements.h"
#include "support/screen_checks.h"
#include "ui/kit/fonts.h"

#include <QDir>
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"

#include <QGraphicsOpacityEffect>
#include <QTest>

namespace qm::test {
namespace {

// Each test gets its own window and vault from DataFixture. The handlers connected in makeEditor
// write the editor's signals into `cancelled` and `saved`, so a test triggers an action and then
// reads those members instead of listening itself.
class DbConnectionEditorTest : public DataFixture {
protected:
    void SetUp() override
    {
        // The window has to exist before makeEditor runs, because window.get() becomes the
        // editor's parent.
        makeWindow(kitTheme(), {1000, 760});
        startVault();
    }

    // `item` opens an existing connection for editing, `templateItem` pre-fills a new one, and
    // neither gives a blank new one. The window owns the editor as its parent, so callers don't
    // have to delete the returned pointer.
    DbConnectionEditor* makeEditor(std::optional<DbConnectionItem> item = std::nullopt,
                                   std::optional<DbConnectionItem> templateItem = std::nullopt)
    {
        auto* editor = new DbConnectionEditor(*container, std::move(item), std::move(templateItem), window.get());
        // The editor is also the context object, so both connections end with it and no handler
        // outlives its sender.
        QObject::connect(editor, &DbConnectionEditor::cancelled, editor, [this] { ++cancelled; });
        // The lambda's parameter hides the member of the same name, hence `this->saved`.
        QObject::connect(editor, &DbConnectionEditor::saved, editor, [this](const DbConnectionItem& saved) { this->saved = saved; });
        editor->setGeometry(0, 0, 460, 740);
        editor->show();
        // Lets the events posted by show() run, so fields are laid out before a test types into
        // them.
        QCoreApplication::processEvents();
        return editor;
    }

    QString text(const QString& field) { return find<QmTextField>(field)->text(); }
    // Gives a fixed marker rather than the message shown, so tests depend on whether a field is in
    // error and not on its wording.
    QString error(const QString& field)
    {
        auto* input = find<QmTextField>(field);
        return input->hasError() ? QStringLiteral("error") : QString();
    }

    int cancelled = 0;
    // Keeps the last saved item until it is reset. A test that expects a refused save must reset
    // it first, or an earlier success would still be seen.
    std::optional<DbConnectionItem> saved;
};

TEST_F(DbConnectionEditorTest, StartsOnMySqlAndFollowsTheEnginesPortUntilThePortIsTyped)
{
    DbConnectionEditor* editor = makeEditor();
    EXPECT_EQ(editor->engine(), DbEngine::mysql);
    EXPECT_EQ(text(QStringLiteral("db-host")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(text(QStringLiteral("db-port")), QStringLiteral("3306"));
    EXPECT_EQ(editor->title(), QStringLiteral("New connection"));
    editor->setEngine(DbEngine::postgres);
    EXPECT_EQ(text(QStringLiteral("db-port")), QStringLiteral("5432"));
    // MySQL and MariaDB share port 3306, so the step through Postgres is what makes the change
    // visible: 3306, 5432, 3306.
    editor->setEngine(DbEngine::mariadb);
    EXPECT_EQ(text(QStringLiteral("db-port")), QStringLiteral("3306"));

    // A typed port stays through a change of engine.
    auto* port = find<QmTextField>(QStringLiteral("db-port"));
    // Real key presses, because the rule depends on the user having typed. Backspace turns 3306
    // into 330, and the 7 makes it 3307.
    port->focusEditor();
    QTest::keyClick(port->editor(), Qt::Key_Backspace);
    QTest::keyClicks(port->editor(), QStringLiteral("7"));
    EXPECT_EQ(text(QStringLiteral("db-port")), QStringLiteral("3307"));
    editor->setEngine(DbEngine::postgres);
    EXPECT_EQ(text(QStringLiteral("db-port")), QStringLiteral("3307"));
}

TEST_F(DbConnectionEditorTest, AnEditedConnectionTakesTheDefaultPortWhenItsEngineChanges)
{
    DbConnectionItem item;
    item.id = QStringLiteral("0b6f1a3e-51f4-4a36-9d3e-2f4c1a8b7e10");
    item.label = QStringLiteral("reports");
    item.engine = DbEngine::postgres;
    item.host = QStringLiteral("db.internal");
    // Not the default of either engine used here, so the field can show 6543 only by reading it
    // from the item. A port loaded this way does not count as typed: the engine change below
    // replaces it with 3306, where 3307 stayed in the test above.
    item.port = 6543;
    item.username = QStringLiteral("ana");
    DbConnectionEditor* editor = makeEditor(item);
    EXPECT_EQ(editor->title(), QStringLiteral("Edit connection"));
    EXPECT_EQ(text(QStringLiteral("db-port")), QStringLiteral("6543"));
    editor->setEngine(DbEngine::mysql);
    EXPECT_EQ(text(QStringLiteral("db-port")), QStringLiteral("3306"));
    editor->save();
    ASSERT_TRUE(saved.has_value());
    // The id must survive an edit, so that the result still stands for the same connection.
    EXPECT_EQ(saved->id, item.id);
    EXPECT_EQ(saved->port, 3306);
}

TEST_F(DbConnectionEditorTest, ChecksEveryFieldBeforeSaving)
{
    struct Case {
        const char* port;
        bool valid;
    };
    // Both sides of each limit: 0 and 65536 fall just outside, 1 and 65535 are the outermost ports
    // accepted. Label and username are filled in, so the port alone decides whether the save goes
    // through.
    for (const Case& c : {Case{"0", false}, Case{"65536", false}, Case{"", false}, Case{"65535", true}, Case{"1", true}}) {
        DbConnectionEditor* editor = makeEditor();
        type(QStringLiteral("db-label"), QStringLiteral("main"));
        type(QStringLiteral("db-username"), QStringLiteral("root"));
        type(QStringLiteral("db-port"), QString::fromLatin1(c.port));
        // Without this, the last case would pass on the item saved by the case before it.
        saved.reset();
        editor->save();
        EXPECT_EQ(saved.has_value(), c.valid) << c.port;
        EXPECT_EQ(error(QStringLiteral("db-port")).isEmpty(), c.valid) << c.port;
        // Editors use the same field names and stay children of the window until deleted. Removing
        // this one keeps the next round's lookups by name from meeting its fields.
        delete editor;
    }

    DbConnectionEditor* editor = makeEditor();
    // Three ways to be missing: a label of spaces only, a host whose default was emptied, and a
    // username never touched. The password of two spaces is no error and is expected back
    // unchanged below.
    type(QStringLiteral("db-label"), QStringLiteral("   "));
    type(QStringLiteral("db-host"), QString());
    type(QStringLiteral("db-password"), QStringLiteral("  "));
    saved.reset();
    editor->save();
    EXPECT_FALSE(saved.has_value());
    EXPECT_FALSE(error(QStringLiteral("db-label")).isEmpty());
    EXPECT_FALSE(error(QStringLiteral("db-host")).isEmpty());
    EXPECT_FALSE(error(QStringLiteral("db-username")).isEmpty());
    // Typing clears a field's error.
    auto* label = find<QmTextField>(QStringLiteral("db-label"));
    label->focusEditor();
    // One key press is enough to clear the error; no second save is needed.
    QTest::keyClicks(label->editor(), QStringLiteral("x"));
    EXPECT_TRUE(error(QStringLiteral("db-label")).isEmpty());

    // Surrounding spaces are cut from label, host and username, and a database of spaces only
    // becomes no database at all. The password is the exception: it is kept exactly as typed,
    // since spaces can be part of it.
    type(QStringLiteral("db-label"), QStringLiteral("  main  "));
    type(QStringLiteral("db-host"), QStringLiteral(" 10.0.0.5 "));
    type(QStringLiteral("db-username"), QStringLiteral(" root "));
    type(QStringLiteral("db-database"), QStringLiteral("   "));
    editor->save();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->label, QStringLiteral("main"));
    EXPECT_EQ(saved->host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(saved->username, QStringLiteral("root"));
    EXPECT_EQ(saved->password, QStringLiteral("  "));
    EXPECT_EQ(saved->database, std::nullopt);
    EXPECT_FALSE(saved->id.isEmpty());
}

TEST_F(DbConnectionEditorTest, ADuplicateIsNewWithTheCopySuffixAndItsOwnId)
{
    DbConnectionItem item;
    item.id = QStringLiteral("4c4e3a61-9f0b-4c1e-8b53-3fbf6f6f0a21");
    item.label = QStringLiteral("billing");
    item.engine = DbEngine::mariadb;
    item.host = QStringLiteral("127.0.0.1");
    item.port = 3310;
    item.username = QStringLiteral("app");
    item.tags = {QStringLiteral("prod")};
    // The item goes in as the template, not as the item to edit, which is why the title is that of
    // a new connection although the fields are filled.
    DbConnectionEditor* editor = makeEditor(std::nullopt, item);
    EXPECT_EQ(editor->title(), QStringLiteral("New connection"));
    EXPECT_EQ(text(QStringLiteral("db-label")), QStringLiteral("billing (copie)"));
    EXPECT_EQ(editor->tags(), QStringList{QStringLiteral("prod")});

    // Tags are trimmed before they are compared, so " prod " equals the existing "prod". The list
    // stays as it is and the text stays in the input, while an accepted tag such as " eu " is
    // added trimmed and empties the input.
    type(QStringLiteral("db-tag-input"), QStringLiteral(" prod "));
    editor->addTag();
    EXPECT_EQ(editor->tags(), QStringList{QStringLiteral("prod")});
    EXPECT_EQ(text(QStringLiteral("db-tag-input")), QStringLiteral(" prod "));
    type(QStringLiteral("db-tag-input"), QStringLiteral(" eu "));
    editor->addTag();
    EXPECT_EQ(editor->tags(), (QStringList{QStringLiteral("prod"), QStringLiteral("eu")}));
    EXPECT_EQ(text(QStringLiteral("db-tag-input")), QString());
    editor->removeTag(QStringLiteral("prod"));
    editor->save();
    ASSERT_TRUE(saved.has_value());
    // With the template's id, the copy would stand for the original connection instead of a second
    // one.
    EXPECT_NE(saved->id, item.id);
    EXPECT_EQ(saved->port, 3310);
    // The saved tags come from the editor's current list, not from the template, which still holds
    // "prod".
    EXPECT_EQ(saved->tags, QStringList{QStringLiteral("eu")});
}

TEST_F(DbConnectionEditorTest, OffersTheVaultsHostsSortedAsTunnels)
{
    // Stored in the reverse of the expected order, so the menu can't pass by keeping the order of
    // insertion. "Alpha" comes before "zeta" with or without regard to case, so the test doesn't
    // settle how case is treated.
    for (const auto& [id, label] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("6b1d7e0e-1c55-4f0c-8e0a-000000000001"), QStringLiteral("zeta")},
             {QStringLiteral("6b1d7e0e-1c55-4f0c-8e0a-000000000002"), QStringLiteral("Alpha")}}) {
        HostItem host;
        host.id = id;
        host.label = label;
        host.address = QStringLiteral("10.1.1.1");
        host.username = QStringLiteral("ops");
        // Each write is finished before the next begins, and both before the editor is made.
        waitForTask(vault->upsert(VaultItem(host)));
    }
    DbConnectionEditor* editor = makeEditor();
    auto* via = find<QmSelectBase>(QStringLiteral("db-via"));
    ASSERT_NE(via, nullptr);
    EXPECT_EQ(via->shownText(), QStringLiteral("Direct connection"));
    via->activate();
    QmRoute* menu = nullptr;
    // The menu opens as a route and may take a few event rounds. The emptiness check comes first
    // because last() must not be called on an empty list; the same condition stores the route in
    // `menu`.
    ASSERT_TRUE(waitUntil([&] { return !(routes().isEmpty()) && (menu = routes().last()) != nullptr; }));
    auto* list = menu->findChild<QmMenuList*>();
    ASSERT_NE(list, nullptr);
    QStringList labels;
    for (int i = 0; i < list->accessibleItemCount(); ++i) {
        labels << list->accessibleItem(i).name;
    }
    // The two hosts plus the direct connection, which stays at the top outside the sorting.
    ASSERT_EQ(labels.size(), 3);
    // Comparing only the start leaves room for further text after the label in the accessible
    // name.
    EXPECT_TRUE(labels[0].startsWith(QStringLiteral("Direct connection")));
    EXPECT_TRUE(labels[1].startsWith(QStringLiteral("Alpha"))) << labels[1].toStdString();
    EXPECT_TRUE(labels[2].startsWith(QStringLiteral("zeta")));
    // Row 1 is "Alpha", as checked above.
    list->pressAccessibleItem(1);
    ASSERT_TRUE(waitUntil([&] { return via->shownText() == QStringLiteral("Alpha"); }));
    type(QStringLiteral("db-label"), QStringLiteral("tunnelled"));
    type(QStringLiteral("db-username"), QStringLiteral("root"));
    editor->save();
    ASSERT_TRUE(saved.has_value());
    // The connection refers to the host by id, not label. The id ending in 2 belongs to "Alpha",
    // although it was stored second.
    EXPECT_EQ(saved->viaHostId, QStringLiteral("6b1d7e0e-1c55-4f0c-8e0a-000000000002"));
}

TEST_F(DbConnectionEditorTest, TestsThroughAThrowAwaySessionAndSavesNothing)
{
    startServer(DbEngine::mariadb);
    DbConnectionItem item = server->item();
    // Only the password is wrong, so the attempt reaches the server and is refused there. 1045 is
    // the server's own access-denied code, which proves that a real answer came back.
    item.password = QStringLiteral("wrong password");
    DbConnectionEditor* editor = makeEditor(item);
    waitForTask(editor->runTest());
    EXPECT_EQ(editor->testState(), DbConnectionEditor::TestState::failed);
    ASSERT_TRUE(editor->testMessage().has_value());
    EXPECT_TRUE(editor->testMessage()->contains(QStringLiteral("1045: Access denied"))) << editor->testMessage()->toStdString();
    // An outcome belongs to the settings it was obtained with, so changing the engine drops both
    // state and message.
    editor->setEngine(DbEngine::mysql);
    EXPECT_EQ(editor->testState(), DbConnectionEditor::TestState::idle);
    EXPECT_EQ(editor->testMessage(), std::nullopt);

    editor->setEngine(DbEngine::mariadb);
    // The engine changes put the default port in the field, so the test server's own port has to
    // be typed again before the next attempt.
    type(QStringLiteral("db-port"), QString::number(server->port()));
    type(QStringLiteral("db-password"), server->password());
    waitForTask(editor->runTest());
    EXPECT_EQ(editor->testState(), DbConnectionEditor::TestState::ok);
    EXPECT_EQ(editor->testMessage(), QStringLiteral("Connection succeeded"));
    // Even a successful test leaves nothing behind: no item in the vault, no session in the
    // manager under this id, and no saved signal.
    EXPECT_TRUE(vault->allOf<DbConnectionItem>().empty());
    EXPECT_EQ(manager->sessionOf(item.id), nullptr);
    EXPECT_FALSE(saved.has_value());
}

// The outcome of Test is read out once, after the keyboard is back on the Test button.
TEST_F(DbConnectionEditorTest, TheTestOutcomeIsHeardOnceAfterTheFocusReturns)
{
    startServer(DbEngine::mariadb);
    DbConnectionItem item = server->item();
    DbConnectionEditor* editor = makeEditor(item);
    auto* test = find<QmButton>(QStringLiteral("db-test"));
    ASSERT_NE(test, nullptr);
    HeardAnnouncements heard;
    // Both rounds use the same editor, failure first, so the second outcome replaces an earlier
    // message. Clearing `heard` keeps the first round out of the second count.
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "the right password" : "a wrong password");
        heard.clear();
        type(QStringLiteral("db-password"), right ? server->password() : QStringLiteral("wrong password"));
        // Pressed by keyboard, since the point is where the focus is when the outcome is read.
        test->setFocus(Qt::TabFocusReason);
        QTest::keyClick(test, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return editor->testState() != DbConnectionEditor::TestState::running; }, 20000));
        ASSERT_TRUE(editor->testMessage().has_value());
        const QString message = *editor->testMessage();
        if (right) {
            EXPECT_EQ(message, QStringLiteral("Connection succeeded"));
        }
        ASSERT_TRUE(waitUntil([&] { return !heard.named(message).empty(); }, 4000)) << "never heard: " << message.toStdString();
        // Seeing one announcement doesn't rule out a repeat. Waiting two more quiet periods gives
        // a second one time to arrive before they are counted.
        QTest::qWait(2 * kAnnounceQuietMs);
        const auto said = heard.named(message);
        EXPECT_EQ(said.size(), 1u);
        EXPECT_EQ(said.front().focus, test) << "the button has the keyboard back when the outcome is read";
        // The reading must come a full quiet period after the last focus change, with 20 ms of
        // slack for timing.
        EXPECT_GE(said.front().atMs, heard.lastFocusMs() + kAnnounceQuietMs - 20);
    }
}

// A new test message cross-fades with the old one: the failure fades out over the success as it
// fades in.
TEST_F(DbConnectionEditorTest, TheTestMessageCrossFadesFromTheOldOne)
{
    QmThemeHost::setScopedTheme(window.get(), kitTheme("graphite", false));
    startServer(DbEngine::mariadb);
    DbConnectionItem item = server->item();
    item.password = QStringLiteral("wrong password");
    DbConnectionEditor* editor = makeEditor(item);
    waitForTask(editor->runTest());
    ASSERT_EQ(editor->testState(), DbConnectionEditor::TestState::failed);
    auto* message = find<QWidget>(QStringLiteral("db-test-message"));
    ASSERT_NE(message, nullptr);
    // The first message may leave a fade of its own. Waiting for it to end ensures that the ghost
    // found later belongs to the change from failure to success.
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("data-fade-out")) == nullptr; }, 1000));
    type(QStringLiteral("db-password"), server->password());
    waitForTask(editor->runTest());
    ASSERT_EQ(editor->testState(), DbConnectionEditor::TestState::ok);
    // Looked up without waiting, because the ghost exists only while the fade runs. It must cover
    // exactly the message's rectangle for the two texts to blend in place.
    QWidget* ghost = find<QWidget>(QStringLiteral("data-fade-out"));
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->geometry(), message->geometry());
    auto* fading = qobject_cast<QGraphicsOpacityEffect*>(message->graphicsEffect());
    ASSERT_NE(fading, nullptr);
    // Below full opacity means the new message is still fading in while the old one is on top.
    EXPECT_LT(fading->opacity(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("data-fade-out")) == nullptr; }, 1000));
    // The effect must be gone once the fade ends; if left in place, Qt would go on drawing the
    // widget through it.
    EXPECT_EQ(message->graphicsEffect(), nullptr);
    EXPECT_EQ(editor->testMessage(), QStringLiteral("Connection succeeded"));
}

TEST_F(DbConnectionEditorTest, DeletingClosesTheLiveSessionFirst)
{
    startServer(DbEngine::mariadb);
    const DbConnectionItem item = store(server->item());
    // This shared pointer lets the test read the session's state after the manager has let go of
    // it.
    DbSessionPtr session = manager->sessionFor(item);
    waitForTask(session->open());
    ASSERT_EQ(session->state(), DbSessionState::ready);

    // Cancelled: nothing happens.
    auto cancelling = deleteDbConnection(window.get(), *container, item);
    ASSERT_TRUE(waitUntil([&] { return !routes().isEmpty(); }));
    routes().last()->dismiss();
    EXPECT_FALSE(waitForTask(std::move(cancelling)));
    EXPECT_NE(vault->byId<DbConnectionItem>(item.id), nullptr);

    std::vector<QString> seen;
    // Adds two entries at every vault change, first whether the item is still there, then whether
    // the manager still has its session. The first pair therefore shows the situation at the
    // moment the item disappears.
    auto watching = vault->revision().subscribe([&](qint64) {
        seen.push_back(vault->byId<DbConnectionItem>(item.id) ? QStringLiteral("item") : QStringLiteral("gone"));
        seen.push_back(manager->sessionOf(item.id) ? QStringLiteral("session") : QStringLiteral("no session"));
    });
    auto deleting = deleteDbConnection(window.get(), *container, item);
    QmButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QmButton* button : window->findChildren<QmButton*>()) {
            // The dialog's button is found by its label; the visibility check passes over hidden
            // buttons with the same text.
            if (button->isVisible() && button->label() == QStringLiteral("Delete")) {
                confirm = button;
            }
        }
        return confirm != nullptr;
    }));
    confirm->activate();
    EXPECT_TRUE(waitForTask(std::move(deleting)));
    EXPECT_EQ(vault->byId<DbConnectionItem>(item.id), nullptr);
    EXPECT_EQ(session->state(), DbSessionState::closed);
    ASSERT_GE(seen.size(), 2u);
    // The order is what matters here. If the item were removed before the session was closed, the
    // first pair would read "gone", "session".
    EXPECT_EQ(seen[0], QStringLiteral("gone"));
    EXPECT_EQ(seen[1], QStringLiteral("no session"));
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// Two themes at two widths give four pictures. Besides writing them, it checks that the Save
// button stays inside the window, with 390 pixels as the tight case.
TEST_F(DbConnectionEditorTest, Screenshots)
{
    // Done before the windows of the loop are made, so the pictures use the shipped fonts.
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("data_screen_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [label, width] : std::vector<std::pair<QString, int>>{
                 {QStringLiteral("wide"), 1200}, {QStringLiteral("narrow"), 390}}) {
            makeWindow(kitTheme(theme), {width, 760});
            window->setAutoFillBackground(true);
            // Opened through editDbConnection rather than makeEditor, so the pictures show the
            // editor as its route presents it. It may appear late, hence the wait for "db-editor".
            auto editing = editDbConnection(window.get(), *container, std::nullopt, std::nullopt);
            ASSERT_TRUE(waitUntil([&] { return find<DbConnectionEditor>(QStringLiteral("db-editor")) != nullptr; }));
            // Long on purpose, to show how the field copes at the narrow width.
            type(QStringLiteral("db-label"), QStringLiteral("Reporting replica in the Frankfurt data centre"));
            auto* editor = find<DbConnectionEditor>(QStringLiteral("db-editor"));
            // The username is still empty, so validating puts the error display in the picture
            // without saving.
            editor->validate();
            saveShot(out, QStringLiteral("db_editor_%1_%2").arg(label, QString::fromLatin1(theme)));
            EXPECT_TRUE(fullyInside(find<QWidget>(QStringLiteral("db-save")), window.get())) << label.toStdString();
            closeRoutes();
            // Closing the routes ends the edit without a result. The task was given the current
            // window, so it has to finish before the next round makes another.
            EXPECT_EQ(waitForTask(std::move(editing)), std::nullopt);
        }
    }
}

} // namespace
} // namespace qm::test
