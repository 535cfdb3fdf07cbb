// The host editor and its access paths block, against a real vault file.

#include "parc_fixture.h"
#include "support/local_share_defaults.h"
#include "l10n/generated/app_localizations.h"

#include "core/contracts/remote_access.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_secret_field.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"

#include <QLabel>
#include <QLineEdit>

namespace qm {
namespace {

// Drives the editor the way a user would: a test opens it on no host or on a stored one, types and
// presses, then reads what was reported in saved, removed, connected or closed and what the vault
// holds through hosts(). The editor rebuilds its path rows as paths are added, moved or removed
// and when the width changes form, so tests ask for a row again after each such step and don't
// keep the pointer.
class HostEditorTest : public test::ParcVaultTest {
protected:
    // Looks the row up at each call; an index past the end gives null and not a crash in the list.
    PathRow* row(int i) const { return editor->pathsSection()->rows().value(i); }
    // Destroys at once what was handed to deleteLater(), so that the next lookup can't find a
    // widget that is already on its way out.
    void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    template <typename T>
    T* find(const QString& name) const
    {
        return window->findChild<T*>(name);
    }
    // Waits twice on purpose: the button can exist before it is shown and laid out, and a click
    // sent to it then would miss.
    void confirm()
    {
        ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(QStringLiteral("confirm-ok")) != nullptr; }));
        auto* ok = find<QWidget>(QStringLiteral("confirm-ok"));
        ASSERT_TRUE(test::waitUntil([&] { return ok->isVisible() && ok->width() > 0; }));
        QTest::mouseClick(ok, Qt::LeftButton, {}, QPoint(4, 4));
    }
};

TEST_F(HostEditorTest, BlankNewHostShowsRequiredAndStoresNothing)
{
    openEditor(std::nullopt);
    EXPECT_TRUE(editor->isNew());
    EXPECT_TRUE(editor->footer()->saveButton()->isEnabledButton());  // always for a new host
    EXPECT_EQ(editor->connectButton(), nullptr);
    saveEditor();
    EXPECT_EQ(editor->nameField()->hasError(), true);
    EXPECT_TRUE(row(0)->addressField()->hasError());
    // The port of a new host is filled in with 22, so only the name and the address are missing.
    EXPECT_FALSE(row(0)->portField()->hasError());
    // Checks both sides: no save was reported and nothing reached the vault.
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(hosts().empty());
}

TEST_F(HostEditorTest, PathsAndAddressGoIntoTheStoredHost)
{
    struct Case {
        QString pathLabel;
        bool pathsKept;
    };
    // A single path without a label is stored as the host's address and port alone, with an empty
    // path list. The label "LAN" has no other place to go, so there the list keeps its one entry.
    for (const Case& c : {Case{QString(), false}, Case{QStringLiteral("LAN"), true}}) {
        openEditor(std::nullopt);
        typeInto(editor->nameField(), QStringLiteral("web-01"));
        typeInto(row(0)->addressField(), QStringLiteral("srv"));
        if (!c.pathLabel.isEmpty()) {
            // A label needs the several-path form: add a path, label the first, remove the second.
            press(editor->pathsSection()->addButton());
            // The single-path row has no label field; the row has to be replaced by its
            // several-path form before the next line can type into one.
            flush();
            typeInto(row(0)->labelField(), c.pathLabel);
            press(row(1)->removeButton(), QPoint(8, 8));
            flush();
            // Back to the single-path look, yet the label typed above must survive in the draft,
            // as the stored host shows below.
            EXPECT_FALSE(editor->pathsSection()->isSeveral());
        }
        saveEditor();
        ASSERT_EQ(saved.size(), 1u) << c.pathLabel.toStdString();
        const HostItem& h = saved.back();
        EXPECT_EQ(h.address, QStringLiteral("srv"));
        EXPECT_EQ(h.port, 22);
        EXPECT_EQ(h.label, QStringLiteral("web-01"));
        EXPECT_EQ(h.paths.size(), c.pathsKept ? 1u : 0u);
        if (c.pathsKept) {
            EXPECT_EQ(h.paths[0].label, QStringLiteral("LAN"));
        }
        // The list belongs to the fixture and outlives the editor, so the next round's count of 1
        // needs it empty.
        saved.clear();
        delete editor;
    }
}

