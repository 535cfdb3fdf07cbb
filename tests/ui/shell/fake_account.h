#pragma once

// An account service for the shell's tests: a signed-in account whose activity events, e-mail,
// device id and sync state the test sets; every call the shell makes is recorded.

#include "core/contracts/exceptions.h"
#include "support/minimal_services.h"

#include <functional>
#include <utility>
#include <vector>

namespace qm::test {

class FakeAccount final : public LocalOnlyAccountService {
public:
    FakeAccount() : LocalOnlyAccountService(AccountStatus::signedIn) {}

    std::optional<QString> email() const override { return mail; }
    std::optional<QString> deviceId() const override { return device; }

    // Events after `after`, at most `limit`, in id order; the page's last id is its last event's.
    QCoro::Task<AccountEventsPage> events(qint64 after, int limit) override
    {
        pageCalls.emplace_back(after, limit);
        if (failAfter == after) {
            failAfter.reset();
            throw AccountException(QStringLiteral("network"));
        }
        if (pageOverride) {
            co_return pageOverride(after, limit);
        }
        AccountEventsPage page;
        for (const AccountEvent& event : all) {
            if (event.id > after) {
                if (static_cast<int>(page.events.size()) == limit) {
                    page.hasMore = true;
                    break;
                }
                page.events.push_back(event);
            }
        }
        if (!page.events.empty()) {
            page.lastId = page.events.back().id;
        }
        co_return page;
    }
    QCoro::Task<> reportEvent(const QString& event, const QString& deviceClientId, const QString& deviceName) override
    {
        reports.push_back({event, deviceClientId, deviceName});
        co_return;
    }
    QCoro::Task<SecurityEvent> securityEvent(const QString& id) override
    {
        fetchedEvents.append(id);
        if (securityEventFailure) {
            throw AccountException(*securityEventFailure);
        }
        SecurityEvent event;
        event.id = id;
        event.type = QStringLiteral("new_device");
        event.status = securityEventStatus;
        co_return event;
    }
    QCoro::Task<SecurityEvent> actOnSecurityEvent(const QString& id, const QString& action) override
    {
        acts.append(id + QLatin1Char(':') + action);
        SecurityEvent event;
        event.id = id;
        co_return event;
    }
    QCoro::Task<> syncNow() override
    {
        ++syncs;
        co_return;
    }

    // Adds `count` events with the next ids.
    void addEvents(int count, const QString& code = QStringLiteral("new_device"))
    {
        for (int i = 0; i < count; ++i) {
            AccountEvent event;
            event.id = all.empty() ? 1 : all.back().id + 1;
            event.event = code;
            event.at = nowUtc() - std::chrono::hours(1) + std::chrono::seconds(event.id);
            all.push_back(event);
        }
    }

    std::optional<QString> mail = QStringLiteral("ada@example.org");
    std::optional<QString> device = QStringLiteral("dev-here");
    std::vector<AccountEvent> all;
    std::vector<std::pair<qint64, int>> pageCalls;
    std::function<AccountEventsPage(qint64, int)> pageOverride;
    // The next page asked for after this id fails once.
    std::optional<qint64> failAfter;
    std::vector<QStringList> reports;
    QStringList fetchedEvents;
    QStringList acts;
    std::optional<QString> securityEventFailure;
    QString securityEventStatus = QStringLiteral("new");
    int syncs = 0;
};

} // namespace qm::test
