#include "platform/connectivity.h"

namespace qm {

QCoro::Task<ConnectivityReport> FakeConnectivity::checkConnectivity()
{
    co_return current;
}

void FakeConnectivity::report(ConnectivityReport next)
{
    current = std::move(next);
    Q_EMIT connectivityChanged(current);
}

} // namespace qm
