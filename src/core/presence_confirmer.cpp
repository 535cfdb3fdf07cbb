#include "core/presence_confirmer.h"

namespace qm {

PresenceConfirmer::PresenceConfirmer(std::chrono::seconds grace, Clock clock) : grace_(grace), clock_(std::move(clock))
{
    if (!clock_) {
        clock_ = std::chrono::steady_clock::now;
    }
}

QCoro::Task<bool> PresenceConfirmer::confirmRemoteTerminal(QString targetKey, QString label)
{
    if (!confirm_) {
        co_return false;
    }
    const auto now = clock_();
    const auto it = confirmed_.find(targetKey);
    if (it != confirmed_.end() && now - it.value() < grace_) {
        it.value() = now;
        co_return true;
    }
    // A copy: the interface may replace or remove its callback while the user is being asked.
    const Confirm confirm = confirm_;
    const auto generation = generation_;
    const bool ok = co_await confirm(std::move(label));
    // A `forget` while the user was asked (sign-out) also forgets this answer.
    if (ok && generation == generation_) {
        confirmed_.insert(targetKey, clock_());
    }
    co_return ok;
}

void PresenceConfirmer::forget()
{
    confirmed_.clear();
    ++generation_;
}

void PresenceConfirmer::refresh()
{
    const auto now = clock_();
    for (auto& at : confirmed_) {
        at = now;
    }
}

void PresenceConfirmer::setConfirm(Confirm confirm)
{
    confirm_ = std::move(confirm);
}

void PresenceConfirmer::clearConfirm()
{
    confirm_ = nullptr;
}

} // namespace qm
