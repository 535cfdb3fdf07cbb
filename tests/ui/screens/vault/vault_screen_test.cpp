/*
 * Covers two widgets that work on a vault: the vault page, which gives way to an unlock view while
 * the vault is locked, and the listener that turns opened export files into import dialogs. Files
 * reach the listener through VaultFileOpens, one instance shared by the whole process: a test adds
 * an address and then waits for a toast or a dialog. That instance outlives a test, so its fixture
 * empties it before and after. The widgets are built on the container, so a test that needs other
 * services replaces the container first.
 */
#include "ui/screens/vault/vault_file_open_listener.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/screens/vault/recovery_key_display.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/vault/quick_unlock_controls.h"
#include "ui/screens/vault/vault_screen.h"
#include "vault/quick_unlock_store.h"
#include "vault/file_vault_store.h"
#include "ui/kit/qm_menu.h"
#include "support/test_files.h"
#include "vault_screens_fixture.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

class VaultScreenTest : public test::VaultScreensTest {
protected:
    // Taken by value so that a missing unlock view can be filled in before the parts are moved on.
    // The label used then has an object name, by which tests see whether the page has switched.
    void show(VaultScreenParts parts = {})
    {
        if (!parts.unlockView) {
            parts.unlockView = [](QWidget* parent) {
                auto* view = new QLabel(QStringLiteral("unlock view"), parent);
                view->setObjectName(QStringLiteral("unlock-view"));
                return view;
            };
        }
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new VaultScreen(*container, std::move(parts), window.get());
        layout->addWidget(screen);
        // Lets posted events run, so that a test can look up widgets right after this call.
        QCoreApplication::processEvents();
    }

    // Owned by the window through its parent, so it is not deleted here.
    VaultScreen* screen = nullptr;
};

TEST_F(VaultScreenTest, FollowsTheVaultStatusAndSetsTheAutoLockDelay)
{
    show();
    ASSERT_NE(find("vault-page"), nullptr);
    EXPECT_EQ(find("unlock-view"), nullptr);

    auto* select = find<QmSelect<int>>("auto-lock");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->accessibleName(), QStringLiteral("Auto lock"));
    // Each entry in order, picked with the pointer, reaches the synced settings.
    QStringList labels;
    // In the order of the menu entries, because the index also picks the entry to click. The last
    // value, 0, belongs to "Never".
    const QList<int> minutes{1, 2, 5, 15, 30, 60, 0};
    for (int i = 0; i < minutes.size(); ++i) {
        select->activate();
        QmMenuList* menu = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (menu = window->findChild<QmMenuList*>()) != nullptr; }));
        clickOn(menu, menu->entryRect(i).center());
        // Waiting for the routes to empty matters as much as the value: otherwise the next round
        // could find the menu that is still closing.
        ASSERT_TRUE(waitUntil([&] { return vault->autoLockMinutes() == minutes[i] && routes().isEmpty(); })) << i;
        // The shown text may follow the setting a little later. All seven labels differ, so one
        // that is not in the list yet cannot be the text of the previous choice.
        ASSERT_TRUE(waitUntil([&] { return !labels.contains(select->shownText()); }));
        labels << select->shownText();
    }
    EXPECT_EQ(labels, (QStringList{"After 1 min in background", "After 2 min in background",
                                   "After 5 min in background", "After 15 min in background",
                                   "After 30 min in background", "After 60 min in background", "Never"}));

    // Locking by hand shows the unlock view; unlocking brings the page back.
    click("lock-vault");
    ASSERT_TRUE(waitUntil([&] { return find("unlock-view") != nullptr; }));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    // Locking with the button also leaves a mark that the user asked for it, apart from the
    // vault's own status.
    EXPECT_TRUE(container->read(lockedByUserProvider));
    // Unlocks the vault directly and not through the view, so the page comes back because it
    // follows the status.
    waitForTask(vault->unlock(test::kMasterPassword));
    ASSERT_TRUE(waitUntil([&] { return find("vault-page") != nullptr && find("unlock-view") == nullptr; }));
}

