// A page of 1,000 rows × 20 columns, fetched and decoded by the database client, next to the
// engine's own command-line client (`psql -c`, `mariadb -e`) running the same SELECT against the
// same throw-away server in the same run. Rounds alternate which side goes first. Counters: the
// median milliseconds of each side, ratio = client / command-line (lower is better) and spread =
// the ratio's interquartile range over the rounds.
#include "../tests/support/echo_server.cpp"
#include "../tests/support/mariadb_server.cpp"
#include "../tests/support/postgres_cluster.cpp"
#include "../tests/support/server_account.cpp"
#include "db/db_engine_client.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace {

constexpr int kRounds = 21;
constexpr int kRows = 1000;
const QString kSelect = QStringLiteral("SELECT * FROM bench_rows LIMIT 1000 OFFSET 0");

// Twenty columns: an id, nine texts, five integers, five decimals.
QString tableDefinition()
{
    QStringList columns{QStringLiteral("id INT PRIMARY KEY")};
    for (int i = 1; i <= 9; ++i) {
        columns << QStringLiteral("t%1 VARCHAR(64)").arg(i);
    }
    for (int i = 1; i <= 5; ++i) {
        columns << QStringLiteral("n%1 INT").arg(i);
    }
    for (int i = 1; i <= 5; ++i) {
        columns << QStringLiteral("d%1 DOUBLE PRECISION").arg(i);
    }
    return QStringLiteral("CREATE TABLE bench_rows (") + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The values of each column made from the row number `n`.
QString rowValues(const QString& n)
{
    QStringList values{n};
    for (int i = 1; i <= 9; ++i) {
        values << QStringLiteral("CONCAT('value %1 of row ', %2)").arg(i).arg(n);
    }
    for (int i = 1; i <= 5; ++i) {
        values << QStringLiteral("%1 * %2").arg(n).arg(i);
    }
    for (int i = 1; i <= 5; ++i) {
        values << QStringLiteral("%1 / %2.0").arg(n).arg(i + 1);
    }
    return values.join(QStringLiteral(", "));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() * 3 / 4] - values[values.size() / 4];
}

struct Server {
    QTemporaryDir dir;
    std::unique_ptr<qm::test::PostgresCluster> pg;
    std::unique_ptr<qm::test::MariaDbServer> maria;
    qm::DbOpenParams params;
    QString error;
};

Server* serverFor(qm::DbEngine engine)
{
    static std::map<qm::DbEngine, std::unique_ptr<Server>> servers;
    auto& held = servers[engine];
    if (held) {
        return held.get();
    }
    held = std::make_unique<Server>();
    Server& s = *held;
    qm::test::ServerAccount::prepareFolder(s.dir.path());
    const QString home = s.dir.path();
    QString setup;
    if (engine == qm::DbEngine::postgres) {
        s.pg = std::make_unique<qm::test::PostgresCluster>(home + QStringLiteral("/pg"),
                                                           [home](QProcess& p, const QString& program, const QStringList& arguments) {
                                                               qm::test::ServerAccount::start(p, program, arguments, home);
                                                           });
        s.pg->requirePasswords(QStringLiteral("bench-pw"));
        if (!s.pg->start() || !s.pg->adminSql(tableDefinition())
            || !s.pg->adminSql(QStringLiteral("INSERT INTO bench_rows SELECT %1 FROM generate_series(1, %2) AS g(n)")
                                   .arg(rowValues(QStringLiteral("n")))
                                   .arg(kRows))) {
            s.error = s.pg->errorText();
        }
        s.params = {QStringLiteral("127.0.0.1"), s.pg->port(), s.pg->user(), s.pg->password(), QStringLiteral("postgres"), false, std::nullopt};
    } else {
        s.maria = std::make_unique<qm::test::MariaDbServer>(home + QStringLiteral("/maria"));
        if (!s.maria->start() || !s.maria->adminSql(QStringLiteral("CREATE DATABASE bench; USE bench; ") + tableDefinition()
                                                    + QStringLiteral("; INSERT INTO bench_rows SELECT %1 FROM seq_1_to_%2")
                                                          .arg(rowValues(QStringLiteral("seq")))
                                                          .arg(kRows))) {
            s.error = s.maria->errorText();
        }
        s.params = {QStringLiteral("127.0.0.1"), s.maria->port(), s.maria->user(), s.maria->password(), QStringLiteral("bench"), false, std::nullopt};
    }
    return held.get();
}

// The command-line client's run of the same SELECT, its output read and dropped.
double toolMilliseconds(qm::DbEngine engine, const qm::DbOpenParams& params)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString program;
    QStringList arguments;
    if (engine == qm::DbEngine::postgres) {
        environment.insert(QStringLiteral("PGPASSWORD"), params.password);
        program = QStringLiteral("psql");
        arguments = {QStringLiteral("-X"), QStringLiteral("-h"), params.host, QStringLiteral("-p"), QString::number(params.port),
                     QStringLiteral("-U"), params.username, QStringLiteral("-d"), *params.database, QStringLiteral("-c"), kSelect};
    } else {
        environment.insert(QStringLiteral("MYSQL_PWD"), params.password);
        program = QStringLiteral("mariadb");
        arguments = {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), params.host,
                     QStringLiteral("-P"), QString::number(params.port), QStringLiteral("-u"), params.username,
                     *params.database, QStringLiteral("-e"), kSelect};
    }
    tool.setProcessEnvironment(environment);
    tool.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    tool.start(program, arguments);
    tool.waitForFinished(60000);
    return double(clock.nsecsElapsed()) / 1e6;
}

QCoro::Task<qsizetype> fetchPage(qm::DbEngineClient& client)
{
    const QString table = QStringLiteral("bench_rows");
    const QString database = QStringLiteral("bench");
    qm::DbResult page = co_await client.page(database, table, true, kRows, 0, std::nullopt, std::nullopt);
    co_return qsizetype(page.rows.size() * page.columns.size());
}

void pageAgainstTool(benchmark::State& state, qm::DbEngine engine)
{
    Server* server = serverFor(engine);
    if (!server->error.isEmpty()) {
        state.SkipWithError(server->error.toStdString().c_str());
        return;
    }
    auto client = qm::clientFor(engine);
    QCoro::waitFor(client->open(server->params));
    std::vector<double> ours;
    std::vector<double> tool;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double mine = 0;
            double theirs = 0;
            const auto runOurs = [&] {
                QElapsedTimer clock;
                clock.start();
                const qsizetype cells = QCoro::waitFor(fetchPage(*client));
                mine = double(clock.nsecsElapsed()) / 1e6;
                benchmark::DoNotOptimize(cells);
            };
            if (round % 2 == 0) {
                runOurs();
                theirs = toolMilliseconds(engine, server->params);
            } else {
                theirs = toolMilliseconds(engine, server->params);
                runOurs();
            }
            ours.push_back(mine);
            tool.push_back(theirs);
            ratios.push_back(mine / theirs);
        }
        state.SetIterationTime(median(ours) / 1e3);
    }
    state.counters["client_ms"] = median(ours);
    state.counters["cli_ms"] = median(tool);
    state.counters["ratio"] = median(ratios);
    state.counters["spread"] = spread(ratios);
    QCoro::waitFor(client->close());
}

void BM_PagePostgres(benchmark::State& state)
{
    pageAgainstTool(state, qm::DbEngine::postgres);
}
void BM_PageMariaDb(benchmark::State& state)
{
    pageAgainstTool(state, qm::DbEngine::mariadb);
}

} // namespace

BENCHMARK(BM_PagePostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageMariaDb)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
