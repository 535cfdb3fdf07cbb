// The language catalogues: the texts each language must give exactly, the typography of each
// language over every text, and the messages that other code reads beyond their display.

#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"

#include "catalogue_members.h"
#include "qstring_printer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace qm {
namespace {

using l10n_test::members;

// Every language but English.
QStringList translatedLanguages()
{
    // Taken from the catalogue's own list, so a new language enters the tests below by itself. It
    // then needs its file of fixed texts, or GiveTheirFixedTextsExactly stops at it.
    QStringList out = AppLocalizationsDelegate::supportedLanguageCodes();
    out.removeAll(QStringLiteral("en"));
    return out;
}

std::shared_ptr<const AppLocalizations> catalogue(const QString& code)
{
    return lookupAppLocalizations(localeForLanguageCode(code));
}

// Every text a catalogue can give, with the cases of its plurals: each member called with a count
// of 0, 1 and 3 (texts get "ARG").
std::vector<std::pair<std::string, QString>> everyText(const AppLocalizations& l)
{
    // A list of pairs and not a map, because a member with arguments appears three times under the
    // same name.
    std::vector<std::pair<std::string, QString>> out;
    for (const auto& [name, get] : members().plain)
        out.emplace_back(name, get(l));
    for (const auto& [name, get] : members().methods) {
        out.emplace_back(name, get(l));
        for (int count : {0, 1}) {
            // The count goes to the first parameter and "ARG" to the next four, each converted to
            // the type that the member takes. An integer in a later place therefore gets 0, since
            // "ARG" is not a number, and a text in the first place gets "0" or "1".
            const QVariantList args{count, QStringLiteral("ARG"), QStringLiteral("ARG"),
                                    QStringLiteral("ARG"), QStringLiteral("ARG")};
            out.emplace_back(name, members().invoke.at(name)(l, args));
        }
    }
    return out;
}

TEST(Languages, GiveTheirFixedTextsExactly)
{
    for (const QString& code : translatedLanguages()) {
        QFile f(QStringLiteral(QM_L10N_TEST_DATA_DIR "/fixed_texts_%1.json").arg(code));
        // A language without its file ends the whole test, so the languages after it are not
        // checked in that run.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << code.toStdString() << ": no fixed texts";
        const auto l = catalogue(code);
        // Each entry is an array of three: the name of the member, the array of its arguments, and
        // the exact text expected.
        for (const QJsonValue& value : QJsonDocument::fromJson(f.readAll()).array()) {
            const QJsonArray c = value.toArray();
            const std::string key = c[0].toString().toStdString();
            // Checked before the lookup because at() throws for a name that is not there, and the
            // message here says which language and key are concerned.
            ASSERT_TRUE(members().invoke.count(key)) << code.toStdString() << ": no member " << key;
            const QString text = members().invoke.at(key)(*l, c[1].toArray().toVariantList());
            EXPECT_EQ(text, c[2].toString()) << code.toStdString() << " " << key;
        }
    }
}

// A pattern that must not be found, with the words that describe the fault in a failure message.
// The exceptions default to none, so that most rows can be written with two values.
struct LintRule {
    const char* what;
    QRegularExpression forbidden;
    // Keys that the language's style names as the exception to this rule.
    std::set<std::string> except = {};
};

// Typography of each language: patterns that no text of the language may hold.
const std::map<QString, std::vector<LintRule>>& lintRules()
{
    static const std::map<QString, std::vector<LintRule>> rules{
        {"de",
         {{"a space before : or ?", QRegularExpression(u"\\w [:?](\\s|$)"_qs)},
          {"quotation marks other than „…“", QRegularExpression(u"[\"\u00AB\u00BB\u201D]"_qs)},
          {"a percent sign without a space", QRegularExpression(u"\\w%"_qs)},
          {"an exclamation mark", QRegularExpression(u"!"_qs)},
          {"an en or em dash", QRegularExpression(u"[\u2013\u2014]"_qs)}}},
        {"es",
         {{"a question without ¿", QRegularExpression(u"^[^\u00BF]*\\?"_qs)},
          {"a space before : or ?", QRegularExpression(u"\\w [:?](\\s|$)"_qs)},
          {"quotation marks other than « »", QRegularExpression(u"[\"\u201C\u201D\u201E]"_qs)},
          {"a space inside « »", QRegularExpression(u"\u00AB | \u00BB"_qs), {"passwordChangeBannerText"}},
          {"an exclamation mark", QRegularExpression(u"[!\u00A1]"_qs)}}},
        {"it",
         {{"a space before : or ?", QRegularExpression(u"\\w [:?](\\s|$)"_qs)},
          {"quotation marks other than « »", QRegularExpression(u"[\"\u201C\u201D\u201E]"_qs)},
          {"a space inside « »", QRegularExpression(u"\u00AB | \u00BB"_qs), {"passwordChangeBannerText"}},
          {"a typographic apostrophe", QRegularExpression(u"[\u2018\u2019]"_qs)},
          {"a space before %", QRegularExpression(u" %"_qs), {"sshConfigSkippedToken"}},
          {"E' for È", QRegularExpression(u"\\bE'"_qs)},
          {"an exclamation mark", QRegularExpression(u"!"_qs)}}},
        {"nb",
         {{"a space before : ? or ;", QRegularExpression(u"\\w [:?;](\\s|$)"_qs),
           {"cliCommandsHint"}}, // lists the characters ; & | themselves
          {"quotation marks other than « »", QRegularExpression(u"[\"\u201C\u201D\u201E]"_qs)},
          {"a space inside « »", QRegularExpression(u"\u00AB | \u00BB"_qs), {"passwordChangeBannerText"}},
          {"an apostrophe", QRegularExpression(u"['\u2019]"_qs), {"dataFilterWhere", "dataBitsExpected"}},
          {"a percent sign without a space", QRegularExpression(u"\\w%"_qs)},
          {"an exclamation mark", QRegularExpression(u"!"_qs)},
          {"an en or em dash", QRegularExpression(u"[\u2013\u2014]"_qs)}}},
        {"nl",
         {{"a space before : ? ! or ;", QRegularExpression(u"\\w [:?!;](\\s|$)"_qs), {"cliCommandsHint"}},
          {"straight double quotes outside the texts that keep them", QRegularExpression(u"\""_qs),
           {"groupDeleteTitle", "deleteConfirm", "emptySearchBody", "dataDeleteConnectionBody", "passkeyDeleteBody",
            "mcpConfirmSnippet", "githubConnectBody", "settingsCloseBehaviorHint", "editKeptOtherVersion"}},
          {"guillemets", QRegularExpression(u"[\u00AB\u00BB]"_qs), {"passwordChangeBannerText"}},
          {"a typographic apostrophe", QRegularExpression(u"[\u2018\u2019]"_qs)},
          {"a space before %", QRegularExpression(u" %"_qs), {"sshConfigSkippedToken"}}}},
        {"pt",
         {{"a space before : ? or ;", QRegularExpression(u"\\w [:?;](\\s|$)"_qs), {"cliCommandsHint"}},
          {"straight double quotes outside the texts that keep them", QRegularExpression(u"\""_qs),
           {"groupDeleteTitle", "deleteConfirm", "emptySearchBody", "dataDeleteConnectionBody", "mcpConfirmSnippet",
            "githubConnectBody", "socialLinkHint", "settingsCloseBehaviorHint"}},
          {"guillemets without a space inside", QRegularExpression(u"\u00AB(?! )|(?<! )\u00BB"_qs),
           {"passkeyDeleteBody"}},
          {"a no-break space", QRegularExpression(u"[\u00A0\u202F]"_qs)},
          {"a space before %", QRegularExpression(u" %"_qs), {"sshConfigSkippedToken"}},
          {"an exclamation mark", QRegularExpression(u"!"_qs)}}},
        {"tr",
         {{"a space before : ? ! or ;", QRegularExpression(u"\\w [:?!;](\\s|$)"_qs), {"cliCommandsHint"}},
          {"straight double quotes outside the texts that keep them", QRegularExpression(u"\""_qs),
           {"deleteConfirm", "groupDeleteTitle", "emptySearchBody", "passkeyDeleteBody", "dataDeleteConnectionBody",
            "mcpConfirmSnippet", "socialLinkHint", "githubConnectBody", "settingsCloseBehaviorHint", "editKeptOtherVersion"}},
          {"guillemets", QRegularExpression(u"[\u00AB\u00BB]"_qs), {"passwordChangeBannerText"}},
          {"a typographic apostrophe", QRegularExpression(u"[\u2018\u2019]"_qs)},
          {"a percent sign after its number", QRegularExpression(u"\\w ?%"_qs), {"sshConfigSkippedToken"}},
          // Turkish words take the dotted capital; only foreign names begin with a plain I.
          {"an undotted capital I before a small letter", QRegularExpression(u"\\bI[a-z\u00E7\u011F\u0131\u00F6\u015F\u00FC]"_qs),
           {"devIndexedDb", "sshConfigIncludeMissing", "sshConfigIncludeTooDeep",
            "sshConfigIncludeUnreadable"}}}}, // ssh's own keyword
        {"ro",
         {{"a cedilla where Romanian writes a comma below", QRegularExpression(u"[\u015E\u015F\u0162\u0163]"_qs)},
          {"a space before : ? ! or ;", QRegularExpression(u"\\w [:?!;](\\s|$)"_qs), {"cliCommandsHint"}},
          {"quotation marks other than „…”", QRegularExpression(u"[\"\u201C]"_qs)},
          {"guillemets", QRegularExpression(u"[\u00AB\u00BB]"_qs), {"passwordChangeBannerText"}},
          {"an apostrophe outside the SQL examples", QRegularExpression(u"['\u2019]"_qs), {"dataFilterWhere", "dataBitsExpected"}},
          {"a no-break space", QRegularExpression(u"[\u00A0\u202F]"_qs)},
          {"a space before %", QRegularExpression(u" %"_qs), {"sshConfigSkippedToken"}}}},
        {"zh",
         {{"Chinese next to a Latin letter or digit without a space",
           QRegularExpression(u"[\\x{4E00}-\\x{9FFF}][A-Za-z0-9]|[A-Za-z0-9][\\x{4E00}-\\x{9FFF}]"_qs)},
          {"a space beside a full-width mark", QRegularExpression(u" [\uFF0C\u3002\uFF1A\uFF1B\uFF1F\uFF09]|[\uFF08\uFF0C\u3002\uFF1A\uFF1B\uFF1F] "_qs)},
          {"an ASCII comma, question or exclamation mark", QRegularExpression(u"[,?!]"_qs)},
          {"quotation marks other than \u201C\u201D", QRegularExpression(u"[\"\u300C\u300D]"_qs)},
          {"the familiar pronoun", QRegularExpression(u"\u4F60"_qs)}}},
        {"fr",
         {{"a no-break space before : ? ; or %", QRegularExpression(u"[\u00A0\u202F][:?;%]"_qs)},
          {"no space before ? ; or %", QRegularExpression(u"[\\w\u00BB)][?;%]"_qs)},
          {"no space before a colon", QRegularExpression(u"[\\w\u00BB)]:(\\s|$)"_qs)},
          {"« without a space after it", QRegularExpression(u"\u00AB(?! )"_qs)},
          {"» without a space before it", QRegularExpression(u"(?<! )\u00BB"_qs)},
          {"double quotation marks", QRegularExpression(u"[\"\u201C\u201D\u201E]"_qs)},
          {"a typographic apostrophe", QRegularExpression(u"[\u2018\u2019]"_qs)},
          {"an exclamation mark", QRegularExpression(u"!"_qs)},
          {"an en or em dash", QRegularExpression(u"[\u2013\u2014]"_qs)}}},
    };
    return rules;
}

TEST(Languages, KeepTheirTypography)
{
    // The full stops are escaped, since a bare one would match any character. This rule applies to
    // each translated language, including one that has no entry in the table.
    const LintRule threeDots{"three full stops for an ellipsis", QRegularExpression(u"\\.\\.\\."_qs)};
    for (const QString& code : translatedLanguages()) {
        // Pointers avoid copying the patterns. They stay valid because threeDots lives to the end
        // of the test and the table is static.
        std::vector<const LintRule*> rules{&threeDots};
        if (auto it = lintRules().find(code); it != lintRules().end()) {
            for (const LintRule& rule : it->second)
                rules.push_back(&rule);
        }
        // The strings are copied into the returned list, so the loop does not depend on the
        // temporary catalogue pointer, which may be gone before the first pass.
        for (const auto& [key, text] : everyText(*catalogue(code))) {
            for (const LintRule* rule : rules) {
                // An exception frees a key from this one rule only. The other rules of the
                // language still apply to it.
                if (rule->except.count(key))
                    continue;
                EXPECT_FALSE(rule->forbidden.match(text).hasMatch())
                    << code.toStdString() << " " << key << ": " << rule->what << ": " << text.toStdString();
            }
        }
    }
}

TEST(Languages, HostKeyChangedFirstSentenceNamesTheEndpointAndTheDate)
{
    // An endpoint with full stops inside, so that a cut made at the wrong place loses part of it
    // and shows up in the checks below.
    const QString endpoint = QStringLiteral("admin@10.0.0.5:2222");
    for (const QString& code : translatedLanguages()) {
        const auto l = catalogue(code);
        // "?" stands in for the date because it is easy to find again and has no full stop that
        // could be taken for the end of the sentence.
        const QString sentence = l->hostKeyChangedBodyFirstSentence(endpoint, QStringLiteral("?"));
        EXPECT_TRUE(sentence.contains(endpoint)) << code.toStdString() << ": " << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(u'?')) << code.toStdString() << ": " << sentence.toStdString();
        const QString whole = l->hostKeyChangedBody(endpoint, QStringLiteral("?"));
        // Looks for a full stop only after the endpoint, so that those in the address do not
        // count. With the English wording the endpoint would begin at 11 and is 19 characters
        // long, so the search would start at 30.
        if (whole.indexOf(u'.', whole.indexOf(endpoint) + endpoint.size()) >= 0) {
            EXPECT_TRUE(sentence.endsWith(u'.')) << code.toStdString() << ": " << sentence.toStdString();
            // A sentence that ends with a full stop must also be shorter than the message. Without
            // this check, a getter that returned the whole message would pass.
            EXPECT_LT(sentence.size(), whole.size()) << code.toStdString();
        } else {
            // A message with no ASCII full stop after the endpoint, such as one that ends its
            // sentences with "。", has no place to cut and must come back whole.
            EXPECT_EQ(sentence, whole) << code.toStdString();
        }
    }
}

