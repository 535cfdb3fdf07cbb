/*
 * Draws a terminal model as a grid of cells and turns keys, composed text, mouse and wheel into
 * input for it. Changes to the model, selection, underline, cursor or scroll offset mark the view
 * dirty and start a frame timer; flushFrame then compares each screen row with what was last drawn
 * and repaints only the rows that differ into a backing image, which paintEvent copies out. Glyphs
 * are cached as coverage masks without colour. Input goes to the pane's hook or the local
 * selection and scrolling first where these apply, otherwise to the model unless the view is
 * read-only.
 */
#include "ui/screens/session/terminal_view.h"

#include "ui/screens/session/terminal_accessible.h"
#include "ui/kit/fonts.h"
#include "ui/kit/tokens.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qm {

namespace {

constexpr int kFrameMs = 16;
constexpr int kMaxTiles = 8192;
constexpr int kWheelLines = 3;

// Covers indices 16 to 255 only; setConfig takes the first 16 from the theme. Index 110 is 94 in
// the cube, which is 2 * 36 + 3 * 6 + 4 and gives (135, 175, 215). Index 244 is a grey of 8 + 12 *
// 10 = 128.
QRgb cubeColor(int index)
{
    if (index < 232) {
        const int i = index - 16;
        static constexpr int steps[] = {0, 95, 135, 175, 215, 255};
        return qRgb(steps[(i / 36) % 6], steps[(i / 6) % 6], steps[i % 6]);
    }
    const int level = 8 + (index - 232) * 10;
    return qRgb(level, level, level);
}

} // namespace

// What a screen row shows, overlays included; a row is repainted only when this differs.
struct TerminalView::DrawnRow {
    // The line number is compared too, so scrolling repaints a row even when its text happens to
    // be the same. The default of -1 matches no real line, which makes a fresh entry always count
    // as changed.
    int line = -1;
    std::vector<TerminalCell> cells;
    // Both column ranges exclude their end, so equal values mean nothing is selected or
    // underlined.
    int selectFrom = 0;
    int selectTo = 0;
    int underlineFrom = 0;
    int underlineTo = 0;
    int cursor = -1;

    bool operator==(const DrawnRow&) const = default;
};

TerminalView::TerminalView(TerminalModel* model, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("terminal-view"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &TerminalView::frame);
    lastFrame_.start();
    accessibility_ = new TerminalAccessibility(this);
    // setConfig measures the font only when it differs from the current one, and here it is handed
    // the current one. The cell size must therefore be set first, before setModel can fit the grid
    // to it.
    updateMetrics();
    setConfig(config_);
    setModel(model);
}

TerminalView::~TerminalView()
{
    // The change callback of the model checks the token that dies here: another view of the
    // same model (the phone pager's, say) keeps receiving changes.
    changeToken_.reset();
}

void TerminalView::setModel(TerminalModel* model)
{
    if (model_ == model) {
        return;
    }
    model_ = model;
    // The lifetime token is taken before claimModel, which refuses to touch a model whose token
    // has expired.
    modelAlive_ = model ? model->lifetime() : std::weak_ptr<const bool>();
    selection_.reset();
    underline_.reset();
    scrollOffset_ = 0;
    if (model_ != nullptr) {
        // Taken before the model's changes are claimed, so the first change measures its growth
        // from this model's scrollback and not from the previous one's.
        lastScrollback_ = model_->scrollbackCount();
        claimModel();
        fitToSize();
    } else {
        changeToken_.reset();
    }
    invalidateAll();
}

// The model has one change callback, so the view that claims last receives the changes. The
// callback holds only a weak token: replacing the token here also silences callbacks this view
// installed earlier, on this model or on another.
void TerminalView::claimModel()
{
    if (model_ == nullptr || modelAlive_.expired()) {
        return;
    }
    changeToken_ = std::make_shared<const bool>(true);
    model_->onChanged = [this, token = std::weak_ptr<const bool>(changeToken_)] {
        if (!token.expired()) {
            modelChanged();
        }
    };
}

void TerminalView::setConfig(const TerminalViewConfig& config)
{
    // Compared before the new config is stored. Measuring discards the glyph masks and may resize
    // the model, so a mere colour change skips both.
    const bool fontChanged = config.fontFamily != config_.fontFamily || config.fontSize != config_.fontSize
        || config.lineHeight != config_.lineHeight;
    config_ = config;
    for (int i = 0; i < 256; ++i) {
        palette256_[static_cast<size_t>(i)] = i < 16 ? config_.theme.ansi[static_cast<size_t>(i)].rgb() : cubeColor(i);
    }
    if (fontChanged) {
        updateMetrics();
        fitToSize();
    }
    invalidateAll();
}

void TerminalView::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    if (readOnly) {
        preedit_.clear();
    }
}

void TerminalView::setCursorShown(bool shown)
{
    if (cursorShown_ != shown) {
        cursorShown_ = shown;
        scheduleFrame();
    }
}

void TerminalView::setSelection(std::optional<TerminalCellRange> range)
{
    selection_ = range;
    scheduleFrame();
}

