/*
 * Draws the banner for a link that is down, the wrapped text it is made of, and a label with a
 * session's endpoint and path. In the banner, refresh() derives icon, texts and visibility from
 * the stored status, while the countdown updates just the status line. Both finish in
 * layoutChildren(), which places the children by hand and sets the minimum height, so texts and
 * visibility must be settled before it runs. QmClampedText measures and paints from the same
 * linesFor(), which keeps the height in step with the lines drawn. The label works separately,
 * reading its session's link again on each reported status.
 */
#include "ui/screens/session/reconnect_banner.h"

#include "ui/kit/qm.h"
#include "ui/kit/link_status_text.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace qm {

// ---- Clamped text -------------------------------------------------------------------------------

QmClampedText::QmClampedText(const QmTextStyle& style, int maxLines, QWidget* parent)
    : QWidget(parent), style_(style), maxLines_(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Setting the same text again is free, which matters for a status line that is rewritten by a
// countdown.
void QmClampedText::setText(const QString& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void QmClampedText::setTextStyle(const QmTextStyle& style)
{
    style_ = style;
    updateGeometry();
    update();
}

// Breaks the text into at most maxLines_ lines, which must be 1 or more for the limit to take
// hold. Empty text or a width of 0 or less gives no lines.
QStringList QmClampedText::linesFor(int width) const
{
    QStringList lines;
    if (text_.isEmpty() || width <= 0) {
        return lines;
    }
    QTextLayout layout(text_, style_.font);
    QTextOption option;
    // Breaks inside a word when it has to, so a long address without spaces still stays within the
    // width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The line gets its break here, so textLength() is meaningful only after this call.
        line.setLineWidth(width);
        // With maxLines_ at 2, the first line finds 0 lines stored and is added whole; the second
        // finds 1 and takes all the remaining text. If that fits the width, it is left uncut.
        if (lines.size() == maxLines_ - 1) {
            // The last allowed line takes the rest, cut with an ellipsis.
            lastStart = line.textStart();
            const QFontMetricsF metrics(style_.font);
            // simplified() turns line breaks in the rest into spaces, so that it stays a single
            // line.
            lines << metrics.elidedText(text_.mid(lastStart).simplified(), Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space at which the line was broken.
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Empty text still counts as one line, so an owner that wants no gap has to hide the widget.
// Rounding up comes after multiplying: three lines of 16.5 give 50, not 51.
int QmClampedText::heightForWidth(int width) const
{
    const int count = std::max<qsizetype>(1, linesFor(width).size());
    return static_cast<int>(std::ceil(style_.lineHeightPx() * count));
}

// Asks for the width of the unwrapped text; when given less, the height follows from
// heightForWidth().
QSize QmClampedText::sizeHint() const
{
    const int w = textWidth(style_, text_);
    return {w, heightForWidth(std::max(w, 1))};
}

// A minimum width of 0 lets a layout squeeze the text, which then wraps or is cut.
QSize QmClampedText::minimumSizeHint() const
{
    return {0, static_cast<int>(std::ceil(style_.lineHeightPx()))};
}

void QmClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double lineHeight = style_.lineHeightPx();
    double y = 0;
    for (const QString& line : linesFor(width())) {
        paintElidedText(painter, QRectF(0, y, width(), lineHeight), style_, style_.color, line,
                        Qt::AlignLeft | Qt::AlignVCenter);
        y += lineHeight;
    }
}

// ---- Reconnect banner ---------------------------------------------------------------------------

QmIcon ReconnectBanner::glyphIcon(Glyph glyph)
{
    // Each icon is parsed once, on first use, and shared by all banners.
    static const QmIcon offline = QmIcon::stroked(
        QStringLiteral("M2 8.8a15 15 0 0 1 20 0M5 12.9a10 10 0 0 1 14 0M8.5 16.4a5 5 0 0 1 7 0M12 20h.01M2 2l20 20"));
    static const QmIcon hourglass =
        QmIcon::stroked(QStringLiteral("M6 2h12M6 22h12M7 2v4l5 6-5 6v4M17 2v4l-5 6 5 6v4"));
    static const QmIcon pause = QmIcon::stroked(QStringLiteral("M9 5v14M15 5v14"));
    switch (glyph) {
    case Glyph::offline:
        return offline;
    case Glyph::waitingForNetwork:
        return hourglass;
    case Glyph::paused:
        return pause;
    }
    // Reached only by a value outside the enum.
    return pause;
}

ReconnectBanner::ReconnectBanner(LinkStatus status, QString address, bool compact, QWidget* parent)
    : QWidget(parent), status_value_(std::move(status)), address_(std::move(address)), compact_(compact)
{
    setObjectName(QStringLiteral("reconnect-banner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const Qm tokens = qm(parent);
    icon_ = new QmIconView(QmIcon(), 16, this, qmTint(&QmColors::warning));
    status_ = new QmClampedText(tokens.type.smallStrong(), 2, this);
    status_->setObjectName(QStringLiteral("reconnect-banner-status"));
    paused_ = new QmClampedText(tokens.type.smallMuted(), 2, this);
    paused_->setObjectName(QStringLiteral("reconnect-banner-paused"));
    hint_ = new QmClampedText(tokens.type.smallMuted(), 2, this);
    hint_->setObjectName(QStringLiteral("reconnect-banner-hint"));
    reconnect_ = new QmInteractive(this);
    reconnect_->setObjectName(QStringLiteral("reconnect-banner-retry"));
    // The banner does not reconnect by itself; its owner acts on the signal.
    reconnect_->setOnTap([this] { Q_EMIT reconnectRequested(); });
    // Style and label are looked up at each paint, so a new theme or language shows without
    // replacing the builder.
    reconnect_->setBuilder([this](QPainter& painter, const QRectF& rect, const QmInteractionState& state) {
        QmTextStyle style = qm(this).type.smallStrong();
        style.font.setUnderline(state.hovered);
        paintElidedText(painter, rect, style, style.color, kitL10n(this).actionRetry(), Qt::AlignCenter);
    });
    // Created after the other children, because its callback writes to status_ and lays all of
    // them out.
    countdown_ = new LinkCountdown(status_value_, [this](UtcTime) { refreshStatusLine(); }, this);
    refresh();
}

// The status is stored first, since refresh() reads the field and not the argument.
void ReconnectBanner::setStatus(LinkStatus status)
{
    status_value_ = std::move(status);
    refresh();
    countdown_->setStatus(status_value_);
}

// Runs on each countdown step as well as from refresh(). New wording can wrap to a different
// number of lines, hence the layout at the end.
void ReconnectBanner::refreshStatusLine()
{
    const auto& l10n = kitL10n(this);
    status_->setText(status_value_.state == LinkState::offline
                         ? l10n.sessionOfflineBanner()
                         : linkStatusDetailText(l10n, status_value_, LinkCountdown::now()));
    layoutChildren();
}

void ReconnectBanner::refresh()
{
    const Qm tokens = qm(this);
    const auto& l10n = kitL10n(this);
    const bool offline = status_value_.state == LinkState::offline;
    // Offline wins over waiting for the network when both apply; whatever remains is shown as
    // paused.
    glyph_ = offline ? Glyph::offline : status_value_.waitingForNetwork ? Glyph::waitingForNetwork : Glyph::paused;
    // icon_ is declared as a plain QWidget, but the constructor always makes it a QmIconView, so
    // the cast holds.
    static_cast<QmIconView*>(icon_)->setIcon(glyphIcon(glyph_));

    status_->setTextStyle(tokens.type.smallStrong());
    paused_->setTextStyle(tokens.type.smallMuted());
    hint_->setTextStyle(tokens.type.smallMuted());
    if (countdown_ != nullptr) {
        refreshStatusLine();
    }
    paused_->setText(l10n.sessionInputPaused());
    paused_->setVisible(!compact_ && !offline);
    const auto hint = linkHintText(l10n, status_value_, address_);
    hint_->setText(hint.value_or(QString()));
    // Hiding is what removes the line: an empty text would still take up one line in
    // heightForWidth().
    hint_->setVisible(hint.has_value());

    const QString retry = l10n.actionRetry();
    reconnect_->setSemanticLabel(retry);
    const QmTextStyle linkStyle = tokens.type.smallStrong();
    // The link's size is fixed before the layout below, because textColumnWidth() subtracts its
    // width from the room for the texts.
    reconnect_->setFixedSize(textWidth(linkStyle, retry) + 8, static_cast<int>(std::ceil(linkStyle.lineHeightPx())) + 4);
    layoutChildren();
    updateGeometry();
    update();
}

namespace {
// Padding (the border's pixel included below), the gap between icon, texts and link, and between
// the lines of the column.
constexpr QMargins bannerPadding(12, 8, 12, 9);
constexpr int bannerGap = 10;
constexpr int lineGap = 2;
} // namespace

// What is left for the texts beside icon and link: at a width of 400, with an icon of 16 and a
// link of 48, it is 400 - 24 - 16 - 48 - 20 = 292. It never drops below 1, however narrow the
// banner.
int ReconnectBanner::textColumnWidth(int width) const
{
    return std::max(1, width - bannerPadding.left() - bannerPadding.right() - icon_->width() - reconnect_->width()
                           - 2 * bannerGap);
}

// The tallest of text column, icon and link, plus padding. A status of 36 and a paused line of 18
// with one gap of 2 make 56, and the padding of 8 and 9 brings it to 73. It must add up the same
// lines and gaps that layoutChildren() places.
int ReconnectBanner::heightForWidth(int width) const
{
    const int textWidth = textColumnWidth(width);
    int column = 0;
    int shown = 0;
    for (const QmClampedText* text : {status_, paused_, hint_}) {
        // isHidden() looks at the text's own flag. isVisible() would be false for every text until
        // the banner itself is on screen, and the height would come out too small.
        if (!text->isHidden()) {
            column += text->heightForWidth(textWidth);
            ++shown;
        }
    }
    column += std::max(0, shown - 1) * lineGap;
    return bannerPadding.top() + bannerPadding.bottom() + std::max({column, icon_->height(), reconnect_->height()});
}

// Icon and link keep to the top row at the left and right edges; the shown texts are stacked
// between them. Hidden texts take neither height nor gap.
void ReconnectBanner::layoutChildren()
{
    const int textWidth = textColumnWidth(width());
    int x = bannerPadding.left();
    const int top = bannerPadding.top();
    icon_->move(x, top);
    x += icon_->width() + bannerGap;
    int y = top;
    for (QmClampedText* text : {status_, paused_, hint_}) {
        if (!text->isHidden()) {
            const int h = text->heightForWidth(textWidth);
            text->setGeometry(x, y, textWidth, h);
            y += h + lineGap;
        }
    }
    reconnect_->move(width() - bannerPadding.right() - reconnect_->width(), top);
    // The parent's layout learns the height that the wrapped lines need at this width.
    const int needed = heightForWidth(width());
    // Setting the height can resize the banner and lead back here through resizeEvent(). At an
    // unchanged width the second pass finds the same height, and the test ends the loop.
    if (minimumHeight() != needed) {
        setMinimumHeight(needed);
    }
}

void ReconnectBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

QSize ReconnectBanner::sizeHint() const
{
    // The preferred width is a constant, but the height is worked out for the width the banner has
    // now, because the vertical policy is Fixed and takes this hint as it is.
    const int w = width() > 0 ? width() : 480;
    return {480, heightForWidth(w)};
}

void ReconnectBanner::paintEvent(QPaintEvent*)
{
    const Qm tokens = qm(this);
    QPainter painter(this);
    painter.fillRect(rect(), tokens.colors.surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), tokens.colors.line);
}

// The children hold texts and styles handed to them earlier, so a new language or palette reaches
// them only through refresh().
void ReconnectBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

// ---- Endpoint label -----------------------------------------------------------------------------

SessionEndpointLabel::SessionEndpointLabel(TerminalSessionPtr session, std::optional<QmTextStyle> style,
                                           std::optional<QmTextStyle> pathStyle, bool pathOnly, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), style_(std::move(style)), pathStyle_(std::move(pathStyle)),
      pathOnly_(pathOnly)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // session must not be null, as its link is used right here. The callback captures this, so the
    // subscription is kept as a member beside the data it updates. The status passed in is
    // ignored; refresh() reads the link's current value, which also serves the first call below.
    subscription_ = session_->link().subscribe([this](const LinkStatus&) { refresh(); });
    refresh();
}

// A style given to the constructor wins and keeps its own colour. Otherwise the style is built
// from the tokens on each call and so follows the theme.
QmTextStyle SessionEndpointLabel::endpointStyle() const
{
    if (style_) {
        return *style_;
    }
    const Qm tokens = qm(this);
    return tokens.type.monoStyle(tokens.touch() ? 13 : 12, tokens.colors.inkMuted);
}

QmTextStyle SessionEndpointLabel::pathStyle() const
{
    if (pathStyle_) {
        return *pathStyle_;
    }
    const Qm tokens = qm(this);
    return tokens.type.ui(11, tokens.colors.inkMuted);
}

void SessionEndpointLabel::refresh()
{
    const auto path = linkPathText(kitL10n(this), session_->link().value());
    pathShown_ = path.value_or(QString());
    // pathOnly_ drops the endpoint only when there is a path to show; without one the endpoint
    // stays, so that the label is not left blank.
    endpointShown_ = path && pathOnly_ ? QString() : session_->endpoint();
    setObjectName(path ? QStringLiteral("session-endpoint-path") : QStringLiteral("session-endpoint"));
    // Trimming removes the joining space when one of the two parts is empty.
    setAccessibleName(QStringList{endpointShown_, pathShown_}.join(QLatin1Char(' ')).trimmed());
    updateGeometry();
    update();
}

// Widths of 120 and 50 give 120 + 50 + 8 = 178; the 8 is the gap used in paintEvent() and counts
// only when both parts are shown. With nothing to show the size is 0 by 0.
QSize SessionEndpointLabel::sizeHint() const
{
    const QmTextStyle e = endpointStyle();
    const QmTextStyle p = pathStyle();
    int width = 0;
    if (!endpointShown_.isEmpty()) {
        width += textWidth(e, endpointShown_);
    }
    if (!pathShown_.isEmpty()) {
        width += textWidth(p, pathShown_) + (endpointShown_.isEmpty() ? 0 : 8);
    }
    const double height = std::max(endpointShown_.isEmpty() ? 0.0 : e.lineHeightPx(),
                                   pathShown_.isEmpty() ? 0.0 : p.lineHeightPx());
    return {width, static_cast<int>(std::ceil(height))};
}

QSize SessionEndpointLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void SessionEndpointLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QmTextStyle e = endpointStyle();
    const QmTextStyle p = pathStyle();
    // A single part gets the whole width, with no shares and no gap.
    if (pathShown_.isEmpty() || endpointShown_.isEmpty()) {
        const bool path = !pathShown_.isEmpty();
        paintElidedText(painter, QRectF(rect()), path ? p : e, (path ? p : e).color, path ? pathShown_ : endpointShown_,
                        Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    // The endpoint takes up to two shares of the width, the path up to one; both sit on one
    // baseline.
    const int gap = 8;
    // At a width of 308, 300 is left after the gap, so the endpoint gets at most 200 and the path
    // at most 100. A shorter endpoint moves the path left, since the path is drawn straight after
    // it.
    const double avail = std::max(0, width() - gap);
    const double endpointWidth = std::min<double>(textWidth(e, endpointShown_), avail * 2 / 3);
    const double pathWidth = std::min<double>(textWidth(p, pathShown_), avail / 3);
    const QFontMetricsF em(e.font);
    const QFontMetricsF pm(p.font);
    // Centres the taller extents of both fonts: with a height of 20, a larger ascent of 11 and a
    // larger descent of 4, the baseline is at 13.5 and the text spans 2.5 to 17.5.
    const double baseline = (height() + std::max(em.ascent(), pm.ascent()) - std::max(em.descent(), pm.descent())) / 2;
    auto draw = [&](double x, double w, const QmTextStyle& style, const QString& text, const QFontMetricsF& metrics) {
        painter.save();
        painter.setFont(style.font);
        painter.setPen(style.color);
        painter.drawText(QPointF(x, baseline), metrics.elidedText(text, Qt::ElideRight, w));
        painter.restore();
    };
    draw(0, endpointWidth, e, endpointShown_, em);
    draw(endpointWidth + gap, pathWidth, p, pathShown_, pm);
}

// The path text is localised and the default styles come from the theme, so both events need new
// strings, a new size and a repaint.
void SessionEndpointLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

} // namespace qm
