/*
 * Gives each test a window and a newly created vault, and helpers that find widgets by object name
 * and work them by mouse, by key or by setting their text. SetUp() builds no provider graph: a
 * test calls makeContainer() afterwards, because the graph is built over `vault`.
 */
#pragma once

// The unlock, recovery and password-change screens over a real local vault in a temporary folder,
// with the system keychain and authenticator in memory so a test can make them refuse.

#include "core/contracts/capabilities.h"
#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/state/providers.h"
#include "ui/app/test_engine.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "vault/file_vault_store.h"
#include "vault/local_vault.h"
#include "vault/quick_unlock_store.h"

#include <QTemporaryDir>
#include <QTest>

namespace qm::test {

inline const QString kUnlockPassword = QStringLiteral("correct horse battery staple");

class UnlockScreensTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Tall enough that the longest form fits without scrolling.
        makeWindow(kitTheme(), {900, 1400});
        vault = openVault();
        recoveryKey = waitForTask(vault->create(kUnlockPassword));
    }

    void TearDown() override
    {
        // Screens are constructed with a reference to the container, so it is released only after
        // the base class has torn down.
        KitTest::TearDown();
        container.reset();
    }

    // Each call makes a new LocalVault over the same folder, keychain and authenticator, so a
    // second one starts from what the first has stored. init() has finished before it is returned.
    std::shared_ptr<LocalVault> openVault()
    {
        auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(storage, auth);
        auto opened = std::make_shared<LocalVault>(QStringLiteral("test-box"), quickUnlock, QStringLiteral("Unlock"),
                                                   std::make_shared<FileVaultStore>(dir.path()));
        waitForTask(opened->init());
        return opened;
    }

    // The provider graph over the vault; `services` may carry the capabilities a test needs.
    void makeContainer(EngineServices services)
    {
        // Replaces any vault the caller has put into `services`.
        services.vault = vault;
        container = std::make_unique<providers::ProviderContainer>(
            std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
    }
    void makeContainer() { makeContainer(bundleWith(vault)); }

    // Searches all levels below the window, hidden widgets included, and returns null when nothing
    // matches both name and type.
    template <typename W = QWidget>
    W* find(const char* name) const
    {
        return window->findChild<W*>(QLatin1String(name));
    }
    // A failing ASSERT leaves only this helper; the calling test runs on.
    void click(const char* name)
    {
        auto* widget = find(name);
        ASSERT_NE(widget, nullptr) << name;
        ASSERT_TRUE(widget->isVisible()) << name;
        clickOn(widget, widget->rect().center());
    }
    // Real key presses into the inner editor: they add to the present text and pass through its
    // input handling.
    void type(const char* field, const QString& text)
    {
        auto* f = find<QmTextField>(field);
        ASSERT_NE(f, nullptr) << field;
        QTest::keyClicks(f->editor(), text);
    }
    // Replaces the whole text through the controller, without key events.
    void setText(const char* field, const QString& text)
    {
        auto* f = find<QmTextField>(field);
        ASSERT_NE(f, nullptr) << field;
        f->controller()->setText(text);
    }
    void enter(const char* field)
    {
        auto* f = find<QmTextField>(field);
        ASSERT_NE(f, nullptr) << field;
        QTest::keyClick(f->editor(), Qt::Key_Return);
    }
    // Empty when no toast is shown.
    QString toast() const { return QmToasts::current() ? QmToasts::current()->accessibleName() : QString(); }

    // Declared first and so destroyed last: the vault and the container are gone before the folder
    // is removed.
    QTemporaryDir dir;
    std::shared_ptr<FakeSecureStorage> storage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<FakeLocalAuthentication> auth = std::make_shared<FakeLocalAuthentication>();
    std::shared_ptr<LocalVault> vault;
    QString recoveryKey;
    std::unique_ptr<providers::ProviderContainer> container;
};

} // namespace qm::test
