// The files pane's dialogs: name rules and splitting, the entry and file name questions with their
// preselection and errors, the extension menu, the move dialog's folder walk and its into-itself
// rule, the permission grid tied to the octal field, the owner ids and the drop confirmation.
#include "dialog_answers.h"
#include "files_fixture.h"

#include "editor/editor_languages.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/common/name_dialogs.h"
#include "ui/screens/files/file_dialogs.h"

#include <QLineEdit>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// Checks the name rules as plain functions, with no window open: where splitFileName() cuts, which
// single names isValidEntryName() takes, how fullFileName() puts two halves together, and how much
// of a name a rename preselects.
TEST(FileNameRules, SplitValidateAndJoin)
{
    struct Split {
        QString name, base, ext;
    };
    // The cut falls at the last dot of the last path segment, and a dot that opens the segment
    // doesn't count. So "archive.tar.gz" gives "archive.tar" and "gz", while "dir/.env" and
    // "a.b/c" stay whole with an empty extension. "file." loses its dot, which neither half
    // records.
    for (const Split& c : {Split{"notes.txt", "notes", "txt"}, Split{"archive.tar.gz", "archive.tar", "gz"},
                           Split{".bashrc", ".bashrc", ""}, Split{"dir/.env", "dir/.env", ""}, Split{"README", "README", ""},
                           Split{"a.b/c", "a.b/c", ""}, Split{"file.", "file", ""}}) {
        const auto [base, ext] = splitFileName(c.name);
        EXPECT_EQ(base, c.base) << c.name.toStdString();
        EXPECT_EQ(ext, c.ext) << c.name.toStdString();
    }
    // A null string, the two directory references, a slash anywhere and an embedded NUL are
    // refused: none of them can name one entry inside a folder.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("/"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}) {
        EXPECT_FALSE(isValidEntryName(bad)) << bad.toStdString();
    }
    // Three dots make an ordinary name, and a backslash is a legal character in a POSIX file name.
    // Refusing either would lock users out of entries that can exist on a server.
    EXPECT_TRUE(isValidEntryName(QStringLiteral("...")));
    EXPECT_TRUE(isValidEntryName(QStringLiteral("a\\b")));
    // Both halves are trimmed and the extension's own leading dots go, so "..md" doesn't end up as
    // "report...md". A blank extension leaves no dot at the end.
    EXPECT_EQ(fullFileName(QStringLiteral("  report "), QStringLiteral("..md")), QStringLiteral("report.md"));
    EXPECT_EQ(fullFileName(QStringLiteral(" report "), QStringLiteral(" ")), QStringLiteral("report"));

    struct Select {
        QString initial;
        int end;
    };
    // The end is the index of the last dot: "report.final" is 12 characters long, so typing
    // replaces the stem and keeps ".pdf". A name that opens with a dot is selected whole, even
    // ".env.local" with its second dot, hence 10 and not 4.
    for (const Select& c : {Select{"report.final.pdf", 12}, Select{".profile", 8}, Select{".env.local", 10},
                            Select{"Makefile", 8}, Select{"", 0}}) {
        EXPECT_EQ(entryNameSelectionEnd(c.initial), c.end) << c.initial.toStdString();
    }
    // The extension menu of the file name dialog shows these choices plus a "No extension" row, so
    // the 19 expected there changes together with this 18.
    EXPECT_EQ(fileExtensionChoices().size(), 18);
}

