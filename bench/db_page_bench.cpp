// A page of 1,000 rows × 20 columns, fetched and decoded by the database client and held and let
// go as the data screen holds its pages (freed off the interface thread), against the same
// page through the engine's own library in this process (libpq, libmariadb: connected once, every
// value read) and through its command-line client (`psql -c`, `mariadb -e`, a process per page),
// on the same throw-away server in the same run. The command-line client goes first in every
// round (the server is still busy with its connection's end for a while after its process ends)
// and the two in-process sides take turns after it, so each follows it, and each the other, in
// half the rounds. Each side's wall time and CPU time are taken per round: the client's time ends
// when the page is held as the screen holds it (the loop this bench turns for each page is its
// own, not the program's), its CPU time includes the rest and freeing its page on the release
// thread (waited for outside its wall time); the command-line client's is that process's. Printed
// per engine: the ratios ours / theirs (above 1: the client
// is slower or busier) as median and min–max over the rounds, the medians of time and CPU in milliseconds and the
// machine's load before and after; the same as counters (ratio, low, high, cpu_ratio, …).
//
//   db_page_bench [--benchmark_filter=Postgres|MariaDb]   (QM_DB_PAGE_ROUNDS=N for more rounds)
#include "../tests/support/echo_server.cpp"
#include "../tests/support/mariadb_server.cpp"
#include "../tests/support/postgres_cluster.cpp"
#include "../tests/support/server_account.cpp"
#include "support/process_turns.h"
#include "core/background_release.h"
#include "db/db_engine_client.h"
#include "db/db_sql.h"
#include "runner/runner.h"

#include <libpq-fe.h>
#include <mysql.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kDefaultRounds = 41;

int rounds()
{
    const int asked = qEnvironmentVariableIntValue("QM_DB_PAGE_ROUNDS");
    return asked > 0 ? asked : kDefaultRounds;
}

// The program's allocator setting, made as early as the runner makes it: the page's memory is
// taken and given back as it is in the program.
[[maybe_unused]] const bool allocatorSet = (qm::runner::keepLargeBlocksMapped(), true);
constexpr int kRows = 1000;

// The client's own page statement, so every side runs the same SQL.
QString pageSelect(qm::DbEngine engine)
{
    return qm::pageSql(qm::dialectOf(engine), QStringLiteral("bench"), QStringLiteral("bench_rows"), true, kRows, 0, std::nullopt, std::nullopt);
}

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

