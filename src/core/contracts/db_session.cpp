#include "core/contracts/db_session.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace qm {

QString dbEngineDisplayName(DbEngine engine)
{
    switch (engine) {
    case DbEngine::mysql:
        return QStringLiteral("MySQL");
    case DbEngine::mariadb:
        return QStringLiteral("MariaDB");
    case DbEngine::postgres:
        return QStringLiteral("PostgreSQL");
    }
    return QString();
}

int dbDefaultPort(DbEngine engine)
{
    return engine == DbEngine::postgres ? 5432 : 3306;
}

std::optional<QString> dbValueText(const DbValue& value)
{
    if (value.isNull()) {
        return std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    default:
        return value.toString();
    }
}

} // namespace qm