TEST_F(HostEditorTest, SecondSaveOfNewHostUpdatesTheSameHost)
{
    openEditor(std::nullopt);
    typeInto(editor->nameField(), QStringLiteral("db"));
    typeInto(row(0)->addressField(), QStringLiteral("10.0.0.5"));
    saveEditor();
    // The host is in the vault at once; the editor rebinds once the save has reached the file.
    ASSERT_TRUE(test::waitUntil([&] { return hosts().size() == 1 && !editor->isNew(); }));
    // After the save the editor stands on the stored host: it is clean, it can connect and delete,
    // and saving is off until the next change.
    EXPECT_FALSE(editor->isDirty());
    ASSERT_NE(editor->connectButton(), nullptr);
    EXPECT_NE(editor->footer()->deleteButton(), nullptr);
    EXPECT_FALSE(editor->footer()->saveButton()->isEnabledButton());
    // Typing adds to the text already there, so "db" becomes "db-2".
    typeInto(editor->nameField(), QStringLiteral("-2"));
    EXPECT_TRUE(editor->footer()->saveButton()->isEnabledButton());
    saveEditor();
    ASSERT_TRUE(test::waitUntil([&] { return saved.size() == 2; }));
    // Still one host: the second save wrote to the id given by the first and didn't add another.
    ASSERT_EQ(hosts().size(), 1u);
    EXPECT_EQ(hosts()[0].label, QStringLiteral("db-2"));
    EXPECT_EQ(saved[0].id, saved[1].id);
    // A prepared host keeps its id too.
    delete editor;
    HostItem prepared;
    prepared.id = vault->newId();
    prepared.label = QStringLiteral("prep");
    prepared.address = QStringLiteral("prep.example");
    // This host has an id but isn't in the vault yet, so saving it takes the count from 1 to 2
    // under that same id.
    openEditor(prepared, true);
    saveEditor();
    ASSERT_TRUE(test::waitUntil([&] { return hosts().size() == 2; }));
    EXPECT_EQ(saved.back().id, prepared.id);
}