void TerminalView::selectAll()
{
    if (model_ == nullptr) {
        return;
    }
    // A range ends on its last line but one past its last column, so the column count itself is
    // the right end here.
    setSelection(TerminalCellRange{{0, 0}, {model_->columns(), model_->lineCount() - 1}});
}

QString TerminalView::selectedText() const
{
    if (model_ == nullptr || !selection_) {
        return {};
    }
    return terminalSelectionText(*model_, *selection_);
}

void TerminalView::setLinkUnderline(std::optional<TerminalCellRange> range)
{
    underline_ = range;
    scheduleFrame();
}

int TerminalView::maxOffset() const
{
    return model_ == nullptr ? 0 : model_->scrollbackCount();
}

// The offset counts lines back from the live screen: 0 shows the newest rows, and the scrollback
// count shows the oldest line at the top.
void TerminalView::setScrollOffset(int lines)
{
    const int next = std::clamp(lines, 0, maxOffset());
    if (next != scrollOffset_) {
        scrollOffset_ = next;
        scheduleFrame();
    }
}

void TerminalView::scrollLineToMiddle(int line)
{
    if (model_ == nullptr) {
        return;
    }
    const int top = line - model_->rows() / 2;
    setScrollOffset(model_->scrollbackCount() - top);
}

int TerminalView::topLine() const
{
    return model_ == nullptr ? 0 : model_->scrollbackCount() - scrollOffset_;
}

// Points in the padding map to the nearest column and line, while points outside the widget give
// none. With left padding 12 and cells 8 wide, x = 30 is (30 - 12) / 8 = 2.25, hence column 2. The
// line is numbered from the oldest scrollback line, not from the top of the screen.
std::optional<TerminalCellPos> TerminalView::cellAt(QPointF local) const
{
    if (model_ == nullptr || !rect().contains(local.toPoint())) {
        return std::nullopt;
    }
    const int column = std::clamp(static_cast<int>(std::floor((local.x() - config_.padding.left()) / cellWidth_)), 0,
                                  model_->columns() - 1);
    const int row = static_cast<int>(std::floor((local.y() - config_.padding.top()) / cellHeight_));
    const int line = std::clamp(topLine() + std::max(0, row), 0, model_->lineCount() - 1);
    return TerminalCellPos{column, line};
}

int TerminalView::columnsFit() const
{
    return std::max(1, static_cast<int>((width() - config_.padding.left() - config_.padding.right()) / cellWidth_));
}

int TerminalView::rowsFit() const
{
    return std::max(1, static_cast<int>((height() - config_.padding.top() - config_.padding.bottom()) / cellHeight_));
}

void TerminalView::paste(const QString& text)
{
    if (readOnly_ || model_ == nullptr || text.isEmpty()) {
        return;
    }
    setScrollOffset(0);
    model_->paste(text);
}

QSize TerminalView::sizeHint() const
{
    return {static_cast<int>(80 * cellWidth_) + config_.padding.left() + config_.padding.right(),
            static_cast<int>(24 * cellHeight_) + config_.padding.top() + config_.padding.bottom()};
}

// ---- Metrics and frames ----------------------------------------------------------------------

void TerminalView::updateMetrics()
{
    // A terminal made before the shipped fonts are all registered still measures its own family.
    registerShippedFamilies({config_.fontFamily, QmType::monoFamily()});
    QFont font;
    font.setFamilies({config_.fontFamily, QStringLiteral("JetBrains Mono"), QStringLiteral("Menlo"),
                      QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(config_.fontSize))));
    font.setKerning(false);
    // Kept from before shaping is turned off: the text being composed is drawn as one run and not
    // cell by cell, so it can use normal shaping.
    shapedFont_ = font;
    // Cells are drawn one by one and the grid never ligates: `->` stays two glyphs in two cells,
    // whatever the editor's ligature setting, so columns line up with what the host counts.
    font.setStyleStrategy(QFont::PreferNoShaping);
    font_ = font;
    const QFontMetricsF metrics(font_);
    // Whole logical pixels per cell, together with the whole device pixel ratio below, give whole
    // tile sizes, so neighbouring cells meet without gaps or overlap. A font size of 13 at line
    // height 1.2 is 15.6 and becomes a height of 16.
    cellWidth_ = std::max(1.0, std::ceil(metrics.horizontalAdvance(QLatin1Char('M'))));
    cellHeight_ = std::max(1.0, std::ceil(config_.fontSize * config_.lineHeight));
    // Centres the font's own height in the cell. With ascent 10, font height 13 and cell height 16
    // the baseline lies at 10 + 1.5 = 11.5.
    ascent_ = metrics.ascent() + (cellHeight_ - metrics.height()) / 2;
    // A fractional ratio is rounded, so 1.5 renders at 2 and paintEvent scales the image to the
    // widget.
    dpr_ = std::max<qreal>(1, std::round(devicePixelRatioF()));
    tileW_ = static_cast<int>(cellWidth_ * dpr_);
    tileH_ = static_cast<int>(cellHeight_ * dpr_);
    // The cache keys hold neither font nor pixel ratio, so masks made with the old metrics would
    // otherwise be found again and drawn at the wrong size.
    masks_.clear();
    for (auto& mask : asciiMasks_) {
        mask.reset();
    }
}

