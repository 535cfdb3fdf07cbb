#include "db/db_engine_client.h"

#include "db/mysql_db_client.h"
#include "db/postgres_db_client.h"

namespace qm {

std::unique_ptr<DbEngineClient> clientFor(DbEngine engine)
{
    if (engine == DbEngine::postgres) {
        return std::make_unique<PostgresDbClient>();
    }
    return std::make_unique<MySqlDbClient>();
}

} // namespace qm