TEST_F(HostEditorTest, PortAndAddressValidation)
{
    struct Case {
        QString port;
        QString address;
        bool portOk;
        bool addressOk;
        QString stored = QString(); // the address stored when not as typed
    };
    // Ports run from 1 to 65535, so 0, 65536 and an empty field fail while both ends pass. An
    // address may be a name, an IPv4 or IPv6 address or a relay: target with something after the
    // colon. Spaces and semicolons are refused, and so is a leading dash, which an ssh command
    // line would read as an option.
    const Case cases[] = {
        {"0", "srv", false, true},
        {"65536", "srv", false, true},
        {"", "srv", false, true},
        {"65535", "srv", true, true},
        {"1", "10.0.0.5", true, true},
        // A bracketed IPv6 address is stored as the address it brackets: what is dialled.
        {"22", "[fe80::1]", true, true, "fe80::1"},
        {"24022", "[::1]", true, true, "::1"},
        {"22", "[fe80::1%eth0]", true, true, "fe80::1%eth0"},
        {"22", "::1", true, true},
        {"22", "relay:dev-7", true, true},
        {"22", "host.example.org.", true, true},
        {"22", "-oProxyCommand=touch", true, false},
        {"22", "a b", true, false},
        {"22", "srv;reboot", true, false},
        {"22", "[not-v6]", true, false},
        {"22", "relay:", true, false},
    };
    for (const Case& c : cases) {
        openEditor(std::nullopt);
        // Text is set whole through the controllers, which also replaces the 22 already in the
        // port field.
        editor->nameField()->controller()->setText(QStringLiteral("n"));
        row(0)->addressField()->controller()->setText(c.address);
        row(0)->portField()->controller()->setText(c.port);
        // Checks the form and marks the fields in error without storing anything; a host comes
        // back only when every field passes.
        const std::optional<HostItem> built = editor->validate();
        EXPECT_EQ(!row(0)->portField()->hasError(), c.portOk) << c.port.toStdString();
        EXPECT_EQ(!row(0)->addressField()->hasError(), c.addressOk) << c.address.toStdString();
        EXPECT_EQ(built.has_value(), c.portOk && c.addressOk);
        if (built) {
            // An empty stored column means the address is kept as typed: "::1" stays "::1", while
            // "[::1]" has to lose its brackets.
            EXPECT_EQ(built->address, c.stored.isEmpty() ? c.address : c.stored);
        }
        delete editor;
    }
    // Shown with its port the way such an address is written.
    HostItem v6;
    // Opened straight from this value, without being stored first: only the header is looked at.
    v6.id = QStringLiteral("v6");
    v6.label = QStringLiteral("v6");
    v6.address = QStringLiteral("::1");
    v6.port = 24022;
    openEditor(v6);
    QStringList header;
    for (auto* label : editor->inspector()->headerBar()->findChildren<QmElidedLabel*>()) {
        header << label->text();
    }
    // Without the brackets the port would read as one more group of the address, as in ::1:24022.
    EXPECT_TRUE(header.contains(QStringLiteral("[::1]:24022"))) << header.join(QLatin1Char('|')).toStdString();
    delete editor;
    // Letters typed into a port field do not appear.
    openEditor(std::nullopt);
    // The field must be emptied of its 22 first, or the digits of "2a2b" would follow it and give
    // 2222.
    clearField(row(0)->portField());
    typeInto(row(0)->portField(), QStringLiteral("2a2b"));
    EXPECT_EQ(row(0)->portField()->text(), QStringLiteral("22"));
}

TEST_F(HostEditorTest, UserAndPasswordAsTyped)
{
    struct Case {
        QString user;
        QString password;
        std::optional<QString> storedUser;
        std::optional<QString> storedPassword;
        bool valid;
    };
    // The user name is trimmed and the password is not: " root " is stored as "root", but "s3cret
    // " keeps its space, and two spaces are a password though they are no user name. An empty
    // field is stored as no value, not as an empty string. A user name with a leading dash or a
    // semicolon fails.
    const Case cases[] = {
        {"  ", "  ", std::nullopt, QStringLiteral("  "), true},
        {" root ", "s3cret ", QStringLiteral("root"), QStringLiteral("s3cret "), true},
        {"", "", std::nullopt, std::nullopt, true},
        {"ops@corp.example", "x", QStringLiteral("ops@corp.example"), QStringLiteral("x"), true},
        {"-oProxyCommand", "x", std::nullopt, std::nullopt, false},
        {"a;b", "x", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        openEditor(std::nullopt);
        // The user and password fields count only when the host has credentials of its own.
        editor->setUseIdentity(false);
        editor->nameField()->controller()->setText(QStringLiteral("n"));
        row(0)->addressField()->controller()->setText(QStringLiteral("srv"));
        editor->userField()->controller()->setText(c.user);
        editor->passwordField()->controller()->setText(c.password);
        const std::optional<HostItem> built = editor->validate();
        ASSERT_EQ(built.has_value(), c.valid) << c.user.toStdString();
        // The error belongs on the user field alone; no password in the table is refused.
        EXPECT_EQ(editor->userField()->hasError(), !c.valid);
        if (built) {
            EXPECT_EQ(built->username, c.storedUser) << c.user.toStdString();
            EXPECT_EQ(built->password, c.storedPassword) << c.user.toStdString();
        }
        delete editor;
    }
}

TEST_F(HostEditorTest, SavedIdentityDropsTypedCredentials)
{
    openEditor(std::nullopt);
    editor->setUseIdentity(false);
    typeInto(editor->nameField(), QStringLiteral("n"));
    typeInto(row(0)->addressField(), QStringLiteral("srv"));
    typeInto(editor->userField(), QStringLiteral("root"));
    typeInto(editor->passwordField(), QStringLiteral("pw"));
    // Switching over after typing leaves filled fields behind. The save must go by the mode and
    // not by what the fields hold, or the host would carry a password next to its identity.
    editor->setUseIdentity(true);
    saveEditor();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].username, std::nullopt);
    EXPECT_EQ(saved[0].password, std::nullopt);
    EXPECT_EQ(saved[0].sshKeyId, std::nullopt);
}