// A hidden view leaves the model's size alone, since another view may be showing the same model at
// its own size; showEvent fits it again. Room for fewer than two columns also keeps the old size.
void TerminalView::fitToSize()
{
    if (model_ == nullptr || width() <= 0 || height() <= 0 || !isVisible()) {
        return;
    }
    const int columns = columnsFit();
    const int rows = rowsFit();
    if (columns >= 2) {
        model_->resize(columns, rows);
    }
}

void TerminalView::invalidateAll()
{
    if (accessibility_ != nullptr) {
        accessibility_->noteOutput();
    }
    // Without remembered rows each row counts as changed, and without an image the next frame
    // allocates one and fills it, padding included, with the background.
    drawn_.clear();
    backing_ = QImage();
    scheduleFrame();
}

void TerminalView::modelChanged()
{
    if (model_ != nullptr && scrollOffset_ > 0) {
        // Keep the lines the user scrolled to in place while output arrives.
        const int grown = model_->scrollbackCount() - lastScrollback_;
        // With offset 10, scrollback growing from 100 to 103 gives offset 13, and the top line
        // stays 90. If the scrollback shrank, the growth is negative and the clamp keeps the
        // offset in range. At offset 0 this is skipped, so the view follows the output.
        scrollOffset_ = std::clamp(scrollOffset_ + grown, 0, maxOffset());
    }
    if (model_ != nullptr) {
        lastScrollback_ = model_->scrollbackCount();
    }
    scheduleFrame();
    accessibility_->noteOutput();
    if (onModelChanged) {
        onModelChanged();
    }
}

void TerminalView::scheduleFrame()
{
    dirty_ = true;
    // A running timer picks up later changes as well, so a burst of output leads to one frame. If
    // the last frame was 5 ms ago, the next comes in 11 ms.
    if (frameTimer_.isActive()) {
        return;
    }
    // At most one frame per 16 ms; after a quiet spell the frame comes at once (typing echo).
    const qint64 since = lastFrame_.elapsed();
    frameTimer_.start(since >= kFrameMs ? 0 : static_cast<int>(kFrameMs - since));
}

void TerminalView::frame()
{
    flushFrame();
}

// Brings the backing image up to date and returns the number of rows painted; 0 when nothing is
// dirty or there is no model. It may be called ahead of the timer, as paintEvent does, and the
// timer then finds nothing left to do.
int TerminalView::flushFrame()
{
    if (!dirty_ || model_ == nullptr) {
        return 0;
    }
    dirty_ = false;
    lastFrame_.restart();
    ++stats_.frames;
    const qreal dpr = std::max<qreal>(1, std::round(devicePixelRatioF()));
    // The ratio can change when the window moves to another screen. It is checked before the image
    // size, which is computed from it.
    if (dpr != dpr_) {
        updateMetrics();
    }
    const QSize physical(static_cast<int>(width() * dpr_), static_cast<int>(height() * dpr_));
    // A new image holds none of the rows drawn so far, so the remembered rows are cleared along
    // with it.
    if (backing_.size() != physical) {
        backing_ = QImage(physical, QImage::Format_ARGB32_Premultiplied);
        backing_.setDevicePixelRatio(dpr_);
        backing_.fill(config_.theme.background);
        drawn_.clear();
    }
    const int rows = model_->rows();
    drawn_.resize(static_cast<size_t>(rows));
    const int top = topLine();
    // The cursor position is given in rows of the live screen, which match the rows drawn here
    // only at offset 0.
    const bool showCursor = cursorShown_ && scrollOffset_ == 0;
    const std::optional<TerminalCellRange> sel = selection_ ? std::optional(selection_->normalized()) : std::nullopt;
    const int columns = model_->columns();
    int painted = 0;
    QRegion damage;
    for (int row = 0; row < rows; ++row) {
        DrawnRow next;
        next.line = top + row;
        next.cells = model_->line(next.line).cells;
        if (sel) {
            const int line = next.line;
            if (sel->block) {
                if (line >= sel->start.line && line <= sel->end.line) {
                    next.selectFrom = sel->start.column;
                    next.selectTo = sel->end.column;
                }
            } else if (line >= sel->start.line && line <= sel->end.line) {
                next.selectFrom = line == sel->start.line ? sel->start.column : 0;
                next.selectTo = line == sel->end.line ? sel->end.column : columns;
            }
        }
        if (underline_) {
            const TerminalCellRange u = underline_->normalized();
            if (next.line >= u.start.line && next.line <= u.end.line) {
                next.underlineFrom = next.line == u.start.line ? u.start.column : 0;
                next.underlineTo = next.line == u.end.line ? u.end.column : columns;
            }
        }
        if (showCursor && row == model_->cursorRow()) {
            next.cursor = model_->cursorColumn();
        }
        DrawnRow& drawn = drawn_[static_cast<size_t>(row)];
        if (drawn == next) {
            continue;
        }
        drawn = std::move(next);
        drawRow(row, drawn);
        ++painted;
        damage += QRect(0, static_cast<int>(config_.padding.top() + row * cellHeight_), width(),
                        static_cast<int>(cellHeight_) + 1);
    }
    stats_.rowsPainted += painted;
    // Only the changed rows are queued for painting; when none differs the widget is not repainted
    // at all.
    if (!damage.isEmpty()) {
        update(damage);
    }
    return painted;
}