// One side's times in a round, in milliseconds.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Median, lowest and highest.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spreadOf(const std::vector<double>& values)
{
    return {qm::bench::median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

// Whatever was handed to the release thread before now is freed.
void awaitReleases()
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> freed = done->get_future();
    qm::releaseInBackground([done] { done->set_value(); });
    freed.wait();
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
Cost toolCost(qm::DbEngine engine, const qm::DbOpenParams& params)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString program;
    QStringList arguments;
    if (engine == qm::DbEngine::postgres) {
        environment.insert(QStringLiteral("PGPASSWORD"), params.password);
        program = QStringLiteral("psql");
        arguments = {QStringLiteral("-X"), QStringLiteral("-h"), params.host, QStringLiteral("-p"), QString::number(params.port),
                     QStringLiteral("-U"), params.username, QStringLiteral("-d"), *params.database, QStringLiteral("-c"), pageSelect(engine)};
    } else {
        environment.insert(QStringLiteral("MYSQL_PWD"), params.password);
        program = QStringLiteral("mariadb");
        arguments = {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), params.host,
                     QStringLiteral("-P"), QString::number(params.port), QStringLiteral("-u"), params.username,
                     *params.database, QStringLiteral("-e"), pageSelect(engine)};
    }
    // Spawned without a copy of this process: after a fork every page of this one is copy-on-write
    // for a while, and the side measured next pays a fault for each page it writes.
    std::vector<QByteArray> words{QFile::encodeName(QStandardPaths::findExecutable(program))};
    for (const QString& argument : arguments) {
        words.push_back(argument.toLocal8Bit());
    }
    std::vector<QByteArray> settings;
    for (const QString& setting : environment.toStringList()) {
        settings.push_back(setting.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& setting : settings) {
        envp.push_back(setting.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const double cpuBefore = childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    const Cost cost{double(clock.nsecsElapsed()) / 1e6, childrenCpuMs() - cpuBefore};
    posix_spawn_file_actions_destroy(&actions);
    return cost;
}

// The engine's library in this process, connected once: the page's statement, every value's
// bytes touched, the result freed.
class Library {
public:
    Library(qm::DbEngine engine, const qm::DbOpenParams& params) : engine_(engine), sql_(pageSelect(engine).toUtf8())
    {
        if (engine == qm::DbEngine::postgres) {
            // The client's own session settings, so both read the same bytes.
            const QByteArray info = QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5 sslmode=disable "
                                                   "client_encoding=UTF8 options='-c TimeZone=UTC'")
                                        .arg(params.host)
                                        .arg(params.port)
                                        .arg(params.username, params.password, *params.database)
                                        .toUtf8();
            pg_ = PQconnectdb(info.constData());
            if (PQstatus(pg_) != CONNECTION_OK) {
                error_ = QString::fromUtf8(PQerrorMessage(pg_));
            }
        } else {
            maria_ = mysql_init(nullptr);
            const unsigned int protocol = MYSQL_PROTOCOL_TCP;
            mysql_optionsv(maria_, MYSQL_OPT_PROTOCOL, &protocol);
            mysql_optionsv(maria_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
            if (mysql_real_connect(maria_, params.host.toUtf8().constData(), params.username.toUtf8().constData(),
                                   params.password.toUtf8().constData(), params.database->toUtf8().constData(),
                                   unsigned(params.port), nullptr, 0) == nullptr) {
                error_ = QString::fromUtf8(mysql_error(maria_));
            }
        }
    }
    ~Library()
    {
        if (pg_ != nullptr) {
            PQfinish(pg_);
        }
        if (maria_ != nullptr) {
            mysql_close(maria_);
        }
    }
    const QString& error() const { return error_; }

    // The bytes of every value of the page.
    qsizetype page()
    {
        qsizetype bytes = 0;
        if (engine_ == qm::DbEngine::postgres) {
            PGresult* result = PQexec(pg_, sql_.constData());
            const int rows = PQntuples(result);
            const int columns = PQnfields(result);
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < columns; ++c) {
                    if (!PQgetisnull(result, r, c)) {
                        bytes += PQgetlength(result, r, c) + PQgetvalue(result, r, c)[0];
                    }
                }
            }
            PQclear(result);
            return bytes;
        }
        if (mysql_real_query(maria_, sql_.constData(), (unsigned long)sql_.size()) != 0) {
            return -1;
        }
        MYSQL_RES* result = mysql_store_result(maria_);
        const unsigned int columns = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long* lengths = mysql_fetch_lengths(result);
            for (unsigned int c = 0; c < columns; ++c) {
                if (row[c] != nullptr) {
                    bytes += qsizetype(lengths[c]) + row[c][0];
                }
            }
        }
        mysql_free_result(result);
        return bytes;
    }

private:
    qm::DbEngine engine_;
    QByteArray sql_;
    PGconn* pg_ = nullptr;
    MYSQL* maria_ = nullptr;
    QString error_;
};

// A page as the data screen takes it: kept shared, and let go (the screen lets the last page go
// when the next arrives). `held`, when given, is set to the time on `clock` once the page is held.
QCoro::Task<qsizetype> fetchPage(qm::DbEngineClient& client, const QElapsedTimer* clock = nullptr, double* held = nullptr)
{
    const QString table = QStringLiteral("bench_rows");
    const QString database = QStringLiteral("bench");
    qm::DbResult page = co_await client.page(database, table, true, kRows, 0, std::nullopt, std::nullopt);
    const std::shared_ptr<qm::DbResult> shown = qm::sharedReleasedInBackground(std::move(page));
    if (held) {
        *held = double(clock->nsecsElapsed()) / 1e6;
    }
    co_return qsizetype(shown->rows.size() * shown->columns.size());
}

Cost costOf(const std::function<void()>& run)
{
    const double cpuBefore = processCpuMs();
    QElapsedTimer clock;
    clock.start();
    run();
    Cost cost{double(clock.nsecsElapsed()) / 1e6, 0};
    // The page's release is the client's work too, though no one waits for it.
    awaitReleases();
    cost.cpu = processCpuMs() - cpuBefore;
    return cost;
}

