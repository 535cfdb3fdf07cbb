/*
 * Splits locale tags into language, script and country, and maps outdated language codes to
 * current ones. Names reported by the system go through the same parser as other tags. Parsing
 * keeps the language exactly as written; replacement is a separate table lookup made on request,
 * so a parsed locale still shows the code it came with.
 */
#include "l10n/app_locale.h"

#include <QHash>
#include <QStringList>

namespace qm {

namespace {

// Deprecated language subtags of the IANA Language Subtag Registry with their preferred values.
const QHash<QString, QString>& deprecatedLanguageCodes()
{
    // Built on the first call and shared by later ones. Keys match exactly, so "iw" is found but
    // "IW" is not.
    static const QHash<QString, QString> codes{
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},
        {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
        {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
        {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
        {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
        {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
        {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
        {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"},
        {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
        {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
        {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
        {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
        {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
        {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
        {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
        {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
    };
    return codes;
}

// Accepts ASCII letters only. The empty string passes the loop untouched, so the final return has
// to reject it.
bool isAlpha(const QString& s)
{
    for (QChar c : s) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return !s.isEmpty();
}

bool isDigits(const QString& s)
{
    for (QChar c : s) {
        if (!c.isDigit())
            return false;
    }
    return !s.isEmpty();
}

} // namespace

AppLocale::AppLocale(QString language, QString script, QString country)
    : languageCode(std::move(language)), scriptCode(std::move(script)), countryCode(std::move(country))
{
}

AppLocale AppLocale::parse(const QString& tag)
{
    QString t = tag.trimmed();
    // With a single separator left, "zh-Hant_TW" splits like "zh_Hant_TW". Empty parts are
    // dropped, so a tag of separators alone gives an empty locale.
    t.replace(u'-', u'_');
    const QStringList parts = t.split(u'_', Qt::SkipEmptyParts);
    AppLocale locale;
    if (parts.isEmpty())
        return locale;
    // Becomes the language without a check of its length, letters or case.
    locale.languageCode = parts[0];
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& p = parts[i];
        // A script counts only before a country: "zh_TW_Hant" yields country "TW" and no script.
        // Case is normalised, so "hANT" becomes "Hant".
        if (locale.scriptCode.isEmpty() && locale.countryCode.isEmpty() && p.size() == 4 && isAlpha(p)) {
            locale.scriptCode = p.left(1).toUpper() + p.mid(1).toLower();
        } else if (locale.countryCode.isEmpty()
                   && ((p.size() == 2 && isAlpha(p)) || (p.size() == 3 && isDigits(p)))) {
            // Reached by two letters or three digits: "en-gb" gives "GB", "es-419" gives "419".
            locale.countryCode = p.toUpper();
        } else {
            // The first part that fits neither role ends the scan, so in "de_1996_DE" the country
            // after "1996" is not read.
            break;
        }
    }
    return locale;
}

AppLocale AppLocale::fromQLocale(const QLocale& locale)
{
    return parse(locale.bcp47Name());
}

QString AppLocale::canonicalLanguageCode() const
{
    return replaceDeprecatedLanguageCode(languageCode);
}

QString AppLocale::identifier() const
{
    QStringList parts{languageCode};
    if (!scriptCode.isEmpty())
        parts << scriptCode;
    if (!countryCode.isEmpty())
        parts << countryCode;
    return parts.join(u'_');
}

QString replaceDeprecatedLanguageCode(const QString& code)
{
    return deprecatedLanguageCodes().value(code, code);
}

QList<AppLocale> systemAppLocales()
{
    QList<AppLocale> out;
    // Order matters here, because resolveSystemLocale takes the first entry that is shipped.
    for (const QString& name : QLocale::system().uiLanguages())
        out.append(AppLocale::parse(name));
    return out;
}

} // namespace qm
