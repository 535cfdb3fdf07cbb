#include "ui/screens/settings/device_sections.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/common/second_factor_note.h"

#include "core/contracts/account_records.h"
#include "core/contracts/remote_access.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/settings/settings_icons.h"
#include "ui/screens/settings/settings_kit.h"
#include "ui/state/device_settings.h"
#include "ui/state/providers.h"
#include "ui/state/system_notifications_port.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace qm {

QString relayNoteText(const AppLocalizations& l10n, RemoteAccessState state, int sessions, std::optional<int> closeCode)
{
    switch (state) {
    case RemoteAccessState::totpRequired: return {};
    case RemoteAccessState::listening:
        return sessions < 1 ? l10n.remoteAccessListening() : l10n.remoteAccessListeningActive(sessions);
    case RemoteAccessState::connecting:
    case RemoteAccessState::off: return l10n.remoteAccessConnecting();
    case RemoteAccessState::retrying:
        return closeCode ? l10n.remoteAccessClosedCode(*closeCode) : l10n.remoteAccessRetrying();
    case RemoteAccessState::unavailable: return l10n.remoteAccessUnavailable();
    }
    return {};
}

LocalShareNote localShareNoteFor(const LocalShareInfo& info)
{
    if (info.multiplexer == ActivePersistence::none && info.state != LocalShareState::unsupported) {
        return LocalShareNote::noMultiplexer;
    }
    switch (info.state) {
    case LocalShareState::sshdOff: return LocalShareNote::sshdOff;
    case LocalShareState::notShared: return LocalShareNote::notShared;
    case LocalShareState::shared:
    case LocalShareState::unsupported: return LocalShareNote::none;
    }
    return LocalShareNote::none;
}

// --- Notifications ---

