#include "db/db_engine_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <mutex>

namespace qm {
namespace {

DbClientMaker& installedMaker()
{
    static DbClientMaker maker = nullptr;
    return maker;
}

} // namespace

void installDbClientMaker(DbClientMaker maker)
{
    installedMaker() = maker;
}

std::unique_ptr<DbEngineClient> clientFor(DbEngine engine)
{
    // The wire libraries, with the TLS and LDAP libraries below them, are mapped only
    // once a database is opened: an idle program holds none of them.
    static std::once_flag tried;
    static QString loadError;
    std::call_once(tried, [] {
        if (installedMaker() != nullptr) {
            return;
        }
        QLibrary module(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillmere_db")));
        if (!module.load()) {
            loadError = module.errorString();
        }
    });
    const DbClientMaker maker = installedMaker();
    if (maker == nullptr) {
        throw DbException(DbError::client, QStringLiteral("the database drivers cannot be loaded: %1").arg(loadError));
    }
    return maker(engine);
}

} // namespace qm
