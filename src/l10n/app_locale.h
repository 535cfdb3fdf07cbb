#pragma once

// A locale as the interface handles it: a language code with an optional script and country,
// kept as given (QLocale would map unknown or deprecated codes to something else).

#include <QList>
#include <QLocale>
#include <QString>

namespace qm {

struct AppLocale {
    QString languageCode;
    QString scriptCode;
    QString countryCode;

    AppLocale() = default;
    explicit AppLocale(QString language, QString script = {}, QString country = {});

    // Reads "zh_Hant_TW", "en-GB", "pt_BR", "sr-Latn": a language, then a four-letter script
    // and/or a country, separated by "_" or "-". Other subtags are ignored.
    static AppLocale parse(const QString& tag);
    // The locale of a BCP 47 name of the system ("fr-CA").
    static AppLocale fromQLocale(const QLocale& locale);

    // The language code with a deprecated code replaced by its preferred value from the IANA
    // language subtag registry ("mo" gives "ro", "iw" gives "he").
    QString canonicalLanguageCode() const;

    // "zh_Hant_TW": the parts that are set, joined with "_".
    QString identifier() const;

    bool operator==(const AppLocale& other) const = default;
};

// The preferred value of a deprecated language code, or the code itself.
QString replaceDeprecatedLanguageCode(const QString& code);

// The user's preferred locales of the system, most preferred first.
QList<AppLocale> systemAppLocales();

} // namespace qm