// A full stop before the arguments does not end the sentence that names them.
TEST(Languages, FirstSentenceStartsCountingAfterTheArguments)
{
    const auto en = catalogue(QStringLiteral("en"));
    // Both arguments hold full stops. A search that began after the host alone would stop inside
    // the date and give "recorded on 3." as the end.
    EXPECT_EQ(en->hostKeyChangedBodyFirstSentence(QStringLiteral("h.example"), QStringLiteral("3.4.2025")),
              QStringLiteral("The key of h.example does not match the one recorded on 3.4.2025."));
}

TEST(Languages, GroupTheCountOfBreachesByTheirLocale)
{
    // Most rows include the space before the number, and what follows it, so that the number is
    // matched as a whole and not as the tail of a longer one. In German, 999 stays as it is and
    // 1000 becomes "1.000". The Norwegian rows expect the no-break space U+00A0 and the minus sign
    // U+2212, which are easily lost when the text is retyped.
    const std::vector<std::tuple<const char*, qint64, QString>> cases{
        {"de", 999, " 999-mal"},
        {"de", 1000, " 1.000-mal"},
        {"de", 1000000, " 1.000.000-mal"},
        {"fr", 1000000, u" 1\u202F000\u202F000 "_qs},
        {"es", 1000, " 1.000 "},
        {"nb", 1000000, u" 1\u00A0000\u00A0000 "_qs},
        {"nb", -1000, u" \u22121\u00A0000 "_qs},
        {"zh", 1000000, "1,000,000"},
    };
    for (const auto& [code, count, expected] : cases) {
        // The catalogue pointer is a temporary, but the text is a string of its own and can be
        // used after the pointer is gone.
        const QString text = catalogue(QString::fromLatin1(code))->pwnedBody(count);
        EXPECT_TRUE(text.contains(expected)) << code << " " << count << ": " << text.toStdString();
    }
}