TEST(FileDialogRules, MoveIntoItselfModeTicksIdsAndSend)
{
    // "/srv/application" begins with the text "/srv/app" but is a sibling, so a bare prefix test
    // would wrongly refuse it; the match has to end at a "/" or at the end of the path. The slash
    // after "/srv/app/" makes no difference.
    const QSet<QString> app{QStringLiteral("/srv/app")};
    EXPECT_TRUE(moveDestinationRefused(QStringLiteral("/srv/app"), app));
    EXPECT_TRUE(moveDestinationRefused(QStringLiteral("/srv/app/sub"), app));
    EXPECT_TRUE(moveDestinationRefused(QStringLiteral("/srv/app/"), app));
    EXPECT_FALSE(moveDestinationRefused(QStringLiteral("/srv/application"), app));
    EXPECT_FALSE(moveDestinationRefused(QStringLiteral("/srv"), app));
    EXPECT_FALSE(moveDestinationRefused(QStringLiteral("/srv/app"), {})) << "an empty selection never refuses";

    // Just the bit named by the mask changes: 04755 without 0100 is 04655.
    EXPECT_EQ(tickedMode(04755, 0100, false), 04655u) << "setuid survives a tick";
    EXPECT_EQ(tickedMode(01644, 02, true), 01646u);
    // 0100644 carries the file type above the permission bits. Cut to 12 bits it is 0644, and
    // without 0200 that leaves 0444.
    EXPECT_EQ(tickedMode(0100644, 0200, false), 0444u) << "cut to 12 bits";

    // The result is optional, so "0", a real id, stays distinct from empty text, which gives no
    // value. 99999999999 is above 4294967295, the largest 32-bit id, and gives no value instead of
    // a wrapped one.
    EXPECT_EQ(parseId(QStringLiteral("33")), 33u);
    EXPECT_EQ(parseId(QStringLiteral("0")), 0u);
    EXPECT_FALSE(parseId(QString()));
    EXPECT_FALSE(parseId(QStringLiteral("99999999999")));

    // The arguments are the dropped names, the names already in the folder and the overwrite
    // switch. Sending is off when overwriting is off and every dropped name is taken; one free
    // name is enough to turn it on.
    const std::vector<DroppedName> three{{"a", 1}, {"b", 2}, {"c", 3}};
    EXPECT_FALSE(dropSendEnabled(three, {"a", "b", "c"}, false)) << "everything clashes, nothing to send";
    EXPECT_TRUE(dropSendEnabled(three, {"a", "b", "c"}, true));
    EXPECT_TRUE(dropSendEnabled(three, {"a"}, false));
    EXPECT_TRUE(dropSendEnabled(three, {"A", "B", "C"}, false)) << "names compare case by case";
    EXPECT_TRUE(dropSendEnabled({}, {}, false));
}

// Opens the dialogs straight on the fixture's window, without going through the pane's actions.
// Controls are found by object name, so renaming one in a dialog breaks the lookups here.
class FileDialogsTest : public test::FilesTest {
protected:
    // Waits for the control to appear and gives null if it doesn't, so a test asserts the first
    // control of a dialog before using it.
    template <typename W = QWidget>
    W* shown(const char* name)
    {
        return test::shownIn<W>(window.get(), QString::fromLatin1(name));
    }
    // Adds to what the field already holds; call clear() first for a fresh text. The event pass
    // lets queued reactions run before the next expectation.
    static void type(QmTextField* field, const QString& text)
    {
        QTest::keyClicks(field->editor(), text);
        QCoreApplication::processEvents();
    }
    // Goes through the keyboard because QLineEdit emits textEdited for key input but not for
    // setText(), so code listening for a user's edit would miss a text set from here.
    static void clear(QmTextField* field)
    {
        auto* line = qobject_cast<QLineEdit*>(field->editor());
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
    }
    // Looks once and gives null while no menu is open; wrap it in waitUntil() after pressing the
    // button that opens one.
    QmMenuRoute* openMenu() const
    {
        for (QmRoute* r : routes()) {
            if (auto* m = qobject_cast<QmMenuRoute*>(r)) {
                return m;
            }
        }
        return nullptr;
    }
    // Gives an empty string for a missing label, so a wrong name shows up as a text mismatch and
    // not as a crash. It doesn't check that the label is visible.
    QString labelOf(const char* name) const
    {
        auto* l = window->findChild<QmElidedLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    }
};

