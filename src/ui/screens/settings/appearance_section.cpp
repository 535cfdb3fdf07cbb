/*
 * Builds two blocks of a settings page, theme and terminal, out of the stored settings. A builder
 * lambda reads the settings when it runs, lays out a fresh column of controls and gives those
 * controls callbacks that write to a notifier. The notifier's change comes back through a
 * container listener, which rebuilds the block, so a control never has to update its neighbours.
 * Cards, specimens and the preview are therefore plain painters of the values they were
 * constructed with. Sizes are worked out twice, in the size hints and in the paint or resize code,
 * and the two must be changed together.
 */
#include "ui/screens/settings/appearance_section.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/app_themes.h"
#include "ui/kit/fonts.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/terminal_palettes.h"
#include "ui/screens/settings/settings_icons.h"
#include "ui/screens/settings/settings_kit.h"
#include "ui/state/settings_controller.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qm {

const providers::NotifierProvider<ThemeFilterNotifier> themeFilterProvider{
    "themeFilter", [] { return std::make_shared<ThemeFilterNotifier>(); }};

namespace {

// Used between columns and between rows, by both the height calculation and the placement of the
// cards. If the two used different values, the last row would be cut off or leave a blank band.
constexpr int kGridGap = 12;
// Counted in the card's size hint and used again when the preview is painted, so the label line
// under it keeps its room.
constexpr int kPreviewHeight = 84;
// Stands in the stored theme setting and as the id of the system card. It names no entry of its
// own in the subtitle or filter logic, so code that needs real colours has to test for it first.
const QString kSystemId = QStringLiteral("system");

// Judges a theme by its own brightness, not by its id, so a theme added to the list falls under
// the right filter without a change here.
bool passes(ThemeFilter filter, const QmColors& colors)
{
    switch (filter) {
    case ThemeFilter::all: return true;
    case ThemeFilter::light: return !colors.isDark();
    case ThemeFilter::dark: return colors.isDark();
    }
    // Reached only by a value outside the three enumerators; such a filter hides nothing.
    return true;
}

// Looks the id up among the app themes and returns a reference to the entry itself, not a copy. An
// id that is not in the list goes to the general lookup with dark as the brightness, so a card can
// still be painted.
const QmColors& themeById(const QString& id)
{
    for (const QmColors& colors : appThemes()) {
        if (colors.id == id) {
            return colors;
        }
    }
    return colorsForThemeId(id, Brightness::dark);
}

// The colours the page is drawn in now: the stored theme, or the one the platform picks for
// "system".
QmColors currentColors(const QWidget* context, const QString& themeId)
{
    // The stored word says nothing about light or dark here, so the colours come from the tokens
    // in force at the widget.
    if (themeId == kSystemId) {
        return qm(context).colors;
    }
    return colorsForThemeId(themeId, Brightness::dark);
}

// Draws a small window from plain rectangles: a rail 40 px wide with five bars, a field, three
// text lines and an accent strip. Only the colours come from the theme; the geometry comes from
// the box, which may be half a card wide for the system card.
void paintMini(QPainter& p, const QRectF& box, const QmColors& c)
{
    // The clip set below would otherwise stay on the painter and cut off the label that the card
    // draws after the preview.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(box, 6, 6);
    p.setClipPath(clip);
    p.fillRect(box, c.background);
    const QRectF rail(box.left(), box.top(), 40, box.height());
    p.fillRect(rail, c.surface);
    p.fillRect(QRectF(rail.right() - 1, rail.top(), 1, rail.height()), c.line);
    const QColor bars[] = {c.ink, c.inkMuted, c.success, c.inkMuted, c.warning};
    // The bars start 10 px down and repeat every 10 px, so they lie at 10, 20, 30, 40 and 50, and
    // the last one ends at 54 of the 84 px preview. The loop bound has to match the length of the
    // array.
    for (int i = 0; i < 5; ++i) {
        p.fillRect(QRectF(rail.left() + 8, rail.top() + 10 + i * 10, 22, 4), bars[i]);
    }
    const double left = rail.right() + 10;
    // The field keeps 10 px free on its right but never gets narrower than 20 px; in a very narrow
    // box the clip cuts what sticks out.
    QRectF field(left, box.top() + 10, std::max(20.0, box.right() - left - 10), 8);
    p.fillRect(field, c.surface);
    p.setPen(QPen(c.line, 1));
    // A 1 px pen is centred on its path, so half a pixel of inset keeps the outline inside the
    // filled field and on whole pixels.
    p.drawRect(field.adjusted(0.5, 0.5, -0.5, -0.5));
    const std::pair<int, QColor> lines[] = {{60, c.ink}, {44, c.inkMuted}, {52, c.inkMuted}};
    double y = field.bottom() + 8;
    for (const auto& [w, colour] : lines) {
        // A line is shortened to end 4 px before the box edge. With the field ending at 18, the
        // lines start at 26, 35 and 44, well above the strip, which begins at 70.
        p.fillRect(QRectF(left, y, std::min<double>(w, box.right() - left - 4), 4), colour);
        y += 9;
    }
    const QRectF strip(rail.right(), box.bottom() - 14, box.right() - rail.right(), 14);
    p.fillRect(strip, c.accent);
    p.fillRect(QRectF(strip.left() + 8, strip.top() + 5, 16, 4), c.onAccent);
    p.restore();
}

// Starts from the app's monospaced style and puts the chosen family first. The names after it are
// fallbacks that Qt tries in order when that family is not installed.
QmTextStyle monoSpecimenStyle(const Qm& tokens, const QString& family, bool ligatures, double size)
{
    QmTextStyle style = tokens.type.monoStyle(size, tokens.colors.ink);
    style.font.setFamilies({family, QStringLiteral("JetBrains Mono"), QStringLiteral("Menlo"), QStringLiteral("Consolas"),
                            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    style.height = 1.4;
    // Emptied first so that no feature of the base style survives. With ligatures on, the list
    // stays empty and the font's own defaults apply; with them off, both features are set to 0,
    // because many coding fonts build their joined operators with "calt" and not with "liga".
    style.features.clear();
    if (!ligatures) {
        style.features = {{QByteArrayLiteral("liga"), 0}, {QByteArrayLiteral("calt"), 0}};
    }
    return style;
}

} // namespace

// Marks a card as selected by comparing ids, so the result can hold no selected card at all: with
// a dark theme stored and the light filter chosen, the current theme is simply not in the list.
QList<ThemeCardSpec> themeCardsFor(const AppLocalizations& l10n, ThemeFilter filter, const QString& currentThemeId)
{
    QList<ThemeCardSpec> cards;
    if (filter == ThemeFilter::all) {
        // The system card has no subtitle, and its last flag makes the card paint two previews in
        // place of one.
        cards.append({kSystemId, l10n.settingsThemeSystem(), QString(), currentThemeId == kSystemId, true});
    }
    for (const QmColors& colors : appThemes()) {
        if (!passes(filter, colors)) {
            continue;
        }
        // The id is tested before the brightness because this one theme gets a label of its own;
        // the others are named by light or dark.
        const QString subtitle = colors.id == QStringLiteral("minuit") ? l10n.themeOled()
            : colors.isDark()                                          ? l10n.themeDark()
                                                                       : l10n.themeLight();
        cards.append({colors.id, themeLabel(l10n, colors.id), subtitle, currentThemeId == colors.id, false});
    }
    return cards;
}

int themeGridColumns(int width)
{
    return width >= 640 ? 3 : width >= 420 ? 2 : 1;
}

QList<double> terminalFontSizeChoices()
{
    // Keep these whole numbers: the menu label is made with int(size), so 12.5 would be offered as
    // "12 px".
    return {11, 12, 13, 14, 15, 16, 18, 20};
}

// --- Theme card ---

ThemeCard::ThemeCard(ThemeCardSpec spec, QWidget* parent)
    : QmInteractive(parent), spec_(std::move(spec))
{
    // The id in the name tells the cards of one grid apart.
    setObjectName(QStringLiteral("theme-card-") + spec_.id);
    setSemanticLabel(spec_.label);
    setAccessibleName(spec_.label);
    setIsButton(true);
    // One theme of the grid is chosen: read as a radio button, checked when it is the one.
    setAnnouncedRole(QAccessible::RadioButton);
    setSelected(spec_.selected);
    setBorderRadius(10);
    setHoverCursor(Qt::PointingHandCursor);
    // A tap changes nothing in the card itself. The section stores the chosen id, and the check
    // mark appears on the new card made by the rebuild that follows.
    setOnTap([this] { Q_EMIT chosen(); });
}

// The height adds up the vertical parts: 12 for the margins, 84 for the preview, 8 for the gap and
// one label line, so a 20 px line gives 124. The grid uses just this height and sets the width
// itself.
QSize ThemeCard::sizeHint() const
{
    const Qm tokens = qm(this);
    const int line = int(std::ceil(tokens.type.bodyStrong().lineHeightPx()));
    return {200, 6 * 2 + kPreviewHeight + 8 + line};
}

void ThemeCard::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm tokens = qm(this);
    const QmColors& c = tokens.colors;
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = spec_.selected;
    // The frame is moved inwards by half the pen width, because a wider pen on the bare rectangle
    // would be cut off at the widget's edge.
    const double border = selected ? 2 : 1;
    const QColor borderColor = selected ? c.ink : (state.hovered ? c.lineStrong() : c.line);
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setPen(QPen(borderColor, border));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 10, 10);

