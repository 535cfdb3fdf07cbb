#include "ssh/host_key_verifier.h"

#include "core/contracts/exceptions.h"
#include "core/log_categories.h"
#include "vault/vault_ids.h"

#include <utility>

namespace qm {

namespace {

const QString kChanged = QStringLiteral("host_key_changed");
const QString kRejected = QStringLiteral("host_key_rejected");
const QString kVaultLocked = QStringLiteral("vault_locked");
const QString kBlocked = QStringLiteral("host_key_blocked");
const QString kAdded = QStringLiteral("host_key_added");

} // namespace

HostKeyVerifier::HostKeyVerifier(Services services) : services_(std::move(services))
{
    if (!services_.newId) {
        services_.newId = [] { return VaultIds::random(); };
    }
}

bool HostKeyVerifier::reject(const QString& reason, const QString& detail)
{
    reason_ = reason;
    if (!detail.isEmpty() && services_.log) {
        services_.log(kBlocked, detail);
    }
    return false;
}

std::optional<KnownHostItem> HostKeyVerifier::choosePin(const PresentedHostKey& key, const HostPath& current,
                                                        const std::vector<HostPath>& paths) const
{
    const std::optional<KnownHostItem> own = services_.pinned(current.address, current.port);
    if (own && own->keyType == key.keyType) {
        return own;
    }
    std::vector<KnownHostItem> others;
    for (const HostPath& path : paths) {
        if (path.sameEndpoint(current)) {
            continue;
        }
        if (auto pin = services_.pinned(path.address, path.port)) {
            if (pin->keyType == key.keyType) {
                return pin;
            }
            others.push_back(std::move(*pin));
        }
    }
    if (own) {
        return own;
    }
    if (!others.empty()) {
        return others.front();
    }
    return std::nullopt;
}

QCoro::Task<bool> HostKeyVerifier::verify(PresentedHostKey key, bool mayAsk, HostPath current,
                                          std::vector<HostPath> paths, std::function<bool()> isCurrent)
{
    if (accepted_) {
        if (*accepted_ == key) {
            co_return true;
        }
        if (!mayAsk) {
            co_return reject(kChanged, key.text() + QStringLiteral(" (was ") + accepted_->fingerprint + QLatin1Char(')'));
        }
    }

    std::optional<KnownHostItem> pin;
    try {
        pin = choosePin(key, current, paths);
    } catch (const VaultException&) {
        co_return reject(kVaultLocked, {});
    }

    auto ask = [this, isCurrent](HostKeyPrompt prompt) -> QCoro::Task<bool> {
        prompt.askerWaiting = isCurrent;
        const SessionManager::HostKeyDecider decider = services_.decider ? services_.decider() : nullptr;
        if (!decider) {
            co_return false;
        }
        try {
            const auto decision = co_await decider(prompt);
            co_return decision;
        } catch (...) {
            logCaughtFailure(lcSsh(), "host key decision");
            co_return false; // a decider that failed has not trusted anything
        }
    };

    if (!pin) {
        if (!mayAsk) {
            co_return reject(kChanged, key.text() + QStringLiteral(" (unpinned)"));
        }
        // Named first: a braced temporary inside co_await is destroyed twice by GCC 12.
        HostKeyPrompt prompt{current.address, current.port, key.keyType, key.fingerprint, std::nullopt, std::nullopt};
        const bool trusted = co_await ask(prompt);
        if (!isCurrent()) {
            co_return false; // nothing of the verifier is touched: its session may be gone
        }
        if (!trusted) {
            co_return reject(kRejected, key.text() + QStringLiteral(" (rejected)"));
        }
        const UtcTime now = services_.clock();
        KnownHostItem item{services_.newId(), now, current.address, current.port, key.keyType, key.fingerprint, now};
        co_await services_.pin(item);
        if (!isCurrent()) {
            co_return false;
        }
        if (services_.log) {
            services_.log(kAdded, key.text());
        }
        accepted_ = key;
        co_return true;
    }

    if (pin->keyType == key.keyType && pin->fingerprintSha256 == key.fingerprint) {
        accepted_ = key;
        co_return true;
    }

    const QString was = key.text() + QStringLiteral(" (was ") + pin->fingerprintSha256 + QLatin1Char(')');
    if (!mayAsk) {
        co_return reject(kChanged, was);
    }
    HostKeyPrompt prompt{current.address, current.port, key.keyType, key.fingerprint, pin->fingerprintSha256,
                         pin->firstSeenAt};
    const bool trusted = co_await ask(prompt);
    if (!isCurrent()) {
        co_return false;
    }
    if (!trusted) {
        co_return reject(kChanged, was);
    }
    const UtcTime now = services_.clock();
    // The replacement keeps the pin's id and path, so a pin found through another path is the one replaced.
    KnownHostItem replacement{pin->id, now, pin->address, pin->port, key.keyType, key.fingerprint, now};
    co_await services_.pin(replacement);
    if (!isCurrent()) {
        co_return false;
    }
    if (services_.log) {
        services_.log(kAdded, key.text() + QStringLiteral(" (replaced ") + pin->fingerprintSha256 + QLatin1Char(')'));
    }
    accepted_ = key;
    co_return true;
}

} // namespace qm
