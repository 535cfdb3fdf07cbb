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

// The translated languages whose data file is in the tree.
QStringList translatedLanguages()
{
    QStringList out;
    for (const QString& code : AppLocalizationsDelegate::supportedLanguageCodes()) {
        if (code != u"en" && QFile::exists(QStringLiteral(QM_L10N_DATA_DIR "/app_%1.json").arg(code)))
            out << code;
    }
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
    std::vector<std::pair<std::string, QString>> out;
    for (const auto& [name, get] : members().plain)
        out.emplace_back(name, get(l));
    for (const auto& [name, get] : members().methods) {
        out.emplace_back(name, get(l));
        for (int count : {0, 1}) {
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
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << code.toStdString() << ": no fixed texts";
        const auto l = catalogue(code);
        for (const QJsonValue& value : QJsonDocument::fromJson(f.readAll()).array()) {
            const QJsonArray c = value.toArray();
            const std::string key = c[0].toString().toStdString();
            ASSERT_TRUE(members().invoke.count(key)) << code.toStdString() << ": no member " << key;
            const QString text = members().invoke.at(key)(*l, c[1].toArray().toVariantList());
            EXPECT_EQ(text, c[2].toString()) << code.toStdString() << " " << key;
        }
    }
}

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
          {"a space before %", QRegularExpression(u" %"_qs)},
          {"E' for È", QRegularExpression(u"\\bE'"_qs)},
          {"an exclamation mark", QRegularExpression(u"!"_qs)}}},
        {"nb",
         {{"a space before : ? or ;", QRegularExpression(u"\\w [:?;](\\s|$)"_qs),
           {"cliCommandsHint"}}, // lists the characters ; & | themselves
          {"quotation marks other than « »", QRegularExpression(u"[\"\u201C\u201D\u201E]"_qs)},
          {"a space inside « »", QRegularExpression(u"\u00AB | \u00BB"_qs), {"passwordChangeBannerText"}},
          {"an apostrophe", QRegularExpression(u"['\u2019]"_qs), {"dataFilterWhere"}},
          {"a percent sign without a space", QRegularExpression(u"\\w%"_qs)},
          {"an exclamation mark", QRegularExpression(u"!"_qs)},
          {"an en or em dash", QRegularExpression(u"[\u2013\u2014]"_qs)}}},
        {"nl",
         {{"a space before : ? ! or ;", QRegularExpression(u"\\w [:?!;](\\s|$)"_qs), {"cliCommandsHint"}},
          {"straight double quotes outside the texts that keep them", QRegularExpression(u"\""_qs),
           {"groupDeleteTitle", "deleteConfirm", "emptySearchBody", "dataDeleteConnectionBody", "passkeyDeleteBody",
            "mcpConfirmSnippet", "githubConnectBody", "settingsCloseBehaviorHint"}},
          {"guillemets", QRegularExpression(u"[\u00AB\u00BB]"_qs), {"passwordChangeBannerText"}},
          {"a typographic apostrophe", QRegularExpression(u"[\u2018\u2019]"_qs)},
          {"a space before %", QRegularExpression(u" %"_qs)}}},
        {"pt",
         {{"a space before : ? or ;", QRegularExpression(u"\\w [:?;](\\s|$)"_qs), {"cliCommandsHint"}},
          {"straight double quotes outside the texts that keep them", QRegularExpression(u"\""_qs),
           {"groupDeleteTitle", "deleteConfirm", "emptySearchBody", "dataDeleteConnectionBody", "mcpConfirmSnippet",
            "githubConnectBody", "socialLinkHint", "settingsCloseBehaviorHint"}},
          {"guillemets without a space inside", QRegularExpression(u"\u00AB(?! )|(?<! )\u00BB"_qs),
           {"passkeyDeleteBody"}},
          {"a no-break space", QRegularExpression(u"[\u00A0\u202F]"_qs)},
          {"a space before %", QRegularExpression(u" %"_qs)},
          {"an exclamation mark", QRegularExpression(u"!"_qs)}}},
        {"tr",
         {{"a space before : ? ! or ;", QRegularExpression(u"\\w [:?!;](\\s|$)"_qs), {"cliCommandsHint"}},
          {"straight double quotes outside the texts that keep them", QRegularExpression(u"\""_qs),
           {"deleteConfirm", "groupDeleteTitle", "emptySearchBody", "passkeyDeleteBody", "dataDeleteConnectionBody",
            "mcpConfirmSnippet", "socialLinkHint", "githubConnectBody", "settingsCloseBehaviorHint"}},
          {"guillemets", QRegularExpression(u"[\u00AB\u00BB]"_qs), {"passwordChangeBannerText"}},
          {"a typographic apostrophe", QRegularExpression(u"[\u2018\u2019]"_qs)},
          {"a percent sign after its number", QRegularExpression(u"\\w ?%"_qs)},
          // Turkish words take the dotted capital; only foreign names begin with a plain I.
          {"an undotted capital I before a small letter", QRegularExpression(u"\\bI[a-z\u00E7\u011F\u0131\u00F6\u015F\u00FC]"_qs),
           {"devIndexedDb"}}}},
        {"ro",
         {{"a cedilla where Romanian writes a comma below", QRegularExpression(u"[\u015E\u015F\u0162\u0163]"_qs)},
          {"a space before : ? ! or ;", QRegularExpression(u"\\w [:?!;](\\s|$)"_qs), {"cliCommandsHint"}},
          {"quotation marks other than „…”", QRegularExpression(u"[\"\u201C]"_qs)},
          {"guillemets", QRegularExpression(u"[\u00AB\u00BB]"_qs), {"passwordChangeBannerText"}},
          {"an apostrophe outside the SQL example", QRegularExpression(u"['\u2019]"_qs), {"dataFilterWhere"}},
          {"a no-break space", QRegularExpression(u"[\u00A0\u202F]"_qs)},
          {"a space before %", QRegularExpression(u" %"_qs)}}},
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
    const LintRule threeDots{"three full stops for an ellipsis", QRegularExpression(u"\\.\\.\\."_qs)};
    for (const QString& code : translatedLanguages()) {
        std::vector<const LintRule*> rules{&threeDots};
        if (auto it = lintRules().find(code); it != lintRules().end()) {
            for (const LintRule& rule : it->second)
                rules.push_back(&rule);
        }
        for (const auto& [key, text] : everyText(*catalogue(code))) {
            for (const LintRule* rule : rules) {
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
    const QString endpoint = QStringLiteral("admin@10.0.0.5:2222");
    for (const QString& code : translatedLanguages()) {
        const auto l = catalogue(code);
        const QString sentence = l->hostKeyChangedBodyFirstSentence(endpoint, QStringLiteral("?"));
        EXPECT_TRUE(sentence.contains(endpoint)) << code.toStdString() << ": " << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(u'?')) << code.toStdString() << ": " << sentence.toStdString();
        const QString whole = l->hostKeyChangedBody(endpoint, QStringLiteral("?"));
        if (whole.indexOf(u'.', whole.indexOf(endpoint) + endpoint.size()) >= 0) {
            EXPECT_TRUE(sentence.endsWith(u'.')) << code.toStdString() << ": " << sentence.toStdString();
            EXPECT_LT(sentence.size(), whole.size()) << code.toStdString();
        } else {
            EXPECT_EQ(sentence, whole) << code.toStdString();
        }
    }
}

// A full stop before the arguments does not end the sentence that names them.
TEST(Languages, FirstSentenceStartsCountingAfterTheArguments)
{
    const auto en = catalogue(QStringLiteral("en"));
    EXPECT_EQ(en->hostKeyChangedBodyFirstSentence(QStringLiteral("h.example"), QStringLiteral("3.4.2025")),
              QStringLiteral("The key of h.example does not match the one recorded on 3.4.2025."));
}

TEST(Languages, GroupTheCountOfBreachesByTheirLocale)
{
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
    const QStringList translated = translatedLanguages();
    for (const auto& [code, count, expected] : cases) {
        if (!translated.contains(QString::fromLatin1(code)))
            continue;
        const QString text = catalogue(QString::fromLatin1(code))->pwnedBody(count);
        EXPECT_TRUE(text.contains(expected)) << code << " " << count << ": " << text.toStdString();
    }
}

// Every other integer is written in plain digits, in every language.
TEST(Languages, WriteOtherIntegersInPlainDigits)
{
    for (const QString& code : translatedLanguages()) {
        const auto l = catalogue(code);
        EXPECT_TRUE(l->itemsCount(1000000).contains(QStringLiteral("1000000"))) << code.toStdString();
        EXPECT_TRUE(l->itemsCount(-5).contains(QStringLiteral("-5"))) << code.toStdString();
        EXPECT_TRUE(l->dataQueryResult(1234, 1500).contains(QStringLiteral("1500"))) << code.toStdString();
    }
}

} // namespace
} // namespace qm
