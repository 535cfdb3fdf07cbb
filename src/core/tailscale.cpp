/*
 * Judges the text of an address alone, with no lookup: a dotted IPv4 form is settled by its first
 * two octets, and other text by the IPv6 prefix.
 */
#include "core/tailscale.h"

#include <QRegularExpression>

namespace qm {

bool isTailscaleAddress(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty()) {
        return false;
    }
    static const QRegularExpression dottedQuad(QStringLiteral(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)"));
    if (const auto match = dottedQuad.match(text); match.hasMatch()) {
        const int first = match.capturedView(1).toInt();
        const int second = match.capturedView(2).toInt();
        return first == 100 && second >= 64 && second <= 127;
    }
    QString host = text.toLower();
    if (host.startsWith(QLatin1Char('['))) {
        host.remove(0, 1);
    }
    if (host.endsWith(QLatin1Char(']'))) {
        host.chop(1);
    }
    return host.startsWith(QStringLiteral("fd7a:115c:a1e0:"));
}

} // namespace qm
