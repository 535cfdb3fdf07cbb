/*
 * Drives the unlock view against a real vault in each quick-unlock mode, and checks what it
 * offers, which error it shows and when it reports presence. Most tests follow one order: set the
 * mode and lock, build the container, show the view, wait until it has settled, then type or
 * click. The vault's status tells whether it opened, while the spy on the proved signal tells
 * whether the user showed who they are; the two differ for an automatic opening. The last two
 * tests let the app root and the vault page create the view instead.
 */
#include "ui/app/app.h"
#include "ui/app/root_defaults.h"
#include "ui/screens/common/vault_recovery_screen.h"
#include "ui/screens/vault/vault_screen.h"
#include "ui/screens/common/vault_unlock_view.h"
#include "ui/kit/qm_tabs.h"
#include "unlock_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include "support/settle.h"

namespace qm {
namespace {

using test::waitForTask;
using test::bundleWith;
using test::waitUntil;

// Holds the view under test and a spy on its proved signal. The window owns the view; the plain
// pointer only refers to it, and settled() needs it to be set.
class UnlockViewTest : public test::UnlockScreensTest {
protected:
    // Sets the quick-unlock mode while open, then locks (by hand when asked).
    void prepare(QuickUnlockMode mode)
    {
        waitForTask(vault->setQuickUnlockMode(mode));
        // Locks the vault directly, which does not count as a lock by hand: automatic mode may
        // still open it when a view appears. Tests that need the hand lock call lockVaultByUser on
        // the container.
        waitForTask(vault->lock());
    }

    // Reuses the window's layout when there is one, so a test can delete the view and show
    // another. Each call also starts a new spy, so proofs are counted per view.
    VaultUnlockView* show(bool embedded = false)
    {
        auto* layout = window->layout() ? window->layout() : new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new VaultUnlockView(*container, embedded, window.get());
        // Connected before the view is shown, so that a proof given during the first opening
        // attempt would be counted too.
        proofs = std::make_unique<QSignalSpy>(view, &VaultUnlockView::proved);
        layout->addWidget(view);
        view->show();
        return view;
    }

    // A new view may first try to open the vault by itself. Typing or judging the form makes sense
    // only when that attempt and any running unlock are over.
    bool settled() const { return !view->isOpening() && !view->isBusy(); }
    QString shownError() const { return find<QmTextField>("unlock-password")->hasError() ? view->error().value_or("") : ""; }