TEST_F(FileDialogsTest, EntryNamePreselectsTheStemRefusesBadNamesAndTrims)
{
    // The task comes back while the dialog is still open. The test has to answer first and wait
    // afterwards: waiting here would block on an answer the test itself gives.
    auto asked = askEntryName(window.get(), QStringLiteral("Rename"), QStringLiteral("report.final.pdf"));
    auto* field = shown<QmTextField>("entry-name");
    ASSERT_NE(field, nullptr);
    const QmTextValue value = field->controller()->value();
    EXPECT_EQ(value.text, QStringLiteral("report.final.pdf"));
    // Base and extent swap places with the direction of the selection, so the smaller and the
    // larger are compared. 12 is the length of "report.final".
    EXPECT_EQ(std::min(value.selectionBase, value.selectionExtent), 0);
    EXPECT_EQ(std::max(value.selectionBase, value.selectionExtent), 12);

    clear(field);
    type(field, QStringLiteral("a/b"));
    shown<QmButton>("entry-name-ok")->activate();
    EXPECT_TRUE(field->hasError());
    // The field now holds "a/bc", still a bad name: the error goes because of the edit, not
    // because the text became valid.
    type(field, QStringLiteral("c"));
    EXPECT_FALSE(field->hasError()) << "typing clears the error";
    clear(field);
    type(field, QStringLiteral("  notes.md  "));
    // Return confirms just as the button does, and the spaces around the name are gone from the
    // answer.
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(waitForTask(std::move(asked)), QStringLiteral("notes.md"));

    auto cancelled = askEntryName(window.get(), QStringLiteral("New folder"));
    ASSERT_NE(shown<QmTextField>("entry-name"), nullptr);
    // Closing the dialog without an answer finishes the task with no value, which a caller can
    // tell from a name.
    closeRoutes();
    EXPECT_FALSE(waitForTask(std::move(cancelled)));
}

TEST_F(FileDialogsTest, FileNameJoinsBaseAndExtensionShowsTheLanguageAndOffersExtensions)
{
    // The same table is handed to the dialog and asked for the expected label further down, so the
    // test doesn't spell out a language name.
    const auto languages = std::make_shared<const EditorLanguagesImpl>();
    auto asked = askFileName(window.get(), QStringLiteral("New file"), {.languages = languages});
    auto* name = shown<QmTextField>("file-name");
    auto* ext = shown<QmTextField>("file-extension");
    ASSERT_TRUE(name && ext);
    // Plain text is named in the words of the language shown.
    EXPECT_EQ(labelOf("file-language"), QStringLiteral("Language: Plain text"));
    shown<QmButton>("file-name-ok")->activate();
    EXPECT_TRUE(name->hasError()) << "nothing typed";

    shown<QmIconButton>("file-extension-pick")->activate();
    ASSERT_TRUE(waitUntil([&] { return openMenu() != nullptr; }));
    QmMenuList* menu = openMenu()->list();
    // The 18 extension choices and, as the last item at index 18, "No extension".
    ASSERT_EQ(menu->accessibleItemCount(), 19);
    EXPECT_EQ(menu->accessibleItem(1).name, QStringLiteral(".md"));
    EXPECT_EQ(menu->accessibleItem(18).name, QStringLiteral("No extension"));
    menu->pressAccessibleItem(3); // .py
    // The row reads ".py" but the field gets "py", without the dot; fullFileName() adds it when
    // the halves are joined.
    ASSERT_TRUE(waitUntil([&] { return ext->text() == QStringLiteral("py"); }));
    EXPECT_EQ(labelOf("file-language"), QStringLiteral("Language: ") + languages->detect(QStringLiteral("f.py")).name);

    EXPECT_FALSE(name->hasError()) << "a pick clears the error";
    // With the picked extension this would be "src/main.py". The refusal leaves the dialog open,
    // so the same task can still be answered with " tool " below.
    type(name, QStringLiteral("src/main"));
    shown<QmButton>("file-name-ok")->activate();
    EXPECT_TRUE(name->hasError()) << "a folder part needs allowPath";
    clear(name);
    type(name, QStringLiteral(" tool "));
    shown<QmButton>("file-name-ok")->activate();
    EXPECT_EQ(waitForTask(std::move(asked)), QStringLiteral("tool.py"));

    // The initial name is split over the two fields: "x.txt" opens as "x" and "txt".
    auto withPath = askFileName(window.get(), QStringLiteral("Save as"), {.initial = QStringLiteral("x.txt"), .allowPath = true, .languages = languages});
    // The old pointers belong to the first dialog, so both fields are looked up again.
    name = shown<QmTextField>("file-name");
    ext = shown<QmTextField>("file-extension");
    EXPECT_EQ(name->text(), QStringLiteral("x"));
    EXPECT_EQ(ext->text(), QStringLiteral("txt"));
    clear(name);
    type(name, QStringLiteral("src/main"));
    clear(ext);
    // "src/main" alone would pass here, so the refusal comes from the extension, though the error
    // appears on the name field.
    type(ext, QStringLiteral("p/y"));
    shown<QmButton>("file-name-ok")->activate();
    EXPECT_TRUE(name->hasError()) << "a \"/\" in the extension is refused even with allowPath";
    clear(ext);
    type(ext, QStringLiteral("py"));
    shown<QmButton>("file-name-ok")->activate();
    EXPECT_EQ(waitForTask(std::move(withPath)), QStringLiteral("src/main.py"));
}

