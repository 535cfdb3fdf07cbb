#include "db/db_engine_client.h"
#include "db/mysql_db_client.h"
#include "db/postgres_db_client.h"

namespace qm {
namespace {

std::unique_ptr<DbEngineClient> makeClient(DbEngine engine)
{
    if (engine == DbEngine::postgres) {
        return std::make_unique<PostgresDbClient>();
    }
    return std::make_unique<MySqlDbClient>();
}

// Loading this code makes the clients available.
[[maybe_unused]] const bool makerInstalled = (installDbClientMaker(&makeClient), true);

} // namespace
} // namespace qm
