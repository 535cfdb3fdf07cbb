#include "ui/screens/parc/parc_section_label.h"

#include "support/english.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ParcSectionLabel, EachSectionIsNamedByItsCatalogueText)
{
    const AppLocalizations& l = test::en();
    EXPECT_EQ(sectionLabel(l, ParcSection::knownHosts), l.sectionKnownHosts());
}

} // namespace
} // namespace qm