TEST_F(HostEditorTest, DanglingIdsAreKept)
{
    // None of these ids exists in the vault, as when the item a host points to has been deleted.
    const HostItem host = storeHost(QStringLiteral("old"), QStringLiteral("srv"), 22, [](HostItem& h) {
        h.groupId = QStringLiteral("gone-group");
        h.identityId = QStringLiteral("gone-identity");
        h.terminalPaletteId = QStringLiteral("gone-palette");
        h.startupSnippetId = QStringLiteral("gone-snippet");
    });
    openEditor(host);
    // The selects can only show "None" for an id they can't find. That must not turn into storing
    // none: a mere rename would then cut the host's links.
    EXPECT_EQ(editor->groupSelect()->shownText(), QStringLiteral("None"));
    EXPECT_EQ(editor->identitySelect()->shownText(), QStringLiteral("None"));
    // Some change is needed, since a clean form of a stored host has its save button off.
    typeInto(editor->nameField(), QStringLiteral("-x"));
    saveEditor();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].groupId, QStringLiteral("gone-group"));
    EXPECT_EQ(saved[0].identityId, QStringLiteral("gone-identity"));
    EXPECT_EQ(saved[0].terminalPaletteId, QStringLiteral("gone-palette"));
    EXPECT_EQ(saved[0].startupSnippetId, QStringLiteral("gone-snippet"));
    // And a key id, with host-specific credentials.
    const HostItem keyed = storeHost(QStringLiteral("k"), QStringLiteral("srv"), 22,
                                     [](HostItem& h) { h.sshKeyId = QStringLiteral("gone-key"); });
    delete editor;
    openEditor(keyed);
    // A key id alone, with no user name or password, is enough to open the form on host-specific
    // credentials.
    EXPECT_FALSE(editor->usesIdentity());
    typeInto(editor->nameField(), QStringLiteral("2"));
    saveEditor();
    EXPECT_EQ(saved.back().sshKeyId, QStringLiteral("gone-key"));
}

TEST_F(HostEditorTest, TagsAreTrimmedLowerCasedAndUnique)
{
    openEditor(std::nullopt);
    // Return turns " Prod " into the tag "prod" and empties the input.
    typeInto(editor->tagInput(), QStringLiteral(" Prod "));
    QTest::keyClick(editor->tagInput()->editor(), Qt::Key_Return);
    EXPECT_EQ(editor->tags(), QStringList{QStringLiteral("prod")});
    EXPECT_EQ(editor->tagInput()->text(), QString());
    typeInto(editor->tagInput(), QStringLiteral("PROD"));
    QTest::keyClick(editor->tagInput()->editor(), Qt::Key_Return);
    EXPECT_EQ(editor->tags(), QStringList{QStringLiteral("prod")});
    // "PROD" comes to the same tag, so nothing is added and the typed text stays in the input,
    // unlike after a tag that was taken.
    EXPECT_EQ(editor->tagInput()->text(), QStringLiteral("PROD"));
    flush();
    // The chip is named after the tag as kept, not as typed.
    auto* chip = editor->findChild<QmTag*>(QStringLiteral("host-tag-prod"));
    ASSERT_NE(chip, nullptr);
    press(chip->removeButton(), QPoint(6, 6));
    EXPECT_TRUE(editor->tags().isEmpty());
}