// The case a count takes follows the plural rules of each language: an exact 0 or 1 takes its own
// text where the message has one, then the locale's category decides.
TEST(Languages, ChoosePluralCasesByTheirLocale)
{
    // The member is named by its key and its arguments are given as a list, so one table can hold
    // messages with different parameters.
    struct Case {
        const char* code;
        const char* key;
        QVariantList args;
        QString expected;
    };
    // Romanian 119 leaves 19 after division by 100, which is few: "119 sesiuni". 120 leaves 20,
    // which is other: "120 de sesiuni". Where a message has no text for the category, the other
    // text is used, as for cliSummary with 19. A case need not show its arguments: the German text
    // for 0 hosts leaves out both the number and the list of names.
    const std::vector<Case> cases{
        // 0 without a zero text: the one text in French and Portuguese, the other text elsewhere.
        {"fr", "keptBanner", {0}, u"1 session conservée sur cet hôte"_qs},
        {"pt", "keptSessionsCount", {0}, u"1 sessão mantida"_qs},
        {"de", "keptBanner", {0}, u"0 behaltene Sitzungen auf diesem Host"_qs},
        {"zh", "keptSessionsCount", {0}, u"0 个保留的会话"_qs},
        {"fr", "dataTables", {0}, u"aucune table"_qs},
        {"nl", "groupsCount", {0}, u"geen groepen"_qs},
        // Romanian: 0, 2 to 19 and 101 to 119 are few; 20, 100 and 120 are other.
        {"ro", "keptBanner", {0}, u"0 sesiuni păstrate pe această gazdă"_qs},
        {"ro", "keptBanner", {2}, u"2 sesiuni păstrate pe această gazdă"_qs},
        {"ro", "keptBanner", {19}, u"19 sesiuni păstrate pe această gazdă"_qs},
        {"ro", "keptBanner", {101}, u"101 sesiuni păstrate pe această gazdă"_qs},
        {"ro", "keptBanner", {119}, u"119 sesiuni păstrate pe această gazdă"_qs},
        {"ro", "keptBanner", {20}, u"20 de sesiuni păstrate pe această gazdă"_qs},
        {"ro", "keptBanner", {100}, u"100 de sesiuni păstrate pe această gazdă"_qs},
        {"ro", "keptBanner", {120}, u"120 de sesiuni păstrate pe această gazdă"_qs},
        // A message without a few text keeps one wording from 2 on.
        {"ro", "cliSummary", {19, 2}, u"19 mașini, 2 online"_qs},
        {"ro", "cliSummary", {20, 2}, u"20 mașini, 2 online"_qs},
        // Days are plural in Romanian alone.
        {"ro", "cliExpiryDays", {1}, u"1 zi"_qs},
        {"ro", "cliExpiryDays", {7}, u"7 zile"_qs},
        {"ro", "cliExpiryDays", {30}, u"30 de zile"_qs},
        {"de", "cliExpiryDays", {1}, u"1 Tage"_qs},
        {"tr", "cliExpiryDays", {1}, u"1 gün"_qs},
        // A million is many in Spanish, Italian, French and Portuguese: no text, so other.
        {"es", "uploadDone", {1000000}, u"1000000 archivos enviados a la carpeta personal"_qs},
        {"it", "uploadDone", {1000000}, u"1000000 file inviati alla cartella home"_qs},
        {"fr", "uploadDone", {1000000}, u"1000000 fichiers envoyés dans le dossier personnel"_qs},
        {"pt", "uploadDone", {1000000}, u"1000000 arquivos enviados para a pasta pessoal"_qs},
        // Chinese: an exact 1 takes a one text where there is one, else the other text with 1.
        {"zh", "uploadDone", {1}, u"文件已发送到主目录"_qs},
        {"zh", "keptBanner", {1}, u"此主机上有 1 个保留的会话"_qs},
        // The second argument stays in its place whatever the case.
        {"tr", "keptTerminateAllConfirm", {1, "web"}, u"web üzerindeki korunan oturum sonlandırılsın mı?"_qs},
        {"nb", "dataQueryResult", {0, 12}, u"ingen rader · 12 ms"_qs},
        {"de", "cliPolicyHosts", {0, "a, b"}, u"Kein Host"_qs},
        {"it", "cliPolicyHosts", {2, "a, b"}, u"2 host: a, b"_qs},
    };
    for (const Case& c : cases) {
        // A misspelled key makes at() throw, which ends the test at that row.
        const QString text = members().invoke.at(c.key)(*catalogue(QString::fromLatin1(c.code)), c.args);
        // value(0) gives an empty QVariant for a list without arguments, where an index would be
        // out of range.
        EXPECT_EQ(text, c.expected) << c.code << " " << c.key << " " << c.args.value(0).toString().toStdString();
    }
}

