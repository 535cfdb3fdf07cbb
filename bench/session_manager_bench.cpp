// Opening 20 terminal sessions at once through the session manager, next to 20 system ssh clients
// running `true` at once against the same server in the same run. Starts its own sshd on loopback
// (the test fixture) and a vault in a temporary folder. "ratio" is ssh time / manager time: above 1
// the manager has all its shells up sooner than ssh finishes its logins.
#include "../tests/support/echo_server.cpp"
#include "../tests/support/sshd_server.cpp"
#include "core/network_monitor.h"
#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "ssh/pty_spawner.h"
#include "ssh/session_manager_impl.h"
#include "ssh/sys_ssh_transport.h"
#include "vault/local_vault.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <iostream>

namespace {

using namespace std::chrono_literals;
// Measures two ways of reaching the same sshd one after the other in every iteration, so the
// manager and the ssh clients do not compete with each other while timed. The server starts on the
// first call of server() and is shared until main deletes it. The manager side depends on the Qt
// event loop turning, which waitFor and spin do on the main thread.
constexpr int kSessions = 20;
const QString kHostId = QStringLiteral("6f1c0f7e-2b1f-4c55-9d59-0d8f2d3a7a01");

// The static initialiser runs once, so later calls return the same object. A failed start is
// printed but the pointer is still returned, which is why the benchmark checks isRunning().
qm::test::SshdServer* server()
{
    static qm::test::SshdServer* sshd = [] {
        auto* s = new qm::test::SshdServer();
        if (!s->start()) {
            std::cerr << "sshd: " << s->errorText().toStdString() << "\n";
        }
        return s;
    }();
    return sshd;
}

// Accepts whatever host key is presented. The vault built below holds no known-host item, and
// nobody is there to answer a prompt.
QCoro::Task<bool> trust(const qm::HostKeyPrompt&)
{
    co_return true;
}

// Returns both when done() holds and when the time is up, without saying which, so the caller has
// to test the condition again. The 5 is an upper limit in milliseconds for one pass, not a sleep:
// with no events pending the loop polls again at once.
void spin(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

double managerSeconds(qm::SessionManagerImpl& manager)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<qm::TerminalSessionPtr> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(QCoro::waitFor(manager.openHost(kHostId, std::nullopt)));
    }
    // Reads each session's current link state on every poll, so a session that drops again while
    // others connect makes the result false.
    const auto allConnected = [&] {
        for (const auto& session : sessions) {
            if (session->link().value().state != qm::LinkState::connected) {
                return false;
            }
        }
        return true;
    };
    spin(allConnected, 60000);
    // Taken before closeAll() so that closing the sessions is not counted. After a timeout the
    // value is about 60 seconds and still enters the totals.
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!allConnected()) {
        std::cerr << "not every session connected\n";
    }
    QCoro::waitFor(manager.closeAll());
    return seconds;
}

double systemSshSeconds()
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < kSessions; ++i) {
        auto ssh = std::make_unique<QProcess>();
        ssh->start(QStringLiteral("ssh"), server()->sshArgs(QStringLiteral("true")));
        clients.push_back(std::move(ssh));
    }
    // All clients are already running, so waiting in order costs about as long as the slowest one:
    // if the first needs 0.8 s and the rest end sooner, the total is about 0.8 s.
    for (auto& ssh : clients) {
        ssh->waitForFinished(60000);
        if (ssh->exitCode() != 0) {
            std::cerr << "ssh: " << ssh->readAllStandardError().toStdString() << "\n";
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

void BM_OpenTwentySessionsAtOnce(benchmark::State& state)
{
    qm::test::SshdServer* sshd = server();
    if (!sshd->isRunning()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    QTemporaryDir dir;
    qm::LocalVault vault(QStringLiteral("bench"),
                         std::make_shared<qm::SecureQuickUnlockStore>(std::make_shared<qm::FakeSecureStorage>(),
                                                                      std::make_shared<qm::FakeLocalAuthentication>()),
                         QStringLiteral("Unlock"), std::make_shared<qm::FileVaultStore>(dir.path()));
    QCoro::waitFor(vault.init());
    QCoro::waitFor(vault.create(QStringLiteral("bench password")));
    qm::SshKeyItem key;
    key.id = QStringLiteral("0b7e8c55-56a2-4d0c-9d64-6a7f7e2a9b10");
    key.privateKey = sshd->clientPrivateKey();
    QCoro::waitFor(vault.upsert(qm::VaultItem(key)));
    qm::HostItem host;
    host.id = kHostId;
    host.address = sshd->host();
    host.port = sshd->port();
    host.username = sshd->user();
    // Links the host to the key by id; the host itself is later found through kHostId.
    host.sshKeyId = key.id;
    host.persistence = qm::SessionPersistence::none;
    QCoro::waitFor(vault.upsert(qm::VaultItem(host)));

    qm::SysSshConnector connector;
    qm::ConnectivityNetworkMonitor network(qm::ConnectivitySource{});
    qm::Observable<qm::AccountStatus> account{qm::AccountStatus::signedOut};
    qm::PluginPtySpawner spawner;
    qm::SessionManagerImpl::Services services;
    // The manager gets plain pointers to these locals. They are declared before it, so they are
    // destroyed after it; keep that order.
    services.vault = &vault;
    services.connector = &connector;
    services.network = &network;
    services.accountStatus = &account;
    services.deviceId = [] { return std::optional<QString>(); };
    services.spawner = &spawner;
    qm::SessionManagerImpl manager(std::move(services));
    manager.setHostKeyDecider(trust);

    double ours = 0;
    double ssh = 0;
    for (auto _ : state) {
        ours += managerSeconds(manager);
        ssh += systemSshSeconds();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["manager_s"] = ours / runs;
    state.counters["ssh_s"] = ssh / runs;
    // A ratio of sums, in which the number of runs cancels out: totals of 1.5 s and 3.0 s over
    // three runs give 0.5, 1.0 and a ratio of 2.
    state.counters["ratio"] = ssh / ours;
}
BENCHMARK(BM_OpenTwentySessionsAtOnce)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run, since they process events and start child processes.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The static pointer has no destructor to run at exit, so the server is deleted here, while
    // the application object still exists.
    delete server();
    return 0;
}
