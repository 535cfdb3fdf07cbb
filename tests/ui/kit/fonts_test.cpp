#include "ui/kit/fonts.h"
#include "ui/kit/tokens.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

namespace qm {
namespace {

TEST(FontsTest, ResolveUiFamily)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Geist", "Geist"},
        {"Inter", "Inter"},
        {"IBM Plex Sans", "IBM Plex Sans"},
        {"Source Sans 3", "Source Sans 3"},
        {"inter", "Geist"},
        {"Roboto", "Geist"},
        {"", "Geist"},
        {"JetBrains Mono", "Geist"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(resolveUiFamily(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    }
}

TEST(FontsTest, MonoFontHasLigatures)
{
    const std::pair<const char*, bool> cases[] = {
        {"JetBrains Mono", true}, {"Fira Code", true},   {"Source Code Pro", false},
        {"IBM Plex Mono", false}, {"Hack", false},       {"Consolas", false},
        {"Menlo", false},         {"fira code", false},  {"", false},
    };
    for (const auto& [family, expected] : cases) {
        EXPECT_EQ(monoFontHasLigatures(QString::fromLatin1(family)), expected) << family;
    }
}

TEST(FontsTest, ListsAreConsistent)
{
    for (const QmFont& f : uiFonts()) {
        EXPECT_TRUE(f.shipped && !f.mono && !f.ligatures) << f.family.toStdString();
    }
    for (const QmFont& f : monoFonts()) {
        EXPECT_TRUE(f.shipped && f.mono) << f.family.toStdString();
    }
    for (const QmFont& f : systemMonoFonts()) {
        EXPECT_TRUE(!f.shipped && f.mono && !f.ligatures) << f.family.toStdString();
    }
    EXPECT_EQ(terminalFontChoices(false).size(), 10);
    EXPECT_EQ(terminalFontChoices(true).size(), 5);
    EXPECT_EQ(terminalFontChoices(false).last().family, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(cjkFallbackFamilies().size(), 8);
    EXPECT_EQ(cjkFallbackFamilies().first(), QStringLiteral("PingFang SC"));
}

TEST(FontsTest, AFamilyCanBeRegisteredOnItsOwn)
{
    registerShippedFamilies({QStringLiteral("IBM Plex Mono"), QStringLiteral("No Such Family")});
    QFont font(QStringLiteral("IBM Plex Mono"));
    font.setPixelSize(13);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IBM Plex Mono"));
    EXPECT_TRUE(registerShippedFonts().contains(QStringLiteral("IBM Plex Mono")));
}

// The theme leaves its monospaced family to the first style that asks for it: that style already
// draws in it.
TEST(FontsTest, TheMonospacedStyleDrawsInItsFamily)
{
    const QmType type{QmDensity::desktop, Qt::black, Qt::gray, QStringLiteral("Geist"), true};
    EXPECT_EQ(QFontInfo(type.mono().font).family(), QmType::monoFamily());
}

TEST(FontsTest, EveryShippedFamilyIsRegisteredAndResolvable)
{
    const QStringList registered = registerShippedFonts();
    EXPECT_EQ(registerShippedFonts(), registered);  // a second call registers nothing new
    QList<QmFont> shipped = uiFonts();
    shipped.append(monoFonts());
    for (const QmFont& f : shipped) {
        SCOPED_TRACE(f.family.toStdString());
        // Registered from the embedded files (not merely present on this machine)...
        EXPECT_TRUE(registered.contains(f.family));
        EXPECT_TRUE(QFontDatabase::families().contains(f.family));
        // ...and a font asked for by that family name gets it, in the weights the styles use.
        for (const int weight : {400, 500}) {
            QFont font(f.family);
            font.setPixelSize(13);
            font.setWeight(static_cast<QFont::Weight>(weight));
            const QFontInfo info(font);
            EXPECT_EQ(info.family(), f.family);
        }
    }
}

} // namespace
} // namespace qm
