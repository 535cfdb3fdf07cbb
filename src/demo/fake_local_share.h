#pragma once

// The demo's sharing of this computer: "this computer" as a host of the demo vault, shared with
// the user's other devices over screen, and the authorized_keys lines sharing would write, kept
// in memory.

#include "core/contracts/remote_access.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_repository.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

// The demo computer's short host name: the local demo shell's prompt and this device's name.
QString fakeComputerName();

class FakeLocalShareActions final : public LocalShareActions {
public:
    inline static const QString kLocalHostId = QStringLiteral("host-this-device");
    inline static const QString kLanAddress = QStringLiteral("192.168.1.24");
    inline static const QString kTailscaleAddress = QStringLiteral("100.101.12.7");

    // `seedItem` stores an item without a check or a revision change (the demo vault's seeding).
    FakeLocalShareActions(bool shared, std::shared_ptr<VaultRepository> vault,
                          std::function<void(VaultItem)> seedItem = {});

    Observable<LocalShareInfo>& info() override { return info_; }
    QCoro::Task<bool> installMultiplexer() override;

    QString localHostId() const override { return kLocalHostId; }
    std::optional<QString> installMultiplexerHint() const override { return std::nullopt; }
    QCoro::Task<> refresh() override;
    // Stores this computer's host item once, while the vault is unlocked.
    void seedHost();
    std::optional<SshKeyItem> quillmereKey() override { return ownKey(); }
    // "<type> <data> @quillmere <device>" for the key, else for this install's key.
    std::optional<QString> authorizedLinePreview(const std::optional<SshKeyItem>& key) override
    {
        return linePreview(key);
    }
    // Shares this computer with the key of that id, or with this install's key (made when
    // missing). "local_sshd_unavailable" while no SSH server listens here.
    QCoro::Task<> authorize(std::optional<QString> keyId) override;
    QCoro::Task<> revoke() override;
    QCoro::Task<> goOffline() override;
    void resumePresence() override {}
    QCoro::Task<bool> openRemoteLoginSettings() override;

    const QStringList& authorizedLines() const { return authorizedLines_; }
    // This computer's host item as the demo stores it.
    HostItem hostItem() const;

private:
    std::optional<SshKeyItem> ownKey() const;
    QString linePreview(const std::optional<SshKeyItem>& key) const;
    std::shared_ptr<VaultRepository> vault_;
    std::function<void(VaultItem)> seedItem_;
    Observable<LocalShareInfo> info_;
    QStringList authorizedLines_;
};

} // namespace qm
