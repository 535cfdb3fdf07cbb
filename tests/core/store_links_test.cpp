/*
 * Checks that a language tag is first reduced to a language the site has, and that each page link
 * is then built from that language and the page's own path segment.
 */
#include "core/store_links.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(StoreLinks, SiteLanguages)
{
    // Region and script are dropped, case and separator don't matter, both "nn" and "no" land on
    // "nb", and a language without a site, such as "ja", reads as "en".
    const std::pair<const char*, const char*> cases[] = {
        {"pt_BR", "pt"}, {"nn-NO", "nb"}, {"no", "nb"}, {"ja", "en"}, {"DE", "de"}, {"zh-Hans-CN", "zh"}, {"", "en"},
    };
    for (const auto& [tag, site] : cases) {
        EXPECT_EQ(StoreLinks::siteLocale(QString::fromLatin1(tag)), QString::fromLatin1(site)) << tag;
    }
}

TEST(StoreLinks, PagesUseTheSiteLanguageAndItsSegment)
{
    const QString base = QStringLiteral("https://quillmere.app");
    EXPECT_EQ(StoreLinks::privacy(QStringLiteral("fr-CA")).toString(), base + QStringLiteral("/fr/confidentialite"));
    EXPECT_EQ(StoreLinks::terms(QStringLiteral("nb")).toString(), base + QStringLiteral("/nb/vilkar"));
    EXPECT_EQ(StoreLinks::contact(QStringLiteral("ja")).toString(), base + QStringLiteral("/en/contact"));
    // German keeps the English segment here while French has its own, so a segment can't be
    // derived from the language.
    EXPECT_EQ(StoreLinks::deleteAccount(QStringLiteral("de")).toString(), base + QStringLiteral("/de/delete-account"));
    EXPECT_EQ(StoreLinks::deleteAccount(QStringLiteral("fr")).toString(), base + QStringLiteral("/fr/supprimer-mon-compte"));
    const QUrl mail = StoreLinks::supportMail();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.query(), QStringLiteral("subject=Quillmere"));
}

} // namespace
} // namespace qm
