#include "core/release_notes.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qm {
namespace {

using Args = QMap<QString, QString>;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(ReleaseNotes, PickNotesPrefersTheLanguageThenEnglishThenFrench)
{
    const std::tuple<Args, const char*, const char*> cases[] = {
        {{{s("pt-BR"), s("pt note")}, {s("en"), s("en note")}}, "pt", "pt note"},
        {{{s("pt_br"), s("pt note")}}, "pt-PT", "pt note"},
        {{{s("no"), s("no note")}, {s("en"), s("en note")}}, "nb", "no note"},
        {{{s("de"), s("de note")}}, "it", "de note"},
        {{{s(""), s("any note")}, {s("en"), s("en note")}}, "it", "any note"},
        {{{s(""), s("any note")}, {s("en"), s("en note")}}, "nb", "en note"},
        {{{s("fr"), s("fr note")}, {s("de"), s("de note")}}, "it", "fr note"},
        {{{s("en"), s("   ")}, {s("de"), s(" de ")}}, "en", "de"},
        {{}, "en", ""},
    };
    for (const auto& [notes, language, picked] : cases) {
        EXPECT_EQ(pickNotes(notes, s(language)), s(picked)) << language;
    }
}

} // namespace
} // namespace qm
