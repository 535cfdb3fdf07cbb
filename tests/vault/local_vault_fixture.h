#pragma once

// A local vault over a real vault file in a temporary folder, with in-memory secure storage, a
// scripted authenticator and a clock and auto-lock timer that tests move by hand.

#include "core/contracts/exceptions.h"
#include "core/crypto/kdf.h"
#include "support/wait_task.h"
#include "core/crypto/sealed_blob.h"
#include "core/json.h"
#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "vault/local_vault.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qm::test {

// Time stands still until a test moves it; timers fire only when a test fires them.
struct FakeVaultTime {
    struct Timer {
        std::chrono::milliseconds delay{};
        std::function<void()> fire;
        bool cancelled = false;
    };

    UtcTime now = *parseIsoTime(u"2026-03-01T10:00:00Z");
    std::vector<std::shared_ptr<Timer>> timers;

    VaultClock clock()
    {
        VaultClock clock;
        clock.now = [this] { return now; };
        clock.startTimer = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            auto timer = std::make_shared<Timer>(Timer{delay, std::move(fire), false});
            timers.push_back(timer);
            return Subscription([timer] { timer->cancelled = true; });
        };
        return clock;
    }

    // The timers started and not cancelled.
    std::vector<std::shared_ptr<Timer>> running() const
    {
        std::vector<std::shared_ptr<Timer>> out;
        for (const auto& timer : timers) {
            if (!timer->cancelled) {
                out.push_back(timer);
            }
        }
        return out;
    }
};

// A snippet item, the smallest item kind.
inline SnippetItem snippet(const QString& id, const QString& label)
{
    SnippetItem item;
    item.id = id;
    item.label = label;
    item.script = QStringLiteral("uptime");
    return item;
}

// Expects `body` to throw a VaultException with `code` (and `message` when given).
template <typename Body>
void expectVaultError(Body&& body, const QString& code, const std::optional<QString>& message = std::nullopt)
{
    try {
        body();
        ADD_FAILURE() << "no VaultException " << code.toStdString();
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), code);
        if (message) {
            EXPECT_EQ(e.message(), *message);
        }
    }
}

class LocalVaultFixture : public ::testing::Test {
protected:
    static inline const QString kPassword = QStringLiteral("correct horse battery staple");

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A vault over the folder's "vault.json", initialised.
    std::unique_ptr<LocalVault> open(std::shared_ptr<SecureStorage> secureStorage = nullptr,
                                     std::shared_ptr<LocalAuthentication> authenticator = nullptr)
    {
        auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(secureStorage ? secureStorage : storage,
                                                                    authenticator ? authenticator : auth);
        store = std::make_shared<FileVaultStore>(dataFolder.isEmpty() ? dir.path() : dataFolder);
        auto vault = std::make_unique<LocalVault>(QStringLiteral("test-box"), quickUnlock,
                                                  QStringLiteral("Unlock your Quillmere vault"), store, time.clock());
        vault->onLocalChange = [this] { ++localChanges; };
        waitForTask(vault->init());
        return vault;
    }

    // A new vault, created with kPassword and unlocked.
    std::unique_ptr<LocalVault> created()
    {
        auto vault = open();
        recoveryText = waitForTask(vault->create(kPassword));
        return vault;
    }

    // The snippets of the vault file as a fresh process reads them: id → label.
    std::map<QString, QString> labelsOnDisk()
    {
        auto reopened = open();
        waitForTask(reopened->unlock(kPassword));
        std::map<QString, QString> labels;
        for (const auto& item : reopened->allOf<SnippetItem>()) {
            labels[item->id] = item->label;
        }
        return labels;
    }

    QString filePath() const { return QDir(dataFolder.isEmpty() ? dir.path() : dataFolder).filePath(QStringLiteral("vault.json")); }

    Json fileJson() const
    {
        QFile file(filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return parseJson(file.readAll());
    }

    QByteArray fileBytes() const
    {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The vault key, recovered from the file the way an unlock does.
    SecretBytes vaultKeyOf(const VaultDocument& document, const QString& password = kPassword) const
    {
        const QByteArray salt = QByteArray::fromBase64(document.kdfSalt.toLatin1());
        MasterKeys keys = waitForTask(deriveMasterKeys(salt, password, document.kdf));
        return SealedBlob::open(keys.wrapKey(), document.wrappedVaultKey, SealLabels::vaultKey);
    }

    QTemporaryDir dir;
    QString dataFolder; // the vault's folder when not `dir`
    std::shared_ptr<FileVaultStore> store; // of the vault opened last
    std::shared_ptr<FakeSecureStorage> storage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<FakeLocalAuthentication> auth = std::make_shared<FakeLocalAuthentication>();
    FakeVaultTime time;
    int localChanges = 0;
    QString recoveryText;
};

} // namespace qm::test