void pageAgainstPeers(benchmark::State& state, qm::DbEngine engine)
{
    Server* server = serverFor(engine);
    if (!server->error.isEmpty()) {
        state.SkipWithError(server->error.toStdString().c_str());
        return;
    }
    auto client = qm::clientFor(engine);
    QCoro::waitFor(client->open(server->params));
    Library library(engine, server->params);
    if (!library.error().isEmpty()) {
        state.SkipWithError(library.error().toStdString().c_str());
        return;
    }
    // One unmeasured page each: the server's caches and the connections warm.
    QCoro::waitFor(fetchPage(*client));
    benchmark::DoNotOptimize(library.page());
    const QString loadBefore = qm::bench::loadAverage();
    const int count = rounds();
    std::vector<double> ours;
    std::vector<double> lib;
    std::vector<double> oursCpu;
    std::vector<double> libCpu;
    std::vector<double> tool;
    std::vector<double> timeRatios;
    std::vector<double> cpuRatios;
    std::vector<double> toolRatios;
    std::vector<double> toolCpuRatios;
    for (auto _ : state) {
        for (int round = 0; round < count; ++round) {
            Cost costs[3];
            const std::function<void()> sides[3] = {
                [&] {
                    QElapsedTimer clock;
                    double held = 0;
                    costs[0] = costOf([&] {
                        clock.start();
                        benchmark::DoNotOptimize(QCoro::waitFor(fetchPage(*client, &clock, &held)));
                    });
                    costs[0].wall = held;
                },
                [&] { costs[1] = costOf([&] { benchmark::DoNotOptimize(library.page()); }); },
                [&] { costs[2] = toolCost(engine, server->params); },
            };
            // The command-line client, then the client and the library in turn.
            static constexpr int kOrders[2][3] = {{2, 0, 1}, {2, 1, 0}};
            for (const int side : kOrders[round % 2]) {
                sides[side]();
            }
            ours.push_back(costs[0].wall);
            lib.push_back(costs[1].wall);
            oursCpu.push_back(costs[0].cpu);
            libCpu.push_back(costs[1].cpu);
            tool.push_back(costs[2].wall);
            timeRatios.push_back(costs[0].wall / costs[1].wall);
            cpuRatios.push_back(costs[0].cpu / std::max(costs[1].cpu, 1e-3));
            toolRatios.push_back(costs[0].wall / costs[2].wall);
            toolCpuRatios.push_back(costs[0].cpu / std::max(costs[2].cpu, 1e-3));
        }
        state.SetIterationTime(qm::bench::median(ours) / 1e3);
    }
    const Spread time = spreadOf(timeRatios);
    const Spread cpu = spreadOf(cpuRatios);
    const Spread toolTime = spreadOf(toolRatios);
    const Spread toolCpu = spreadOf(toolCpuRatios);
    const char* libraryName = engine == qm::DbEngine::postgres ? "libpq" : "libmariadb";
    const char* toolName = engine == qm::DbEngine::postgres ? "psql" : "mariadb";
    std::printf("%s, %d rounds, load %s before, %s after (ours / theirs: above 1 is slower)\n"
                "  ours / %s: time %.2f (%.2f-%.2f), CPU %.2f (%.2f-%.2f); medians %.2f ms and %.2f ms, CPU %.2f ms and %.2f ms\n"
                "  ours / %s: time %.3f (%.3f-%.3f), CPU %.3f (%.3f-%.3f); median %.2f ms\n",
                libraryName, count, qPrintable(loadBefore), qPrintable(qm::bench::loadAverage()), libraryName,
                time.median, time.low, time.high, cpu.median, cpu.low, cpu.high, qm::bench::median(ours),
                qm::bench::median(lib), qm::bench::median(oursCpu), qm::bench::median(libCpu), toolName, toolTime.median, toolTime.low, toolTime.high, toolCpu.median,
                toolCpu.low, toolCpu.high, qm::bench::median(tool));
    std::fflush(stdout);
    state.counters["client_ms"] = qm::bench::median(ours);
    state.counters["lib_ms"] = qm::bench::median(lib);
    state.counters["cli_ms"] = qm::bench::median(tool);
    state.counters["ratio"] = time.median;
    state.counters["low"] = time.low;
    state.counters["high"] = time.high;
    state.counters["cpu_ratio"] = cpu.median;
    state.counters["cpu_low"] = cpu.low;
    state.counters["cpu_high"] = cpu.high;
    state.counters["cli_ratio"] = toolTime.median;
    QCoro::waitFor(client->close());
}

void BM_PagePostgres(benchmark::State& state)
{
    pageAgainstPeers(state, qm::DbEngine::postgres);
}
void BM_PageMariaDb(benchmark::State& state)
{
    pageAgainstPeers(state, qm::DbEngine::mariadb);
}

} // namespace

BENCHMARK(BM_PagePostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageMariaDb)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