NotificationsSection::NotificationsSection(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("settings-notifications"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    block_ = new SettingsBlock(QStringLiteral("settings-notifications-block"), [this](QWidget* p) { return build(p); }, this);
    layout->addWidget(block_);
    block_->follow(container_.listen(deviceSettingsProvider,
                                     [this](const std::optional<DeviceSettings>& previous, const DeviceSettings& next) {
                                         if (!previous || previous->systemNotifications != next.systemNotifications) {
                                             block_->rebuild();
                                         }
                                     }));
    block_->follow(container_.listen(systemNotificationsPortProvider, [this](const auto&, const SystemNotificationsPort& port) {
        setVisible(port.available);
        block_->rebuild();
    }));
    setVisible(container_.read(systemNotificationsPortProvider).available);
}

NotificationsSection::~NotificationsSection()
{
    *alive_ = false;
}

QWidget* NotificationsSection::build(QWidget* parent)
{
    const SystemNotificationsPort port = container_.read(systemNotificationsPortProvider);
    if (!port.available) {
        return nullptr;
    }
    const AppLocalizations& l10n = kitL10n(parent);
    const bool on = container_.read(deviceSettingsProvider).systemNotifications.value_or(false);
    QVBoxLayout* layout = nullptr;
    QWidget* box = makeColumn(parent, layout);
    layout->addWidget(new QmSectionTitle(l10n.settingsNotifications(), false, nullptr, box));

    auto* toggle = new QmSwitch(on, {}, l10n.settingsSystemNotifications(), l10n.settingsSystemNotificationsHint(), box);
    toggle->setObjectName(QStringLiteral("settings-system-notifications"));
    if (!busy_) {
        toggle->setOnChanged([this](bool next) { this->toggle(next); });
    }
    layout->addWidget(toggle);
    if (denied_) {
        auto* refused = new QmWrappedLabel(l10n.settingsSystemNotificationsDenied(),
                                           [](const Qm& t) { return t.type.ui(t.touch() ? 13 : 12, t.colors.warning); }, box);
        refused->setObjectName(QStringLiteral("settings-system-notifications-denied"));
        refused->setAccessibleName(refused->text());
        refused->setContentsMargins(0, 4, 0, 0);
        layout->addWidget(refused);
    }
    layout->addWidget(makeGap(8, box));
    auto* test = makeSettingsButton(l10n.settingsNotificationTest(), QStringLiteral("settings-notification-test"),
                                    SettingsIcons::notification(), {}, box);
    if (on && !busy_) {
        test->setOnPressed([this] { sendTest(); });
    }
    layout->addWidget(atLineStart(test, box));
    return box;
}

QCoro::Task<> NotificationsSection::toggle(bool on)
{
    if (busy_) {
        co_return;
    }
    auto alive = alive_;
    const SystemNotificationsPort port = container_.read(systemNotificationsPortProvider);
    busy_ = true;
    denied_ = false;
    block_->rebuild();
    try {
        if (on) {
            const bool granted = co_await port.enable(container_);
            if (*alive && !granted) {
                denied_ = true;
            }
        } else {
            co_await port.disable(container_);
        }
    } catch (...) {
        if (*alive) {
            busy_ = false;
            block_->rebuild();
        }
        throw;
    }
    if (*alive) {
        busy_ = false;
        block_->rebuild();
    }
}

QCoro::Task<> NotificationsSection::sendTest()
{
    auto alive = alive_;
    const SystemNotificationsPort port = container_.read(systemNotificationsPortProvider);
    QPointer<QWidget> self(this);
    co_await port.sendTest(container_, this);
    if (*alive && self) {
        QmToasts::show(self, kitL10n(self).notificationTestSent());
    }
}

// --- Remote access ---

RemoteAccessSection::RemoteAccessSection(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("settings-remote-access"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    block_ = new SettingsBlock(QStringLiteral("settings-remote-access-block"), [this](QWidget* p) { return build(p); }, this);
    layout->addWidget(block_);
    block_->follow(container_.listen(deviceSettingsProvider,
                                     [this](const std::optional<DeviceSettings>& previous, const DeviceSettings& next) {
                                         if (!previous || previous->remoteAccess != next.remoteAccess
                                             || previous->mirrorRemote != next.mirrorRemote) {
                                             rebuild();
                                         }
                                     }));
    block_->follow(container_.listen(accountStatusProvider, [this](const auto&, const AccountStatus&) { rebuild(); }));
    if (auto remote = container_.read(remoteAccessProvider)) {
        block_->follow(remote->state().subscribe([this](const RemoteAccessState&) { rebuild(); }));
        block_->follow(remote->activeSessions().subscribe([this](const int&) { rebuild(); }));
    }
    if (auto share = container_.read(localShareProvider)) {
        block_->follow(share->info().subscribe([this](const LocalShareInfo&) { rebuild(); }));
    }
    setVisible(container_.read(remoteAccessProvider) != nullptr);
}

RemoteAccessSection::~RemoteAccessSection()
{
    *alive_ = false;
}

void RemoteAccessSection::rebuild()
{
    block_->rebuild();
}

QWidget* RemoteAccessSection::build(QWidget* parent)
{
    auto remote = container_.read(remoteAccessProvider);
    if (!remote) {
        return nullptr;
    }
    const AppLocalizations& l10n = kitL10n(parent);
    const DeviceSettings device = container_.read(deviceSettingsProvider);
    const bool signedIn = container_.read(accountStatusProvider) == AccountStatus::signedIn;
    QVBoxLayout* layout = nullptr;
    QWidget* box = makeColumn(parent, layout);

    auto* access = new QmSwitch(device.remoteAccess, {}, l10n.remoteAccessTitle(), l10n.remoteAccessHint(), box);
    access->setObjectName(QStringLiteral("remote-access-switch"));
    providers::ProviderContainer* ref = &container_;
    if (signedIn) {
        access->setOnChanged([ref](bool on) { ref->notifier(deviceSettingsProvider).setRemoteAccess(on); });
    }
    layout->addWidget(access);
    if (!signedIn) {
        layout->addWidget(makeSettingsNote(l10n.remoteAccessSignIn(), box, QStringLiteral("remote-access-sign-in")));
        return box;
    }
    if (!device.remoteAccess) {
        return box;
    }
    layout->addWidget(makeGap(8, box));
    auto* mirror = new QmSwitch(device.mirrorRemote, [ref](bool on) { ref->notifier(deviceSettingsProvider).setMirrorRemote(on); },
                                l10n.mirrorRemoteTitle(), l10n.mirrorRemoteHint(), box);
    mirror->setObjectName(QStringLiteral("mirror-remote-switch"));
    layout->addWidget(mirror);

    if (auto share = container_.read(localShareProvider)) {
        const LocalShareInfo& info = share->info().value();
        switch (localShareNoteFor(info)) {
        case LocalShareNote::noMultiplexer: {
            QVBoxLayout* noteLayout = nullptr;
            QWidget* note = makeColumn(box, noteLayout, QStringLiteral("remote-access-no-multiplexer"));
            noteLayout->addWidget(makeSettingsNote(l10n.remoteAccessNoMultiplexer(), note));
            noteLayout->addWidget(makeGap(8, note));
            auto* install = makeSettingsButton(l10n.actionInstallTmux(), QStringLiteral("install-tmux"),
                                               SettingsIcons::download(), {}, note);
            if (!installing_) {
                install->setOnPressed([this] { installMultiplexer(); });
            }
            noteLayout->addWidget(atLineStart(install, note));
            layout->addWidget(note);
            break;
        }
        case LocalShareNote::sshdOff:
            layout->addWidget(makeSettingsNote(l10n.remoteAccessSshdOffLinux(), box, QStringLiteral("remote-access-sshd-off")));
            break;
        case LocalShareNote::notShared:
            layout->addWidget(makeSettingsNote(info.error == QStringLiteral("local_write_denied") ? l10n.localShareWriteDenied()
                                                                                                 : l10n.remoteAccessAuthorizing(),
                                               box, QStringLiteral("remote-access-not-shared")));
            break;
        case LocalShareNote::none: break;
        }
    }

    const RemoteAccessState state = remote->state().value();
    if (state == RemoteAccessState::totpRequired) {
        // With the account screens present, the note also offers to turn two-factor sign-in on.
        const SecondFactorNoteFactory note = container_.read(secondFactorNoteProvider);
        QWidget* shown = note ? note(container_, l10n.remoteAccessTotpRequired(), box) : nullptr;
        layout->addWidget(shown != nullptr ? shown
                                           : makeSettingsNote(l10n.remoteAccessTotpRequired(), box,
                                                              QStringLiteral("remote-access-state")));
    } else {
        layout->addWidget(makeSettingsNote(relayNoteText(l10n, state, remote->activeSessions().value(), remote->lastCloseCode()),
                                           box, QStringLiteral("remote-access-state")));
    }
    return box;
}

QCoro::Task<> RemoteAccessSection::installMultiplexer()
{
    auto share = container_.read(localShareProvider);
    if (!share || installing_) {
        co_return;
    }
    auto alive = alive_;
    installing_ = true;
    rebuild();
    bool found = false;
    auto installing = share->installMultiplexer();
    // A failure reads as a refusal: the button comes back and the failure toast says so.
    auto settling = settle([alive] { return *alive; }, std::move(installing), [&found](bool installed) { found = installed; },
                           [](const Failure& failure) { traceDropped("device_sections installMultiplexer", failure); });
    const bool shown = co_await settling;
    if (!shown) {
        co_return;
    }
    installing_ = false;
    rebuild();
    const AppLocalizations& l10n = kitL10n(this);
    QmToasts::show(this, found ? l10n.tmuxInstalled() : l10n.tmuxInstallFailed());
}

} // namespace qm