TEST_F(FileDialogsTest, MoveDialogWalksFoldersAndRefusesAFolderInsideItself)
{
    // The folder to be moved gets a visible subfolder, a hidden one and a file, and next to it
    // stands a sibling whose name starts with the same letters.
    const UtcTime t = MemorySftpBrowser::referenceTime();
    host->addDir(QStringLiteral("/srv/app/sub"), t);
    host->addDir(QStringLiteral("/srv/app/.git"), t);
    host->addFile(QStringLiteral("/srv/app/readme"), QStringLiteral("x"), t);
    host->addDir(QStringLiteral("/srv/application"), t);
    auto browser = std::make_shared<EngineSftpBrowser>(std::static_pointer_cast<SftpBrowser>(host));
    auto moved = showMoveDialog(window.get(), browser, 1, {QStringLiteral("/srv/app")}, QStringLiteral("/srv/app/"));
    auto* field = shown<QmTextField>("move-path");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("/srv/app/")) << "shown as given until the first navigation";
    // Waiting for this row proves that the listing has arrived; without it, the two missing rows
    // below could just mean that nothing was loaded yet.
    ASSERT_NE(shown<QWidget>("move-dir-sub"), nullptr);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("move-dir-.git")), nullptr) << "hidden folders stay out";
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("move-dir-readme")), nullptr) << "files stay out";
    // The dialog opens inside the folder being moved, so the button starts disabled and the reason
    // is shown.
    auto* here = shown<QmButton>("move-here");
    EXPECT_FALSE(here->isEnabledButton());
    EXPECT_TRUE(shown<QWidget>("move-into-itself")->isVisible());

    // One level down is still inside the moved folder, so the button stays disabled after the
    // walk.
    shown<QmInteractive>("move-dir-sub")->activate();
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("/srv/app/sub"); }));
    EXPECT_FALSE(here->isEnabledButton());
    ASSERT_TRUE(waitUntil([&] { return window->findChild<QmEmptyState*>() != nullptr; })) << "a folder without folders";

    type(field, QString());
    clear(field);
    type(field, QStringLiteral("/srv/application"));
    // Return goes to the typed path. The sibling isn't inside "/srv/app", so the button comes on.
    QTest::keyClick(field->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return here->isEnabledButton(); }));
    // Uses findChild() because the label is expected to be hidden: shown() would wait for it in
    // vain and give null.
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("move-into-itself"))->isVisible());
    here->activate();
    EXPECT_EQ(waitForTask(std::move(moved)), QStringLiteral("/srv/application"));

    // At the root the parent button does nothing; a listing failure shows the error with Retry.
    auto atRoot = showMoveDialog(window.get(), browser, 2, {}, QStringLiteral("/"), {.title = QStringLiteral("Pick")});
    // Nothing is being moved and "/" has no parent, so the button carries no tap handler.
    auto* parent = shown<QmIconButton>("move-parent");
    EXPECT_FALSE(parent->hasOnTap());
    field = shown<QmTextField>("move-path");
    clear(field);
    // The host has no such folder, so listing it fails.
    type(field, QStringLiteral("/nowhere"));
    QTest::keyClick(field->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return window->findChild<QmErrorState*>() != nullptr; }));
    closeRoutes();
    EXPECT_FALSE(waitForTask(std::move(atRoot)));
}

