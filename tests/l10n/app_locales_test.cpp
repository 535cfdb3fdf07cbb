/*
 * Pins how language tags turn into locales, how locales select a message catalogue, and how the
 * interface language is chosen. The tests run from parsing, through lookupAppLocalizations and the
 * delegate, to the language helpers that combine a stored choice with the system list. The last
 * groups cover two ways of reaching a catalogue: an ambient one shared across calls, which the
 * Ambient fixture resets around its tests, and one installed on a QObject and found through its
 * parents. Norwegian codes recur because the strict lookup and the language helpers treat them
 * differently.
 */
#include "l10n/app_locales.h"
#include "l10n/l10n_scope.h"

#include "qstring_printer.h"

#include <QObject>

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

namespace qm {
namespace {

// Keeps the order of the tags, which matters because resolveAppLocale is expected to take the
// first usable entry. An empty tag is not dropped: it becomes a default AppLocale in the list.
QList<AppLocale> locales(std::initializer_list<const char*> tags)
{
    QList<AppLocale> out;
    for (const char* tag : tags)
        out.append(AppLocale::parse(QString::fromLatin1(tag)));
    return out;
}

TEST(AppLocale, ParsesTags)
{
    // Both separators are accepted, outer blanks are trimmed and the script is put in title case.
    // A second part may be a script or a region: "sr-latn" gives script Latn with no region, while
    // "es-419" gives region 419 with no script.
    const std::vector<std::pair<QString, AppLocale>> cases{
        {"zh_Hant_TW", AppLocale("zh", "Hant", "TW")},
        {"en-GB", AppLocale("en", "", "GB")},
        {"sr-latn", AppLocale("sr", "Latn")},
        {"es-419", AppLocale("es", "", "419")},
        {"fr", AppLocale("fr")},
        {" pt_BR ", AppLocale("pt", "", "BR")},
        {"", AppLocale()},
    };
    for (const auto& [tag, expected] : cases)
        EXPECT_EQ(AppLocale::parse(tag), expected) << tag.toStdString();
    EXPECT_EQ(AppLocale("zh", "Hant", "TW").identifier(), QStringLiteral("zh_Hant_TW"));
    EXPECT_EQ(AppLocale("mo").canonicalLanguageCode(), QStringLiteral("ro"));
    EXPECT_EQ(AppLocale("iw").canonicalLanguageCode(), QStringLiteral("he"));
    EXPECT_EQ(AppLocale("kzj").canonicalLanguageCode(), QStringLiteral("dtp"));
    // "no" must stay as it is here. Folding it to "nb" belongs to normalizeLanguageCode, and the
    // lookup below relies on the difference.
    EXPECT_EQ(AppLocale("no").canonicalLanguageCode(), QStringLiteral("no"));
}

TEST(Lookup, PicksTheLanguageCatalogue)
{
    struct Case {
        AppLocale locale;
        const char* localeName;
        // A reference, because std::type_info cannot be copied. The objects typeid refers to last
        // until the program ends, so nothing dangles.
        const std::type_info& type;
    };
    const std::vector<Case> cases{
        {AppLocale("en", "", "GB"), "en", typeid(AppLocalizationsEn)},
        {AppLocale("mo"), "ro", typeid(AppLocalizationsRo)},
        {AppLocale("zh", "Hant"), "zh", typeid(AppLocalizationsZh)},
        {AppLocale("zh", "Hans"), "zh", typeid(AppLocalizationsZh)},
        {AppLocale("pt", "", "BR"), "pt", typeid(AppLocalizationsPt)},
        {AppLocale("pt", "", "PT"), "pt", typeid(AppLocalizationsPt)},
        {AppLocale("de"), "de", typeid(AppLocalizationsDe)},
        {AppLocale("es"), "es", typeid(AppLocalizationsEs)},
        {AppLocale("fr"), "fr", typeid(AppLocalizationsFr)},
        {AppLocale("it"), "it", typeid(AppLocalizationsIt)},
        {AppLocale("nb"), "nb", typeid(AppLocalizationsNb)},
        {AppLocale("nl"), "nl", typeid(AppLocalizationsNl)},
        {AppLocale("tr"), "tr", typeid(AppLocalizationsTr)},
    };
    for (const Case& c : cases) {
        const auto l = lookupAppLocalizations(c.locale);
        EXPECT_EQ(l->localeName(), QString::fromLatin1(c.localeName)) << c.locale.identifier().toStdString();
        // typeid on the dereferenced pointer gives the dynamic class, so a catalogue of the wrong
        // class fails even if it reports the expected name.
        EXPECT_EQ(typeid(*l), c.type) << c.locale.identifier().toStdString();
    }
    // Every lookup makes a new catalogue.
    EXPECT_NE(lookupAppLocalizations(AppLocale("en")), lookupAppLocalizations(AppLocale("en")));
}

TEST(Lookup, RejectsUnsupportedLanguages)
{
    // "iw" becomes "he", which has no catalogue. "no" and "nn" are refused although "nb" exists,
    // since the lookup does not fold Norwegian codes; callers wanting that go through the language
    // helpers.
    for (const char* tag : {"iw", "no", "nn", "sv_SE", "xx", ""}) {
        const AppLocale locale = AppLocale::parse(QString::fromLatin1(tag));
        EXPECT_FALSE(AppLocalizationsDelegate::isSupported(locale)) << tag;
        try {
            lookupAppLocalizations(locale);
            // Reached only when the lookup did not throw. The failure is non-fatal, so the
            // remaining tags are still tried.
            ADD_FAILURE() << tag << " was accepted";
        } catch (const UnsupportedLocaleError& e) {
            const std::string prefix = "AppLocalizations.delegate failed to load unsupported locale \""
                + locale.identifier().toStdString() + "\". ";
            // Only the start of the message is fixed; the text after it may change. substr
            // shortens its count to what is there, so a shorter message fails the comparison
            // instead of throwing.
            EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
        }
    }
    // "mo" is supported without being listed below, because it is matched by its canonical code
    // "ro".
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(AppLocale("mo")));
    EXPECT_EQ(AppLocalizationsDelegate::supportedLanguageCodes(),
              QStringList({"de", "en", "es", "fr", "it", "nb", "nl", "pt", "ro", "tr", "zh"}));
}

TEST(Lookup, DelegateLoadIsAlreadyComplete)
{
    auto future = AppLocalizationsDelegate::load(AppLocale("it"));
    // Must be fatal: result() on an unfinished future would block the test instead of failing it.
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result()->localeName(), QStringLiteral("it"));
    EXPECT_FALSE(AppLocalizationsDelegate::shouldReload());
}