TEST_F(HostEditorTest, PathsBlockFollowsTheDrafts)
{
    openEditor(std::nullopt);
    PathsSection* paths = editor->pathsSection();
    // One path: no heading, label field, handle, remove button or badge.
    EXPECT_FALSE(paths->heading()->isVisible());
    EXPECT_EQ(row(0)->labelField(), nullptr);
    EXPECT_EQ(row(0)->handle(), nullptr);
    EXPECT_EQ(row(0)->removeButton(), nullptr);
    EXPECT_EQ(row(0)->primaryBadge(), nullptr);
    typeInto(row(0)->addressField(), QStringLiteral("a.example"));
    // The second path turns the block into its several-path form: heading and handles appear, and
    // the badge marks the first row only.
    press(paths->addButton());
    flush();
    ASSERT_EQ(paths->rows().size(), 2);
    EXPECT_TRUE(paths->heading()->isVisible());
    EXPECT_NE(row(0)->handle(), nullptr);
    EXPECT_NE(row(0)->primaryBadge(), nullptr);
    EXPECT_EQ(row(1)->primaryBadge(), nullptr);
    EXPECT_EQ(row(1)->addressField()->text(), QString());
    EXPECT_EQ(row(1)->portField()->text(), QStringLiteral("22"));
    typeInto(row(1)->addressField(), QStringLiteral("b.example"));
    // Set and not typed, because the new row already holds 22. A port of its own also shows below
    // that a moved row takes its port along.
    row(1)->portField()->controller()->setText(QStringLiteral("2222"));
    // Dragging the second row above the first: it becomes the primary path.
    const QPoint start = row(1)->handle()->mapTo(window.get(), row(1)->handle()->rect().center());
    // Two pixels below the top edge of the first row, so the drop falls before it and not after
    // it.
    const QPoint target = row(0)->mapTo(window.get(), QPoint(10, 2));
    // The lifted row's background comes in over 200 ms, then stays opaque until the drop.
    PathRow* lifted = row(1);
    // Gives the row a known theme of its own; the colour is compared with that theme's raised
    // colour further down.
    QmThemeHost::setScopedTheme(lifted, test::kitTheme("graphite", false));
    // The press goes in through the window; the move and the release are sent straight to the
    // handle.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, start);
    ASSERT_NE(lifted->liftAnimation(), nullptr);
    EXPECT_EQ(lifted->liftAnimation()->duration(), 200);
    // Read right after the press, when the fade has only begun.
    EXPECT_LT(lifted->lift(), 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return lifted->lift() == 1.0; }, 2000));
    // The pixel lies in the corner, clear of the fields, and is read only at full lift: before
    // that the background is still partly transparent and would mix with what is behind it.
    EXPECT_EQ(lifted->grab().toImage().pixelColor(2, 1), qm(lifted).colors.raised);
    // A move names no button of its own but must carry the left one as held, or it wouldn't count
    // as a drag. The release below is the reverse: left as the button, none held any more.
    QMouseEvent move(QEvent::MouseMove, row(1)->handle()->mapFrom(window.get(), target),
                     window->mapToGlobal(target), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row(1)->handle(), &move);
    // The position is mapped again, since the handle may have moved along with the row in the
    // meantime.
    QMouseEvent release(QEvent::MouseButtonRelease, row(1)->handle()->mapFrom(window.get(), target),
                        window->mapToGlobal(target), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row(1)->handle(), &release);
    flush();
    ASSERT_EQ(paths->rows().size(), 2);
    // The whole draft has moved, and the badge goes with the place and not with the row.
    EXPECT_EQ(row(0)->addressField()->text(), QStringLiteral("b.example"));
    EXPECT_NE(row(0)->primaryBadge(), nullptr);
    typeInto(editor->nameField(), QStringLiteral("two"));
    saveEditor();
    // The editor rebuilds its rows once the save completes: wait for that before moving them.
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isDirty(); }));
    ASSERT_EQ(saved.size(), 1u);
    // The first path gives the host its own address and port, so the drag has changed where the
    // host connects: b.example on 2222.
    EXPECT_EQ(saved[0].address, QStringLiteral("b.example"));
    EXPECT_EQ(saved[0].port, 2222);
    ASSERT_EQ(saved[0].paths.size(), 2u);
    // The keyboard moves a row too.
    row(1)->handle()->setFocus();
    QTest::keyClick(row(1)->handle(), Qt::Key_Up);
    flush();
    // Key Up took the second row to the top, which puts a.example first again and undoes the drag.
    EXPECT_EQ(row(0)->addressField()->text(), QStringLiteral("a.example"));
    // Removing the second returns to the single-path form.
    press(row(1)->removeButton(), QPoint(8, 8));
    flush();
    // One path left: the handle goes too, as there is nothing to put in order.
    EXPECT_FALSE(paths->isSeveral());
    EXPECT_EQ(row(0)->handle(), nullptr);
}