TEST_F(FileDialogsTest, PermissionGridAndOctalFieldFollowEachOtherAndKeepSpecialBits)
{
    PaneSftpEntry entry{.name = QStringLiteral("deploy"), .path = QStringLiteral("/srv/deploy")};
    auto asked = showPermissionsDialog(window.get(), entry);
    auto* octal = shown<QmTextField>("perm-octal");
    ASSERT_NE(octal, nullptr);
    EXPECT_EQ(octal->text(), QStringLiteral("644")) << "no mode opens at 644";
    EXPECT_EQ(labelOf("perm-preview"), QStringLiteral("-rw-r--r--"));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("perm-recursive")), nullptr) << "a file has no recursive box";
    // Looks a box up without waiting, which is enough once the octal field has been found in the
    // open dialog.
    const auto box = [&](const char* key) { return window->findChild<QmCheckbox*>(QString::fromLatin1(key)); };
    // Checks that all nine boxes exist before the lines below dereference them.
    for (const char* key : {"perm-u-r", "perm-u-w", "perm-u-x", "perm-g-r", "perm-g-w", "perm-g-x", "perm-o-r", "perm-o-w", "perm-o-x"}) {
        ASSERT_NE(box(key), nullptr) << key;
    }
    EXPECT_TRUE(box("perm-u-w")->value());
    EXPECT_FALSE(box("perm-u-x")->value());

    clear(octal);
    // The grid keeps the 644 it opened with until the text is a whole mode of at least three
    // digits.
    type(octal, QStringLiteral("75"));
    EXPECT_TRUE(box("perm-u-w")->value()) << "two digits change nothing";
    EXPECT_FALSE(box("perm-u-x")->value());
    // Completes 755: execute comes on for owner and group, and the group's write stays off.
    type(octal, QStringLiteral("5"));
    EXPECT_TRUE(box("perm-u-x")->value());
    EXPECT_TRUE(box("perm-g-x")->value());
    EXPECT_FALSE(box("perm-g-w")->value());
    // The field holds "755". The 5 makes it "7555"; the 9 is dropped, being no octal digit and a
    // fifth character as well.
    type(octal, QStringLiteral("59"));
    EXPECT_EQ(octal->text(), QStringLiteral("7555")) << "only 0 to 7, at most four";

    clear(octal);
    // Setuid is drawn as "s" in the owner's execute place, while the box for owner execute stays
    // ticked.
    type(octal, QStringLiteral("4755"));
    EXPECT_EQ(labelOf("perm-preview"), QStringLiteral("-rwsr-xr-x"));
    EXPECT_TRUE(box("perm-u-x")->value());
    box("perm-o-x")->activate();
    EXPECT_EQ(octal->text(), QStringLiteral("4754")) << "a tick keeps the setuid bit";
    clear(octal);
    // "7" is incomplete, so the mode in force is still 4754. Taking away read for others, 04,
    // gives 4750, setuid included.
    type(octal, QStringLiteral("7"));
    box("perm-o-r")->activate();
    EXPECT_EQ(octal->text(), QStringLiteral("4750")) << "a tick after an incomplete text writes the whole mode";
    shown<QmButton>("perm-apply")->activate();
    EXPECT_EQ(waitForTask(std::move(asked)), (PermissionsChoice{04750, false}));

    // A directory is given the recursive box, which starts off and is returned as the second part
    // of the choice.
    PaneSftpEntry folder{.name = QStringLiteral("www"), .path = QStringLiteral("/srv/www"), .isDirectory = true, .mode = 0755};
    auto forFolder = showPermissionsDialog(window.get(), folder);
    ASSERT_NE(shown<QmCheckbox>("perm-recursive"), nullptr);
    EXPECT_FALSE(box("perm-recursive")->value());
    EXPECT_TRUE(labelOf("perm-preview").startsWith(QLatin1Char('d')));
    box("perm-recursive")->activate();
    shown<QmButton>("perm-apply")->activate();
    EXPECT_EQ(waitForTask(std::move(forFolder)), (PermissionsChoice{0755, true}));
}

