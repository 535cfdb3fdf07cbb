#include "demo/fake_key_installer.h"

#include "core/contracts/session_manager.h"
#include "core/contracts/terminal_model.h"
#include "core/contracts/vault_items.h"

#include <QRegularExpression>

namespace qm {

FakeKeyInstaller::FakeKeyInstaller(std::shared_ptr<SessionClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<QtSessionClock>())
{
}

QCoro::Task<KeyInstallResult> FakeKeyInstaller::install(std::shared_ptr<const SshKeyItem> key,
                                                        std::shared_ptr<TerminalSession> session)
{
    const std::shared_ptr<SessionClock> clock = clock_;
    const std::weak_ptr<bool> alive = alive_;
    co_await sleepOn(*clock, kDelay);
    if (alive.expired()) {
        co_return KeyInstallResult{KeyInstallOutcome::failed, QStringLiteral("not_connected")};
    }
    if (!key || !session || session->link().value().state != LinkState::connected) {
        co_return KeyInstallResult{KeyInstallOutcome::failed, QStringLiteral("not_connected")};
    }
    const QString entry = session->hostId().value_or(session->endpoint()) + QLatin1Char(':') + key->id;
    if (installed_.contains(entry)) {
        co_return KeyInstallResult{KeyInstallOutcome::alreadyPresent, std::nullopt};
    }
    installed_.insert(entry);
    // The key's own text goes to the terminal: only its type and data, and no control character.
    static const QRegularExpression controls(QStringLiteral("[\\x00-\\x1f\\x7f-\\x9f]"));
    QString shown = key->publicKey.split(QLatin1Char(' ')).mid(0, 2).join(QLatin1Char(' ')).remove(controls);
    if (shown.size() > 24) {
        shown = shown.left(24) + QStringLiteral("...");
    }
    const QString line = QStringLiteral("\r\n\033[2mquillmere: ") + shown
        + QStringLiteral(" >> ~/.ssh/authorized_keys\033[0m\r\n");
    session->terminal().write(line.toUtf8());
    co_return KeyInstallResult{KeyInstallOutcome::installed, std::nullopt};
}

} // namespace qm
