#include "ui/kit/file_kind_icons.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

// Stands in for the vault's group colour enumeration: same members, same order.
enum class Marker { slate, blue, teal, violet, rose, orange, brown, graphite };

// Stands in for the message catalogue: one getter per key.
struct FakeCatalogue {
    QString groupColorNone() const { return QStringLiteral("No marker"); }
    QString groupColorSlate() const { return QStringLiteral("Slate"); }
    QString groupColorBlue() const { return QStringLiteral("Blue"); }
    QString groupColorTeal() const { return QStringLiteral("Teal"); }
    QString groupColorViolet() const { return QStringLiteral("Violet"); }
    QString groupColorRose() const { return QStringLiteral("Rose"); }
    QString groupColorOrange() const { return QStringLiteral("Orange"); }
    QString groupColorBrown() const { return QStringLiteral("Brown"); }
    QString groupColorGraphite() const { return QStringLiteral("Graphite"); }
};

} // namespace

QM_ENUM_NAMES(Marker, {Marker::slate, "slate"}, {Marker::blue, "blue"}, {Marker::teal, "teal"},
              {Marker::violet, "violet"}, {Marker::rose, "rose"}, {Marker::orange, "orange"},
              {Marker::brown, "brown"}, {Marker::graphite, "graphite"});

namespace qm {
namespace {

const QmColors& graphite() { return colorsForThemeId(QStringLiteral("graphite"), Brightness::dark); }
const QmColors& papier() { return colorsForThemeId(QStringLiteral("papier"), Brightness::light); }

TEST(GroupColorsTest, ColourFollowsThemeBrightness)
{
    EXPECT_EQ(groupColorOf(Marker::teal, graphite()).rgba(), 0xFF6FBFB9u);
    EXPECT_EQ(groupColorOf(Marker::teal, papier()).rgba(), 0xFF3F8F8Au);
    EXPECT_EQ(groupColorOf(Marker::slate, papier()).rgba(), 0xFF64748Bu);
    EXPECT_EQ(groupColorOf(Marker::graphite, graphite()).rgba(), 0xFF9E9E9Eu);
    // A light theme under a dark platform still takes the light column.
    EXPECT_EQ(groupColorOf(Marker::blue, colorsForThemeId(QStringLiteral("sable"), Brightness::dark)).rgba(),
              0xFF4F7CACu);
}

TEST(GroupColorsTest, Labels)
{
    const FakeCatalogue l10n;
    EXPECT_EQ(groupColorLabel(l10n, std::optional<Marker>()), QStringLiteral("No marker"));
    EXPECT_EQ(groupColorLabel(l10n, std::optional(Marker::rose)), QStringLiteral("Rose"));
    EXPECT_EQ(groupColorLabel(l10n, std::optional(Marker::graphite)), QStringLiteral("Graphite"));
}

TEST(GroupColorsTest, DotWithoutColourTakesNoSpace)
{
    QWidget parent;
    GroupDot dot(8, &parent);
    EXPECT_EQ(dot.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(dot.accessibleName().isEmpty());
    dot.setColor(std::optional(Marker::violet), QStringLiteral("Violet"));
    EXPECT_EQ(dot.sizeHint(), QSize(8, 8));
    EXPECT_EQ(dot.accessibleName(), QStringLiteral("Violet"));
    dot.setColor(std::optional<Marker>(), QStringLiteral("ignored"));
    EXPECT_EQ(dot.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(dot.accessibleName().isEmpty());
}

TEST(GroupColorsTest, DotPaintsInTheScopedThemeColour)
{
    QWidget parent;
    QmThemeHost::setScopedTheme(
        &parent, std::make_shared<AppTheme>(buildAppTheme(papier(), QmDensity::desktop, true, true,
                                                          QStringLiteral("Geist"))));
    GroupDot dot(8, &parent);
    dot.setColor(std::optional(Marker::orange));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    dot.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixel(4, 4), 0xFFC08457u);
}

TEST(FileKindColorsTest, MarkerAndColourOfEachKind)
{
    struct Case {
        FileKind kind;
        const char* marker;  // nullptr: none
    };
    const Case cases[] = {
        {FileKind::folder, "blue"},      {FileKind::symlink, nullptr}, {FileKind::code, "violet"},
        {FileKind::script, "teal"},      {FileKind::data, "slate"},    {FileKind::markup, "brown"},
        {FileKind::style, "rose"},       {FileKind::image, "orange"},  {FileKind::audio, "orange"},
        {FileKind::video, "orange"},     {FileKind::archive, "graphite"},
        {FileKind::document, "brown"},   {FileKind::executable, "graphite"},
        {FileKind::text, nullptr},       {FileKind::other, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumName(c.kind));
        const GroupColorSwatch* marker = fileKindMarker(c.kind);
        if (c.marker == nullptr) {
            EXPECT_EQ(marker, nullptr);
            EXPECT_EQ(fileKindColor({c.kind, false}, graphite()), graphite().inkMuted);
        } else {
            ASSERT_NE(marker, nullptr);
            EXPECT_EQ(marker->name, c.marker);
            EXPECT_EQ(fileKindColor({c.kind, false}, graphite()), groupColorOf(*marker, graphite()));
            EXPECT_EQ(fileKindColor({c.kind, false}, papier()), groupColorOf(*marker, papier()));
        }
        // Hidden entries are always muted.
        EXPECT_EQ(fileKindColor({c.kind, true}, papier()), papier().inkMuted);
    }
}

TEST(FileKindColorsTest, IconClassifiesAndAnnouncesItsKind)
{
    QWidget parent;
    QmThemeHost::setScopedTheme(
        &parent, std::make_shared<AppTheme>(buildAppTheme(graphite(), QmDensity::desktop, true,
                                                          true, QStringLiteral("Geist"))));
    FileKindIcon folder({QStringLiteral(".config"), true, false, std::nullopt}, 14, false, false,
                        &parent);
    EXPECT_EQ(folder.info(), (FileKindInfo{FileKind::folder, true}));
    EXPECT_EQ(folder.accessibleName(), QStringLiteral("folder"));
    FileKindIcon tool({QStringLiteral("deploy"), false, false, QStringLiteral("-rwxr-xr-x")}, 14,
                      false, false, &parent);
    EXPECT_EQ(tool.accessibleName(), QStringLiteral("executable"));

    // Every kind's glyph draws something, in every folder variant.
    for (int k = 0; k <= static_cast<int>(FileKind::other); ++k) {
        for (const bool open : {false, true}) {
            for (const bool filled : {false, true}) {
                QImage image(24, 24, QImage::Format_ARGB32);
                image.fill(Qt::transparent);
                {
                    QPainter painter(&image);
                    paintFileKindGlyph(painter, QRectF(0, 0, 24, 24), static_cast<FileKind>(k),
                                       open, filled, Qt::black);
                }
                int inked = 0;
                for (int y = 0; y < 24; ++y) {
                    for (int x = 0; x < 24; ++x) {
                        inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
                    }
                }
                EXPECT_GT(inked, 20) << k << open << filled;
            }
        }
    }
}

} // namespace
} // namespace qm