// Keeps the image but forgets the rows, so each row is drawn again at once, without waiting for
// the timer.
int TerminalView::repaintAll()
{
    drawn_.clear();
    dirty_ = true;
    return flushFrame();
}

QRgb TerminalView::colorOf(const TerminalColor& color, bool foreground, bool bold) const
{
    switch (color.kind) {
    case TerminalColor::Kind::defaultColor:
        return foreground ? config_.theme.foreground.rgb() : config_.theme.background.rgb();
    case TerminalColor::Kind::indexed: {
        int index = color.red;
        // Bold text in one of the first eight colours uses the bright variant, so index 1 becomes
        // 9. Backgrounds and the higher indices stay as they are.
        if (bold && foreground && index < 8) {
            index += 8;
        }
        return palette256_[static_cast<size_t>(index)];
    }
    case TerminalColor::Kind::rgb:
        return qRgb(color.red, color.green, color.blue);
    }
    return 0;
}

// Draws the text in white on a transparent tile and keeps only the pixels with some coverage.
// Colour is applied in paintCells, so one mask serves all colours, and a glyph that has colours of
// its own is drawn in the cell's foreground.
TerminalView::Mask TerminalView::renderMask(const QString& text, int cells, std::uint8_t flags)
{
    QImage image(tileW_ * cells, tileH_, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr_);
    {
        QPainter painter(&image);
        QFont font = font_;
        font.setBold((flags & TerminalCell::bold) != 0);
        font.setItalic((flags & TerminalCell::italic) != 0);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.drawText(QPointF(0, ascent_), text);
    }
    Mask mask;
    mask.width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha != 0) {
                mask.covered.push_back({static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(x), static_cast<std::uint8_t>(alpha)});
            }
        }
    }
    ++stats_.tilesRendered;
    return mask;
}

// The returned reference must be used before the next call: a later call may clear or rehash the
// table it points into. Underline and strike are left out of the style, because paintCells draws
// them as lines and they need no masks of their own.
const TerminalView::Mask& TerminalView::glyphMask(char32_t codePoint, int cells, std::uint8_t flags)
{
    const std::uint8_t style = flags & (TerminalCell::bold | TerminalCell::italic);
    if (codePoint < 128 && cells <= 2) {
        // Each character has four styles in two widths, which relies on the bold and italic bits
        // giving 0 to 3. 'A' (65) in style 1 and one cell wide is (65 * 4 + 1) * 2 + 0 = 522; the
        // highest index is (127 * 4 + 3) * 2 + 1 = 1023.
        auto& slot = asciiMasks_[static_cast<size_t>((codePoint * 4 + style) * 2 + (cells - 1))];
        if (!slot) {
            const QString text = codePoint == 0 ? QString() : QString(QChar(static_cast<char16_t>(codePoint)));
            slot = std::make_unique<Mask>(renderMask(text, cells, style));
        }
        return *slot;
    }
    const quint64 key = static_cast<quint64>(codePoint) | (static_cast<quint64>(cells) << 32) | (static_cast<quint64>(style) << 40);
    auto it = masks_.constFind(key);
    if (it != masks_.constEnd()) {
        return *it;
    }
    // The whole table is dropped when full, which bounds its memory without tracking use; glyphs
    // still on screen are rendered again when next needed.
    if (masks_.size() >= kMaxTiles) {
        masks_.clear();
    }
    const QString text = codePoint == 0 ? QString() : QString::fromUcs4(&codePoint, 1);
    return *masks_.insert(key, renderMask(text, cells, style));
}

