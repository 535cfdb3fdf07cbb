/*
 * Finds the translations for a widget, measures and cuts lines of text, and implements the text
 * widgets and the window overlay built on that. The self-painted labels ask their role for a style
 * whenever they measure or paint, so they hold no theme state; the two built on Qt's own text
 * widgets must instead have font and colour pushed into them by restyle, on a theme change and
 * when they are polished, reparented or shown. Sizes and drawing go through the same helpers,
 * textWidth and shownLines among them, so that the space a label asks for is the space its text
 * fills.
 */
#include "ui/kit/qm_kit.h"

#include "ui/kit/qm_accessible.h"

#include "l10n/app_locales.h"
#include "l10n/l10n_scope.h"
#include "ui/kit/qm.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>
#include <stdexcept>

namespace qm {

// The returned reference has two kinds of owner: a scope's catalogue belongs to the scope, while
// an ambient one is kept by the static list below. The list has no lock, so call this from the GUI
// thread, as widgets do.
const AppLocalizations& kitL10n(const QObject* context)
{
    // Widgets made before they join a window have no scope yet: the first screen builds many, and
    // a throw for each cost the start a walk of the unwind tables.
    if (const AppLocalizations* scoped = findL10nScope(context)) {
        return *scoped;
    }
    // Every ambient catalogue handed out stays alive: a caller may still hold its reference
    // after the language changed. Only a language change adds one.
    static std::vector<std::shared_ptr<const AppLocalizations>> seen;
    auto ambient = ambientL10n();
    // Shared pointers compare by address, so asking again for the same catalogue object adds
    // nothing and the list does not grow with each call.
    if (std::find(seen.begin(), seen.end(), ambient) == seen.end()) {
        seen.push_back(ambient);
    }
    return *ambient;
}

// Rounding up matters because widgets have whole-pixel widths: text 41.2 wide gets 42, whereas 41
// would make paintElidedText cut it inside its own size hint.
int textWidth(const QmTextStyle& style, const QString& text)
{
    return static_cast<int>(std::ceil(QFontMetricsF(style.font).horizontalAdvance(text)));
}

void paintElidedText(QPainter& painter, const QRectF& rect, const QmTextStyle& style,
                     const QColor& color, const QString& text, Qt::Alignment alignment)
{
    const QFontMetricsF metrics(style.font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    // The font and pen set here are undone by restore, so a caller can paint several texts and
    // shapes in a row without resetting its painter.
    painter.save();
    painter.setFont(style.font);
    painter.setPen(color);
    painter.drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine), shown);
    painter.restore();
}

QmElidedLabel::QmElidedLabel(const QString& text, const QmTextStyle& style, QWidget* parent)
    : QWidget(parent), text_(text), style_(style)
{
    installAccessibleItemsFactory();
    // Fixed height with a preferred width: a layout may squeeze the label sideways, down to the
    // zero width of minimumSizeHint, and the ellipsis takes up the loss.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QmElidedLabel::QmElidedLabel(const QString& text, QmStyleRole role, QWidget* parent)
    : QWidget(parent), text_(text), role_(std::move(role))
{
    installAccessibleItemsFactory();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QmTextStyle QmElidedLabel::textStyle() const
{
    // The role wins while one is set. It is called on each request rather than cached, so the
    // answer follows the theme that applies at that moment.
    return role_ ? role_(qm(this)) : style_;
}

void QmElidedLabel::setText(const QString& text)
{
    text_ = text;
    updateGeometry();
    update();
}

void QmElidedLabel::setTextStyle(const QmTextStyle& style)
{
    style_ = style;
    // Without clearing the role, textStyle would go on preferring it and the fixed style would
    // have no effect.
    role_ = nullptr;
    updateGeometry();
    update();
}

void QmElidedLabel::setTextRole(QmStyleRole role)
{
    role_ = std::move(role);
    updateGeometry();
    update();
}

QSize QmElidedLabel::sizeHint() const
{
    const QmTextStyle style = textStyle();
    return {textWidth(style, text_), static_cast<int>(std::ceil(style.lineHeightPx()))};
}

QSize QmElidedLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void QmElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QmTextStyle style = textStyle();
    paintElidedText(p, QRectF(rect()), style, style.color, text_, Qt::AlignLeft | Qt::AlignVCenter);
}

// The role must be callable, since style() invokes it unchecked and an empty std::function throws.
// At least one line is kept because shownLines stops when its count reaches maxLines exactly; with
// 0 it would never match and the text would run on uncut.
QmClampedLabel::QmClampedLabel(const QString& text, QmStyleRole role, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), role_(std::move(role)), maxLines_(std::max(1, maxLines))
{
    installAccessibleItemsFactory();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void QmClampedLabel::setText(const QString& text)
{
    text_ = text;
    updateGeometry();
    update();
}

QmTextStyle QmClampedLabel::style() const
{
    return role_(qm(this));
}

// Lets QTextLayout break the text line by line and copies out each piece. With maxLines 3, two
// lines are taken as broken; the third ignores its own break and receives everything from its
// start onward, elided only if that does not fit. The result depends on the width alone, so
// heightForWidth and paintEvent agree when given the same one.
QStringList QmClampedLabel::shownLines(int width) const
{
    QStringList out;
    const QmTextStyle style_ = style();
    const QFontMetricsF metrics(style_.font);
    QTextLayout layout(text_, style_.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // A line has no text length until its width is set, so this must come before textLength is
        // read. The lower bound covers a width that margins have reduced to zero or less.
        line.setLineWidth(std::max(1, width));
        if (out.size() + 1 == maxLines_) {
            // The last line takes the whole rest of the text and is cut.
            const QString rest = text_.mid(line.textStart()).simplified();
            out.append(metrics.elidedText(rest, Qt::ElideRight, std::max(1, width)));
            break;
        }
        out.append(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

int QmClampedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Margins come off first so that the lines are counted for the width paintEvent later uses,
    // that of contentsRect. The height is rounded once for the whole block: 3 lines of 18.2 make
    // 54.6, hence 55.
    const int lines = std::max<int>(1, static_cast<int>(shownLines(width - m.left() - m.right()).size()));
    return static_cast<int>(std::ceil(lines * style().lineHeightPx())) + m.top() + m.bottom();
}

QSize QmClampedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int w = textWidth(style(), text_) + m.left() + m.right();
    return {w, heightForWidth(w)};
}

QSize QmClampedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // One line high and no wider than the margins, so a layout can narrow the label and let the
    // text wrap.
    return {m.left() + m.right(), static_cast<int>(std::ceil(style().lineHeightPx())) + m.top() + m.bottom()};
}

void QmClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QmTextStyle style_ = style();
    const qreal lineH = style_.lineHeightPx();
    const QRect area = contentsRect();
    qreal y = area.top();
    for (const QString& line : shownLines(area.width())) {
        paintElidedText(p, QRectF(area.left(), y, area.width(), lineH), style_, style_.color, line, Qt::AlignLeft | Qt::AlignVCenter);
        // The position stays fractional, in step with heightForWidth; rounding each line would let
        // the block drift from the height reserved for it.
        y += lineH;
    }
}

// The colour and font are fixed at this call; use QmWrappedLabel where they should follow the
// theme. Without a parent the caller owns the label.
QLabel* makeWrappedLabel(const QString& text, const QmTextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses whether its text is rich text, and a string containing tags would
    // be rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    return label;
}

QmWrappedLabel::QmWrappedLabel(const QString& text, QmStyleRole role, QWidget* parent)
    : QLabel(text, parent), role_(std::move(role))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    restyle();
    // A new theme brings new colours and fonts; a shown label follows at once.
    connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, this, &QmWrappedLabel::restyle);
}

