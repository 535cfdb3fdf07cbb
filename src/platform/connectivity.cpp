/*
 * Adapts a `Connectivity` object to the callbacks of `ConnectivitySource`, turning each report
 * into kind names both for the one-off check and for change signals. The fake answers from a
 * stored report.
 */
#include "platform/connectivity.h"

namespace qm {
namespace {

QStringList kindNames(const ConnectivityReport& report)
{
    QStringList names;
    for (const auto kind : report) {
        names.append(enumNameQ(kind));
    }
    return names;
}

// The pointer is taken by value so that the coroutine itself keeps the object alive until the
// check ends.
QCoro::Task<QStringList> checkNames(std::shared_ptr<Connectivity> connectivity)
{
    co_return kindNames(co_await connectivity->checkConnectivity());
}

} // namespace

ConnectivitySource connectivitySource(std::shared_ptr<Connectivity> connectivity)
{
    ConnectivitySource source;
    // The source's callbacks share ownership of the object, but the returned subscription holds
    // only the connection, so keeping one does not extend the object's life.
    source.subscribe = [connectivity](std::function<void(const QStringList&)> listener) {
        const auto connection = QObject::connect(
            connectivity.get(), &Connectivity::connectivityChanged,
            [listener = std::move(listener)](const ConnectivityReport& report) { listener(kindNames(report)); });
        return Subscription([connection] { QObject::disconnect(connection); });
    };
    source.check = [connectivity] { return checkNames(connectivity); };
    return source;
}

QCoro::Task<ConnectivityReport> FakeConnectivity::checkConnectivity()
{
    // A copy: QCoro moves from a member named in co_return, which would leave the next check empty
    // (no network).
    ConnectivityReport report = current;
    co_return report;
}

void FakeConnectivity::report(ConnectivityReport next)
{
    // Stored before the signal goes out, so a listener that checks again at once gets the new
    // report.
    current = std::move(next);
    Q_EMIT connectivityChanged(current);
}

} // namespace qm