void TerminalView::paintCells(const Mask& mask, int row, int column, QRgb fg, QRgb bg, std::uint8_t flags)
{
    const int x0 = static_cast<int>((config_.padding.left() + column * cellWidth_) * dpr_);
    const int y0 = static_cast<int>((config_.padding.top() + row * cellHeight_) * dpr_);
    // The grid can reach past the image, for instance while the model still has more rows than
    // fit, so the tile is cut at the right and bottom edges and skipped if it starts outside.
    const int width = std::min(mask.width, backing_.width() - x0);
    const int height = std::min(tileH_, backing_.height() - y0);
    if (width <= 0 || height <= 0 || x0 < 0 || y0 < 0) {
        return;
    }
    const QRgb opaqueBg = bg | 0xff000000u;
    const qsizetype stride = backing_.bytesPerLine() / 4;
    QRgb* origin = reinterpret_cast<QRgb*>(backing_.scanLine(y0)) + x0;
    for (int y = 0; y < height; ++y) {
        QRgb* to = origin + y * stride;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            for (int i = 0; i < 8; ++i) {
                to[x + i] = opaqueBg;
            }
        }
        for (; x < width; ++x) {
            to[x] = opaqueBg;
        }
    }
    // Red and blue blended in one multiply, green in another; x / 255 rounded as
    // (x + 128 + (x + 128) / 256) / 256 per 16-bit lane.
    const quint32 fgRb = fg & 0xff00ffu;
    const quint32 fgG = fg & 0x00ff00u;
    const quint32 bgRb = bg & 0xff00ffu;
    const quint32 bgG = bg & 0x00ff00u;
    const bool whole = height == tileH_ && width == mask.width;
    for (const Covered& c : mask.covered) {
        if (!whole && (c.y >= height || c.x >= width)) {
            continue;
        }
        const quint32 a = c.alpha;
        const quint32 ia = 255 - a;
        // The two weights add up to 255, so a lane reaches at most 255 * 255 + 128 = 65153, and
        // 65407 after the second step, and never carries into its neighbour. Foreground 200 over
        // background 100 at alpha 64 sums to 31900 and comes out as 125.
        quint32 rb = fgRb * a + bgRb * ia + 0x800080u;
        rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
        quint32 g = (fgG >> 8) * a + (bgG >> 8) * ia + 0x80u;
        g = ((g + (g >> 8)) >> 8) & 0xffu;
        origin[c.y * stride + c.x] = 0xff000000u | rb | (g << 8);
    }
    const auto line = [&](int y) {
        if (y >= 0 && y < height) {
            std::fill_n(origin + y * stride, width, fg | 0xff000000u);
        }
    };
    if ((flags & TerminalCell::underline) != 0) {
        line(static_cast<int>((cellHeight_ - 2) * dpr_));
    }
    if ((flags & TerminalCell::strike) != 0) {
        line(static_cast<int>(std::floor(cellHeight_ / 2) * dpr_));
    }
}

void TerminalView::drawRow(int row, const DrawnRow& content)
{
    const int columns = model_->columns();
    const QRgb defaultBg = config_.theme.background.rgb();
    const QRgb defaultFg = config_.theme.foreground.rgb();
    // The order decides what wins: reverse swaps the cell's own colours, the selection then
    // replaces the background, and the cursor last replaces both. Columns past the stored cells
    // take the default colours, so a short line still paints its full width.
    const auto styleAt = [&](int column, QRgb& fg, QRgb& bg, std::uint8_t& flags) {
        const TerminalCell* cell = column < static_cast<int>(content.cells.size()) ? &content.cells[static_cast<size_t>(column)] : nullptr;
        flags = cell != nullptr ? cell->flags : 0;
        const bool bold = (flags & TerminalCell::bold) != 0;
        fg = cell != nullptr ? colorOf(cell->foreground, true, bold) : defaultFg;
        bg = cell != nullptr ? colorOf(cell->background, false, false) : defaultBg;
        if ((flags & TerminalCell::reverse) != 0) {
            std::swap(fg, bg);
        }
        if (column >= content.selectFrom && column < content.selectTo) {
            bg = config_.theme.selection.rgb();
        }
        if (column >= content.underlineFrom && column < content.underlineTo) {
            flags |= TerminalCell::underline;
        }
        if (column == content.cursor) {
            fg = config_.theme.background.rgb();
            bg = config_.theme.cursor.rgb();
        }
        // Reverse has been applied to the colours already; only the flags that shape the glyph or
        // add a line go on.
        flags &= TerminalCell::bold | TerminalCell::italic | TerminalCell::underline | TerminalCell::strike;
    };
    // The strip right of the last column and the padding keep the background.
    const int rightX = static_cast<int>((config_.padding.left() + columns * cellWidth_) * dpr_);
    const int y = static_cast<int>((config_.padding.top() + row * cellHeight_) * dpr_);
    if (rightX < backing_.width() && y < backing_.height()) {
        QPainter painter(&backing_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(rightX / dpr_, y / dpr_, (backing_.width() - rightX) / dpr_, cellHeight_), config_.theme.background);
    }
    for (int column = 0; column < columns;) {
        QRgb fg;
        QRgb bg;
        std::uint8_t flags;
        styleAt(column, fg, bg, flags);
        const TerminalCell* cell = column < static_cast<int>(content.cells.size()) ? &content.cells[static_cast<size_t>(column)] : nullptr;
        const char32_t cp = cell != nullptr ? cell->codePoint : 0;
        // A double-width character paints both of its columns in the style of the first, and the
        // loop then skips the second. In the last column there is no room for it, so it gets a
        // single cell.
        const int cells = cell != nullptr && cell->width == 2 && column + 1 < columns ? 2 : 1;
        // A cell of width 0 holds no glyph of its own, so if one is reached it is painted as plain
        // background.
        paintCells(glyphMask(cell != nullptr && cell->width == 0 ? 0 : cp, cells, flags), row, column, fg, bg, flags);
        column += cells;
    }
}

