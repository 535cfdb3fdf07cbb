// Every connection-log entry and assistant journal line passes through the redaction.
#include "core/connection_log.h"
#include "core/redact.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_RedactShortDetail(benchmark::State& state)
{
    const QString detail = QStringLiteral("ssh: connect to host 10.0.4.17 port 22: Connection timed out (attempt 3)");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::redactSecrets(detail));
    }
}
BENCHMARK(BM_RedactShortDetail);

void BM_RedactCommandWithSecrets(benchmark::State& state)
{
    const QString command = QStringLiteral(
        "PGPASSWORD=s3cr3t psql -h db -U app -c 'select 1' && curl -H 'Authorization: Bearer abcdef123456' "
        "https://bob:pw@git.example/r.git ghp_0123456789abcdefghijABCD");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::redactSecrets(command));
    }
}
BENCHMARK(BM_RedactCommandWithSecrets);

void BM_RedactLongOutput(benchmark::State& state)
{
    QString output;
    while (output.size() < state.range(0)) {
        output += QStringLiteral("drwxr-xr-x  2 deploy deploy 4096 Mar  1 08:15 releases\n");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::redactSecrets(output));
    }
    state.SetBytesProcessed(state.iterations() * output.size() * 2);
}
BENCHMARK(BM_RedactLongOutput)->Arg(4 << 10)->Arg(64 << 10);

// One 1 MiB line (a minified file or a binary cat into a command log): plain text, and runs of
// near-matches that a backtracking pattern would scan again from every start.
void BM_RedactOneMebibyteLine(benchmark::State& state)
{
    static const char* const units[] = {"ls -la /srv/releases && ", "PASS", "eyJ-", "://a:", "-p'x -p\"y "};
    const QString unit = QString::fromLatin1(units[state.range(0)]);
    QString line;
    while (line.size() < (1 << 20)) {
        line += unit;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::redactSecrets(line));
    }
    state.SetLabel(unit.toStdString());
    state.SetBytesProcessed(state.iterations() * line.size() * 2);
}
BENCHMARK(BM_RedactOneMebibyteLine)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A full log (1000 entries) taking more: each add drops the oldest.
void BM_ConnectionLogAddWhenFull(benchmark::State& state)
{
    QTemporaryDir dir;
    qm::ConnectionLogImpl log(dir.filePath(QStringLiteral("connection_log.json")),
                              {qm::nowUtc, [](QObject*, std::chrono::milliseconds, std::function<void()>) {}});
    for (int i = 0; i < qm::ConnectionLogImpl::kMaxEntries; ++i) {
        log.add({.endpoint = QStringLiteral("deploy@web-1"), .event = QStringLiteral("connected")});
    }
    for (auto _ : state) {
        log.add({.endpoint = QStringLiteral("deploy@web-1"), .event = QStringLiteral("failed"),
                 .detail = QStringLiteral("auth_failed")});
    }
}
BENCHMARK(BM_ConnectionLogAddWhenFull);

} // namespace