// A select value names its case exactly, or by its part after the last full stop.
TEST(Languages, SelectTheQuickUnlockKindByName)
{
    const auto fr = catalogue(QStringLiteral("fr"));
    // "QuickUnlockKind.windowsHello" is cut to "windowsHello" and finds its case. "WindowsHello"
    // has no full stop and differs in its first letter, so it gets the general text, as the empty
    // value does.
    const std::vector<std::pair<QString, QString>> cases{
        {"windowsHello", "Activer Windows Hello"},
        {"QuickUnlockKind.windowsHello", "Activer Windows Hello"},
        {"WindowsHello", "Activer le déverrouillage rapide"},
        {"", "Activer le déverrouillage rapide"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(fr->actionEnableQuickUnlock(value), expected) << value.toStdString();
    // No case is expected for "iris", so the general word for biometrics is the answer.
    EXPECT_EQ(catalogue(QStringLiteral("zh"))->vaultQuickUnlockKindName(QStringLiteral("iris")), u"生物识别"_qs);
}

// Every other integer is written in plain digits, in every language.
TEST(Languages, WriteOtherIntegersInPlainDigits)
{
    for (const QString& code : translatedLanguages()) {
        const auto l = catalogue(code);
        // Grouping would break up the digits, so "1.000.000" does not contain "1000000" and fails.
        // The rest of the text is left free, as it differs in each language.
        EXPECT_TRUE(l->itemsCount(1000000).contains(QStringLiteral("1000000"))) << code.toStdString();
        // The sign must be the ASCII hyphen, in Norwegian too, although its grouped numbers use
        // U+2212.
        EXPECT_TRUE(l->itemsCount(-5).contains(QStringLiteral("-5"))) << code.toStdString();
        // Only the second number is looked for. It does not choose the plural case, but it must be
        // written in plain digits as well.
        EXPECT_TRUE(l->dataQueryResult(1234, 1500).contains(QStringLiteral("1500"))) << code.toStdString();
    }
}

} // namespace
} // namespace qm