// The text being composed is never drawn into the backing image, so it is added to a copy here.
// That way it can change or vanish without any row being redrawn.
QImage TerminalView::renderedImage()
{
    dirty_ = true;
    flushFrame();
    QImage out = backing_.copy();
    if (!preedit_.isEmpty()) {
        QPainter painter(&out);
        painter.setFont(shapedFont_);
        painter.setPen(config_.theme.foreground);
        const QRectF cursor = inputMethodQuery(Qt::ImCursorRectangle).toRectF();
        painter.fillRect(QRectF(cursor.topLeft(), QSizeF(QFontMetricsF(shapedFont_).horizontalAdvance(preedit_), cellHeight_)),
                         config_.theme.background);
        painter.drawText(cursor.topLeft() + QPointF(0, ascent_), preedit_);
    }
    return out;
}

void TerminalView::paintEvent(QPaintEvent* event)
{
    // The system can ask for a repaint before the frame timer fires, so pending changes are drawn
    // first and the copy below is never behind the model.
    if (backing_.isNull() || dirty_) {
        flushFrame();
    }
    QPainter painter(this);
    // Without a model no image exists. The area is still filled, because the widget is declared
    // opaque and Qt does not clear it beforehand.
    if (backing_.isNull()) {
        painter.fillRect(event->rect(), config_.theme.background);
        return;
    }
    const QRect area = event->rect();
    // The source rectangle is in image pixels and the target in widget units: at ratio 2, x = 10
    // reads from 20.
    painter.drawImage(area, backing_,
                      QRectF(area.x() * dpr_, area.y() * dpr_, area.width() * dpr_, area.height() * dpr_));
    if (!preedit_.isEmpty()) {
        // The text being composed, at the cursor, underlined.
        const QRectF cursor = inputMethodQuery(Qt::ImCursorRectangle).toRectF();
        painter.setFont(shapedFont_);
        const double w = QFontMetricsF(shapedFont_).horizontalAdvance(preedit_);
        painter.fillRect(QRectF(cursor.topLeft(), QSizeF(w, cellHeight_)), config_.theme.background);
        painter.setPen(config_.theme.foreground);
        painter.drawText(cursor.topLeft() + QPointF(0, ascent_), preedit_);
        painter.fillRect(QRectF(cursor.left(), cursor.top() + cellHeight_ - 2, w, 1), config_.theme.foreground);
    }
}

void TerminalView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again after another view of the model drew it: take its changes back.
    claimModel();
    fitToSize();
    invalidateAll();
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToSize();
    invalidateAll();
}

// ---- Keyboard --------------------------------------------------------------------------------

int TerminalView::modifiersOf(Qt::KeyboardModifiers mods) const
{
    int out = 0;
    if (mods & Qt::ShiftModifier) out |= modShift;
    if (mods & Qt::AltModifier) out |= modAlt;
    if (mods & Qt::ControlModifier) out |= modControl;
    return out;
}

