/*
 * Builds the web addresses of the site's pages and the support mail link. Each page function
 * passes its key to page(), which reduces the language tag to a site language and looks up the
 * translated path segment.
 */
#include "core/store_links.h"

#include <QHash>
#include <QStringList>

// Build settings: the maker's web site and support mailbox.
#ifndef QM_WEB_SITE_URL
#define QM_WEB_SITE_URL "https://quillmere.app"
#endif
#ifndef QM_SUPPORT_MAIL
#define QM_SUPPORT_MAIL "support@quillmere.app"
#endif

namespace qm::StoreLinks {

namespace {

using Row = QHash<QString, QString>;

// Path segment of each page per site language; a language missing from a row uses "en".
const QHash<QString, Row>& pages()
{
    // The keys must match those the page functions pass, and each row needs an "en" entry as its
    // fallback.
    static const QHash<QString, Row> table = {
        {QStringLiteral("privacy"),
         {{"en", "privacy"}, {"fr", "confidentialite"}, {"nl", "privacy"}, {"de", "datenschutz"}, {"es", "privacidad"},
          {"it", "privacy"}, {"pt", "privacidade"}, {"tr", "gizlilik"}, {"ro", "confidentialitate"}, {"zh", "privacy"},
          {"nb", "personvern"}}},
        {QStringLiteral("terms"),
         {{"en", "terms"}, {"fr", "conditions"}, {"nl", "voorwaarden"}, {"de", "nutzungsbedingungen"},
          {"es", "condiciones"}, {"it", "termini"}, {"pt", "termos"}, {"tr", "kosullar"}, {"ro", "termeni"},
          {"zh", "terms"}, {"nb", "vilkar"}}},
        {QStringLiteral("contact"),
         {{"en", "contact"}, {"fr", "contact"}, {"nl", "contact"}, {"de", "kontakt"}, {"es", "contacto"},
          {"it", "contatti"}, {"pt", "contacto"}, {"tr", "iletisim"}, {"ro", "contact"}, {"zh", "contact"},
          {"nb", "kontakt"}}},
        {QStringLiteral("delete_account"), {{"en", "delete-account"}, {"fr", "supprimer-mon-compte"}}},
    };
    return table;
}

QUrl page(const QString& key, const QString& languageTag)
{
    const QString language = siteLocale(languageTag);
    const Row& row = pages()[key];
    // Only the segment falls back, not the language part: deleteAccount("de") ends in
    // "/de/delete-account".
    const QString segment = row.value(language, row.value(QStringLiteral("en")));
    return QUrl(QStringLiteral(QM_WEB_SITE_URL) + QLatin1Char('/') + language + QLatin1Char('/') + segment);
}

} // namespace

QString siteLocale(const QString& languageTag)
{
    static const QStringList languages = {"fr", "nl", "en", "de", "es", "it", "pt", "tr", "ro", "zh", "nb"};
    QString language = languageTag.toLower();
    // Keeps the part before the first separator: "pt-BR" gives "pt" and "zh_Hant_TW" gives "zh".
    for (qsizetype i = 0; i < language.size(); ++i) {
        if (language.at(i) == QLatin1Char('-') || language.at(i) == QLatin1Char('_')) {
            language.truncate(i);
            break;
        }
    }
    // Norwegian has one site language. This comes before the list check, which knows neither code
    // and would give "en".
    if (language == QStringLiteral("no") || language == QStringLiteral("nn")) {
        return QStringLiteral("nb");
    }
    // An empty tag or a language the site lacks, such as "pl", gives "en".
    return languages.contains(language) ? language : QStringLiteral("en");
}

QUrl privacy(const QString& languageTag)
{
    return page(QStringLiteral("privacy"), languageTag);
}

QUrl terms(const QString& languageTag)
{
    return page(QStringLiteral("terms"), languageTag);
}

QUrl contact(const QString& languageTag)
{
    return page(QStringLiteral("contact"), languageTag);
}

QUrl deleteAccount(const QString& languageTag)
{
    return page(QStringLiteral("delete_account"), languageTag);
}

QUrl supportMail()
{
    // The literals are joined at compile time, so QM_SUPPORT_MAIL must be a string literal, not an
    // expression.
    return QUrl(QStringLiteral("mailto:" QM_SUPPORT_MAIL "?subject=Quillmere"));
}

} // namespace qm::StoreLinks