void QmWrappedLabel::restyle()
{
    const QmTextStyle style = role_(qm(this));
    setFont(style.font);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, style.color);
    setPalette(p);
}

bool QmWrappedLabel::event(QEvent* event)
{
    // Joining a window (or a new parent) can change the theme that applies.
    if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // Setting the font and palette sends change events back through this method, but those
        // match none of the three types, so restyling does not loop.
        restyle();
    }
    return QLabel::event(event);
}

QmSelectableText::QmSelectableText(const QString& text, QmStyleRole role, QWidget* parent)
    : QPlainTextEdit(text, parent), role_(std::move(role))
{
    setReadOnly(true);
    // Comes after setReadOnly, which chooses interaction flags of its own and would drop keyboard
    // selection if called later.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // heightForWidth wraps at the full width it is given, so margin, frame, padding and scroll
    // bars are all removed; any of them would narrow the real text and make it need more lines
    // than were counted.
    document()->setDocumentMargin(0);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0px; }"));
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    restyle();
    connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, this, &QmSelectableText::restyle);
}

void QmSelectableText::restyle()
{
    const QmTextStyle style = role_(qm(this));
    setFont(style.font);
    QPalette p = palette();
    p.setColor(QPalette::Text, style.color);
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    // A new font changes the line height and the wrapping, so the layout has to ask for the size
    // again.
    updateGeometry();
}

// Measures with the widget's current font, so restyle must already have run. An empty paragraph
// still takes a line: "a", a blank line and "b" count as 3. At a line spacing of 15.4 that is
// 46.2, rounded to 47, and 2 spare pixels make 49.
int QmSelectableText::heightForWidth(int width) const
{
    // Laid out as the document lays it out: each paragraph wrapped at `width`.
    const QFontMetricsF metrics(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    for (const QString& paragraph : toPlainText().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            ++count;
        }
        layout.endLayout();
        lines += std::max(1, count);
    }
    return static_cast<int>(std::ceil(lines * metrics.lineSpacing())) + 2;
}

QSize QmSelectableText::sizeHint() const
{
    // Short text asks for its own width plus 4 spare pixels, so 200 becomes 204; longer text stops
    // at 360 and wraps. The height is worked out for the width the widget has now, not for this
    // wish.
    const int w = std::min(360, static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(toPlainText()))) + 4);
    return {w, heightForWidth(std::max(1, width() > 0 ? width() : w))};
}

QSize QmSelectableText::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(1, width()))};
}

bool QmSelectableText::event(QEvent* event)
{
    // Joining a window (or a new parent) can change the theme that applies.
    if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        restyle();
    }
    return QPlainTextEdit::event(event);
}

void QmSelectableText::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // The document keeps its first line in view: nothing scrolls inside the box.
    verticalScrollBar()->setValue(0);
}

// The window must not be null. The filter is needed because a child widget is not told when its
// parent is resized.
QmOverlayLayer::QmOverlayLayer(QWidget* window) : QWidget(window)
{
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
}

bool QmOverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Resizing the layer leads to its own resizeEvent and from there to layoutLayer, so
        // subclasses place their content in that one method. The event is passed on, not consumed,
        // and the window still handles its resize.
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void QmOverlayLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayer();
}

} // namespace qm