bool TerminalView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Control and Alt combinations, Tab and Escape belong to the program in the terminal,
        // unless the pane claims them (zoom, copy, paste).
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting this event makes Qt deliver the key as a normal press instead of triggering a
        // shortcut. The hook can thus be called for the same key here and again in keyPressEvent;
        // the event's type tells the two apart.
        const bool claimed = keyHook && keyHook(key);
        if (claimed) {
            event->accept();
            return true;
        }
        const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        if (mods != 0 || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Tries named keys, then Control with a letter, then Alt with text, then plain text, and returns
// false when the key has nothing to send. The model must not be null; keyPressEvent checks that
// first.
bool TerminalView::sendKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers qmods = event->modifiers();
    const int mods = modifiersOf(qmods);
    const auto named = [&]() -> std::optional<TerminalKey> {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return TerminalKey::enter;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return TerminalKey::tab;
        case Qt::Key_Backspace: return TerminalKey::backspace;
        case Qt::Key_Escape: return TerminalKey::escape;
        case Qt::Key_Up: return TerminalKey::up;
        case Qt::Key_Down: return TerminalKey::down;
        case Qt::Key_Left: return TerminalKey::left;
        case Qt::Key_Right: return TerminalKey::right;
        case Qt::Key_Insert: return TerminalKey::insert;
        case Qt::Key_Delete: return TerminalKey::del;
        case Qt::Key_Home: return TerminalKey::home;
        case Qt::Key_End: return TerminalKey::end;
        case Qt::Key_PageUp: return TerminalKey::pageUp;
        case Qt::Key_PageDown: return TerminalKey::pageDown;
        default: break;
        }
        if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F12) {
            // Relies on f1 to f12 being consecutive in TerminalKey, so F5 becomes f1 + 4.
            return static_cast<TerminalKey>(static_cast<int>(TerminalKey::f1) + event->key() - Qt::Key_F1);
        }
        return std::nullopt;
    }();
    if (named) {
        // Qt reports Shift+Tab as a key of its own, so Shift is added here for the model to see a
        // shifted Tab.
        model_->key(*named, event->key() == Qt::Key_Backtab ? (mods | modShift) : mods);
        return true;
    }
    if ((qmods & Qt::ControlModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        // The letter comes from the key code and not from the event's text, which for Control
        // combinations may be a control character. Shift is removed, so Control+Shift+C that
        // nobody claimed is sent like Control+C.
        model_->typeCharacter(static_cast<char32_t>('a' + (event->key() - Qt::Key_A)), mods & ~modShift);
        return true;
    }
    const QString text = event->text();
    if (text.isEmpty()) {
        return false;
    }
    if (qmods & Qt::AltModifier) {
        for (const uint cp : text.toUcs4()) {
            model_->typeCharacter(cp, modAlt);
        }
        return true;
    }
    model_->input(text);
    return true;
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    // The hook comes first so that the pane's shortcuts win. Scrolling by page and the paste
    // request follow before the read-only check and so still respond in a read-only view; a key
    // after it is swallowed there.
    if (keyHook && keyHook(event)) {
        event->accept();
        return;
    }
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool shiftOnly = mods == Qt::ShiftModifier;
    if (shiftOnly && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        // One row less than the screen keeps a line of context: 24 rows move by 23.
        const int page = std::max(1, (model_ != nullptr ? model_->rows() : 24) - 1);
        setScrollOffset(scrollOffset_ + (event->key() == Qt::Key_PageUp ? page : -page));
        event->accept();
        return;
    }
    if (shiftOnly && event->key() == Qt::Key_Insert) {
        Q_EMIT pasteRequested();
        event->accept();
        return;
    }
    if (model_ == nullptr || readOnly_) {
        event->accept();
        return;
    }
    if (sendKey(event)) {
        // Typing returns to the live screen, where its echo appears, and drops the selection.
        setScrollOffset(0);
        if (selection_) {
            setSelection(std::nullopt);
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text reaches the model. The text still being composed stays in the view, and
    // a read-only view keeps neither.
    if (!readOnly_ && model_ != nullptr && !event->commitString().isEmpty()) {
        setScrollOffset(0);
        model_->input(event->commitString());
    }
    preedit_ = readOnly_ ? QString() : event->preeditString();
    update();
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !readOnly_;
    // Also places the composed text in paintEvent and renderedImage, so the input method's window
    // and that text stay together.
    case Qt::ImCursorRectangle: {
        const int row = model_ != nullptr ? model_->cursorRow() : 0;
        const int column = model_ != nullptr ? model_->cursorColumn() : 0;
        return QRectF(config_.padding.left() + column * cellWidth_, config_.padding.top() + row * cellHeight_,
                      cellWidth_, cellHeight_);
    }
    case Qt::ImFont:
        return shapedFont_;
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhEmailCharactersOnly);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab goes to the program in the terminal
}

void TerminalView::focusInEvent(QFocusEvent* event)
{
    focused_ = true;
    QWidget::focusInEvent(event);
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    focused_ = false;
    QWidget::focusOutEvent(event);
}

// ---- Pointer ---------------------------------------------------------------------------------

bool TerminalView::reportMouse(QMouseEvent* event, int button, bool pressed)
{
    // Returns true when the model took the event, and callers then skip their own handling. Shift
    // bypasses the report, so text can still be selected while the program in the terminal takes
    // the mouse.
    if (readOnly_ || model_ == nullptr || (event->modifiers() & Qt::ShiftModifier)) {
        return false;
    }
    const QPointF p = event->position();
    const int row = static_cast<int>(std::floor((p.y() - config_.padding.top()) / cellHeight_));
    const int column = static_cast<int>(std::floor((p.x() - config_.padding.left()) / cellWidth_));
    return model_->mouse(row, column, button, pressed, modifiersOf(event->modifiers()));
}

TerminalCellRange TerminalView::wordAt(TerminalCellPos cell) const
{
    const TerminalLine line = model_->line(cell.line);
    const QString& separators = model_->wordSeparators().isEmpty() ? terminalWordSeparators() : model_->wordSeparators();
    const auto separator = [&](int column) {
        if (column < 0 || column >= static_cast<int>(line.cells.size())) {
            return true;
        }
        const char32_t cp = line.cells[static_cast<size_t>(column)].codePoint;
        // A zero-width cell counts as part of the word, so a double-width character does not split
        // it. Columns outside the stored cells count as separators, which stops both loops below
        // at the ends of the line.
        if (line.cells[static_cast<size_t>(column)].width == 0) {
            return false;
        }
        return cp < 0x10000 && separators.contains(QChar(static_cast<char16_t>(cp)));
    };
    // On a separator just that cell is selected. Otherwise, with a space as separator, a click on
    // column 4 of "cd src" grows left to 3 and right to 6, one past the last letter.
    if (separator(cell.column)) {
        return {cell, {cell.column + 1, cell.line}};
    }
    int start = cell.column;
    while (start > 0 && !separator(start - 1)) {
        --start;
    }
    int end = cell.column + 1;
    while (end < static_cast<int>(line.cells.size()) && !separator(end)) {
        ++end;
    }
    return {{start, cell.line}, {end, cell.line}};
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const auto cell = cellAt(event->position());
    if (!cell) {
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (!reportMouse(event, 3, true)) {
            Q_EMIT contextMenuRequested(*cell, event->globalPosition().toPoint());
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        if (event->button() == Qt::MiddleButton) {
            reportMouse(event, 2, true);
        }
        return;
    }
    if (reportMouse(event, 1, true)) {
        drag_ = Drag::report;
        return;
    }
    // Must be worked out before the press position is overwritten. Qt reports the second press as
    // a double click, which sets the count to 2, so a further press soon after and less than 4
    // pixels away is the third.
    const bool triple = lastClick_.isValid() && lastClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && clickCount_ == 2 && (event->pos() - pressPos_).manhattanLength() < 4;
    pressPos_ = event->pos();
    moved_ = false;
    drag_ = Drag::select;
    anchor_ = *cell;
    if (triple) {
        clickCount_ = 3;
        // Marks the press as used, so that releasing the button neither clears the line just
        // selected nor counts as a tap.
        moved_ = true;
        setSelection(TerminalCellRange{{0, cell->line}, {model_->columns(), cell->line}});
        return;
    }
    clickCount_ = 1;
    lastClick_.restart();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const auto cell = cellAt(event->position());
    if (event->button() != Qt::LeftButton || !cell) {
        return;
    }
    if (reportMouse(event, 1, true)) {
        drag_ = Drag::report;
        return;
    }
    clickCount_ = 2;
    lastClick_.restart();
    pressPos_ = event->pos();
    drag_ = Drag::select;
    moved_ = true;
    anchor_ = *cell;
    setSelection(wordAt(*cell));
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_ == Drag::report) {
        reportMouse(event, 0, false);
        return;
    }
    if (drag_ == Drag::select && (event->buttons() & Qt::LeftButton)) {
        // Until the pointer has gone the platform's drag distance the press can still become a
        // tap, so a slightly unsteady click selects nothing.
        if (!moved_ && (event->pos() - pressPos_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
            return;
        }
        moved_ = true;
        // After a double or triple click the word or line stays selected as it is while the button
        // is held.
        if (clickCount_ > 1) {
            return;
        }
        // The pointer is clamped into the widget because cellAt gives none outside it; a drag past
        // the edge thus keeps selecting up to the edge cell.
        const auto cell = cellAt(QPointF(std::clamp<double>(event->position().x(), 0, width() - 1),
                                         std::clamp<double>(event->position().y(), 0, height() - 1)));
        if (!cell) {
            return;
        }
        const bool block = (event->modifiers() & Qt::AltModifier) != 0;
        TerminalCellRange range;
        if (block) {
            range = {{std::min(anchor_.column, cell->column), std::min(anchor_.line, cell->line)},
                     {std::max(anchor_.column, cell->column) + 1, std::max(anchor_.line, cell->line)}, true};
        } else if (*cell < anchor_) {
            range = {*cell, {anchor_.column + 1, anchor_.line}};
        } else {
            range = {anchor_, {cell->column + 1, cell->line}};
        }
        setSelection(range);
        return;
    }
    Q_EMIT hovered(event->position(), event->modifiers());
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    // The drag is ended before any return below, so no path leaves the view dragging after the
    // button is up.
    const Drag drag = std::exchange(drag_, Drag::none);
    if (drag == Drag::report) {
        reportMouse(event, event->button() == Qt::LeftButton ? 1 : 2, false);
        return;
    }
    if (event->button() == Qt::RightButton) {
        reportMouse(event, 3, false);
        return;
    }
    if (drag != Drag::select || event->button() != Qt::LeftButton) {
        return;
    }
    // A press that never became a drag or a multiple click clears the selection and is reported as
    // a tap.
    if (!moved_) {
        setSelection(std::nullopt);
        if (const auto cell = cellAt(event->position())) {
            Q_EMIT tapped(*cell, event);
        }
    }
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        event->accept();
        return;
    }
    if (!readOnly_ && model_ != nullptr && !(event->modifiers() & Qt::ShiftModifier)) {
        const QPointF p = event->position();
        const int row = static_cast<int>(std::floor((p.y() - config_.padding.top()) / cellHeight_));
        const int column = static_cast<int>(std::floor((p.x() - config_.padding.left()) / cellWidth_));
        bool reported = false;
        for (int i = 0; i < std::abs(steps); ++i) {
            // The model is called on the left of the "or", so each step is sent even after one was
            // taken; the other order would stop at the first.
            reported = model_->mouse(row, column, steps > 0 ? 4 : 5, true, modifiersOf(event->modifiers())) || reported;
        }
        if (reported) {
            event->accept();
            return;
        }
    }
    // Not taken by the program, the wheel scrolls the view: an angle of 240 is two steps, 6 lines
    // back into the scrollback, and a negative angle moves towards the live screen.
    setScrollOffset(scrollOffset_ + steps * kWheelLines);
    event->accept();
}

void TerminalView::leaveEvent(QEvent* event)
{
    Q_EMIT pointerLeft();
    QWidget::leaveEvent(event);
}

} // namespace qm