TEST(Languages, NormalizesCodes)
{
    // Blanks, region, script and letter case are removed as well as Norwegian variants folded: "
    // nn_NO " comes down to "nn" and then "nb". Empty input stays empty.
    const std::vector<std::pair<QString, QString>> cases{
        {" pt_BR ", "pt"}, {"zh-Hans", "zh"}, {"NN", "nb"}, {"no", "nb"},
        {"nob", "nb"},     {"FR-ca", "fr"},   {"", ""},     {"en", "en"},
        {" nn_NO ", "nb"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(normalizeLanguageCode(code), expected) << code.toStdString();
}

TEST(Languages, ShippedCodes)
{
    // List equality depends on order, and this order differs from the alphabetical one of
    // supportedLanguageCodes.
    EXPECT_EQ(availableLanguageCodes(),
              QStringList({"fr", "nl", "en", "de", "es", "it", "pt", "tr", "ro", "zh", "nb"}));
    EXPECT_EQ(shippedLanguageCode(QStringLiteral("pt-PT")), QStringLiteral("pt"));
    EXPECT_EQ(shippedLanguageCode(QStringLiteral("nn")), QStringLiteral("nb"));
    // An unshipped code, a blank one and a missing one all give nullopt, so callers need a single
    // check for "no usable choice".
    EXPECT_EQ(shippedLanguageCode(QStringLiteral("xx")), std::nullopt);
    EXPECT_EQ(shippedLanguageCode(QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(shippedLanguageCode(std::nullopt), std::nullopt);
}

TEST(Languages, LocaleForCode)
{
    // Chinese is the case that gains a script: the locale carries Hans even though the catalogue
    // is named plain "zh".
    EXPECT_EQ(localeForLanguageCode(QStringLiteral("zh")), AppLocale("zh", "Hans"));
    EXPECT_EQ(localeForLanguageCode(QStringLiteral("fr")), AppLocale("fr"));
}

TEST(Languages, ResolvesTheAppLocale)
{
    struct Case {
        std::optional<QString> stored;
        std::optional<QList<AppLocale>> system;
        AppLocale expected;
    };
    // A stored code wins if it is shipped; otherwise the system locales are tried in order, and
    // English is the last resort. Stored "xx" with system tr_TR gives "tr", and sv_SE followed by
    // de_AT skips Swedish and gives "de". Regions are dropped, and zh_Hant_TW ends as zh with
    // Hans. A missing system list and an empty one behave alike.
    const std::vector<Case> cases{
        {std::nullopt, locales({"fr_CA", "en_US"}), AppLocale("fr")},
        {std::nullopt, locales({"sv_SE"}), AppLocale("en")},
        {std::nullopt, locales({"sv_SE", "de_AT"}), AppLocale("de")},
        {std::nullopt, locales({"nn_NO"}), AppLocale("nb")},
        {std::nullopt, locales({"mo"}), AppLocale("ro")},
        {std::nullopt, locales({"zh_Hant_TW"}), AppLocale("zh", "Hans")},
        {std::nullopt, locales({"", "it"}), AppLocale("it")},
        {std::nullopt, std::nullopt, AppLocale("en")},
        {std::nullopt, QList<AppLocale>{}, AppLocale("en")},
        {QStringLiteral("pt-PT"), locales({"fr"}), AppLocale("pt")},
        {QStringLiteral("xx"), locales({"tr_TR"}), AppLocale("tr")},
        {QStringLiteral(""), locales({"nl"}), AppLocale("nl")},
        {QStringLiteral("zh"), locales({"en"}), AppLocale("zh", "Hans")},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(resolveAppLocale(cases[i].stored, cases[i].system), cases[i].expected) << "case " << i;
}

TEST(Languages, IntlLocaleName)
{
    EXPECT_EQ(intlLocaleName(AppLocale("zh", "Hans")), QStringLiteral("zh"));
    // Unlike lookupAppLocalizations, which rejects "no", this maps it to "nb".
    EXPECT_EQ(intlLocaleName(AppLocale("no")), QStringLiteral("nb"));
    EXPECT_EQ(intlLocaleName(AppLocale("mo")), QStringLiteral("ro"));
    EXPECT_EQ(intlLocaleName(AppLocale("en", "", "GB")), QStringLiteral("en"));
    EXPECT_EQ(languageCodeOf(*lookupAppLocalizations(AppLocale("zh", "Hant"))), QStringLiteral("zh"));
}

class Ambient : public ::testing::Test {
protected:
    // The ambient locale outlives a single test, so it is cleared on both sides: before, so that
    // the French default can be observed whatever ran earlier, and after, so that no language
    // leaks into later tests.
    void SetUp() override { l10n::detail::resetAmbientForTesting(); }
    void TearDown() override { l10n::detail::resetAmbientForTesting(); }
};

TEST_F(Ambient, IsFrenchUntilALocaleIsSet)
{
    const auto first = ambientL10n();
    EXPECT_EQ(first->localeName(), QStringLiteral("fr"));
    EXPECT_EQ(typeid(*first), typeid(AppLocalizationsFr));
    // Repeated reads share one object, in contrast to lookupAppLocalizations.
    EXPECT_EQ(ambientL10n(), first);
    // The formatting locale stays empty until a locale is set, even though the catalogue is
    // already French.
    EXPECT_EQ(defaultFormattingLocale(), QString());
    // What engine code reads before the interface sets a language: sizes and the trash suffix.
    EXPECT_EQ(first->i18nSizeKilobytes(QStringLiteral("1,5")), QStringLiteral("1,5 Ko"));
    EXPECT_EQ(first->i18nRestoredSuffix(), QStringLiteral("restauré"));
}

TEST_F(Ambient, SettingTheLocaleFollowsTheLanguage)
{
    setAmbientLocale(AppLocale("zh", "Hant"));
    const auto zh = ambientL10n();
    EXPECT_EQ(zh->localeName(), QStringLiteral("zh"));
    EXPECT_EQ(defaultFormattingLocale(), QStringLiteral("zh"));
    // The same language again looks nothing up.
    setAmbientLocale(AppLocale("zh", "Hans"));
    // Since a lookup makes a new catalogue each time, getting the same pointer back shows that
    // none took place. Hant and Hans both reduce to "zh", so a change of script alone counts as no
    // change.
    EXPECT_EQ(ambientL10n(), zh);
    // Works although a direct lookup of "no" throws, so the code has to be folded to "nb" first.
    setAmbientLocale(AppLocale("no"));
    EXPECT_EQ(ambientL10n()->localeName(), QStringLiteral("nb"));
    EXPECT_EQ(defaultFormattingLocale(), QStringLiteral("nb"));
}

TEST(Scope, OfFindsTheNearestScope)
{
    // Parents are declared before children so that the children are destroyed first and detach
    // themselves. In the reverse order a parent would try to delete an object living on the stack.
    QObject root;
    QObject middle(&root);
    QObject leaf(&middle);
    // Has to come before any scope is installed, as it checks that a search reaching the top
    // without a match throws.
    EXPECT_THROW(AppLocalizations::of(&leaf), std::logic_error);
    installL10nScope(&root, lookupAppLocalizations(AppLocale("de")));
    EXPECT_EQ(AppLocalizations::of(&leaf).localeName(), QStringLiteral("de"));
    installL10nScope(&middle, lookupAppLocalizations(AppLocale("tr")));
    // The scope on middle now hides the one on root for leaf. Root itself still answers "de",
    // which shows that the search starts at the object passed in and goes only upwards.
    EXPECT_EQ(AppLocalizations::of(&leaf).localeName(), QStringLiteral("tr"));
    EXPECT_EQ(AppLocalizations::of(&root).localeName(), QStringLiteral("de"));
}

} // namespace
} // namespace qm
