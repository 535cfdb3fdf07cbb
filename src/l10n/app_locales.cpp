/*
 * Decides which language the interface uses and holds the process-wide catalogue for code that has
 * no view. Codes are first normalised, then checked against the languages that have both a
 * catalogue and a place in the display order; a stored choice is tried before the system's list.
 * The chosen locale leads to a catalogue through one lookup, which throws when there is none. The
 * ambient catalogue and the formatting locale name live together in one static state.
 */
#include "l10n/app_locales.h"

#include <QSet>

namespace qm {

namespace {

// Display order of the languages in the settings.
const QStringList kDisplayOrder{"fr", "nl", "en", "de", "es", "it", "pt", "tr", "ro", "zh", "nb"};

// The two fields can be out of step: the French default fills the catalogue alone and leaves the
// name empty.
struct Ambient {
    std::shared_ptr<const AppLocalizations> catalogue;
    QString formattingLocale;
};

Ambient& ambient()
{
    static Ambient state;
    return state;
}

} // namespace

UnsupportedLocaleError::UnsupportedLocaleError(const AppLocale& locale)
    : std::invalid_argument(
          QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                         "This is a fault in the generation of the catalogue: every language "
                         "that the lookup accepts needs a generated catalogue class.")
              .arg(locale.identifier())
              .toStdString())
{
}

std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const AppLocale& locale)
{
    // Deprecated codes are replaced first, so "mo" asks for the "ro" catalogue. A null result
    // becomes an exception, so callers never receive a null pointer.
    auto catalogue = l10n::createCatalogue(locale.canonicalLanguageCode());
    if (!catalogue)
        throw UnsupportedLocaleError(locale);
    return catalogue;
}

const QStringList& AppLocalizationsDelegate::supportedLanguageCodes()
{
    return l10n::catalogueLanguageCodes();
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale)
{
    // Only deprecated codes are mapped here; the folding of "no" and "nn" into "nb" belongs to
    // normalizeLanguageCode.
    return supportedLanguageCodes().contains(locale.canonicalLanguageCode());
}

QFuture<std::shared_ptr<const AppLocalizations>> AppLocalizationsDelegate::load(const AppLocale& locale)
{
    // The lookup runs before the future exists, so an unsupported locale throws straight to the
    // caller instead of being stored in the future.
    return QtFuture::makeReadyFuture(lookupAppLocalizations(locale));
}

QString normalizeLanguageCode(const QString& code)
{
    const QString trimmed = code.trimmed();
    qsizetype cut = trimmed.size();
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == u'-' || trimmed[i] == u'_') {
            // A leading separator cuts at 0, so "-de" gives an empty language.
            cut = i;
            break;
        }
    }
    const QString language = trimmed.left(cut).toLower();
    if (language == u"no" || language == u"nn" || language == u"nob")
        return QStringLiteral("nb");
    return language;
}

const QStringList& availableLanguageCodes()
{
    // Computed once, as the display order filtered by the supported codes. A language with a
    // catalogue but no entry in kDisplayOrder is left out, so adding a language means extending
    // that list too.
    static const QStringList codes = [] {
        QSet<QString> supported;
        for (const QString& code : AppLocalizationsDelegate::supportedLanguageCodes())
            supported.insert(replaceDeprecatedLanguageCode(code));
        QStringList out;
        for (const QString& code : kDisplayOrder) {
            if (supported.contains(code))
                out << code;
        }
        return out;
    }();
    return codes;
}

std::optional<QString> shippedLanguageCode(const std::optional<QString>& code)
{
    if (!code || code->trimmed().isEmpty())
        return std::nullopt;
    // Deprecated codes are not replaced here, so "mo" gives none; callers that want "ro" must
    // canonicalise beforehand, as resolveSystemLocale does.
    const QString normalized = normalizeLanguageCode(*code);
    if (!availableLanguageCodes().contains(normalized))
        return std::nullopt;
    return normalized;
}

AppLocale localeForLanguageCode(const QString& code)
{
    // An exact comparison, so the code must already be normalised: "zh_TW" would become the
    // language as a whole.
    if (code == u"zh")
        return AppLocale(QStringLiteral("zh"), QStringLiteral("Hans"));
    return AppLocale(code);
}

AppLocale resolveSystemLocale(const std::optional<QList<AppLocale>>& locales)
{
    if (locales) {
        for (const AppLocale& locale : *locales) {
            // Canonicalised before the shipped check, so for "ja_JP" then "mo_MD" the first is
            // passed over and the second resolves to "ro" when that is shipped.
            const QString canonical = locale.canonicalLanguageCode();
            if (canonical.trimmed().isEmpty())
                continue;
            if (const auto shipped = shippedLanguageCode(normalizeLanguageCode(canonical)))
                return localeForLanguageCode(*shipped);
        }
    }
    const QStringList& available = availableLanguageCodes();
    if (available.contains(QStringLiteral("en")) || available.isEmpty())
        return localeForLanguageCode(QStringLiteral("en"));
    // Reached only when some language is available but English is not. The available codes come
    // from the supported ones, so first() has an element to return.
    return localeForLanguageCode(AppLocalizationsDelegate::supportedLanguageCodes().first());
}

AppLocale resolveAppLocale(const std::optional<QString>& storedCode,
                           const std::optional<QList<AppLocale>>& systemLocales)
{
    if (const auto shipped = shippedLanguageCode(storedCode))
        return localeForLanguageCode(*shipped);
    return resolveSystemLocale(systemLocales);
}

QString intlLocaleName(const AppLocale& locale)
{
    return normalizeLanguageCode(locale.canonicalLanguageCode());
}

QString languageCodeOf(const AppLocalizations& catalogue)
{
    return normalizeLanguageCode(catalogue.localeName());
}

std::shared_ptr<const AppLocalizations> ambientL10n()
{
    Ambient& state = ambient();
    // Filled on first use and kept. The formatting name stays empty, since no locale has been
    // chosen yet.
    if (!state.catalogue)
        state.catalogue = lookupAppLocalizations(AppLocale(QStringLiteral("fr")));
    return state.catalogue;
}

void setAmbientLocale(const AppLocale& locale)
{
    Ambient& state = ambient();
    const QString name = intlLocaleName(locale);
    // Both must match: after the French default the catalogue may already fit while the name is
    // still empty, and setting "fr" must then go on to record it.
    if (state.catalogue && state.catalogue->localeName() == name && state.formattingLocale == name)
        return;
    // Looked up by the normalised name, so that "no" or "nn" get the Bokmål catalogue that their
    // name already says rather than a failed lookup.
    state.catalogue = lookupAppLocalizations(localeForLanguageCode(name));
    // Assigned after the lookup, so if that throws, the previous catalogue and name both stay in
    // place.
    state.formattingLocale = name;
}

QString defaultFormattingLocale()
{
    return ambient().formattingLocale;
}

namespace l10n::detail {
void resetAmbientForTesting()
{
    // Drops the catalogue too, so the next ambientL10n call looks up French again; pointers handed
    // out earlier keep their catalogue alive.
    ambient() = Ambient{};
}
} // namespace l10n::detail

} // namespace qm