    // Both cases come to 7 px: the thicker border takes its extra pixel from the padding, so the
    // preview and the label do not shift when a card becomes selected.
    const double inset = selected ? 5 + 2 : 6 + 1;
    const QRectF inner = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const QRectF preview(inner.left(), inner.top(), inner.width(), kPreviewHeight);
    if (spec_.system) {
        // Two halves with 4 px between them. A card 200 px wide leaves 186 px inside, so each half
        // is 91 px.
        const double half = (preview.width() - 4) / 2;
        paintMini(p, QRectF(preview.left(), preview.top(), half, preview.height()),
                  colorsForThemeId(QStringLiteral("papier"), Brightness::light));
        paintMini(p, QRectF(preview.left() + half + 4, preview.top(), half, preview.height()),
                  colorsForThemeId(QStringLiteral("graphite"), Brightness::dark));
    } else {
        paintMini(p, preview, themeById(spec_.id));
    }

    const QmTextStyle labelStyle = tokens.type.bodyStrong();
    const QmTextStyle subStyle = tokens.type.ui(11, c.inkMuted);
    const double lineTop = preview.bottom() + 8;
    const double lineHeight = labelStyle.lineHeightPx();
    // The right limit of the text. It moves left by 20 px when the check mark is drawn, so that
    // neither label nor subtitle runs under the mark.
    double right = inner.right();
    if (selected) {
        QmIcons::check().paint(p, QRectF(right - 14, lineTop + (lineHeight - 14) / 2, 14, 14), c.ink);
        right -= 14 + 6;
    }
    // The label goes first and takes what it needs, up to the limit; the subtitle gets the rest.
    // In a selected card 200 px wide the text may run from 7 to 173, so a label of 80 px puts the
    // subtitle at 93 with 80 px of room.
    const double labelWidth = std::min<double>(textWidth(labelStyle, spec_.label), right - inner.left());
    paintElidedText(p, QRectF(inner.left(), lineTop, labelWidth, lineHeight), labelStyle, labelStyle.color, spec_.label,
                    Qt::AlignLeft | Qt::AlignVCenter);
    const double subLeft = inner.left() + labelWidth + 6;
    // A label that fills the line leaves the subtitle start beyond the limit. Without this test
    // the subtitle would get a rectangle of negative width.
    if (!spec_.subtitle.isEmpty() && subLeft < right) {
        paintElidedText(p, QRectF(subLeft, lineTop, right - subLeft, lineHeight), subStyle, c.inkMuted, spec_.subtitle,
                        Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// --- Grid ---

ThemeGrid::ThemeGrid(QList<ThemeCard*> cards, QWidget* parent) : QWidget(parent), cards_(std::move(cards))
{
    setObjectName(QStringLiteral("settings-theme-grid"));
    // The cards arrive without a parent. From here on the grid owns them through Qt's parent
    // relation and deletes them with itself.
    for (ThemeCard* card : cards_) {
        card->setParent(this);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A narrower grid has fewer columns and so more rows. The policy tells the layout that the
    // height has to be asked for at a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Divides the card count by the columns, rounding up, and adds a gap between rows but not after
// the last. Seven cards at 640 px make 3 columns and 3 rows; with cards 124 px high that is 3 *
// 124 + 2 * 12 = 396.
int ThemeGrid::heightForWidth(int width) const
{
    // Guards the call to first() below, which needs at least one card, and keeps the gap term from
    // turning negative.
    if (cards_.isEmpty()) {
        return 0;
    }
    const int cols = themeGridColumns(width);
    const int rows = (int(cards_.size()) + cols - 1) / cols;
    // The first card speaks for the others: the height hint depends on the type style and not on
    // what a card shows.
    const int cardHeight = cards_.first()->sizeHint().height();
    return rows * cardHeight + (rows - 1) * kGridGap;
}

QSize ThemeGrid::sizeHint() const
{
    // 640 is the narrowest width that gives three columns.
    return {640, heightForWidth(640)};
}

// Places the cards by hand, in reading order, with the column rule that heightForWidth also uses.
// The two must agree, or the cards would not fit the height the layout has granted.
void ThemeGrid::resizeEvent(QResizeEvent*)
{
    if (cards_.isEmpty()) {
        return;
    }
    const int cols = columns();
    // Kept as a fraction: 641 px in three columns gives (641 - 24) / 3 = 205.67. Cutting it to an
    // int would leave spare pixels at the right edge.
    const double cardWidth = (width() - (cols - 1) * kGridGap) / double(cols);
    const int cardHeight = cards_.first()->sizeHint().height();
    for (int i = 0; i < cards_.size(); ++i) {
        const int row = i / cols;
        const int col = i % cols;
        // Left and right edges are rounded separately and the width is their difference. At 641 px
        // the cards span 0 to 206, 218 to 423 and 435 to 641: widths differ by a pixel, but the
        // gaps stay 12 and the last card ends on the edge.
        const int x = int(std::round(col * (cardWidth + kGridGap)));
        const int nextX = int(std::round((col + 1) * (cardWidth + kGridGap) - kGridGap));
        cards_[i]->setGeometry(x, row * (cardHeight + kGridGap), nextX - x, cardHeight);
    }
}

// --- Font specimen ---

FontSpecimen::FontSpecimen(QString family, bool mono, bool ligatures, QWidget* parent)
    : QWidget(parent), family_(std::move(family)), mono_(mono), ligatures_(ligatures)
{
    setObjectName(QStringLiteral("font-specimen-") + (mono_ ? QStringLiteral("mono") : QStringLiteral("ui")));
    setAccessibleName(sampleText());
}

QString FontSpecimen::sampleText() const
{
    // The first characters are ones that look alike in many fonts. The monospaced sample is longer
    // by a few operators, which is where a change of the ligature switch can be seen.
    return mono_ ? QStringLiteral("Quillmere 0O1lI {} => ~/.ssh  != <= >>= ->") : QStringLiteral("Quillmere 0O1lI {} => ~/.ssh");
}

// Shared by the size hint and the painting, so the box is as high as the text needs. The ligature
// flag counts for the monospaced specimen alone.
QmTextStyle FontSpecimen::textStyle() const
{
    const Qm tokens = qm(this);
    if (mono_) {
        return monoSpecimenStyle(tokens, family_, ligatures_, 14);
    }
    QmTextStyle style = tokens.type.ui(tokens.touch() ? 17 : 15, tokens.colors.ink, 1.4);
    style.font.setFamilies({family_, QStringLiteral("Geist"), QStringLiteral("sans-serif")});
    return style;
}

QSize FontSpecimen::sizeHint() const
{
    // The 10 px above and below are the same as the vertical inset in paintEvent. The line height
    // is rounded up, so 19.6 becomes 20 and the box 40.
    return {300, int(std::ceil(textStyle().lineHeightPx())) + 2 * 10};
}

void FontSpecimen::paintEvent(QPaintEvent*)
{
    const Qm tokens = qm(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tokens.colors.line, 1));
    p.setBrush(tokens.colors.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QmTextStyle style = textStyle();
    QRectF line = QRectF(rect()).adjusted(12, 10, -12, -10);
    if (!mono_) {
        QmTextStyle weight = tokens.type.ui(tokens.touch() ? 13 : 12, tokens.colors.inkMuted);
        // The weight labels take the specimen's family list, since they are there to show that
        // family at 500 and 600.
        weight.font.setFamilies(style.font.families());
        double right = line.right();
        // Laid out from the right edge inwards, so 600 comes first in the loop and the two read
        // "500 600" on screen. With the right edge at 288 and labels 22 px wide, 600 starts at
        // 266, 500 at 236, and the sample text must end at 228.
        for (const int w : {600, 500}) {
            QmTextStyle s = weight;
            s.font.setWeight(QFont::Weight(w));
            const QString text = QString::number(w);
            const int tw = textWidth(s, text);
            paintElidedText(p, QRectF(right - tw, line.top(), tw, line.height()), s, s.color, text, Qt::AlignRight | Qt::AlignVCenter);
            right -= tw + 8;
        }
        // Ends the sample before the labels; a long one is then cut with an ellipsis and does not
        // run into them.
        line.setRight(right);
    }
    paintElidedText(p, line, style, style.color, sampleText(), Qt::AlignLeft | Qt::AlignVCenter);
}

// --- Terminal preview ---

TerminalPreview::TerminalPreview(QString paletteId, QString family, double size, QWidget* parent)
    : QWidget(parent), paletteId_(std::move(paletteId)), family_(std::move(family)), size_(size)
{
    setObjectName(QStringLiteral("settings-terminal-preview"));
}

// No colour is passed because the runs bring their own from the palette. The size is the stored
// one, so the widget grows with the chosen font size.
QmTextStyle TerminalPreview::textStyle() const
{
    QmTextStyle style = qm(this).type.monoStyle(size_);
    style.font.setFamilies({family_, QStringLiteral("JetBrains Mono"), QStringLiteral("Menlo"), QStringLiteral("monospace")});
    style.height = 1.4;
    return style;
}

QSize TerminalPreview::sizeHint() const
{
    const double line = textStyle().lineHeightPx();
    // Adds up what paintEvent draws: 24 for the insets, three lines, a gap of 6 and swatches of
    // 12. With a 20 px line that makes 102.
    return {400, int(std::ceil(12 * 2 + 3 * line + 6 + 12))};
}

void TerminalPreview::paintEvent(QPaintEvent*)
{
    const Qm tokens = qm(this);
    const QmTerminalPalette& palette = resolveTerminalPalette(paletteId_, tokens.colors);
    const TerminalColorTheme& t = palette.theme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline belongs to the app theme, while the fill comes from the terminal palette, so a
    // dark palette on a light page still gets a border that fits the page.
    p.setPen(QPen(tokens.colors.line, 1));
    p.setBrush(t.background);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    const QmTextStyle base = textStyle();
    QmTextStyle bold = base;
    bold.font.setWeight(QFont::DemiBold);
    const double lineHeight = base.lineHeightPx();
    const QRectF inner = QRectF(rect()).adjusted(12, 12, -12, -12);
    const AppLocalizations& l10n = kitL10n(this);

    // One line of coloured runs, the last one cut with an ellipsis.
    auto runs = [&](double top, const QList<std::tuple<QString, QColor, bool>>& parts) {
        double x = inner.left();
        for (const auto& [text, colour, strong] : parts) {
            const QmTextStyle& s = strong ? bold : base;
            const double w = textWidth(s, text);
            // Room left for this run. It reaches zero or less once an earlier run has filled the
            // line, and the remaining runs are then skipped.
            const double room = inner.right() - x;
            if (room <= 0) {
                break;
            }
            paintElidedText(p, QRectF(x, top, std::min(w, room), lineHeight), s, colour, text, Qt::AlignLeft | Qt::AlignVCenter);
            // Advances by the full width even when the run was cut. A run of 140 px in 100 px of
            // room puts the next one 40 px past the edge, which ends the loop, so nothing is drawn
            // after an ellipsis.
            x += w;
        }
    };
    // The part before the first colon is the user and host; a text without a colon is taken whole.
    // The colon, the path and the dollar sign are then drawn as separate runs, because they have
    // different colours.
    const QString prompt = l10n.settingsPreviewPrompt();
    const QString userHost = prompt.section(QLatin1Char(':'), 0, 0);
    const QColor& fg = t.foreground;
    // The indexes follow the usual ANSI order: 1 red, 2 green, 3 yellow, 4 blue.
    runs(inner.top(), {{userHost, t.ansi[2], true},
                       {QStringLiteral(":"), fg, false},
                       {QStringLiteral("~"), t.ansi[4], true},
                       {QStringLiteral("$ ") + l10n.settingsPreviewCommand(), fg, false}});
    runs(inner.top() + lineHeight,
         {{QStringLiteral("203.0.113.55 - - [21/Sep/2026:09:29:58 +0200] \"GET /api/v1/status HTTP/2.0\" 200 312"), fg, false}});
    runs(inner.top() + 2 * lineHeight, {{QStringLiteral("warning: "), t.ansi[3], false},
                                        {QStringLiteral("certificate expires in 12 days  "), fg, false},
                                        {QStringLiteral("error: "), t.ansi[1], false},
                                        {QStringLiteral("upstream timed out"), fg, false}});
    const double swatchTop = inner.top() + 3 * lineHeight + 6;
    p.setPen(Qt::NoPen);
    // Needs sixteen entries in the palette's colour table. The swatches are 12 px wide and start
    // every 15 px, so the row ends 237 px from the left inset.
    for (int i = 0; i < 16; ++i) {
        p.setBrush(t.ansi[size_t(i)]);
        p.drawRoundedRect(QRectF(inner.left() + i * 15, swatchTop, 12, 12), 2, 2);
    }
}

// --- Sections ---

QWidget* buildThemeSection(providers::ProviderContainer& container, QWidget* parent)
{
    // The lambdas below run long after this function has returned, so they hold the container by
    // pointer; it has to outlive the block.
    providers::ProviderContainer* ref = &container;
    auto* block = new SettingsBlock(QStringLiteral("settings-theme-section"), [ref](QWidget* parent) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(parent);
        // A plain read does not subscribe to anything. The listeners at the end of the function
        // are what runs this builder again.
        const AppSettings settings = ref->read(settingsProvider);
        const ThemeFilter filter = ref->read(themeFilterProvider);
        QVBoxLayout* layout = nullptr;
        QWidget* box = makeColumn(parent, layout);

        auto* filterControl = new QmSegmented<ThemeFilter>(
            {ThemeFilter::all, ThemeFilter::light, ThemeFilter::dark}, filter,
            {l10n.themeFilterAll(), l10n.themeFilterLight(), l10n.themeFilterDark()},
            [ref](const ThemeFilter& chosen) { ref->notifier(themeFilterProvider).set(chosen); }, box);
        filterControl->setObjectName(QStringLiteral("settings-theme-filter"));
        filterControl->setAccessibleName(l10n.settingsTheme());
        auto* filterRow = new QWidget(box);
        auto* filterLayout = new QHBoxLayout(filterRow);
        filterLayout->setContentsMargins(0, 0, 0, 12);
        filterLayout->addWidget(filterControl);
        filterLayout->addStretch(1);
        layout->addWidget(filterRow);

        QList<ThemeCard*> cards;
        // Cards are made without a parent and handed to the grid further down. The connection has
        // the column as its context, so it ends when that column is destroyed.
        for (const ThemeCardSpec& spec : themeCardsFor(l10n, filter, settings.appThemeId)) {
            const QString id = spec.id;
            auto* card = new ThemeCard(spec);
            QObject::connect(card, &ThemeCard::chosen, box, [ref, id] { ref->notifier(settingsProvider).setTheme(id); });
            cards.append(card);
        }
        layout->addWidget(new ThemeGrid(cards, box));

        QList<QmMenuItem<QString>> families;
        for (const QmFont& font : uiFonts()) {
            families.append({font.family, QmMenuEntry{font.family}});
        }
        // The select and the specimen both use the resolved name and not the raw setting, so they
        // show the same family.
        const QString uiFamily = resolveUiFamily(settings.uiFontFamily);
        auto* uiFont = new QmSelect<QString>(
            uiFamily, families, [ref](const QString& family) { ref->notifier(settingsProvider).setUiFont(family); },
            !qm(parent).touch(), box);
        uiFont->setObjectName(QStringLiteral("settings-ui-font"));
        layout->addWidget(makeGap(12, box));
        layout->addWidget(new SettingsRow(l10n.settingsUiFont(), uiFont, box));
        layout->addWidget(makeGap(8, box));
        // The ligature value has no effect on an interface specimen; the constructor simply asks
        // for it.
        layout->addWidget(new FontSpecimen(uiFamily, false, settings.monoLigatures, box));
        return box;
    }, parent);
    // Both sources need a listener, as the filter is not part of the settings. Without the second,
    // choosing a filter would leave the old cards on the page.
    block->follow(container.listen(settingsProvider, [block](const auto&, const AppSettings&) { block->rebuild(); }));
    block->follow(container.listen(themeFilterProvider, [block](const auto&, const ThemeFilter&) { block->rebuild(); }));
    return block;
}

QWidget* buildTerminalSection(providers::ProviderContainer& container, std::function<void(QWidget* context)> customizeKeyBar,
                              QWidget* parent)
{
    providers::ProviderContainer* ref = &container;
    // Holds the id of the palette paired with the theme at the last build. The builder writes it
    // and the theme handler at the end compares with it; it is shared because both outlive this
    // call.
    auto paired = std::make_shared<QString>();
    auto* block = new SettingsBlock(QStringLiteral("settings-terminal-section"), [ref, customizeKeyBar, paired](QWidget* parent) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(parent);
        const Qm tokens = qm(parent);
        const bool small = !tokens.touch();
        const AppSettings settings = ref->read(settingsProvider);
        QVBoxLayout* layout = nullptr;
        QWidget* box = makeColumn(parent, layout);

        // 1. Palette.
        QList<QmMenuItem<QString>> palettes;
        // Worked out again in each build, since the first menu entry shows the name of the palette
        // paired with these colours.
        const QmColors colors = currentColors(parent, settings.appThemeId);
        *paired = pairedPaletteFor(colors).id;
        // This entry keeps one id whatever palette it names in brackets. Choosing it stores that
        // id, so a later theme change can bring another palette without touching the setting.
        palettes.append({QStringLiteral("quillmere"),
                         QmMenuEntry{l10n.paletteMatched() + QStringLiteral(" (") + pairedPaletteFor(colors).name + QStringLiteral(")")}});
        for (const QmTerminalPalette& palette : terminalPalettes()) {
            QmMenuEntry entry{palette.name};
            entry.detail = palette.isDark ? l10n.themeDark() : l10n.themeLight();
            palettes.append({palette.id, entry});
        }
        auto* palette = new QmSelect<QString>(
            settings.terminalPaletteId, palettes, [ref](const QString& id) { ref->notifier(settingsProvider).setPalette(id); },
            small, box);
        palette->setObjectName(QStringLiteral("settings-palette"));
        layout->addWidget(new SettingsRow(l10n.settingsTerminalPalette(), palette, box));

        // 2. Font.
        QList<QmMenuItem<QString>> families;
        // The choice of fonts depends on touch density, and the detail text tells bundled families
        // from those of the system.
        for (const QmFont& font : terminalFontChoices(tokens.touch())) {
            QmMenuEntry entry{font.family};
            entry.detail = font.shipped ? l10n.settingsFontBundled() : l10n.settingsFontSystem();
            families.append({font.family, entry});
        }
        auto* font = new QmSelect<QString>(
            settings.terminalFontFamily, families, [ref](const QString& family) { ref->notifier(settingsProvider).setFont(family); },
            small, box);
        font->setMono(true);
        font->setObjectName(QStringLiteral("settings-terminal-font"));
        layout->addWidget(new SettingsRow(l10n.settingsTerminalFont(), font, box));

        // 3. Specimen.
        layout->addWidget(makeGap(8, box));
        // Built with the stored family as it is, and with the ligature setting, so the switch
        // below it shows its effect here after the rebuild.
        layout->addWidget(new FontSpecimen(settings.terminalFontFamily, true, settings.monoLigatures, box));

        // 4. Ligatures, only for a family that has them.
        if (monoFontHasLigatures(settings.terminalFontFamily)) {
            auto* ligatures = new QmSwitch(
                settings.monoLigatures, [ref](bool on) { ref->notifier(settingsProvider).setMonoLigatures(on); },
                l10n.settingsMonoLigatures(), l10n.settingsMonoLigaturesHint(), box);
            ligatures->setObjectName(QStringLiteral("settings-ligatures"));
            layout->addWidget(makeGap(8, box));
            layout->addWidget(ligatures);
        }

        // 5. Size.
        QList<QmMenuItem<double>> sizes;
        for (const double size : terminalFontSizeChoices()) {
            // The menu value stays a double, as the setting is; only the label is turned into a
            // whole number.
            sizes.append({size, QmMenuEntry{QString::number(int(size)) + QStringLiteral(" px")}});
        }
        auto* size = new QmSelect<double>(
            settings.terminalFontSize, sizes, [ref](const double& px) { ref->notifier(settingsProvider).setFontSize(px); },
            small, box);
        size->setMono(true);
        size->setObjectName(QStringLiteral("settings-terminal-font-size"));
        layout->addWidget(new SettingsRow(l10n.settingsTerminalFontSize(), size, box));

        // 6. Preview.
        layout->addWidget(makeGap(12, box));
        layout->addWidget(new TerminalPreview(settings.terminalPaletteId, settings.terminalFontFamily,
                                              settings.terminalFontSize, box));

        // 7. The phone key bar, in touch density only.
        if (tokens.touch() && customizeKeyBar) {
            // An empty callback leaves the row out in touch density too, so the button never
            // appears without an action.
            auto* customize = makeSettingsButton(l10n.keyBarCustomizeAction(), QStringLiteral("settings-keybar"),
                                                 SettingsIcons::keyboard(), customizeKeyBar, box);
            layout->addWidget(new SettingsRow(l10n.settingsKeyBar(), customize, box));
        }
        return box;
    }, parent);
    block->follow(container.listen(settingsProvider, [block](const auto&, const AppSettings&) { block->rebuild(); }));
    // "Matched to the theme" names the palette of the theme in force, which may follow the system.
    QObject::connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, block, [block, ref, paired] {
        // A switch of the system between light and dark changes no stored setting, so the settings
        // listener stays silent and the colours are worked out again here. With a fixed theme
        // stored they do not depend on the system, the ids match and nothing is rebuilt.
        const QmColors colors = currentColors(block, ref->read(settingsProvider).appThemeId);
        if (pairedPaletteFor(colors).id != *paired) {
            block->rebuild();
        }
    });
    return block;
}

} // namespace qm
