#include "core/contracts/relay_machine_actions.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

namespace qm {

std::optional<QString> normalizeRelayUserCode(const QString& text)
{
    QString value = text.trimmed();
    const QUrl url(value, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        const QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("code"))) {
            value = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        }
    }
    QString kept;
    for (const QChar c : value.toUpper()) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            kept.append(c);
        }
    }
    if (kept.size() != 8) {
        return std::nullopt;
    }
    return kept.left(4) + QLatin1Char('-') + kept.right(4);
}

std::optional<UtcTime> cliExpiryFrom(int days, UtcTime now)
{
    if (days < 1) {
        return std::nullopt;
    }
    return now + std::chrono::seconds(static_cast<qint64>(days) * 86'400);
}

QString relayLogFileName(const QString& machineName, UtcTime at)
{
    QString name;
    bool dash = false;
    for (const QChar c : machineName.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            if (dash && !name.isEmpty()) {
                name.append(QLatin1Char('-'));
            }
            dash = false;
            name.append(c);
        } else {
            dash = true;
        }
    }
    if (name.isEmpty()) {
        name = QStringLiteral("machine");
    }
    const QDate date = QDateTime::fromMSecsSinceEpoch(toMillisSinceEpoch(at), QTimeZone::systemTimeZone()).date();
    return QStringLiteral("quillmere-cli-") + name + QLatin1Char('-') + date.toString(QStringLiteral("yyyyMMdd"))
           + QStringLiteral(".csv");
}

QByteArray relayCsvBytes(const QString& csv)
{
    return csv.toUtf8();
}

} // namespace qm