// Walks through the whole renewal. The dialog can be left freely until a new key exists; from then
// on it stays until the user confirms having saved the key.
TEST_F(VaultScreenTest, RecoveryKeyRenewalNeedsThePasswordAndTheTickBeforeItCloses)
{
    show();
    // Before the renewal Escape closes the dialog; a click outside never does.
    click("renew-recovery-key");
    ASSERT_TRUE(waitUntil([&] { return find("rotate-recovery-key-dialog") != nullptr; }));
    // A point near the window's corner, outside the dialog.
    clickAt({2, 2});
    EXPECT_EQ(routes().size(), 1);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    // The closed dialog may still be waiting for its deferred deletion. Carrying that out now
    // keeps the next lookup by the same name from returning the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    click("renew-recovery-key");
    ASSERT_TRUE(waitUntil([&] { return find("rotate-recovery-key-dialog") != nullptr && !routes().isEmpty(); }));
    auto* password = find<QmTextField>("rotate-password");

    // A wrong password changes nothing and keeps what was typed.
    type("rotate-password", QStringLiteral("not it"));
    click("rotate-run");
    ASSERT_TRUE(waitUntil([&] { return password->hasError(); }, 20000));
    EXPECT_EQ(password->text(), QStringLiteral("not it"));
    EXPECT_EQ(find("recovery-key-page"), nullptr);

    // Emptied first, so that the right password is not typed behind the wrong one that the field
    // kept.
    password->controller()->setText(QString());
    type("rotate-password", test::kMasterPassword);
    click("rotate-run");
    ASSERT_TRUE(waitUntil([&] { return find("recovery-key-page") != nullptr; }, 20000));
    auto* dialog = find<RotateRecoveryKeyDialog>("rotate-recovery-key-dialog");
    ASSERT_TRUE(dialog->key());
    // Copied, because the key is tried on the vault after the dialog has closed.
    const QString newKey = *dialog->key();
    // The password is cleared once it has served, while a refused one stays for correction.
    EXPECT_EQ(password->text(), QString());
    const auto groups = window->findChild<RecoveryKeyDisplay*>()->groups();
    ASSERT_EQ(groups.size(), 13);
    // Numbers are padded to two characters, so " 1" takes as much room as "13".
    EXPECT_EQ(groups[0]->number(), QStringLiteral(" 1"));
    EXPECT_EQ(groups[12]->number(), QStringLiteral("13"));
    EXPECT_EQ(window->findChild<RecoveryKeyDisplay*>()->key(), newKey);

    // Neither Escape, a click outside nor "Done" closes it before the tick; unticking disables
    // "Done" again.
    press(Qt::Key_Escape);
    clickAt({2, 2});
    auto* done = find<QmButton>("recovery-key-done");
    EXPECT_FALSE(done->isEnabledButton());
    click("recovery-key-done");
    EXPECT_EQ(routes().size(), 1);
    auto* saved = find<QmCheckbox>("recovery-key-saved");
    saved->activate();
    EXPECT_TRUE(done->isEnabledButton());
    saved->activate();
    EXPECT_FALSE(done->isEnabledButton());
    // The third switch leaves the box ticked again: on, off, on.
    saved->activate();
    click("recovery-key-done");
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));

    // The old key no longer opens the vault; the new one does.
    waitForTask(vault->lock());
    // `recoveryKey` is the key from before the renewal. The vault was locked first, as only then
    // does unlocking tell the two keys apart.
    EXPECT_THROW(waitForTask(vault->unlockWithRecoveryKey(recoveryKey)), VaultException);
    waitForTask(vault->unlockWithRecoveryKey(newKey));
    EXPECT_TRUE(vault->isUnlocked());
}

// Starts at the lock button and follows Tab until the focus is back there, collecting names on the
// way. The exact list fixes the order as well as the set of stops.
TEST_F(VaultScreenTest, EveryControlIsReachedWithTabAndNamed)
{
    show();
    auto* lock = find<QmButton>("lock-vault");
    lock->setFocus();
    QStringList names;
    QWidget* focused = lock;
    // The test on `i` lets the first round start although the focus is on the lock button. Eight
    // stops are expected; the limit of 12 ends the walk if the focus never returns, and the longer
    // list then fails the comparison.
    for (int i = 0; i < 12 && (i == 0 || focused != lock); ++i) {
        ASSERT_NE(focused, nullptr);
        EXPECT_FALSE(focused->accessibleName().isEmpty()) << focused->metaObject()->className();
        names << focused->accessibleName();
        press(Qt::Key_Tab);
        focused = QApplication::focusWidget();
    }
    EXPECT_EQ(names, (QStringList{"Lock vault", "Auto lock", "Renew", "Export", "Import", "Copy", "Save the file",
                                  "Import"}));
}

TEST_F(VaultScreenTest, WithoutRecoveryActionsThereIsNoRenewalRow)
{
    EngineServices services = test::bundleWith(vault);
    // Has to happen before show(), which builds the page on whatever container is set at that
    // moment.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue(services),
        filePickersProvider.overrideWithValue(std::static_pointer_cast<FilePickers>(pickers))});
    show();
    EXPECT_NE(find("vault-page"), nullptr);
    EXPECT_EQ(find("renew-recovery-key"), nullptr);
    // Only the renewal row goes; the rest of the page does not depend on the recovery actions.
    EXPECT_NE(find("transfer-section"), nullptr);
}

