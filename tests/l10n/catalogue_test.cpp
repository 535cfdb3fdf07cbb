/*
 * Checks the English catalogue against its JSON data, spot-checks wordings in English and a few
 * other languages, and tests the plural and digit-grouping functions by themselves. Tests that
 * cover the whole catalogue walk the name tables of members(), while the others call getters on a
 * catalogue that lookupAppLocalizations returns for a locale. Expected texts come either from the
 * data file, parsed anew in each test that needs it, or from literals in the tables here. The last
 * two tests pass a bare locale code to choosePluralForm and formatGroupedInteger, so a failure
 * there points at a rule and not at a text.
 */
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/message_format.h"

#include "catalogue_members.h"
#include "qstring_printer.h"

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qm {
namespace {

using l10n::PluralForm;

using l10n_test::Members;
using l10n_test::members;

nlohmann::ordered_json englishData()
{
    // The directory macro must expand to a string literal, because it is joined to the file name
    // at compile time.
    QFile f(QStringLiteral(QM_L10N_DATA_DIR "/app_en.json"));
    // A function that returns a value cannot use ASSERT_TRUE, so a failed open is recorded and the
    // code goes on. The parser then gets empty input and throws, which ends the calling test.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return nlohmann::ordered_json::parse(f.readAll().toStdString());
}

std::shared_ptr<const AppLocalizations> english()
{
    return lookupAppLocalizations(AppLocale(QStringLiteral("en")));
}

TEST(Catalogue, HasEveryKeyOfTheData)
{
    const Members& m = members();
    // The names are held in a set, so one that is listed twice counts once here.
    EXPECT_EQ(size_t(AppLocalizations::kMessageCount), m.catalogueKeys.size());
    int plain = 0;
    int withArgs = 0;
    for (const std::string& key : m.catalogueKeys) {
        plain += m.plain.count(key) ? 1 : 0;
        withArgs += m.methods.count(key) ? 1 : 0;
    }
    // Every key is either a plain text or a message with arguments, never both or neither.
    EXPECT_EQ(size_t(plain + withArgs), m.catalogueKeys.size());

    std::set<std::string> dataKeys;
    const auto data = englishData();
    for (auto it = data.begin(); it != data.end(); ++it) {
        // Names that begin with '@' are data about the file or about a message, such as
        // "@@locale", and have no member of their own.
        if (it.key()[0] != '@')
            dataKeys.insert(it.key());
    }
    // Comparing whole sets catches a key that is absent on either side, and the order of the keys
    // in the file does not matter.
    EXPECT_EQ(dataKeys, m.catalogueKeys);
}

TEST(Catalogue, EveryPlainKeyGivesItsEnglishTextExactly)
{
    const auto en = english();
    const auto data = englishData();
    for (const auto& [name, get] : members().plain) {
        // The plain table also holds aliases and added keys. They have no entry in the data, and
        // data.at would throw for them.
        if (!members().catalogueKeys.count(name))
            continue;
        QString expected = QString::fromStdString(data.at(name).get<std::string>());
        // The message syntax writes an apostrophe as two, so "can''t" in the data has to come out
        // as "can't". Without this step each such text would be reported as different.
        expected.replace(QStringLiteral("''"), QStringLiteral("'"));
        EXPECT_EQ(get(*en), expected) << name;
    }
}

// The host library is the Library in English, and the English texts are English throughout.
TEST(Catalogue, EnglishTextsUseNoFrenchWordsOfTheProgram)
{
    // The word boundaries keep longer words out: "Parc" is found, "Parcel" is not. The match is
    // case-sensitive.
    const QRegularExpression french(QStringLiteral("\\b(Parc|Texte)\\b"));
    const auto data = englishData();
    for (auto it = data.begin(); it != data.end(); ++it) {
        // Entries that are not strings are passed over before get<std::string>() is called, since
        // that call throws on another JSON type.
        if (it.key().front() == '@' || !it.value().is_string()) {
            continue;
        }
        const QString text = QString::fromStdString(it.value().get<std::string>());
        EXPECT_FALSE(french.match(text).hasMatch()) << it.key() << ": " << text.toStdString();
    }
}

TEST(Catalogue, EveryMemberResolvesInEveryLanguage)
{
    for (const QString& code : AppLocalizationsDelegate::supportedLanguageCodes()) {
        const auto l = lookupAppLocalizations(AppLocale(code));
        // Both tables have the same type, so one loop can take them through pointers. Members with
        // arguments are called here with the samples, a count of 3 and "ARG".
        for (const auto* group : {&members().plain, &members().methods}) {
            for (const auto& [name, get] : *group) {
                const QString text = get(*l);
                EXPECT_FALSE(text.trimmed().isEmpty()) << code.toStdString() << " " << name;
                // The sample values hold no braces, so a brace in the result comes from the
                // message itself, as when a placeholder was left unreplaced.
                EXPECT_FALSE(text.contains(u'{') || text.contains(u'}'))
                    << code.toStdString() << " " << name << ": " << text.toStdString();
            }
        }
    }
}

TEST(Catalogue, SpotTextsAcrossTheScreens)
{
    const auto en = english();
    // The literals become QString through its constructor from const char*, which reads UTF-8.
    // This lets "…", "›" and the curly quotation marks stand in the table as they are.
    const std::vector<std::pair<QString, QString>> cases{
        {en->actionConnectVia(), "Connect via…"},
        {en->vaultUnlockTitle(), "Unlock the vault"},
        {en->accountTitle(), "Account and sync"},
        {en->linkConnected(), "Connected"},
        {en->trayQuitApp(), "Quit Quillmere"},
        {en->trashTitle(), "Trash"},
        {en->dataQueryPlaceholder(), "Write a query, then Run. A selection runs only the selection."},
        {en->devInspNoSelection(), "Select an element in the tree, or with “Pick an element” in the page."},
        {en->cliSecondFactorRequiredHint(), "Account › Two factor authentication, or Account › Passkeys."},
        {en->mcpAutoRunWarning(),
         "Warning: any command Claude asks for will run on your servers at once, without a question. "
         "Every command stays in the log and in the bell. Turn it off at any time, or « Cut everything »."},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
}

TEST(Catalogue, KeepsTypographicCharacters)
{
    const auto en = english();
    EXPECT_EQ(en->actionAuthorizeDevices(), QStringLiteral("Authorize my devices…"));
    EXPECT_EQ(en->settingsEditorShortcut(), QStringLiteral("“Editor” shortcut in the side rail"));
    EXPECT_EQ(en->ownerTitle(QStringLiteral("notes.txt")), QStringLiteral("Owner of “notes.txt”"));
    EXPECT_EQ(en->remoteAccessListeningActive(3),
              QStringLiteral("Reachable from your devices · 3 sessions in progress"));
    EXPECT_EQ(en->remoteAccessNoMultiplexer(),
              QStringLiteral("Install tmux for resuming and mirroring the sessions opened from your "
                             "devices. Without it they only show under « On your other devices », "
                             "with no resume."));
    // Only the path through the settings is fixed here, so the rest of the hint may be reworded
    // without touching this test.
    EXPECT_TRUE(en->deviceHostNoRelayHint(QStringLiteral("pc"))
                    .contains(QStringLiteral("Settings › Sessions › Remote access")));
    EXPECT_EQ(en->deleteConfirm(QStringLiteral("db")), QStringLiteral("Delete \"db\"? Irreversible."));
    // section with a start of 1 and no end gives everything after the first colon: "a:~$ " would
    // give "~$ ". The space at the end is part of the expected prompt and must not be trimmed.
    EXPECT_EQ(en->settingsPreviewPrompt().section(u':', 1), QStringLiteral("~$ "));
}

TEST(Catalogue, ArgumentsGoInTheirPlaces)
{
    const auto en = english();
    EXPECT_EQ(en->updateRequiredBody(QStringLiteral("1.3.0"), QStringLiteral("1.4.0")),
              QStringLiteral("This version of Quillmere (1.3.0) is no longer supported. Install "
                             "version 1.4.0 or later to continue."));
    // Ordinary counts are written without grouping: 1234 gives "1234", not "1,234". A negative
    // count keeps its sign and takes the plural wording. Grouped numbers are tested with pwnedBody
    // further down.
    EXPECT_EQ(en->filesCount(1234), QStringLiteral("1234 items"));
    EXPECT_EQ(en->itemsCount(1000000), QStringLiteral("1000000 items"));
    EXPECT_EQ(en->itemsCount(-5), QStringLiteral("-5 items"));
    EXPECT_EQ(en->i18nSizeKilobytes(QStringLiteral("1.5")), QStringLiteral("1.5 KB"));
    // Values of any kind are shown through their text form.
    EXPECT_EQ(en->createdOnDevice(42), QStringLiteral("Created on 42"));
    // The first argument both chooses the wording and is shown, while the second is put in
    // unchanged. With 2 the noun is "hosts", with 1 it is "host".
    EXPECT_EQ(en->cliPolicyHosts(2, QStringLiteral("a, b")), QStringLiteral("2 hosts: a, b"));
    EXPECT_EQ(en->cliPolicyHosts(1, QStringLiteral("a")), QStringLiteral("1 host: a"));
}

TEST(Catalogue, PluralFormsInEnglish)
{
    const auto en = english();
    // The call is kept in a function so that it runs inside the loop, where a failure can name its
    // row. The lambdas capture the local catalogue pointer by reference, so the table must not
    // outlive it.
    struct Case {
        std::function<QString()> text;
        QString expected;
    };
    // The rows for 0 show two kinds of message. One with a text of its own for zero uses it, as in
    // "no row affected"; one without falls to the general wording and shows the digit, as in "0
    // kept sessions". Where there are two numbers, the first one chooses the wording: (1, 12)
    // gives "1 row · 12 ms".
    const std::vector<Case> cases{
        {[&] { return en->keptSessionsCount(0); }, "0 kept sessions"},
        {[&] { return en->keptSessionsCount(1); }, "1 kept session"},
        {[&] { return en->keptSessionsCount(2); }, "2 kept sessions"},
        {[&] { return en->dataQueryAffected(0); }, "no row affected"},
        {[&] { return en->dataQueryAffected(1); }, "1 row affected"},
        {[&] { return en->dataQueryAffected(2); }, "2 rows affected"},
        {[&] { return en->dataQueryResult(1, 12); }, "1 row · 12 ms"},
        {[&] { return en->dataQueryResult(0, 5); }, "no row · 5 ms"},
        {[&] { return en->dataQueryResult(7, 5); }, "7 rows · 5 ms"},
        {[&] { return en->cliSummary(1, 0); }, "1 machine, 0 online"},
        {[&] { return en->cliSummary(4, 2); }, "4 machines, 2 online"},
        {[&] { return en->groupsCount(0); }, "no groups"},
        {[&] { return en->keptTerminateAllConfirm(1, "web"); }, "Terminate the kept session of web?"},
        {[&] { return en->keptTerminateAllConfirm(3, "web"); }, "Terminate the 3 kept sessions of web?"},
        {[&] { return en->uploadDone(1000000); }, "1000000 files sent to the home directory"},
        {[&] { return en->uploadDone(-1); }, "-1 files sent to the home directory"},
        {[&] { return en->cliExpiryDays(1); }, "1 days"},
        {[&] { return en->hostsCount(1); }, "1 host"},
        {[&] { return en->hostsCount(12); }, "12 hosts"},
        {[&] { return en->deleteManyConfirm(1); }, "Delete 1 item? Irreversible."},
        {[&] { return en->deleteManyConfirm(3); }, "Delete 3 items? Irreversible."},
        {[&] { return en->itemsCount(1); }, "1 item"},
        {[&] { return en->filesUploaded(1, "/srv"); }, "1 file uploaded into /srv"},
        {[&] { return en->hostsUsingIdentity(1); }, "1 host uses this identity"},
        {[&] { return en->trashEmptyConfirm(1, "4 KB"); }, "Permanently delete 1 item (4 KB)? This cannot be undone."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].text(), cases[i].expected) << "case " << i;
}

// A single host or item is not counted in the plural in the languages that make the difference.
TEST(Catalogue, OneHostAndOneItemInEachLanguage)
{
    struct Case {
        const char* language;
        QString host;
        QString item;
    };
    // Spanish and Dutch write the single host just as English does, so for these two it is the
    // deletion text that shows that the right language answered. Case is named in each element
    // because the loop deduces its list type from them.
    for (const Case& c : {Case{"fr", "1 hôte", "Supprimer 1 élément ? Irréversible."}, Case{"de", "1 Host", "1 Eintrag löschen? Unwiderruflich."},
                          Case{"es", "1 host", "¿Eliminar 1 elemento? Irreversible."}, Case{"nl", "1 host", "1 item verwijderen? Onomkeerbaar."}}) {
        const auto l10n = lookupAppLocalizations(AppLocale(QString::fromLatin1(c.language)));
        EXPECT_EQ(l10n->hostsCount(1), c.host) << c.language;
        EXPECT_EQ(l10n->deleteManyConfirm(1), c.item) << c.language;
        EXPECT_NE(l10n->hostsCount(2), c.host) << c.language;
    }
}

TEST(Catalogue, GroupedCountFollowsTheLocale)
{
    // Takes the fourth word, counted from 0 and split at plain spaces. A change of wording that
    // moves the number breaks this check even if the grouping is right.
    EXPECT_EQ(english()->pwnedBody(1234567).section(u' ', 3, 3), QStringLiteral("1,234,567"));
    // The other languages speak English for now, but already group by their own locale.
    const auto fr = lookupAppLocalizations(AppLocale(QStringLiteral("fr")));
    EXPECT_TRUE(fr->pwnedBody(1000000).contains(QStringLiteral("1\u202F000\u202F000")));
    // Four digits are grouped too, whatever the locale's minimum grouping says.
    const auto es = lookupAppLocalizations(AppLocale(QStringLiteral("es")));
    // The spaces around the number make sure that the whole of it is compared: " 1.234 " is not
    // found in a text that says "11.234".
    EXPECT_TRUE(es->pwnedBody(1234).contains(QStringLiteral(" 1.234 "))) << es->pwnedBody(1234).toStdString();
}

TEST(Catalogue, SelectPicksTheCaseByName)
{
    const auto en = english();
    // A value is compared exactly, capitals included, so "FaceId" falls to the general text. Where
    // the value has a full stop, the part after the last one counts: "QuickUnlockKind.touchId" is
    // read as "touchId", while "faceId." leaves an empty name and falls to the general text too.
    const std::vector<std::pair<QString, QString>> cases{
        {"windowsHello", "Enable Windows Hello"},
        {"faceId", "Enable Face ID"},
        {"deviceCredential", "Enable the device code"},
        {"QuickUnlockKind.touchId", "Enable Touch ID"},
        {"FaceId", "Enable quick unlock"},
        {"none", "Enable quick unlock"},
        {"", "Enable quick unlock"},
        {"faceId.", "Enable quick unlock"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(en->actionEnableQuickUnlock(value), expected) << value.toStdString();
    EXPECT_EQ(en->actionUnlockWith(QStringLiteral("fingerprint")),
              QStringLiteral("Unlock with fingerprint or face"));
    EXPECT_EQ(en->vaultQuickUnlockKindName(QStringLiteral("other")), QStringLiteral("Biometrics"));
}

TEST(Catalogue, HostKeyChangedFirstSentenceIsCutBeforeTheAddressGoesIn)
{
    const auto en = english();
    // The address has full stops of its own. Cutting the finished text at the first one would
    // leave "The key of admin@10.", so the end of the sentence has to be found without regard to
    // what the arguments hold.
    EXPECT_EQ(en->hostKeyChangedBodyFirstSentence(QStringLiteral("admin@10.0.0.5:2222"), QStringLiteral("?")),
              QStringLiteral("The key of admin@10.0.0.5:2222 does not match the one recorded on ?."));
    // The full message must run on to its last sentence, which shows that only the other getter
    // shortens it.
    EXPECT_TRUE(en->hostKeyChangedBody(QStringLiteral("h"), QStringLiteral("d"))
                    .endsWith(QStringLiteral("until the recorded key is forgotten.")));
}

TEST(Catalogue, AliasesAnswerWithTheirTarget)
{
    const auto en = english();
    // The first two checks compare two getters with each other, so they still hold after the
    // shared wording is changed. The ones below fix the text itself and must be updated with it.
    EXPECT_EQ(en->recoveryKeyTitle(), en->vaultRecoveryKeyTitle());
    EXPECT_EQ(en->actionDeny(), en->actionRefuse());
    EXPECT_EQ(en->emptySearchTitle(), QStringLiteral("No result"));
    EXPECT_EQ(en->settingsTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(en->actionAllow(), QStringLiteral("Allow"));
    EXPECT_EQ(en->filterHint(), QStringLiteral("Filter"));
    EXPECT_EQ(en->devValue(), QStringLiteral("Value"));
    EXPECT_EQ(en->browserHistoryMenu(), QStringLiteral("History"));
}

TEST(Catalogue, PlainTextsAllocateNothing)
{
    const auto en = english();
    // The same constant storage on every call.
    EXPECT_EQ(en->actionCancel().constData(), en->actionCancel().constData());
}

// Plural categories of the shipped locales, with the explicit 0, 1 and 2 forms first.
TEST(PluralRules, ChoosesFormsByLocale)
{
    // Turns a form into one bit of a mask that says which forms a message has texts for. The
    // numeric value of each form must therefore stay below the width of unsigned.
    const auto bit = [](PluralForm f) { return 1u << static_cast<unsigned>(f); };
    const unsigned oneOther = bit(PluralForm::One) | bit(PluralForm::Other);
    const unsigned zeroOneOther = oneOther | bit(PluralForm::Zero);
    const unsigned oneFewOther = oneOther | bit(PluralForm::Few);
    const unsigned other = bit(PluralForm::Other);
    struct Case {
        const char* locale;
        qint64 count;
        unsigned available;
        PluralForm expected;
    };
    // An explicit form for the exact number wins if the mask has it, then the category of the
    // locale, then Other. French 0 with Zero available gives Zero, without it One. Romanian 101
    // leaves 1 after division by 100 and is Few, 120 leaves 20 and is Other; 2 is Few, but becomes
    // Other when the mask has no Few. For negative counts, -99 leaves 1 and -181 leaves 19, both
    // Few, while -119 leaves 81 and is Other.
    const std::vector<Case> cases{
        {"en", 0, zeroOneOther, PluralForm::Zero},
        {"en", 0, oneOther, PluralForm::Other},
        {"en", 1, oneOther, PluralForm::One},
        {"en", 2, oneOther, PluralForm::Other},
        {"en", -1, oneOther, PluralForm::Other},
        {"de", 1, oneOther, PluralForm::One},
        {"tr", 0, oneOther, PluralForm::Other},
        {"fr", 0, oneOther, PluralForm::One},
        {"pt", 0, oneOther, PluralForm::One},
        {"fr", 0, zeroOneOther, PluralForm::Zero},
        {"fr", 1000000, oneOther, PluralForm::Other},
        {"es", 1000000, oneOther, PluralForm::Other},
        {"it", 2, oneOther, PluralForm::Other},
        {"ro", 0, oneFewOther, PluralForm::Few},
        {"ro", 2, oneFewOther, PluralForm::Few},
        {"ro", 19, oneFewOther, PluralForm::Few},
        {"ro", 101, oneFewOther, PluralForm::Few},
        {"ro", 119, oneFewOther, PluralForm::Few},
        {"ro", 20, oneFewOther, PluralForm::Other},
        {"ro", 100, oneFewOther, PluralForm::Other},
        {"ro", 120, oneFewOther, PluralForm::Other},
        {"ro", 2, oneOther, PluralForm::Other},
        {"ro", 1, oneFewOther, PluralForm::One},
        // Negative counts: the remainder modulo 100 is the non-negative one.
        {"ro", -1, oneFewOther, PluralForm::Other},
        {"ro", -99, oneFewOther, PluralForm::Few},
        {"ro", -181, oneFewOther, PluralForm::Few},
        {"ro", -119, oneFewOther, PluralForm::Other},
        {"de", -99, oneOther, PluralForm::Other},
        {"zh", 1, oneOther, PluralForm::One},
        {"zh", 1, other, PluralForm::Other},
        {"zh", 0, other, PluralForm::Other},
        {"nb", 1, oneOther, PluralForm::One},
        {"nl", 5, oneOther, PluralForm::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(l10n::choosePluralForm(QString::fromLatin1(c.locale), c.count, c.available), c.expected)
            << c.locale << " " << c.count;
    }
}

TEST(DecimalFormat, GroupsByLocale)
{
    // The separators look alike on screen but differ: French uses the narrow no-break space
    // U+202F, Norwegian the no-break space U+00A0. Norwegian also writes the minus sign U+2212,
    // where German keeps the ASCII hyphen. Grouping begins at four digits, so 999 is left as it is
    // and 1234 becomes "1.234" in Spanish and Portuguese.
    const std::vector<std::tuple<const char*, qint64, QString>> cases{
        {"en", 1234567, "1,234,567"},
        {"en", 999, "999"},
        {"en", 1000, "1,000"},
        {"de", 1000000, "1.000.000"},
        {"ro", 1000000, "1.000.000"},
        {"fr", 1000000, "1\u202F000\u202F000"},
        {"nb", 1000000, "1\u00A0000\u00A0000"},
        {"nb", -1000, "\u22121\u00A0000"},
        {"zh", 1000000, "1,000,000"},
        {"de", -1000, "-1.000"},
        {"es", 1234, "1.234"},
        {"es", 999, "999"},
        {"pt", 1234, "1.234"},
    };
    for (const auto& [locale, value, expected] : cases)
        EXPECT_EQ(l10n::formatGroupedInteger(QString::fromLatin1(locale), value), expected) << locale << value;
}

} // namespace
} // namespace qm