TEST_F(HostEditorTest, NarrowFormBelow440)
{
    openEditor(std::nullopt);
    // A second path is added first, so that the rows are in their several-path form when the width
    // changes.
    press(editor->pathsSection()->addButton());
    flush();
    // The two widths stand on either side of the limit: 439 is narrow, 440 no longer is.
    for (const auto& [width, narrow] : {std::pair{439, true}, std::pair{440, false}}) {
        // Only the block itself is resized, so the window's size has no part in the result.
        editor->pathsSection()->resize(width, editor->pathsSection()->height());
        flush();
        EXPECT_EQ(editor->pathsSection()->isNarrow(), narrow) << width;
        // Field labels stand only above the first row, never in the narrow form.
        EXPECT_EQ(row(0)->addressField()->findChild<QmElidedLabel*>() != nullptr &&
                      row(0)->addressField()->findChild<QmElidedLabel*>()->isVisibleTo(row(0)->addressField()),
                  !narrow)
            << width;
    }
}

// Tab walks the form as it reads: name, then each path's label, address and port, then on.
TEST_F(HostEditorTest, TabReachesEveryPathFieldInReadingOrder)
{
    openEditor(std::nullopt);
    // Presses Tab the given number of times and notes where the focus lands after each press. The
    // starting widget is not in the list unless Tab comes round to it again.
    const auto walk = [&](QWidget* from, int steps) {
        from->setFocus(Qt::TabFocusReason);
        QList<QWidget*> seen;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.append(QApplication::focusWidget());
        }
        return seen;
    };
    // From `from`, the path fields in order, only path controls on the way.
    const auto reaches = [&](QWidget* from, const QList<QWidget*>& fields) {
        // Six steps leave room for the handles and buttons that may stand between the two or three
        // fields looked for.
        const QList<QWidget*> seen = walk(from, 6);
        qsizetype at = -1;
        for (QWidget* field : fields) {
            const qsizetype next = seen.indexOf(field);
            // Catches both failures at once: a field never reached gives -1, and one reached too
            // early lies at or before the last match. For address and port at places 0 and 1 the
            // check goes 0 > -1, then 1 > 0.
            if (next <= at) {
                return false;
            }
            for (qsizetype i = at + 1; i < next; ++i) {
                // Stops on the way are fine as long as they belong to the paths block; a field
                // from elsewhere in the form means the order has been broken.
                if (!editor->pathsSection()->isAncestorOf(seen[i])) {
                    return false;
                }
            }
            at = next;
        }
        return true;
    };
    EXPECT_TRUE(reaches(editor->nameField()->editor(), {row(0)->addressField()->editor(), row(0)->portField()->editor()}));
    // Crossing the narrow width builds the rows again.
    for (const int width : {400, 520}) {
        // 400 and 520 lie on either side of the 440 limit, so each round shows the form in the
        // other layout.
        editor->pathsSection()->resize(width, editor->pathsSection()->height());
        flush();
        settle();
        EXPECT_TRUE(reaches(editor->nameField()->editor(),
                            {row(0)->addressField()->editor(), row(0)->portField()->editor()}))
            << width;
    }

    // The rows built again for several paths keep their place in the order.
    press(editor->pathsSection()->addButton());
    flush();
    EXPECT_TRUE(reaches(editor->nameField()->editor(), {row(0)->labelField()->editor(), row(0)->addressField()->editor(),
                                                        row(0)->portField()->editor()}));
    // Starts where the first row ends: the second row must follow directly, before anything below
    // the block.
    EXPECT_TRUE(reaches(row(0)->portField()->editor(), {row(1)->labelField()->editor(), row(1)->addressField()->editor(),
                                                        row(1)->portField()->editor()}));
}

