#pragma once

// The two per-device blocks of the settings page: system notifications (with their permission
// and a test), and remote access from the user's other devices with the live state of the relay
// listener and of the local SSH share.

#include <QCoro/QCoroTask>
#include <QWidget>

#include "core/contracts/session_records.h"
#include "providers/provider.h"

#include <memory>
#include <optional>

namespace qm {

class AppLocalizations;
class SettingsBlock;

// What the relay note says for a state, the count of remote sessions in progress and the relay's
// last close code. Empty for `totpRequired`, which shows the second-factor note instead.
QString relayNoteText(const AppLocalizations& l10n, RemoteAccessState state, int sessions, std::optional<int> closeCode);

enum class LocalShareNote { none, noMultiplexer, sshdOff, notShared };
LocalShareNote localShareNoteFor(const LocalShareInfo& info);

class NotificationsSection : public QWidget {
    Q_OBJECT
public:
    explicit NotificationsSection(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~NotificationsSection() override;

    bool busy() const { return busy_; }
    bool denied() const { return denied_; }
    // Switches notifications on (asking the system) or off; a failure is passed on once the
    // switch is usable again.
    QCoro::Task<> toggle(bool on);
    QCoro::Task<> sendTest();

private:
    QWidget* build(QWidget* parent);

    providers::ProviderContainer& container_;
    SettingsBlock* block_ = nullptr;
    bool busy_ = false;
    bool denied_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RemoteAccessSection : public QWidget {
    Q_OBJECT
public:
    explicit RemoteAccessSection(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~RemoteAccessSection() override;

    bool installing() const { return installing_; }
    QCoro::Task<> installMultiplexer();

private:
    QWidget* build(QWidget* parent);
    void rebuild();

    providers::ProviderContainer& container_;
    SettingsBlock* block_ = nullptr;
    bool installing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
