/*
 * Groups release notes by bare language, dropping blank ones, then picks one by trying the wanted
 * language before a fixed chain of fallbacks.
 */
#include "core/release_notes.h"

namespace qm {

namespace {

// Cuts at whichever separator comes first, so "pt-BR" and "pt_br" both become "pt"; a code without
// a separator is kept whole, in lower case.
QString languagePart(const QString& code)
{
    qsizetype end = code.size();
    for (const QChar sep : {QLatin1Char('-'), QLatin1Char('_')}) {
        const auto at = code.indexOf(sep);
        if (at >= 0 && at < end) {
            end = at;
        }
    }
    return code.left(end).toLower();
}

} // namespace

QString pickNotes(const QMap<QString, QString>& notes, const QString& language)
{
    // Languages in key order: the fallback "first note" is the first of them.
    QStringList order;
    QMap<QString, QString> byLanguage;
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        const QString text = it.value().trimmed();
        if (text.isEmpty()) {
            continue;
        }
        const QString key = languagePart(it.key());
        if (!byLanguage.contains(key)) {
            order.push_back(key);
        }
        // When two keys share a language, the later one in key order replaces the text: "pt_br"
        // sorts after "pt-BR" and wins.
        byLanguage.insert(key, text);
    }
    const QString wanted = languagePart(language);
    if (byLanguage.contains(wanted)) {
        return byLanguage.value(wanted);
    }
    const QString second = wanted == QLatin1String("nb") ? QStringLiteral("no") : QString();
    for (const QString& key : {second, QStringLiteral("en"), QStringLiteral("fr")}) {
        if (byLanguage.contains(key)) {
            return byLanguage.value(key);
        }
    }
    return order.isEmpty() ? QString() : byLanguage.value(order.front());
}

} // namespace qm
