/*
 * Paints a sheet of the theme's fonts, colours, icons and palette and saves it as one PNG per
 * theme. The test registers the fonts, attaches a theme to a new sheet and renders it; paintEvent
 * then looks that theme up through the widget, so it has to be attached before rendering. The
 * pictures are for people to look at, and the only drawn content checked is one background pixel.
 */
#include "ui/kit/brand_marks.h"
#include "ui/kit/file_kind_icons.h"
#include "ui/kit/fonts.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm.h"
#include "ui/kit/terminal_palettes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace qm {
namespace {

// A sheet of tokens drawn the way controls draw them, for reviewing a theme by eye.
class TokenSheet : public QWidget {
public:
    // The positions in paintEvent are fixed pixels laid out for this size. The lowest items, the
    // folder variants, end at y = 552, and something placed further down than 580 would be cut
    // off.
    TokenSheet() { resize(720, 580); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        const QmColors& c = t.colors;
        QPainter p(this);
        p.fillRect(rect(), c.background);
        p.setRenderHint(QPainter::Antialiasing);

        // The y given here is the text's baseline, not its top. The font and pen stay set on the
        // shared painter afterwards, so shapes drawn after a text must set their own pen.
        const auto text = [&](const QmTextStyle& style, const QString& s, int x, int y) {
            p.setFont(style.font);
            p.setPen(style.color);
            p.drawText(QPointF(x, y), s);
        };
        text(t.type.display(), c.id, 24, 48);
        text(t.type.heading(), QStringLiteral("Heading 22"), 24, 84);
        text(t.type.title(), QStringLiteral("Title 17"), 24, 110);
        text(t.type.body(), QStringLiteral("Body 13 — the quick brown fox · 0123456789"), 24, 134);
        text(t.type.bodyMuted(), QStringLiteral("Body muted"), 24, 154);
        text(t.type.label(), QStringLiteral("LABEL"), 24, 174);
        text(t.type.caption(), QStringLiteral("Caption 11"), 24, 192);
        text(t.type.mono(), QStringLiteral("mono => != 0x1F 1234"), 24, 214);

        // Colour roles and derived fills.
        const std::pair<const char*, QColor> roles[] = {
            {"surface", c.surface}, {"raised", c.raised},     {"line", c.line},
            {"lineStrong", c.lineStrong()}, {"accent", c.accent}, {"success", c.success},
            {"warning", c.warning}, {"danger", c.danger},     {"remote", c.remote()},
        };
        int x = 24;
        for (const auto& [name, color] : roles) {
            // Set again on each turn because the caption drawn at the end of the last one left its
            // text colour as the pen.
            p.setPen(c.line);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(x, 236, 64, 40), 6, 6);
            text(t.type.caption(), QString::fromLatin1(name), x, 292);
            // Nine roles at 74 pixels apart put the last box at 616 to 680, inside the 720 wide
            // sheet; a tenth would run over the edge.
            x += 74;
        }

        // Group dots and file-kind glyphs.
        x = 24;
        for (const GroupColorSwatch& s : groupColorSwatches) {
            p.setPen(Qt::NoPen);
            p.setBrush(groupColorOf(s, c));
            p.drawEllipse(QRectF(x, 312, 8, 8));
            x += 16;
        }
        x = 24;
        // Casting numbers to the enum relies on its values running without gaps from 0 and on
        // FileKind::other being the last; a kind added after it would not be drawn.
        for (int k = 0; k <= static_cast<int>(FileKind::other); ++k) {
            const FileKindInfo info{static_cast<FileKind>(k), false};
            paintFileKindGlyph(p, QRectF(x, 332, 15, 15), info.kind, false, false,
                               fileKindColor(info, c));
            x += 24;
        }

        // The same glyphs large, then the four folder variants, for checking their drawing.
        x = 400;
        for (int k = 0; k <= static_cast<int>(FileKind::other); ++k) {
            // Eight glyphs to a row: kind 10 falls in column 2 of row 1, at x = 472 and y = 336.
            const int col = k % 8;
            const int row = k / 8;
            paintFileKindGlyph(p, QRectF(x + col * 36, 300 + row * 36, 28, 28),
                               static_cast<FileKind>(k), false, false, c.ink);
        }
        // The two low bits of v switch the two flags: 0 has neither, 1 the first, 2 the second and
        // 3 both.
        for (int v = 0; v < 4; ++v) {
            paintFileKindGlyph(p, QRectF(24 + v * 40, 520, 32, 32), FileKind::folder, v & 1, v & 2,
                               c.ink);
        }

        // Brand marks.
        x = 24;
        // Listed by hand, so a new mark shows on the sheet only once it is added here.
        for (const BrandMark m : {BrandMark::claude, BrandMark::claudeCode, BrandMark::codex,
                                  BrandMark::gemini, BrandMark::github, BrandMark::openai,
                                  BrandMark::zai}) {
            paintBrandMark(p, QRectF(x, 364, 24, 24), m, c.ink);
            x += 36;
        }

        // The paired terminal palette.
        const QmTerminalPalette& palette = resolveTerminalPalette(QStringLiteral("quillmere"), c);
        p.fillRect(QRectF(24, 404, 672, 92), palette.theme.background);
        // The last swatch spans 636 to 668, inside the panel that ends at 696.
        for (int i = 0; i < 16; ++i) {
            p.fillRect(QRectF(36 + i * 40, 416, 32, 20), palette.theme.ansi[static_cast<std::size_t>(i)]);
        }
        // A copy, so that the terminal's foreground can replace the colour while keeping the mono
        // font.
        QmTextStyle term = t.type.mono();
        term.color = palette.theme.foreground;
        text(term, QStringLiteral("%1 $ ls -la").arg(palette.name), 36, 470);
    }
};

TEST(ThemeScreenshotTest, RendersTokensInTwoThemes)
{
    // Comes before the theme is built and drawn, since Qt substitutes another family for a name it
    // does not know.
    registerShippedFonts();
    // Relative to the working directory of the test run. mkpath() also succeeds when the folder
    // exists, so a later run overwrites the pictures.
    const QDir out(QDir::current().filePath(QStringLiteral("theme_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* id : {"graphite", "papier"}) {
        TokenSheet sheet;
        QmThemeHost::setScopedTheme(
            &sheet, std::make_shared<AppTheme>(buildAppTheme(
                        colorsForThemeId(QString::fromLatin1(id), Brightness::dark),
                        QmDensity::desktop, true, true, QStringLiteral("Geist"))));
        // A new QImage holds uninitialised pixels, so the sheet must cover its whole area, which
        // paintEvent does first.
        QImage image(sheet.size(), QImage::Format_ARGB32);
        sheet.render(&image);
        const QString file = out.filePath(QStringLiteral("tokens_%1.png").arg(QLatin1String(id)));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
        // Not compared pixel by pixel; only make sure the theme's background was drawn.
        EXPECT_EQ(image.pixelColor(2, 2),
                  colorsForThemeId(QString::fromLatin1(id), Brightness::dark).background);
    }
}

} // namespace
} // namespace qm
