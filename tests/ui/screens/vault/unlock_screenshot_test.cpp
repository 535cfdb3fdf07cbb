/*
 * Takes one vault through a mismatched password change, a failed unlock and an account recovery,
 * and saves a picture of each state. Nothing compares the pictures; the assertions only make sure
 * that a state was reached. Two themes, three widths and four pictures per pass make 24 files. The
 * vault and the container serve all passes, so each pass has to leave the vault unlocked for the
 * next.
 */
#include "ui/screens/vault/change_password_dialog.h"
#include "ui/screens/common/vault_recovery_screen.h"
#include "ui/screens/common/vault_unlock_view.h"
#include "ui/kit/fonts.h"
#include "unlock_fixture.h"

#include <QDir>
#include <QImage>
#include <QVBoxLayout>

namespace qm {
namespace {

using test::waitForTask;
using test::bundleWith;
using test::waitUntil;

// Every call succeeds at once and changes nothing, so the recovery screen can move to its next
// step without a server.
class ScreenshotRecovery : public RecoveryActions {
public:
    bool hasLocalRecovery() const override { return true; }
    QCoro::Task<> recoverLocal(QString, QString) override { co_return; }
    QCoro::Task<> recoverAccountStart(QString) override { co_return; }
    QCoro::Task<> recoverAccount(QString, QString, QString, QString) override { co_return; }
    QCoro::Task<QString> rotateRecoveryKey(QString) override { co_return QString(); }
};

// The unlock page, the recovery screen and the password dialog at three widths in a dark and a
// light theme, for review by eye.
class UnlockScreenshotTest : public test::UnlockScreensTest {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp(), which already builds a window.
        registerShippedFonts();
        UnlockScreensTest::SetUp();
        out = QDir(QDir::current().filePath(QStringLiteral("unlock_screenshots")));
        // mkpath() also succeeds when the folder exists, so a repeated run is no failure.
        ASSERT_TRUE(QDir().mkpath(out.path()));
        EngineServices services = bundleWith(vault);
        services.recovery = std::make_shared<ScreenshotRecovery>();
        services.account = std::make_shared<LocalOnlyAccountService>(AccountStatus::signedIn);
        // Needs the vault that the base SetUp() created, and so comes last.
        makeContainer(services);
    }

    void save(const QString& name) { saveShot(out, name); }

    QDir out;
};

TEST_F(UnlockScreenshotTest, UnlockRecoveryAndPasswordChange)
{
    const QList<std::pair<QString, QSize>> widths{{QStringLiteral("wide"), {1280, 900}},
                                                  {QStringLiteral("medium"), {760, 900}},
                                                  {QStringLiteral("narrow"), {400, 1000}}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            // For example "_wide_graphite", which gives "password_mismatch_wide_graphite".
            const QString suffix = QStringLiteral("_%1_%2").arg(width, QString::fromLatin1(theme));
            // The password dialog while the vault is open.
            makeWindow(test::kitTheme(theme), size);
            // Lets the window paint its own background, so the picture shows the theme behind the
            // widgets.
            window->setAutoFillBackground(true);
            // No breach check is passed; the mismatch below ends the save before one would be
            // asked.
            showChangePasswordDialog(*container, window.get(), {});
            ASSERT_TRUE(waitUntil([&] { return find("change-password-dialog") != nullptr; }));
            setText("password-next", QStringLiteral("one"));
            setText("password-confirm", QStringLiteral("two"));
            click("password-save");
            save(QStringLiteral("password_mismatch") + suffix);
            // The dialog belongs to this window, so it is closed before the next makeWindow()
            // call.
            closeRoutes();

            // The unlock page needs a locked vault.
            waitForTask(vault->lock());
            makeWindow(test::kitTheme(theme), size);
            window->setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            auto* page = new VaultUnlockScreen(*container, window.get());
            layout->addWidget(page);
            page->show();
            // The page begins with work of its own; typing waits until it is neither opening nor
            // busy.
            ASSERT_TRUE(waitUntil([&] { return !page->view()->isOpening() && !page->view()->isBusy(); }));
            type("unlock-password", QStringLiteral("nope"));
            enter("unlock-password");
            // The real vault refuses the password, so the error arrives only after its check.
            ASSERT_TRUE(waitUntil([&] { return page->view()->error().has_value(); }, 20000));
            save(QStringLiteral("unlock_wrong") + suffix);

            // Opened over the unlock page, in the same window.
            showVaultRecovery(*container, window.get(), QStringLiteral("ada@example.org"), RecoveryMode::account);
            ASSERT_TRUE(waitUntil([&] { return find("vault-recovery-screen") != nullptr; }));
            save(QStringLiteral("recovery_email") + suffix);
            click("recovery-send-code");
            ASSERT_TRUE(waitUntil([&] { return find<VaultRecoveryScreen>("vault-recovery-screen")->codeSent(); }));
            // Only the first 23 characters of the real key go in, along with a short password, so
            // that submitting brings up the errors for the picture.
            type("recovery-key", recoveryKey.left(23));
            type("recovery-password", QStringLiteral("short"));
            click("recovery-submit");
            save(QStringLiteral("recovery_errors") + suffix);
            closeRoutes();
            // Undoes the lock for the next pass, which starts with the password dialog. The old
            // password still works because no step above has changed it.
            waitForTask(vault->unlock(test::kUnlockPassword));
        }
    }
}

} // namespace
} // namespace qm