// The vault page names the quick-unlock method this platform offers, or says it has none; it
// never names another platform's method.
TEST_F(VaultScreenTest, QuickUnlockNamesWhatThisDeviceOffers)
{
    // What the device reports, followed by what the middle segment must show for it. `reason` is
    // empty where the segment can be used.
    struct Case {
        bool supported;
        QList<BiometricKind> enrolled;
        const char* name;
        bool enabled;
        const char* reason;
    };
    // A supported device with a fingerprint enrolled reads "Fingerprint or face", and one with
    // nothing enrolled falls back to "Device code". Without support the segment keeps the general
    // name "Biometrics", is disabled and says why.
    for (const Case& c : {Case{true, {BiometricKind::fingerprint}, "Fingerprint or face", true, ""},
                          Case{true, {}, "Device code", true, ""},
                          Case{false, {}, "Biometrics", false, "No authenticator on this device"}}) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that create() does not meet the vault of the case before.
        QTemporaryDir folder;
        auto auth = std::make_shared<FakeLocalAuthentication>();
        auth->supported = c.supported;
        auth->biometrics = c.enrolled;
        auto store = std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(), auth);
        auto own = std::make_shared<LocalVault>(QStringLiteral("test-box"), store, QStringLiteral("Unlock"),
                                                std::make_shared<FileVaultStore>(folder.path()));
        waitForTask(own->init());
        waitForTask(own->create(test::kMasterPassword));
        container = std::make_unique<providers::ProviderContainer>(
            std::vector<providers::Override>{engineProvider.overrideWithValue(test::bundleWith(own))});
        VaultScreenParts parts;
        // The control keeps a reference to this container, so the container must outlive the page.
        providers::ProviderContainer* ref = container.get();
        parts.quickUnlockControl = [ref](QWidget* p) { return new QuickUnlockModeControl(*ref, p); };
        auto page = std::make_unique<VaultScreen>(*container, std::move(parts), window.get());
        page->resize(720, 900);
        page->show();
        auto* control = page->findChild<QuickUnlockModeControl*>(QStringLiteral("quick-unlock-mode"));
        ASSERT_NE(control, nullptr);
        QmSegmentedBase* segments = control->segments();
        // The label is polled because it may change once the device has been asked. The last label
        // seen is printed if the expected one never comes.
        ASSERT_TRUE(waitUntil([&] { return segments->count() == 3 && segments->segment(1)->semanticLabel() == QLatin1String(c.name); }))
            << segments->segment(1)->semanticLabel().toStdString();
        EXPECT_EQ(segments->segment(0)->semanticLabel(), QStringLiteral("Password"));
        EXPECT_EQ(segments->isSegmentEnabled(1), c.enabled);
        EXPECT_EQ(control->reasonsText(), QLatin1String(c.reason));
        // The page goes before the container it was built on.
        page.reset();
        container.reset();
    }
}

// --- Export files opened by the desktop --------------------------------------------------------

class VaultFileOpenTest : public test::VaultScreensTest {
protected:
    // Prepares one export for all tests of this class: a second vault gets a single snippet and is
    // exported under its own passphrase. The tested vault does not hold that snippet, so finding
    // its id there later proves the import.
    void SetUp() override
    {
        VaultScreensTest::SetUp();
        VaultFileOpens::instance().take();
        SnippetItem snippet;
        snippet.id = vault->newId();
        snippet.label = QStringLiteral("from the file");
        snippet.script = QStringLiteral("uptime");
        auto other = test::makeLocalVault(filesDir.path());
        waitForTask(other->create(test::kMasterPassword));
        waitForTask(other->upsert(VaultItem(snippet)));
        fileBytes = waitForTask(other->exportEncrypted(test::kExportPassphrase));
        snippetId = snippet.id;
    }
    void TearDown() override
    {
        // A test may end with a file still pending, as the first one below does; it must not reach
        // the next test's listener.
        VaultFileOpens::instance().take();
        VaultScreensTest::TearDown();
    }

    // The content is the same whatever the name, so the file name is what tells two exports apart
    // in the dialog.
    QUrl writeExport(const QString& name)
    {
        const QString path = filesDir.filePath(name);
        test::writeFile(path, fileBytes);
        return QUrl::fromLocalFile(path);
    }
    // Can be called before or after a file is added; the listener has to handle both orders.
    void showListener()
    {
        auto* layout = new QVBoxLayout(window.get());
        listener = new VaultFileOpenListener(*container, new QWidget(), window.get());
        layout->addWidget(listener);
        QCoreApplication::processEvents();
    }

    QTemporaryDir filesDir;
    QByteArray fileBytes;
    QString snippetId;
    VaultFileOpenListener* listener = nullptr;
};

