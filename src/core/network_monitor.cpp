#include "core/network_monitor.h"

#include "core/log_categories.h"

#include <set>

namespace qm {

ConnectivityNetworkMonitor::ConnectivityNetworkMonitor(ConnectivitySource source) : source_(std::move(source))
{
    if (source_.subscribe) {
        // Every report is news, even one equal to the last: a new network of the same medium may
        // have left the sessions on a dead link, and a probe costs one ping.
        subscription_ = source_.subscribe([this](const QStringList& kinds) { handle(kinds); });
    }
    if (source_.check) {
        checkOnce();
    }
}

QCoro::Task<> ConnectivityNetworkMonitor::checkOnce()
{
    auto alive = alive_;
    QStringList kinds;
    try {
        kinds = co_await source_.check();
    } catch (...) {
        logCaughtFailure(lcCore(), "network check");
        co_return; // the stream will report soon enough
    }
    if (*alive) {
        handle(kinds);
    }
}

void ConnectivityNetworkMonitor::handle(const QStringList& kinds)
{
    bool up = false;
    for (const auto& kind : kinds) {
        if (kind != QLatin1String("none")) {
            up = true;
        }
    }
    summary_ = summarize(kinds);
    online_.set(up);
    changes_.add();
}

QString ConnectivityNetworkMonitor::summarize(const QStringList& kinds)
{
    static const std::set<QString> known{QStringLiteral("bluetooth"), QStringLiteral("wifi"),
                                         QStringLiteral("ethernet"),  QStringLiteral("mobile"),
                                         QStringLiteral("vpn"),       QStringLiteral("satellite")};
    std::set<QString> words;
    for (const auto& kind : kinds) {
        if (kind == QLatin1String("none")) {
            continue;
        }
        words.insert(known.contains(kind) ? kind : QStringLiteral("other"));
    }
    if (words.empty()) {
        return QStringLiteral("none");
    }
    QStringList sorted(words.begin(), words.end());
    return sorted.join(QLatin1Char('+'));
}

} // namespace qm
