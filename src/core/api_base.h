#pragma once

#include <QString>

namespace qm {

// The account server's API root: the base URL without one trailing "/", with "/v1" unless it
// already ends so.
inline QString apiV1Base(const QString& baseUrl)
{
    QString base = baseUrl;
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (!base.endsWith(QLatin1String("/v1"))) {
        base += QLatin1String("/v1");
    }
    return base;
}

} // namespace qm