    VaultUnlockView* view = nullptr;
    std::unique_ptr<QSignalSpy> proofs;
};

// Takes one view through an empty entry, a wrong password and the right one, so it also shows that
// an error is cleared by the next success.
TEST_F(UnlockViewTest, PasswordUnlockShowsErrorsAndProvesPresenceOnlyOnSuccess)
{
    prepare(QuickUnlockMode::off);
    makeContainer();
    show();
    ASSERT_TRUE(waitUntil([&] { return find("unlock-form")->isVisible(); }));
    // With quick unlock off, neither the progress state nor any quick-unlock button may be left on
    // the page, only the password form.
    EXPECT_FALSE(find("unlock-opening")->isVisible());
    EXPECT_FALSE(find("unlock-authenticator")->isVisible());
    EXPECT_FALSE(find("unlock-automatic")->isVisible());
    EXPECT_EQ(find<QLabel>("unlock-body")->text(), kitL10n(window.get()).vaultCreateBody());
    EXPECT_TRUE(find("wordmark") != nullptr);

    // Enter in the empty field does nothing.
    enter("unlock-password");
    // Gives a wrongly started attempt time to show up before its absence is checked.
    QTest::qWait(20);
    EXPECT_FALSE(view->isBusy());
    EXPECT_FALSE(view->error());

    type("unlock-password", QStringLiteral("not the password"));
    enter("unlock-password");
    ASSERT_TRUE(waitUntil([&] { return view->error().has_value(); }, 20000));
    EXPECT_EQ(*view->error(), QStringLiteral("Wrong password."));
    EXPECT_TRUE(find<QmTextField>("unlock-password")->hasError());
    // A refused password stays, in the field and its editor, to be corrected.
    EXPECT_EQ(find<QmTextField>("unlock-password")->text(), QStringLiteral("not the password"));
    // The inner line edits are read as well as the field, since the field's own text alone would
    // not show what an editor still holds.
    for (auto* editor : find<QmTextField>("unlock-password")->findChildren<QLineEdit*>()) {
        EXPECT_EQ(editor->text(), QStringLiteral("not the password"));
    }
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_EQ(proofs->count(), 0);

    // Replaces the refused text; typing would add to it, because it was kept in the field.
    setText("unlock-password", test::kUnlockPassword);
    click("unlock-run");
    // Both conditions are needed: the vault can already be open while the view is still finishing,
    // and the checks below look at what it leaves behind.
    ASSERT_TRUE(waitUntil([&] { return vault->status().value() == VaultStatus::unlocked && !view->isBusy(); }, 20000));
    EXPECT_FALSE(view->error());
    // Used, the password is gone from the field and from its editor.
    EXPECT_TRUE(find<QmTextField>("unlock-password")->text().isEmpty());
    for (auto* editor : find<QmTextField>("unlock-password")->findChildren<QLineEdit*>()) {
        EXPECT_TRUE(editor->text().isEmpty());
    }
    EXPECT_EQ(proofs->count(), 1);
}

// Only the salt is replaced and the rest of the file stays as written, so the error comes from
// reading that one value. The password typed is the right one, which rules out a plain refusal.
TEST_F(UnlockViewTest, UnreadableVaultFileAsksForABackup)
{
    prepare(QuickUnlockMode::off);
    // Damage the stored key-derivation salt, then open the file as the next start would.
    QFile file(dir.filePath(QStringLiteral("vault.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    json[QStringLiteral("kdf_salt")] = QStringLiteral("not base64 !!");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();
    // A new vault object reads the damaged file; the earlier one was loaded before the change. It
    // must be in place before makeContainer, which builds on the current vault.
    vault = openVault();
    makeContainer();
    show(true);
    // The embedded form leaves out the wordmark, which the full page shows.
    EXPECT_EQ(find("wordmark"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    type("unlock-password", test::kUnlockPassword);
    enter("unlock-password");
    ASSERT_TRUE(waitUntil([&] { return view->error().has_value(); }, 20000));
    EXPECT_EQ(*view->error(), QStringLiteral("Vault unreadable. Restore a .quillmere backup."));
    EXPECT_EQ(proofs->count(), 0);
}

// A vault key sealed in a format this program does not know (a newer program's): the generic
// sentence with the vault's code, not the words of an export file.
TEST_F(UnlockViewTest, AVaultKeyOfAnotherVersionShowsItsCode)
{
    prepare(QuickUnlockMode::off);
    QFile file(dir.filePath(QStringLiteral("vault.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QByteArray wrapped = QByteArray::fromBase64(json[QStringLiteral("wrapped_vault_key")].toString().toLatin1());
    // Guards the write to the first byte below, which needs a non-empty array.
    ASSERT_FALSE(wrapped.isEmpty());
    // Only the leading byte changes and the sealed bytes after it stay as they were, so the vault
    // stops at the format and answers unsupported_version rather than wrong_password.
    wrapped[0] = char(0x7f);
    json[QStringLiteral("wrapped_vault_key")] = QString::fromLatin1(wrapped.toBase64());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();
    vault = openVault();
    makeContainer();
    show();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    type("unlock-password", test::kUnlockPassword);
    enter("unlock-password");
    ASSERT_TRUE(waitUntil([&] { return view->error().has_value(); }, 20000));
    EXPECT_EQ(*view->error(), QStringLiteral("Something went wrong: unsupported_version"));
    EXPECT_EQ(proofs->count(), 0);
}

// The view settles on a vault that still exists, and the wipe comes after. The unlock then fails
// with the code "locked", which this view puts into its generic sentence.
TEST_F(UnlockViewTest, AnotherVaultFailureShowsItsCode)
{
    prepare(QuickUnlockMode::off);
    makeContainer();
    show();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    // The vault erased behind the view's back: the failure is named, not swallowed.
    waitForTask(vault->wipeDevice());
    type("unlock-password", test::kUnlockPassword);
    enter("unlock-password");
    ASSERT_TRUE(waitUntil([&] { return view->error().has_value(); }, 20000));
    EXPECT_EQ(*view->error(), QStringLiteral("Something went wrong: locked"));
    EXPECT_FALSE(view->isBusy());
    EXPECT_EQ(proofs->count(), 0);
}

// Shows the view twice over the same vault: the first opens it unasked, the second must wait
// because the user locked it in between.
TEST_F(UnlockViewTest, AutomaticModeOpensByItselfUnlessLockedByHand)
{
    // No authenticator on this device: automatic opening is what is offered.
    auth->supported = false;
    // Cleared together with the support flag and before the mode is set. With an authenticator
    // present the same mode would offer that instead, as a later test shows.
    auth->biometrics.clear();
    prepare(QuickUnlockMode::automatic);
    makeContainer();
    show();
    ASSERT_TRUE(waitUntil([&] { return vault->status().value() == VaultStatus::unlocked; }, 20000));
    // An automatic opening proves nothing about who sits in front of the device.
    EXPECT_EQ(proofs->count(), 0);
    // Removes the first view from the window, so that lookups by name find the second one and not
    // this one.
    delete view;

    // Locked by hand: the form waits for the user, with the button to open it anyway.
    waitForTask(lockVaultByUser(*container));
    show();
    ASSERT_TRUE(waitUntil([&] { return settled() && find("unlock-form")->isVisible(); }));
    // An automatic opening would need a moment to happen, so the locked status is checked only
    // after a pause.
    QTest::qWait(50);
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_TRUE(find("unlock-automatic")->isVisible());
    EXPECT_FALSE(find("unlock-authenticator")->isVisible());

    // The key gone from the keychain: the button reports the failure.
    storage->entries().clear();
    // With the storage emptied, the stored key cannot be found. The button was pressed by the
    // user, so the failure is shown and the vault stays locked.
    click("unlock-automatic");
    ASSERT_TRUE(waitUntil([&] { return view->error().has_value(); }));
    EXPECT_EQ(*view->error(), QStringLiteral("Automatic opening failed. Enter the master password."));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_FALSE(view->isBusy());
}

// Separates the prompt the view makes by itself from the one the user asks for: the same refusal
// is silent in the first case and reported in the second.
TEST_F(UnlockViewTest, AuthenticatorPromptIsQuietOnceThenTheButtonReportsRefusals)
{
    prepare(QuickUnlockMode::authenticator);
    // Forgets any prompt made while the mode was being set, so that a count of one below means the
    // view's own.
    auth->reasons.clear();
    auth->answer = false;
    makeContainer();
    show();
    // The first-frame prompt runs once and its refusal shows nothing.
    ASSERT_TRUE(waitUntil([&] { return auth->reasons.size() == 1 && settled(); }));
    // Leaves time for a second prompt, which must not come.
    QTest::qWait(50);
    EXPECT_EQ(auth->reasons.size(), 1);
    EXPECT_FALSE(view->error());
    auto* button = find<QmButton>("unlock-authenticator");
    ASSERT_TRUE(button->isVisible());
    // The expected label is built from the kind the vault reports, so the test does not fix one
    // kind of authenticator.
    const QuickUnlockInfo info = waitForTask(vault->quickUnlockInfo());
    EXPECT_EQ(button->accessibleName(), kitL10n(window.get()).actionUnlockWith(enumNameQ(info.kind)));

    click("unlock-authenticator");
    ASSERT_TRUE(waitUntil([&] { return view->error().has_value(); }));
    EXPECT_EQ(*view->error(), QStringLiteral("Quick unlock refused. The master password still works."));
    EXPECT_EQ(proofs->count(), 0);

    auth->answer = true;
    click("unlock-authenticator");
    ASSERT_TRUE(waitUntil([&] { return vault->status().value() == VaultStatus::unlocked && !view->isBusy(); }));
    EXPECT_FALSE(view->error());
    // Accepting the prompt counts as presence, unlike an automatic opening, which leaves the count
    // at zero.
    EXPECT_EQ(proofs->count(), 1);
}

TEST_F(UnlockViewTest, AutomaticModeWithAnAuthenticatorOffersTheAuthenticator)
{
    prepare(QuickUnlockMode::automatic);
    auth->reasons.clear();
    auth->answer = false;
    makeContainer();
    // The vault is already locked by prepare; this call adds the fact that the user did it. It
    // takes the container, so it can only follow makeContainer.
    waitForTask(lockVaultByUser(*container));
    show();
    // Locked by hand: the authenticator is asked instead of the keychain.
    ASSERT_TRUE(waitUntil([&] { return auth->reasons.size() == 1 && settled(); }));
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_TRUE(find("unlock-authenticator")->isVisible());
    EXPECT_FALSE(find("unlock-automatic")->isVisible());
    EXPECT_FALSE(view->error());
}

TEST_F(UnlockViewTest, RecoveryLinkWithoutAccountOpensTheLocalMode)
{
    prepare(QuickUnlockMode::off);
    // Says that a local recovery exists and does nothing else; the test ends before any of its
    // actions would matter.
    class KeyOnlyRecovery : public RecoveryActions {
    public:
        bool hasLocalRecovery() const override { return true; }
        QCoro::Task<> recoverLocal(QString, QString) override { co_return; }
        QCoro::Task<> recoverAccountStart(QString) override { co_return; }
        QCoro::Task<> recoverAccount(QString, QString, QString, QString) override { co_return; }
        QCoro::Task<QString> rotateRecoveryKey(QString) override { co_return QString(); }
    };
    EngineServices services = bundleWith(vault);
    services.recovery = std::make_shared<KeyOnlyRecovery>();
    makeContainer(services);
    show();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    // Reached from the keyboard.
    find("unlock-recovery")->setFocus();
    // Space presses the focused link, so this fails if the link cannot take the focus.
    press(Qt::Key_Space);
    VaultRecoveryScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (screen = find<VaultRecoveryScreen>("vault-recovery-screen")) != nullptr; }));
    EXPECT_EQ(screen->mode(), RecoveryMode::local);
    EXPECT_TRUE(find("recovery-mode")->isVisible());
    EXPECT_TRUE(find<QmTextField>("recovery-email")->text().isEmpty());
    // Waits until the screen's corner sits at the window's corner and the animations have ended. A
    // click is aimed at a position, and on a moving screen it could miss the button.
    ASSERT_TRUE(waitUntil([&] { return screen->isVisible() && screen->mapTo(window.get(), QPoint()) == QPoint(); }));
    ASSERT_TRUE(test::waitForAnimations(*window));
    click("recovery-back");
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
}

// Only the unlock page is replaced in the default screens; the choice between it and the shell is
// left to the root, which has to follow the vault's status.
TEST_F(UnlockViewTest, RootShowsTheUnlockPageWhileLockedAndTheShellOnceOpen)
{
    prepare(QuickUnlockMode::off);
    makeContainer();
    RootScreens screens = defaultRootScreens();
    screens.unlock = [](providers::ProviderContainer& c) { return new VaultUnlockScreen(c); };
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new AppRoot(*container, screens, window.get());
    layout->addWidget(root);
    root->show();
    ASSERT_TRUE(waitUntil([&] { return root->front() && root->front()->objectName() == "vault-unlock-screen"; }));
    // The root made this view, not show(), so the pointer is filled in by name for settled(). The
    // spy stays null here and must not be used.
    view = find<VaultUnlockView>("vault-unlock-view");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    type("unlock-password", test::kUnlockPassword);
    enter("unlock-password");
    ASSERT_TRUE(waitUntil([&] { return root->page().kind == RootPage::Kind::shell; }, 20000));
}

// The page gets a factory for the view and calls it when it finds the vault locked; after the
// unlock its normal content must appear without the page being rebuilt by the test.
TEST_F(UnlockViewTest, VaultPageEmbedsTheViewWhileLocked)
{
    prepare(QuickUnlockMode::off);
    makeContainer();
    VaultScreenParts parts;
    parts.unlockView = [this](QWidget* parent) { return new VaultUnlockView(*container, true, parent); };
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new VaultScreen(*container, parts, window.get()));
    // Assigns the member inside the condition, so that the wait also leaves the pointer that
    // settled() reads.
    ASSERT_TRUE(waitUntil([&] { return (view = find<VaultUnlockView>("vault-unlock-view")) != nullptr; }));
    EXPECT_EQ(find("wordmark"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    type("unlock-password", test::kUnlockPassword);
    enter("unlock-password");
    ASSERT_TRUE(waitUntil([&] { return find("vault-page") != nullptr; }, 20000));
}

} // namespace
} // namespace qm
