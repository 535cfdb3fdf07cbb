/*
 * Opens a real LocalVault over a folder and wires it, with fakes at its edges, into the provider
 * container that the screens are built on. The vault is handed out only after its init has
 * finished; the set-up then creates it under the test password, keeps the recovery key, and gives
 * the same vault to the engine services and to the recovery actions, so screens and tests look at
 * one state. The helpers find widgets by object name inside the current window, so a test places
 * its screen there first.
 */
#pragma once

// The vault screens over a real local vault in a temporary folder, with in-memory secure storage,
// preferences, clipboard and file dialogs.

#include "core/contracts/capabilities.h"
#include "platform/fake_secure_storage.h"
#include "platform/file_pickers.h"
#include "platform/local_authentication.h"
#include "platform/memory_preferences.h"
#include "support/wait.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/app/test_engine.h"
#include "ui/screens/vault/transfer_section.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_text_field.h"
#include "vault/local_vault.h"

#include <QTemporaryDir>
#include <QTest>

namespace qm::test {

inline const QString kMasterPassword = QStringLiteral("correct horse battery staple");
inline const QString kExportPassphrase = QStringLiteral("tide harbour lantern forty-two");

// Recovery-key renewal on this device only: the password is checked by the vault itself.
class LocalRecoveryActions : public RecoveryActions {
public:
    explicit LocalRecoveryActions(std::shared_ptr<LocalVault> vault) : vault_(std::move(vault)) {}
    bool hasLocalRecovery() const override { return true; }
    QCoro::Task<> recoverLocal(QString, QString) override { co_return; }
    QCoro::Task<> recoverAccountStart(QString) override { co_return; }
    QCoro::Task<> recoverAccount(QString, QString, QString, QString) override { co_return; }
    // The password check comes first and throws wrong_password on a mismatch, so a mistyped
    // password never reaches the rotation and the old recovery key stays in force.
    QCoro::Task<QString> rotateRecoveryKey(QString password) override
    {
        const bool right = co_await vault_->verifyMasterPassword(password);
        if (!right) {
            throw VaultException(QStringLiteral("wrong_password"));
        }
        QString key = co_await vault_->rotateRecoveryKey();
        co_return key;
    }

private:
    std::shared_ptr<LocalVault> vault_;
};

inline std::shared_ptr<LocalVault> makeLocalVault(const QString& folder)
{
    auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                                std::make_shared<FakeLocalAuthentication>());
    auto vault = std::make_shared<LocalVault>(QStringLiteral("test-box"), quickUnlock, QStringLiteral("Unlock"),
                                              std::make_shared<FileVaultStore>(folder));
    // Waited for here, so that callers can create or unlock the vault straight away.
    waitForTask(vault->init());
    return vault;
}

class VaultScreensTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        setKitClipboard(clipboard);
        vault = makeLocalVault(dir.path());
        recoveryKey = waitForTask(vault->create(kMasterPassword));
        EngineServices services = bundleWith(vault);
        services.recovery = std::make_shared<LocalRecoveryActions>(vault);
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            localPrefsProvider.overrideWithValue(std::make_shared<SharedPrefsLocalPrefs>(
                [store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); })),
            filePickersProvider.overrideWithValue(std::static_pointer_cast<FilePickers>(pickers))});
    }

    void TearDown() override
    {
        KitTest::TearDown();
        // Dropped only after the base teardown, because screens are built with a reference to this
        // container.
        container.reset();
        // The kit's clipboard is set outside this object, so it is put back; otherwise the fake
        // would stay in place for the next test.
        setKitClipboard(nullptr);
    }

    template <typename W = QWidget>
    W* find(const char* name) const
    {
        return window->findChild<W*>(QLatin1String(name));
    }
    // A failed ASSERT returns from this helper only, not from the test that called it; the name in
    // the message tells which widget was missing or hidden.
    void click(const char* name)
    {
        auto* widget = find(name);
        ASSERT_NE(widget, nullptr) << name;
        ASSERT_TRUE(widget->isVisible()) << name;
        clickOn(widget, widget->rect().center());
    }
    void type(const char* field, const QString& text)
    {
        auto* f = find<QmTextField>(field);
        ASSERT_NE(f, nullptr) << field;
        // Keys go to the inner editor as a user's would, so they add to text already in the field.
        QTest::keyClicks(f->editor(), text);
    }
    QString toast() const { return QmToasts::current() ? QmToasts::current()->accessibleName() : QString(); }
    bool waitForToast(const QString& text) { return waitUntil([&] { return toast() == text; }, 20000); }

    // Declared before the vault, hence destroyed after it: the folder outlives the vault pointer
    // held here.
    QTemporaryDir dir;
    std::shared_ptr<LocalVault> vault;
    QString recoveryKey;
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<FakeFilePickers> pickers = std::make_shared<FakeFilePickers>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::unique_ptr<providers::ProviderContainer> container;
};

} // namespace qm::test