TEST_F(HostEditorTest, DeleteAsksWithTheStoredLabel)
{
    const HostItem host = storeHost(QStringLiteral("keep-name"), QStringLiteral("srv"));
    openEditor(host);
    // The field now says "edited" without being saved, so the question can tell which of the two
    // names it uses.
    clearField(editor->nameField());
    typeInto(editor->nameField(), QStringLiteral("edited"));
    press(editor->footer()->deleteButton());
    // The question is opened by the press but may come up a little later, so it is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(QStringLiteral("confirm-dialog")) != nullptr; }));
    const QList<QLabel*> labels = find<QWidget>(QStringLiteral("confirm-dialog"))->findChildren<QLabel*>();
    QStringList texts;
    for (auto* l : labels) {
        texts.append(l->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Delete \"keep-name\"? Irreversible."))) << texts.join('|').toStdString();
    confirm();
    ASSERT_TRUE(test::waitUntil([&] { return hosts().empty(); }));
    // Deleting is reported once, by id, after the user has confirmed.
    EXPECT_EQ(removed, QStringList{host.id});
}

TEST_F(HostEditorTest, LockingTheVaultClosesAndClearsSecrets)
{
    const HostItem host = storeHost(QStringLiteral("pw"), QStringLiteral("srv"), 22, [](HostItem& h) {
        h.username = QStringLiteral("root");
        h.password = QStringLiteral("hunter2");
    });
    openEditor(host);
    // The stored password has to be there and usable first, or finding it gone after the lock
    // would prove nothing.
    ASSERT_NE(editor->storedPassword(), nullptr);
    EXPECT_TRUE(editor->storedPassword()->isActionable());
    EXPECT_EQ(editor->passwordField()->text(), QStringLiteral("hunter2"));
    // A revealed password is copied through the field's clearing copy, not the line edit's own.
    auto* line = qobject_cast<QLineEdit*>(editor->passwordField()->editor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->contextMenuPolicy(), Qt::NoContextMenu);
    test::waitForTask(vault->lock());
    // The editor asks to be closed exactly once. The object itself is still there, which is why
    // its fields can be read below.
    ASSERT_TRUE(test::waitUntil([&] { return closed == 1; }));
    // Closing is not enough: the clear text must be gone from the field as well as from the stored
    // value behind it.
    EXPECT_EQ(editor->passwordField()->text(), QString());
    EXPECT_FALSE(editor->storedPassword()->hasValue());
    EXPECT_FALSE(editor->storedPassword()->isActionable());
}

TEST_F(HostEditorTest, ConnectUsesTheStoredHost)
{
    const HostItem host = storeHost(QStringLiteral("stored"), QStringLiteral("srv"));
    openEditor(host);
    // Leaves the form changed but unsaved, to show that connecting neither saves the edit nor
    // waits for it.
    typeInto(editor->nameField(), QStringLiteral("-edited"));
    press(editor->connectButton());
    ASSERT_TRUE(test::waitUntil([&] { return connected.size() == 1; }));
    // Connecting passes on the id only, so the host is taken as the vault has it.
    EXPECT_EQ(connected[0], host.id);
    EXPECT_TRUE(saved.empty());
}

