/*
 * Decides whether typed text can be opened as a web address and completes it with a scheme. Both
 * functions trim the text and share the same tests for scheme and local host, so they agree on
 * what is local.
 */
#include "ui/kit/web_address.h"

#include <QRegularExpression>

namespace qm {

namespace {

bool hasScheme(const QString& text)
{
    return text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
        || text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
}

QString hostPart(const QString& text)
{
    // The earliest of the three marks ends the host: "localhost:8080/a" gives "localhost".
    qsizetype end = text.size();
    for (const QChar stop : {QChar(u'/'), QChar(u'?'), QChar(u':')}) {
        const qsizetype at = text.indexOf(stop);
        if (at >= 0 && at < end) {
            end = at;
        }
    }
    return text.left(end);
}

bool isDottedQuad(const QString& host)
{
    // Tests the shape only, four groups of one to three digits, not their range.
    static const QRegularExpression quad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return quad.match(host).hasMatch();
}

bool isLocalHost(const QString& host)
{
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || isDottedQuad(host);
}

} // namespace

bool looksLikeWebAddress(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    for (const QChar c : t) {
        if (c.isSpace()) {
            return false;
        }
    }
    if (hasScheme(t)) {
        return true;
    }
    const QString host = hostPart(t);
    if (isLocalHost(host)) {
        return true;
    }
    // Needs at least one dot and an ending of two or more ASCII letters. Unicode properties let
    // `\w` match accented letters in the labels before it.
    static const QRegularExpression name(QStringLiteral("^([\\w-]+\\.)+[A-Za-z]{2,}$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return name.match(host).hasMatch();
}

QString normalizeUrlInput(const QString& text)
{
    const QString t = text.trimmed();
    if (hasScheme(t)) {
        return t;
    }
    return (isLocalHost(hostPart(t)) ? QStringLiteral("http://") : QStringLiteral("https://")) + t;
}

} // namespace qm
