#include "core/network_monitor.h"

#include <set>

namespace qm {

ConnectivityNetworkMonitor::ConnectivityNetworkMonitor(ConnectivitySource source) : source_(std::move(source))
{
    if (source_.subscribe) {
        subscription_ = source_.subscribe([this](const QStringList& kinds) {
            // Repeated equal reports of the stream are not news.
            if (lastReport_ && *lastReport_ == kinds) {
                return;
            }
            lastReport_ = kinds;
            handle(kinds);
        });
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
