#include "core/network_monitor.h"

#include "core/enum_names.h"

#include <set>

namespace qm {

ConnectivityNetworkMonitor::ConnectivityNetworkMonitor(std::shared_ptr<Connectivity> connectivity)
    : connectivity_(std::move(connectivity))
{
    if (!connectivity_) {
        return;
    }
    connection_ = QObject::connect(connectivity_.get(), &Connectivity::connectivityChanged,
                                   [this](const ConnectivityReport& kinds) {
                                       // Repeated equal reports of the stream are not news.
                                       if (lastReport_ && *lastReport_ == kinds) {
                                           return;
                                       }
                                       lastReport_ = kinds;
                                       handle(kinds);
                                   });
    checkOnce();
}

ConnectivityNetworkMonitor::~ConnectivityNetworkMonitor()
{
    *alive_ = false;
    QObject::disconnect(connection_);
}

QCoro::Task<> ConnectivityNetworkMonitor::checkOnce()
{
    auto alive = alive_;
    auto connectivity = connectivity_;
    ConnectivityReport kinds;
    try {
        kinds = co_await connectivity->checkConnectivity();
    } catch (...) {
        co_return; // the change reports still arrive
    }
    if (*alive) {
        handle(kinds);
    }
}

void ConnectivityNetworkMonitor::handle(const ConnectivityReport& kinds)
{
    bool up = false;
    for (auto kind : kinds) {
        up = up || kind != ConnectivityKind::none;
    }
    summary_ = summarize(kinds);
    online_.set(up);
    changes_.add();
}

QString ConnectivityNetworkMonitor::summarize(const ConnectivityReport& kinds)
{
    std::set<QString> words;
    for (auto kind : kinds) {
        if (kind != ConnectivityKind::none) {
            words.insert(enumNameQ(kind));
        }
    }
    if (words.empty()) {
        return QStringLiteral("none");
    }
    return QStringList(words.begin(), words.end()).join(QLatin1Char('+'));
}

} // namespace qm