TEST_F(VaultFileOpenTest, FilesOpenedWhileLockedWaitWithOneNoticeAndTheLatestIsImportedAfterUnlock)
{
    waitForTask(vault->lock());
    showListener();
    const QUrl first = writeExport(QStringLiteral("first.qe"));
    const QUrl second = writeExport(QStringLiteral("second.quillmere"));

    ASSERT_TRUE(VaultFileOpens::instance().add(first));
    ASSERT_TRUE(waitForToast(QStringLiteral("A Quillmere export is waiting: unlock the vault to import it.")));
    // With the first notice gone, a second one would show up as the current toast.
    QmToasts::dismiss();
    ASSERT_TRUE(VaultFileOpens::instance().add(second));
    // That no notice appears can only be seen by giving it time to appear.
    QTest::qWait(50);
    EXPECT_EQ(QmToasts::current(), nullptr);

    waitForTask(vault->unlock(test::kMasterPassword));
    ASSERT_TRUE(waitUntil([&] { return find("import-encrypted-dialog") != nullptr; }));
    EXPECT_EQ(find<QmElidedLabel>("import-file-status")->text(), QStringLiteral("File: second.quillmere"));
    // The second file replaced the first and was then taken, so nothing is left to offer.
    EXPECT_FALSE(VaultFileOpens::instance().hasPending());
    EXPECT_TRUE(listener->isHandling());

    // While its dialog is open a new file waits for the next trigger.
    const QUrl third = writeExport(QStringLiteral("third.qe"));
    ASSERT_TRUE(VaultFileOpens::instance().add(third));
    EXPECT_TRUE(VaultFileOpens::instance().hasPending());

    // The file is checked on a worker thread; the dialog is busy until then.
    ASSERT_TRUE(waitUntil([&] { return !find<QmButton>("import-run")->isBusy(); }));
    type("import-passphrase", test::kExportPassphrase);
    click("import-run");
    ASSERT_TRUE(waitForToast(QStringLiteral("1 item imported")));
    // The snippet keeps the id it had in the exporting vault.
    EXPECT_TRUE(vault->byId<SnippetItem>(snippetId));
    ASSERT_TRUE(waitUntil([&] { return !listener->isHandling(); }));
    // The end of an import is no trigger by itself: the third file is still waiting after the
    // dialog is done.
    EXPECT_TRUE(VaultFileOpens::instance().hasPending());
}

TEST_F(VaultFileOpenTest, AFileGivenAtStartUpIsOfferedAfterTheFirstFrame)
{
    // The link the program was started with is already waiting when the interface is built.
    ASSERT_TRUE(VaultFileOpens::instance().add(writeExport(QStringLiteral("at start.qe"))));
    // The file was added before the listener existed, so the listener must look for a pending file
    // itself and cannot rely on being told of a new one.
    showListener();
    ASSERT_TRUE(waitUntil([&] { return find("import-encrypted-dialog") != nullptr; }));
    EXPECT_EQ(find<QmElidedLabel>("import-file-status")->text(), QStringLiteral("File: at start.qe"));
}

TEST_F(VaultFileOpenTest, UnreadableAndForeignFilesAreSaid)
{
    showListener();
    // A "content" address is accepted but cannot be read here.
    ASSERT_TRUE(VaultFileOpens::instance().add(QUrl(QStringLiteral("content://provider/docs/backup.qe"))));
    ASSERT_TRUE(waitForToast(QStringLiteral("This file could not be read.")));
    // If this stayed set, the file added next would be left waiting, as it is while a dialog is
    // open.
    EXPECT_FALSE(listener->isHandling());

    // A file with the extension that is not an export: the dialog refuses it and offers the paste
    // field.
    const QString path = filesDir.filePath(QStringLiteral("fake.qe"));
    // The extension gets the file past add() and into the dialog, so the refusal has to come from
    // its content.
    test::writeFile(path, "just text");
    ASSERT_TRUE(VaultFileOpens::instance().add(QUrl::fromLocalFile(path)));
    ASSERT_TRUE(waitUntil([&] { return find("import-encrypted-dialog") != nullptr; }));
    // The file is checked on a worker thread: the answer follows.
    EXPECT_TRUE(waitUntil([&] {
        return find<QmElidedLabel>("import-file-status")->text() == QStringLiteral("This file is not a Quillmere export.");
    })) << find<QmElidedLabel>("import-file-status")->text().toStdString();
    EXPECT_TRUE(find("import-paste")->isVisible());
    // The check has to end the busy state on a refusal too, not only for a readable export.
    EXPECT_FALSE(find<QmButton>("import-run")->isBusy());
}

} // namespace
} // namespace qm
