#pragma once

// Which language the program speaks: language codes from settings, the system and the account
// server; the catalogue lookup; and the ambient catalogue that engine code without a view uses.

#include "l10n/app_locale.h"
#include "l10n/generated/app_localizations.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace qm {

// Raised by lookupAppLocalizations for a language without a catalogue (a program fault: the
// delegate and the language resolution keep such locales away from the lookup).
class UnsupportedLocaleError : public std::invalid_argument {
public:
    explicit UnsupportedLocaleError(const AppLocale& locale);
};

// A new catalogue of the locale's language; the script and the country play no part.
std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const AppLocale& locale);

// The localisation delegate through which the root view installs the catalogue.
class AppLocalizationsDelegate {
public:
    // "de", "en", "es", "fr", "it", "nb", "nl", "pt", "ro", "tr", "zh".
    static const QStringList& supportedLanguageCodes();
    static bool isSupported(const AppLocale& locale);
    // Already completed: the catalogue is there in the same frame.
    static QFuture<std::shared_ptr<const AppLocalizations>> load(const AppLocale& locale);
    // Another delegate instance never reloads the catalogue; only a new locale does.
    static bool shouldReload() { return false; }
};

// Trims, keeps the part before the first "-" or "_", lower-cases it; "no", "nn" and "nob" give
// "nb". " pt_BR " gives "pt".
QString normalizeLanguageCode(const QString& code);

// The shipped languages in display order.
const QStringList& availableLanguageCodes();

// The normalised code when it is shipped; none for a blank or unshipped code.
std::optional<QString> shippedLanguageCode(const std::optional<QString>& code);

// "zh" gives Simplified Chinese (script "Hans"); any other code a locale of that language only.
AppLocale localeForLanguageCode(const QString& code);

// The first shipped language among the system's locales, else English.
AppLocale resolveSystemLocale(const std::optional<QList<AppLocale>>& locales);

// The stored choice when it is shipped, else the system's preference.
AppLocale resolveAppLocale(const std::optional<QString>& storedCode,
                           const std::optional<QList<AppLocale>>& systemLocales);

// The code given to the formatting routines, the account server and the engine ("zh" for
// zh_Hans, "nb" for "no").
QString intlLocaleName(const AppLocale& locale);

// The normalised language of a catalogue.
QString languageCodeOf(const AppLocalizations& catalogue);

// The catalogue of engine code without a view context. Until a locale is set it is the French
// catalogue.
std::shared_ptr<const AppLocalizations> ambientL10n();

// Makes the catalogue of `locale` the ambient one and its name the default formatting locale;
// nothing happens when both already are.
void setAmbientLocale(const AppLocale& locale);

// The default locale name of the formatting routines (numbers, dates, plurals); empty until
// setAmbientLocale.
QString defaultFormattingLocale();

namespace l10n::detail {
// Back to the state before any read or set.
void resetAmbientForTesting();
} // namespace l10n::detail

} // namespace qm
