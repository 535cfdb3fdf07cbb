#include "core/contracts/db_session.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cctype>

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

namespace {

// Moved into the variant's own space rather than copied: a copy costs the string's count an
// atomic step up and one down, and the variant's constructor two calls, for each of a page's
// thousands of values.
template <typename T>
DbValue adopted(T value)
{
    static_assert(QVariant::Private::CanUseInternalSpace<T>);
    DbValue variant;
    QVariant::Private& held = variant.data_ptr();
    held = QVariant::Private(QMetaType::fromType<T>());
    new (&held.data.data) T(std::move(value));
    return variant;
}

} // namespace

DbValue dbText(QString text)
{
    return adopted(std::move(text));
}

DbValue dbNumber(QString text)
{
    static const bool registered = QMetaType::registerConverter<DbNumber, QString>([](const DbNumber& number) {
        return number.text;
    });
    Q_UNUSED(registered);
    return adopted(DbNumber{std::move(text)});
}

bool isDbNumber(const DbValue& value)
{
    return value.typeId() == qMetaTypeId<DbNumber>();
}

std::optional<QString> dbValueText(const DbValue& value)
{
    if (value.isNull()) {
        return std::nullopt;
    }
    if (isDbNumber(value)) {
        return value.value<DbNumber>().text;
    }
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex().toUpper());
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

namespace qm {

std::optional<QByteArray> dbParseHex(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && !trimmed.startsWith(QLatin1String("\\x"))) {
        return std::nullopt;
    }
    const QString digits = trimmed.mid(2);
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (!isxdigit(c.unicode()) || c.unicode() > 127) {
            return std::nullopt;
        }
    }
    return QByteArray::fromHex(digits.toLatin1());
}

std::optional<quint64> dbParseBits(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    if (trimmed.size() >= 3 && (trimmed.startsWith(QLatin1String("b'"), Qt::CaseInsensitive)) && trimmed.endsWith(QLatin1Char('\''))) {
        const QString bits = trimmed.mid(2, trimmed.size() - 3);
        if (bits.isEmpty() || bits.size() > 64) {
            return std::nullopt;
        }
        for (const QChar c : bits) {
            if (c != QLatin1Char('0') && c != QLatin1Char('1')) {
                return std::nullopt;
            }
        }
        const quint64 value = bits.toULongLong(&ok, 2);
        return ok ? std::optional<quint64>(value) : std::nullopt;
    }
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const quint64 value = trimmed.toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

} // namespace qm