TEST_F(FileDialogsTest, OwnerIdsOpenWithTheEntrysAndAnEmptyFieldGivesNone)
{
    // Owner 0 has to open as "0": treating it as unset would leave the field blank.
    PaneSftpEntry entry{.name = QStringLiteral("www"), .path = QStringLiteral("/srv/www"), .owner = 0u, .group = 33u};
    auto asked = showOwnerDialog(window.get(), entry);
    auto* uid = shown<QmTextField>("owner-uid");
    auto* gid = shown<QmTextField>("owner-gid");
    ASSERT_TRUE(uid && gid);
    EXPECT_EQ(uid->text(), QStringLiteral("0"));
    EXPECT_EQ(gid->text(), QStringLiteral("33"));
    // The "x" is dropped and the 1 lands behind the 0 already there. "01" is then read as 1.
    type(uid, QStringLiteral("x1"));
    EXPECT_EQ(uid->text(), QStringLiteral("01")) << "digits only";
    // An emptied field comes back as no value, which differs from choosing group 0.
    clear(gid);
    shown<QmButton>("owner-apply")->activate();
    EXPECT_EQ(waitForTask(std::move(asked)), (OwnerChoice{1u, std::nullopt, false}));
}

TEST_F(FileDialogsTest, DropConfirmationMarksClashesAndSendsOnlyWhenSomethingWouldGo)
{
    // The third argument lists the names already there, the fourth the dropped files. All three
    // clash, so sending starts disabled.
    auto asked = showDropConfirmDialog(window.get(), QStringLiteral("/srv"), {"a.txt", "b.txt", "c.txt"},
                                       {{"a.txt", 1}, {"b.txt", 2}, {"c.txt", 3}});
    auto* send = shown<QmButton>("drop-send");
    ASSERT_NE(send, nullptr);
    auto* overwrite = window->findChild<QmSwitch*>(QStringLiteral("drop-overwrite"));
    EXPECT_FALSE(send->isEnabledButton());
    EXPECT_FALSE(overwrite->value());
    // With overwriting on, the clashing files would go too, so there is something to send.
    overwrite->activate();
    ASSERT_TRUE(waitUntil([&] { return send->isEnabledButton(); }));
    send->activate();
    // The choice carries the state of the switch, true here and false in the second round.
    EXPECT_EQ(waitForTask(std::move(asked)), DropChoice{true});

    auto one = showDropConfirmDialog(window.get(), QStringLiteral("/srv"), {"a.txt"}, {{"a.txt", 1}, {"b.txt", 2}, {"c.txt", 3}});
    send = shown<QmButton>("drop-send");
    EXPECT_TRUE(send->isEnabledButton()) << "one clash of three: the others go";
    send->activate();
    EXPECT_EQ(waitForTask(std::move(one)), DropChoice{false});
}

} // namespace
} // namespace qm