// This computer's sharing, as the engine's actions would report it.
class EditorLocalShare final : public test::LocalShareDefaults {
public:
    // Returned by reference, so that what the test sets later reaches an editor that is already
    // open.
    Observable<LocalShareInfo>& info() override { return info_; }
    QCoro::Task<bool> installMultiplexer() override { co_return true; }
    QCoro::Task<> authorize(std::optional<QString>) override { co_return; }
    QCoro::Task<> goOffline() override { co_return; }
    QCoro::Task<> revoke() override
    {
        // The only action that leaves a trace: the test counts it to see that the button got
        // through.
        ++revokes;
        co_return;
    }
    std::optional<SshKeyItem> quillmereKey() override { return std::nullopt; }
    std::optional<QString> authorizedLinePreview(const std::optional<SshKeyItem>&) override { return std::nullopt; }

    Observable<LocalShareInfo> info_{LocalShareInfo{}};
    int revokes = 0;
};

TEST_F(HostEditorTest, OnlyThisComputersHostShowsItsSharingStateAndAction)
{
    const HostItem mine = storeHost(QStringLiteral("this box"), QStringLiteral("192.168.1.4"));
    const HostItem other = storeHost(QStringLiteral("other"), QStringLiteral("srv"));
    auto share = std::make_shared<EditorLocalShare>();
    LocalShareInfo info;
    info.hostId = mine.id;
    info.state = LocalShareState::shared;
    info.multiplexer = ActivePersistence::tmux;
    info.hostname = QStringLiteral("box");
    share->info_.set(info);
    // Says which stored host is this computer, apart from the hostId in the published state; the
    // last part of the test clears the latter and keeps this one.
    share->ownHostId = mine.id;
    EngineServices services = test::bundleWith(vault);
    services.localShare = share;
    // The container is built again with the share in its services, and before any editor opens,
    // because the editor is opened on it.
    makeContainer(services);

    // Sharing is on at this point, so the missing block comes from the host not being this
    // computer and not from there being nothing to show.
    openEditor(other);
    EXPECT_FALSE(editor->localHostSection()->isVisibleTo(window.get())) << "another host has no sharing block";
    delete editor;
    editor = nullptr;

    openEditor(mine);
    QWidget* section = editor->localHostSection();
    ASSERT_TRUE(section->isVisibleTo(window.get()));
    auto* text = section->findChild<QLabel*>(QStringLiteral("local-share-text"));
    ASSERT_NE(text, nullptr);
    // The name at the end is the info's hostname, "box", and not the host's label "this box".
    EXPECT_EQ(text->text(), QStringLiteral("Your other devices can resume this terminal through box."));
    auto* revoke = section->findChild<QmButton*>(QStringLiteral("local-share-revoke"));
    ASSERT_NE(revoke, nullptr);
    press(revoke);
    ASSERT_TRUE(test::waitUntil([&] { return share->revokes == 1; }));

    // Without a multiplexer the block says so and offers nothing.
    info.multiplexer = ActivePersistence::none;
    share->info_.set(info);
    // The same label as before has changed its text: the open block follows the observable, with
    // no need to open the editor again.
    EXPECT_EQ(text->text(), QStringLiteral("Neither tmux nor screen on this device: this terminal stays local. Install tmux to share it."));
    EXPECT_FALSE(revoke->isVisibleTo(window.get()));

    // With the SSH server off nothing is published, and the block still says what to do.
    info.multiplexer = ActivePersistence::tmux;
    // The published state no longer names a host, yet the block must stay, since the host open
    // here is still this computer's.
    info.hostId.reset();
    info.state = LocalShareState::sshdOff;
    share->info_.set(info);
    ASSERT_TRUE(section->isVisibleTo(window.get()));
    auto* off = section->findChild<QLabel*>(QStringLiteral("local-share-text"));
    ASSERT_NE(off, nullptr);
    const auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    // Compared with the localized text itself, in its Linux wording, so a change of phrasing
    // doesn't break the test.
    EXPECT_EQ(off->text(), l10n->localShareSshdOffLinux());
}

} // namespace
} // namespace qm
