/*
 * Builds the element inspector: a toolbar over the DOM tree and a tabbed details view, side by
 * side when docked and one at a time in a sheet. State lives in the page's inspector as
 * observables; the widgets subscribe to these, and a press or an edit calls the inspector, whose
 * changed values then redraw them. Each new ElementDetails replaces the whole rules view, while
 * the other tabs keep the view they have. Work that waits for a dialog or a search therefore holds
 * its own WebPagePtr and checks, once resumed, that what it is about to use still exists.
 */
#include "ui/screens/browser/browser_inspector.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_devtools.h"
#include "ui/screens/browser/browser_devtools_views.h"
#include "ui/screens/browser/browser_dialogs.h"
#include "ui/screens/browser/browser_icons.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

namespace {

// The callers keep the result in a function-local static, so each icon is built once and then
// handed out as a copy.
QmIcon icon(const char* data)
{
    return QmIcon::stroked(QLatin1String(data));
}

QmIcon pickIcon()
{
    static const QmIcon i = icon("M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5M10 10l7 3-3 1-1 3z");
    return i;
}
QmIcon outlinesIcon()
{
    static const QmIcon i = icon("M4 4h16v16H4zM4 12h16M12 4v16");
    return i;
}
QmIcon paletteIcon()
{
    static const QmIcon i = icon("M12 3a9 9 0 1 0 0 18c1.2 0 1.6-.8 1.6-1.6 0-1.2-1-1.4-1-2.4 0-.9.7-1.5 1.6-1.5H16a5 5 0 0 0 "
                                 "5-5c0-4.2-4-7.5-9-7.5zM7.5 11.5h.01M10 7.5h.01M14.5 7.5h.01");
    return i;
}
QmIcon rulerIcon()
{
    static const QmIcon i = icon("M3 8h18v8H3zM7 8v3M11 8v4M15 8v3M19 8v4");
    return i;
}
QmIcon measureIcon()
{
    static const QmIcon i = icon("M4 4v16h16M4 20L20 4M8 16v.01M12 16v.01M8 12v.01");
    return i;
}
QmIcon gridIcon()
{
    static const QmIcon i = icon("M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z");
    return i;
}

// A one-pixel rule in the line colour.
class LineRule : public QWidget {
public:
    // Only the thickness is fixed; the surrounding layout stretches the rule along its other axis.
    LineRule(bool vertical, QWidget* parent) : QWidget(parent)
    {
        if (vertical) {
            setFixedWidth(1);
        } else {
            setFixedHeight(1);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The colour is looked up at each paint, so a repaint after a theme change picks up the
        // new one.
        p.fillRect(rect(), qm(this).colors.line);
    }
};

// Wraps `content` in a frameless area that scrolls vertically only. The content takes the
// viewport's width, so its texts wrap instead of running out sideways. The scroll area becomes the
// owner of `content`.
QScrollArea* scrollingColumn(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // Must follow setWidget(), which switches the widget's background filling on; set earlier, it
    // would be undone and the content would cover what lies behind it.
    content->setAutoFillBackground(false);
    return scroll;
}

QWidget* centredText(const QString& text, QWidget* parent)
{
    auto* label = new QmWrappedLabel(text, [](const Qm& t) { return t.type.bodyMuted(); }, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(16, 16, 16, 16);
    return label;
}

QString detailLabel(const AppLocalizations& l, DetailTab tab)
{
    // Without a default branch the compiler can warn when a new tab has no label here; the empty
    // text below serves only values outside the enum.
    switch (tab) {
    case DetailTab::rules: return l.devRules();
    case DetailTab::computed: return l.devComputed();
    case DetailTab::box: return l.devBox();
    case DetailTab::variables: return l.devVariables();
    case DetailTab::layout: return l.devLayout();
    case DetailTab::fonts: return l.devFonts();
    case DetailTab::animations: return l.devAnimations();
    case DetailTab::a11y: return l.devA11y();
    case DetailTab::listeners: return l.devListeners();
    }
    return {};
}

// The order of the tab strip. ElementDetailsView makes one cell per entry and pairs cells_[i] with
// allDetailTabs[i] by index, so a tab left out of this list cannot be opened from the strip.
const DetailTab allDetailTabs[] = {DetailTab::rules,  DetailTab::computed,   DetailTab::box,
                                   DetailTab::variables, DetailTab::layout, DetailTab::fonts,
                                   DetailTab::animations, DetailTab::a11y,  DetailTab::listeners};

// A tooltip that shows page text as it is: tooltips read text that looks like markup as rich text.
QString plainTooltip(const QString& text)
{
    // The enclosing paragraph makes the tooltip rich text in every case, and escaping then shows
    // each character of the text literally. pre-wrap keeps line breaks and repeated spaces, which
    // rich text would otherwise fold together.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// The 12-px code style (13 at touch density).
QmTextStyle codeStyle(const Qm& t, int weight = 400)
{
    return t.type.monoStyle(t.touch() ? 13 : 12, std::nullopt, weight);
}

// Text of differently styled runs, wrapped, at most `maxLines` lines (0: any), the last one cut
// with an ellipsis. One run may be a colour swatch, drawn by a child widget placed over it.
struct TextRun {
    QString text;
    QmTextStyle style;
    QColor color;
    // Draws a line through this run's text.
    bool strike = false;
    // Marks the place of the colour swatch; `text` is ignored for such a run.
    bool swatch = false;
};
using RunBuilder = std::function<QList<TextRun>(const Qm&)>;

// Measures and paints through a QTextDocument built afresh each time, so nothing is cached and a
// changed theme or width needs no invalidation. The run builder is called again for each of these
// passes and must own whatever it reads. Line counting, cutting and swatch placement read the
// document's first block only.
class RunText : public QmInteractive {
public:
    static constexpr int swatchSide = 11;
    static constexpr int swatchGap = 4;

    RunText(RunBuilder runs, int maxLines, QWidget* parent)
        : QmInteractive(parent), runs_(std::move(runs)), maxLines_(maxLines)
    {
        // Makes layouts ask heightForWidth(), without which a wrapped text would get the height of
        // the size hint at 200 pixels.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setShowFocusRing(true);
    }
    // The swatch should be a child of this widget, since it is placed in this widget's
    // coordinates. It is held through a QPointer and not owned here.
    void setSwatch(QWidget* swatch) { swatch_ = swatch; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        QTextDocument doc;
        build(doc, width);
        // Rounded up so that a fractional height, say 30.4, gets 31 pixels and the last row of
        // pixels is not cut off.
        return static_cast<int>(std::ceil(shownHeight(doc)));
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // The height belongs to the present width, not to the 40-pixel minimum, which would ask for
    // far more lines than are shown.
    QSize minimumSizeHint() const override { return {40, heightForWidth(std::max(40, width()))}; }
    // The plain text of the runs, for tests and assistive technology.
    QString plainText() const
    {
        QString out;
        for (const TextRun& r : runs_(qm(this))) {
            out += r.swatch ? QString() : r.text;
        }
        return out;
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState&) override
    {
        QTextDocument doc;
        // Building also sets swatchAt_, which placeSwatch() reads below; both must work from the
        // same document.
        build(doc, width());
        const double shown = shownHeight(doc);
        p.save();
        QTextBlock block = doc.firstBlock();
        const QTextLayout* layout = block.layout();
        const int lines = layout->lineCount();
        // A limit of 0 turns cutting off, so the text takes as many lines as it needs.
        const bool cut = maxLines_ > 0 && lines > maxLines_;
        QRegion clip(QRect(0, 0, width(), static_cast<int>(std::ceil(shown))));
        const QmTextStyle ellipsisStyle = codeStyle(qm(this));
        const QFontMetricsF fm(ellipsisStyle.font);
        const double ellipsisWidth = fm.horizontalAdvance(QStringLiteral("…"));
        QRectF last;
        if (cut) {
            const QTextLine line = layout->lineAt(maxLines_ - 1);
            // The ellipsis takes the right end of the last shown line: with a width of 200 and an
            // ellipsis 7 wide it covers 193 to 200. That strip leaves the clip, so no glyph of the
            // text shows beneath it.
            last = QRectF(width() - ellipsisWidth, line.y(), ellipsisWidth, line.height());
            clip -= last.toAlignedRect();
        }
        p.setClipRegion(clip);
        QAbstractTextDocumentLayout::PaintContext context;
        doc.documentLayout()->draw(&p, context);
        // Clipping has to end before the ellipsis is drawn, as its rectangle was just taken out of
        // the clip region.
        p.setClipping(false);
        if (cut) {
            p.setFont(ellipsisStyle.font);
            p.setPen(qm(this).colors.inkMuted);
            p.drawText(last, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("…"));
        }
        p.restore();
        // Placed on painting as well as on resizing, because a change of font or density moves the
        // run without changing the widget's size.
        placeSwatch(doc);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QmInteractive::resizeEvent(event);
        QTextDocument doc;
        build(doc, width());
        placeSwatch(doc);
    }

private:
    void build(QTextDocument& doc, int width) const
    {
        // With no margin the first block starts at the origin, so line positions from its layout
        // can be used as widget coordinates for the cut, the ellipsis and the swatch.
        doc.setDocumentMargin(0);
        QTextOption option;
        // Breaks inside a word when it does not fit on a line, so a long selector or URL value
        // stays within the width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        doc.setDefaultTextOption(option);
        // The floor of 10 keeps the layout usable while the widget has no width yet.
        doc.setTextWidth(std::max(10, width));
        QTextCursor cursor(&doc);
        // Forgets the position from the previous build; it stays -1 when no run is a swatch.
        swatchAt_ = -1;
        for (const TextRun& run : runs_(qm(this))) {
            if (run.swatch) {
                // A transparent image 11 + 4 = 15 pixels wide reserves the swatch's room and the
                // gap after it in the text flow, so wrapping takes both into account. The visible
                // colour is the child widget laid over it.
                QImage blank(swatchSide + swatchGap, swatchSide, QImage::Format_ARGB32);
                blank.fill(Qt::transparent);
                doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("qm-swatch")), blank);
                QTextImageFormat image;
                image.setName(QStringLiteral("qm-swatch"));
                image.setWidth(swatchSide + swatchGap);
                image.setHeight(swatchSide);
                image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                // Read before the insertion, so it is the position of the image character itself
                // and not the one after it.
                swatchAt_ = cursor.position();
                cursor.insertImage(image);
                continue;
            }
            QTextCharFormat format;
            format.setFont(fontWithFeatures(run.style));
            format.setForeground(run.color);
            // Set after setFont(), which writes all font properties including the strike-out and
            // would reset it.
            format.setFontStrikeOut(run.strike);
            cursor.insertText(run.text, format);
        }
        doc.documentLayout(); // lays the text out
    }
    double shownHeight(const QTextDocument& doc) const
    {
        // Gives the lower edge of the last line allowed, or the whole document's height when
        // nothing is cut. With a limit of 2 and five lines of 16 pixels the result is 16 + 16 =
        // 32.
        const QTextLayout* layout = doc.firstBlock().layout();
        if (maxLines_ > 0 && layout->lineCount() > maxLines_) {
            const QTextLine line = layout->lineAt(maxLines_ - 1);
            return line.y() + line.height();
        }
        return doc.size().height();
    }
    void placeSwatch(const QTextDocument& doc) const
    {
        // Nothing to place without a swatch widget, or when the last build met no swatch run.
        if (swatch_ == nullptr || swatchAt_ < 0) {
            return;
        }
        const QTextLayout* layout = doc.firstBlock().layout();
        const QTextLine line = layout->lineForTextPosition(swatchAt_);
        if (!line.isValid()) {
            return;
        }
        const double x = line.cursorToX(swatchAt_);
        const double y = line.y() + (line.height() - swatchSide) / 2;
        const QRect at(static_cast<int>(std::round(x)), static_cast<int>(std::round(y)), swatchSide, swatchSide);
        // This runs during painting too, so the geometry is set only when it differs; otherwise
        // each paint could set off another one.
        if (swatch_->geometry() != at) {
            swatch_->setGeometry(at);
        }
    }

    RunBuilder runs_;
    int maxLines_;
    QPointer<QWidget> swatch_;
    // Text position of the swatch image in the document built last, or -1. Mutable because build()
    // is const, being needed for measuring.
    mutable int swatchAt_ = -1;
};

// Gives a swatch that does nothing when tapped; DeclarationRow adds a handler where the colour can
// be edited.
QmInteractive* swatchOf(const QColor& color, QWidget* parent)
{
    auto* swatch = new QmInteractive(parent);
    swatch->setFixedSize(RunText::swatchSide, RunText::swatchSide);
    swatch->setBorderRadius(2);
    swatch->setBuilder([swatch, color](QPainter& p, const QRectF& r, const QmInteractionState&) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qm(swatch).colors.line, 1));
        p.setBrush(color);
        // Moved in by half a pixel so that the 1-pixel outline falls on whole pixels and stays
        // inside the widget.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        p.restore();
    });
    return swatch;
}

// Applies a colour picked in the dialog: every change at once, then the final pick, or the value
// from before the dialog when it was dismissed. It outlives the row that opened it.
QCoro::Task<> pickColour(QWidget* context, WebPagePtr page, CssRule rule, CssDeclaration declaration)
{
    // All parameters are taken by value: the coroutine goes on after its caller has returned, and
    // the row they came from may be gone by then.
    const QString before = declaration.value;
    const QString name = declaration.name;
    const bool important = declaration.important;
    auto onChange = [page, rule, name, important](const QString& value) {
        // The page can be closed while the dialog is still open, so each report checks first. The
        // call is started but not awaited; only the final one below is.
        if (!page->disposed()) {
            page->inspector().setRuleProperty(rule, name, value, important);
        }
    };
    // `context` is used for opening the dialog and not touched again after this wait, so it may be
    // destroyed meanwhile.
    const std::optional<QString> picked = co_await showColorDialog(context, before, onChange);
    if (page->disposed()) {
        co_return;
    }
    // A dismissed dialog gives no text, and `before` then overwrites the live changes made through
    // onChange.
    co_await page->inspector().setRuleProperty(rule, name, picked.value_or(before), important);
}

// One `name: value;` line of a rule. The layout holds the checkbox, or a gap of the same width, as
// item 0 and the text as item 1; while a value is edited, a name label and a field follow as items
// 2 and 3. commit() relies on these positions.
class DeclarationRow : public QWidget {
public:
    DeclarationRow(const CssRule& rule, const CssDeclaration& declaration, WebPagePtr page,
                   const QMap<QString, QString>& vars, bool editable, QWidget* parent)
        : QWidget(parent), rule_(rule), declaration_(declaration), page_(std::move(page)), editable_(editable)
    {
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(8, 1, 8, 1);
        row_->setSpacing(0);
        row_->setAlignment(Qt::AlignTop);
        // Joins the rule's key and the property name, for example `0.3-color` or `inline-color`,
        // for use in object names.
        const QString key = RulesView::ruleKey(rule) + QLatin1Char('-') + declaration.name;
        if (editable_) {
            auto* box = new QmInteractive(this);
            box->setObjectName(QStringLiteral("devtools-decl-toggle-") + key);
            box->setFixedSize(19, 18);
            box->setSemanticLabel(declaration.name);
            box->setBorderRadius(3);
            // Fixed for the row's life: when the declaration changes, the refreshed details bring
            // a new row.
            const bool enabled = RulesView::lookOf(declaration).ticked;
            box->setBuilder([box, enabled](QPainter& p, const QRectF& r, const QmInteractionState& s) {
                p.save();
                // A ticked box is faint until hovered, while an unticked one keeps full strength
                // so that switched-off declarations stand out.
                p.setOpacity(enabled && !s.hovered ? 0.5 : 1.0);
                const QRectF square(r.left() + 1, r.center().y() - 7, 14, 14);
                (enabled ? BrowserIcons::checkOn() : BrowserIcons::checkOff()).paint(p, square, qm(box).colors.inkMuted);
                p.restore();
            });
            // Copied from the member, since the constructor's parameter of the same name has
            // already been moved from.
            const WebPagePtr page = page_;
            const CssRule r = rule_;
            const CssDeclaration d = declaration_;
            // The last argument is the present `disabled` flag: a declaration now off passes true,
            // one now on passes false, so a tap reverses its state.
            box->setOnTap([page, r, d] { page->inspector().toggleRuleProperty(r, d, d.disabled); });
            row_->addWidget(box, 0, Qt::AlignTop);
        } else {
            // The gap equals the checkbox's 19 pixels, so names line up in editable and inherited
            // rules.
            row_->addSpacing(19);
        }
        // `own` is a colour written in the value itself, `shown` the one the swatch displays. For
        // `var(--accent)` with --accent set to #1e88e5, `own` is empty, `resolved` is that text
        // and `shown` its colour.
        const std::optional<QColor> own = parseCssColor(declaration.value);
        std::optional<QColor> shown = own;
        const QString variable = RulesView::referencedVariable(declaration.value);
        std::optional<QString> resolved;
        // Only one step is followed: a variable whose value is again a var() gives a tooltip but
        // no swatch.
        if (!variable.isEmpty() && vars.contains(variable)) {
            resolved = vars.value(variable);
            if (!shown) {
                shown = parseCssColor(*resolved);
            }
        }
        const RulesView::Look look = RulesView::lookOf(declaration);
        // `struck` only mutes the colours and `strike` draws the line through. They differ for a
        // disabled declaration, which is muted without a line.
        const bool struck = look.muted;
        const bool strike = look.strike;
        const CssDeclaration d = declaration;
        const bool hasSwatch = shown.has_value();
        // Captures copies, because the text asks for its runs again at each measure and paint,
        // long after the constructor's references have ended. The limit of 0 passed below lets the
        // value wrap over any number of lines.
        line_ = new RunText([d, struck, strike, hasSwatch](const Qm& t) {
            const QmTextStyle style = codeStyle(t);
            const QColor muted = t.colors.inkMuted;
            QColor value = t.colors.ink;
            value.setAlphaF(value.alphaF() * 0.85f);
            QList<TextRun> runs;
            runs.append({d.name, style, struck ? muted : t.colors.ink, strike, false});
            runs.append({QStringLiteral(": "), style, muted, false, false});
            if (hasSwatch) {
                runs.append({QString(), style, muted, false, true});
            }
            // The swatch run comes before this one, so the colour stands directly in front of the
            // value it belongs to.
            runs.append({d.value, style, struck ? muted : value, strike, false});
            if (d.important) {
                runs.append({QStringLiteral(" !important"), style, muted, false, false});
            }
            runs.append({QStringLiteral(";"), style, muted, false, false});
            return runs;
        }, 0, this);
        line_->setObjectName(QStringLiteral("devtools-decl-") + key);
        line_->setSemanticLabel(declaration.name + QStringLiteral(": ") + declaration.value);
        line_->setBorderRadius(3);
        line_->setHoverCursor(editable_ ? Qt::IBeamCursor : Qt::ArrowCursor);
        if (resolved) {
            line_->setToolTip(plainTooltip(variable + QStringLiteral(" = ") + *resolved));
        }
        if (editable_) {
            // Capturing `this` is enough here, as line_ is a child of the row and is destroyed
            // with it.
            line_->setOnTap([this] { startEditing(); });
        }
        if (hasSwatch) {
            auto* swatch = swatchOf(*shown, line_);
            // Only a colour written in the value can be picked. Picking on a var() value would
            // replace the reference with a fixed colour, so its swatch is for display alone.
            if (own) {
                swatch->setObjectName(QStringLiteral("devtools-swatch-") + declaration.name);
                swatch->setSemanticLabel(declaration.value);
                if (editable_) {
                    QPointer<DeclarationRow> self(this);
                    swatch->setOnTap([self] {
                        if (self) {
                            // The dialog gets the window rather than the row as its context: a
                            // colour reported while it is open can refresh the details and so
                            // delete this row.
                            pickColour(self->window(), self->page_, self->rule_, self->declaration_);
                        }
                    });
                }
            }
            line_->setSwatch(swatch);
        }
        row_->addWidget(line_, 1);
    }

    void startEditing()
    {
        // A second tap must not append another label and field, since the layout positions that
        // commit() clears assume one edit at a time.
        if (editing_) {
            return;
        }
        editing_ = true;
        // Hidden rather than removed, so it keeps its place as item 1 and commit() only has to
        // show it again.
        line_->hide();
        auto* name = new QmElidedLabel(declaration_.name + QStringLiteral(": "),
                                       [](const Qm& t) { return codeStyle(t); }, this);
        // Starts from the value alone; the name is shown as a fixed label, and an `!important`
        // stays as it was.
        text_ = new QmTextController(declaration_.value, this);
        auto* field = new QmTextField(true, true, this);
        field->setObjectName(QStringLiteral("devtools-decl-edit-") + declaration_.name);
        field->setController(text_);
        field->setMaxLines(1);
        field->setSmall(true);
        field->editor()->setAccessibleName(declaration_.name);
        field->setOnSubmitted([this](const QString&) { commit(); });
        row_->addWidget(name);
        row_->addWidget(field, 1);
        field->focusEditor();
    }

private:
    void commit()
    {
        // Editing ends at once; the refreshed details then show what the page made of the value.
        const QString value = text_->text().trimmed();
        editing_ = false;
        // Items 0 and 1 are the permanent ones. Taking an item moves the later ones down, so index
        // 2 is taken until only two remain.
        while (row_->count() > 2) {
            QLayoutItem* item = row_->takeAt(2);
            if (item->widget() != nullptr) {
                item->widget()->hide();
                // Deferred because commit() runs inside the field's own submit handler; deleting
                // the field here would destroy it while its code is still running.
                item->widget()->deleteLater();
            }
            // takeAt() hands over the layout item, which is separate from its widget and has to be
            // deleted on its own.
            delete item;
        }
        line_->show();
        // An unchanged value sends nothing to the page. When it did change, line_ still shows the
        // old text until refreshed details replace the row.
        if (value != declaration_.value) {
            page_->inspector().setRuleProperty(rule_, declaration_.name, value, declaration_.important);
        }
    }

    CssRule rule_;
    CssDeclaration declaration_;
    WebPagePtr page_;
    bool editable_;
    bool editing_ = false;
    QHBoxLayout* row_ = nullptr;
    RunText* line_ = nullptr;
    QmTextController* text_ = nullptr;
};

// A bordered card for one CSS rule: a header with selector and source, then a DeclarationRow for
// each declaration. Inherited rules are read-only, which removes the checkboxes, the editing and
// the add button together.
class RuleCard : public QWidget {
public:
    RuleCard(const CssRule& rule, WebPagePtr page, const QMap<QString, QString>& vars, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("devtools-rule-") + RulesView::ruleKey(rule));
        // `inherited` names the element a rule comes from; when it is empty the rule applies to
        // the selected element itself.
        const bool editable = rule.inherited.isEmpty();
        const AppLocalizations& l = kitL10n(parent);
        auto* column = new QVBoxLayout(this);
        // The 1-pixel margins at the sides and the bottom keep the children off the outline drawn
        // in paintEvent().
        column->setContentsMargins(1, 5, 1, 1);
        column->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setContentsMargins(8, 0, 4, 2);
        header->setSpacing(6);
        const QString inherited = rule.inherited.isEmpty() ? QString() : l.devInherited(rule.inherited) + QStringLiteral("  ");
        const QString selector = rule.inline_ ? QStringLiteral("element.style") : rule.selector;
        const QString media = rule.media;
        // Inherited origin, selector and media condition share one text, cut with an ellipsis
        // after two lines, so a long selector list cannot fill the view.
        auto* title = new RunText([inherited, selector, media](const Qm& t) {
            QList<TextRun> runs;
            if (!inherited.isEmpty()) {
                runs.append({inherited, t.type.caption(), t.colors.inkMuted});
            }
            runs.append({selector, codeStyle(t, 500), t.colors.ink});
            if (!media.isEmpty()) {
                runs.append({QStringLiteral("  ") + media, t.type.caption(), t.colors.inkMuted});
            }
            return runs;
        }, 2, this);
        title->setObjectName(QStringLiteral("devtools-rule-title"));
        title->setFocusable(false);
        title->setSemanticLabel(inherited + selector);
        header->addWidget(title, 1);
        if (!rule.inline_) {
            auto* source = new QmElidedLabel(rule.shortSource(), [](const Qm& t) { return t.type.caption(); }, this);
            source->setObjectName(QStringLiteral("devtools-rule-source"));
            // Keeps a long file name from taking the selector's room; the label cuts the text
            // itself.
            source->setMaximumWidth(160);
            header->addWidget(source, 0, Qt::AlignTop);
        }
        if (editable) {
            auto* add = new QmIconButton(QmIcons::plus(), l.devAddDeclaration(), this);
            add->setObjectName(QStringLiteral("devtools-rule-add-") + RulesView::ruleKey(rule));
            add->setSize(22);
            add->setIconSize(13);
            add->setOnPressed([this, page, rule] { addDeclaration(this, page, rule); });
            header->addWidget(add, 0, Qt::AlignTop);
        }
        column->addLayout(header);
        for (const CssDeclaration& d : rule.props) {
            column->addWidget(new DeclarationRow(rule, d, page, vars, editable, this));
        }
        if (rule.props.empty()) {
            auto* braces = new QmElidedLabel(QStringLiteral("{ }"), [](const Qm& t) {
                QmTextStyle s = codeStyle(t);
                s.color = t.colors.inkMuted;
                return s;
            }, this);
            // 27 is the row's left margin of 8 plus the 19 of the checkbox, which puts the braces
            // under the names of other cards.
            braces->setContentsMargins(27, 0, 8, 0);
            column->addWidget(braces);
        }
        column->addSpacing(2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QmColors c = qm(this).colors;
        p.setPen(QPen(c.line, 1));
        p.setBrush(c.raised);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    static QCoro::Task<> addDeclaration(QWidget* context, WebPagePtr page, CssRule rule)
    {
        // Everything taken from the card is read before the wait. Afterwards only the answer and
        // the copies of `page` and `rule` are used, so the card may be deleted while the dialog is
        // open.
        const AppLocalizations& l = kitL10n(context);
        NameValueRequest request;
        request.keyPrefix = QStringLiteral("devtools-decl");
        request.nameLabel = l.devDeclarationName();
        request.valueLabel = l.devValue();
        const std::optional<NameValue> answer = co_await showNameValueDialog(context->window(), request);
        // A cancelled dialog and a page closed in the meantime both end here without a change. A
        // blank name does not occur, since the dialog refuses to save one.
        if (!answer || page->disposed()) {
            co_return;
        }
        co_await page->inspector().setRuleProperty(rule, answer->name, answer->value, false);
    }
};

} // namespace

QString detailTabName(DetailTab tab)
{
    // Fixed, untranslated names that go into object names such as `devtools-detail-rules`. Labels
    // for display come from detailLabel(), so changing a text here changes what widgets are found
    // by.
    switch (tab) {
    case DetailTab::rules: return QStringLiteral("rules");
    case DetailTab::computed: return QStringLiteral("computed");
    case DetailTab::box: return QStringLiteral("box");
    case DetailTab::variables: return QStringLiteral("variables");
    case DetailTab::layout: return QStringLiteral("layout");
    case DetailTab::fonts: return QStringLiteral("fonts");
    case DetailTab::animations: return QStringLiteral("animations");
    case DetailTab::a11y: return QStringLiteral("a11y");
    case DetailTab::listeners: return QStringLiteral("listeners");
    }
    return {};
}

QString ElementHeader::sizeText(const ElementDetails& details)
{
    // Entries 2 and 3 of the rectangle are its width and height. Both are rounded to whole pixels,
    // so 119.5 by 40.2 reads `120 × 40`.
    return QStringLiteral("%1 × %2").arg(std::lround(details.rect[2])).arg(std::lround(details.rect[3]));
}

ElementHeader::ElementHeader(const ElementDetails& details, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("devtools-element-header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 6);
    row->setSpacing(8);
    auto* selector = new QmWrappedLabel(details.selector, [](const Qm& t) { return t.type.monoStrong(); }, this);
    selector->setObjectName(QStringLiteral("devtools-element-selector"));
    selector->setTextFormat(Qt::PlainText);
    selector->setWordWrap(false);
    selector->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With the horizontal hint ignored, a long selector neither widens the header nor pushes out
    // the size and the copy button; it gets whatever width is left, but at least 40.
    selector->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    selector->setMinimumWidth(40);
    selector->setAccessibleName(details.selector);
    row->addWidget(selector, 1);
    auto* size = new QmElidedLabel(sizeText(details), [](const Qm& t) { return t.type.caption(); }, this);
    size->setObjectName(QStringLiteral("devtools-element-size"));
    row->addWidget(size);
    const QObject* context = parent != nullptr ? static_cast<QObject*>(parent) : this;
    auto* copy = new QmIconButton(QmIcons::copy(), kitL10n(context).devCopySelector(), this);
    copy->setObjectName(QStringLiteral("devtools-copy-selector"));
    copy->setSize(24);
    copy->setIconSize(13);
    // A copy for the handler, because `details` is a reference that need not last until the button
    // is pressed.
    const QString text = details.selector;
    copy->setOnPressed([this, text] { devtoolsCopy(this, text); });
    row->addWidget(copy);
}

// ---- Rules ----

std::vector<CssRule> RulesView::shownRules(const ElementDetails& details)
{
    // Works on a copy and puts an empty inline rule in front when the element has none, so there
    // is always a card to which styles can be added. One rule `.a` becomes element.style followed
    // by `.a`; a list that already has an inline rule is returned as it is.
    std::vector<CssRule> rules = details.rules;
    const bool hasInline = std::any_of(rules.begin(), rules.end(), [](const CssRule& r) { return r.inline_; });
    if (!hasInline) {
        CssRule empty;
        empty.selector = QStringLiteral("element.style");
        empty.source = QStringLiteral("element.style");
        empty.inline_ = true;
        rules.insert(rules.begin(), empty);
    }
    return rules;
}

RulesView::Look RulesView::lookOf(const CssDeclaration& d)
{
    // The values fill Look by position. A declaration that is overridden but on gives true, true,
    // true; a disabled one gives false, true, false whether overridden or not; a plain one gives
    // false, false, true.
    return Look{d.overridden && !d.disabled, d.overridden || d.disabled, !d.disabled};
}

QString RulesView::ruleKey(const CssRule& rule)
{
    // Inline rules share the fixed key `inline`. Other rules join the indexes of their path, so
    // the path 0, 3 becomes `0.3`.
    if (rule.inline_) {
        return QStringLiteral("inline");
    }
    QStringList parts;
    for (int i : rule.path) {
        parts.append(QString::number(i));
    }
    return parts.join(QLatin1Char('.'));
}

QString RulesView::referencedVariable(const QString& value)
{
    // Finds the first var() anywhere in the value: `1px solid var( --line, red)` gives `--line`,
    // and the fallback after the comma is ignored. A value without one gives an empty text, which
    // callers test for.
    static const QRegularExpression reference(QStringLiteral("var\\(\\s*--([A-Za-z0-9_-]+)"));
    const QRegularExpressionMatch m = reference.match(value);
    return m.hasMatch() ? QStringLiteral("--") + m.captured(1) : QString();
}

RulesView::RulesView(const ElementDetails& details, WebPagePtr page, int scroll, QWidget* parent) : QWidget(parent)
{
    // Variables by name, for the rows' swatches and tooltips; when a name occurs twice, the later
    // value replaces the earlier.
    QMap<QString, QString> vars;
    for (const CssVariable& v : details.vars) {
        vars.insert(v.name, v.value);
    }
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    // Part of the scrolled content, so the header moves away with the rules instead of staying at
    // the top.
    column->addWidget(new ElementHeader(details, content));
    for (const CssRule& rule : shownRules(details)) {
        auto* card = new RuleCard(rule, page, vars, content);
        // The space between cards needs a holder, because a card's own margins lie inside its
        // outline.
        auto* holder = new QWidget(content);
        auto* margins = new QVBoxLayout(holder);
        margins->setContentsMargins(12, 4, 12, 4);
        margins->addWidget(card);
        column->addWidget(holder);
    }
    // Tests the element's own list, not shownRules(), which is never empty because of the inline
    // rule it adds.
    if (details.rules.empty()) {
        auto* none = new QmWrappedLabel(kitL10n(parent).devNoRules(), [](const Qm& t) { return t.type.caption(); }, content);
        none->setObjectName(QStringLiteral("devtools-no-rules"));
        none->setContentsMargins(12, 6, 12, 0);
        column->addWidget(none);
    }
    column->addStretch(1);
    scroll_ = scrollingColumn(content, this);
    scroll_->setObjectName(QStringLiteral("devtools-rules"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    if (scroll > 0) {
        // Back where the list was before the details changed, once it is tall enough again.
        QScrollBar* bar = scroll_->verticalScrollBar();
        // Serves as the connection's context: deleting it ends the connection.
        auto* once = new QObject(this);
        // A new scroll bar has no range yet, so the value cannot be set at once. For a scroll of
        // 300, a range ending at 120 sets 120 for now; one ending at 500 sets 300 and ends the
        // watching, so later growth leaves the user's own scrolling alone.
        connect(bar, &QScrollBar::rangeChanged, once, [bar, scroll, once](int, int max) {
            bar->setValue(std::min(scroll, max));
            if (max >= scroll) {
                // Deferred, as this lambda runs on the connection that belongs to `once`.
                once->deleteLater();
            }
        });
    }
}

// ---- Details ----

ElementDetailsView::ElementDetailsView(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("devtools-details"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new QWidget(this);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(4, 0, 4, 0);
    stripRow->setSpacing(0);
    const AppLocalizations& l = kitL10n(parent != nullptr ? static_cast<QObject*>(parent) : this);
    for (DetailTab tab : allDetailTabs) {
        // Cells are appended in the order of allDetailTabs; setTab() and revealTab() find them by
        // that index.
        auto* cell = new QmInteractive(strip);
        cell->setObjectName(QStringLiteral("devtools-detail-") + detailTabName(tab));
        const QString label = detailLabel(l, tab);
        cell->setSemanticLabel(label);
        cell->setBorderRadius(4);
        cell->setFixedHeight(29);
        cell->setBuilder([cell, label](QPainter& p, const QRectF& r, const QmInteractionState& s) {
            const Qm t = qm(cell);
            // Asked at each paint, so setSelected() in setTab() is enough to move the bold text
            // and the underline.
            const bool current = cell->isSelected();
            const QmTextStyle style = current ? t.type.smallStrong() : t.type.ui(t.type.sizeSm(), t.colors.inkMuted);
            QColor color = current ? t.colors.ink : t.colors.inkMuted;
            if (!current && s.hovered) {
                color = t.colors.ink;
            }
            paintElidedText(p, r.adjusted(0, 0, 0, -2), style, color, label, Qt::AlignCenter);
            if (current) {
                p.fillRect(QRectF(r.left(), r.bottom() - 2, r.width(), 2), t.colors.ink);
            }
        });
        cell->setOnTap([this, tab] { setTab(tab); });
        // Measured with the bold style of the current tab, so the label still fits once selected
        // and the strip does not shift. The extra 20 leaves 10 pixels on each side of the centred
        // text.
        const int w = textWidth(qm(cell).type.smallStrong(), label) + 20;
        cell->setFixedWidth(w);
        stripRow->addWidget(cell);
        cells_.append(cell);
    }
    stripRow->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("devtools-detail-tabs"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(strip);
    strip->setAutoFillBackground(false);
    // One pixel more than the cells' 29; with both scroll bars off, the strip is moved by
    // revealTab().
    scroll->setFixedHeight(30);
    strip_ = scroll;
    column->addWidget(scroll);
    column->addWidget(new LineRule(false, this));
    subs_.push_back(page_->inspector().details.subscribe([this](const std::optional<ElementDetails>&) { rebuild(); }));
    // Comes last, because it uses the cells, the strip and the layout made above, and builds the
    // first body.
    setTab(DetailTab::rules);
}

ElementDetailsView::~ElementDetailsView() = default;

void ElementDetailsView::setTab(DetailTab tab)
{
    // Switches the tab and builds its body from nothing. Choosing the tab that is already open
    // does the same, so its filters and scroll position start over too.
    tab_ = tab;
    for (int i = 0; i < cells_.size(); ++i) {
        static_cast<QmInteractive*>(cells_[i])->setSelected(allDetailTabs[i] == tab);
    }
    // Leaving a tab discards its view and what it held.
    for (QWidget** held : {&view_, &rules_}) {
        // noSelection_ is not in the list: its message is the same for all tabs that need an
        // element, so it is kept for reuse.
        if (*held != nullptr) {
            (*held)->hide();
            (*held)->deleteLater();
            *held = nullptr;
        }
    }
    // Forgets which element the body showed, so rebuild() does not take the new body for a refresh
    // of the old one.
    bodyFor_.reset();
    rebuild();
    revealTab();
    // Once laid out, too: a strip narrower than its tabs shows the current one.
    QTimer::singleShot(0, this, [this] { revealTab(); });
}

void ElementDetailsView::revealTab()
{
    // Gives the list's length when the tab is not in it, which the check below turns into no
    // scrolling at all.
    const auto at = std::find(std::begin(allDetailTabs), std::end(allDetailTabs), tab_) - std::begin(allDetailTabs);
    if (at < cells_.size()) {
        // Keeps 16 pixels beside the cell in view, so part of the neighbouring tab hints at more.
        strip_->ensureWidgetVisible(cells_[at], 16, 0);
    }
}

void ElementDetailsView::showBody(QWidget* body)
{
    // Makes `body` the only visible one of the three possible bodies. The others stay in the
    // layout but take no room while hidden.
    for (QWidget* w : {noSelection_, rules_, view_}) {
        if (w != nullptr && w != body) {
            w->hide();
        }
    }
    // A body is added once and found again by its index afterwards; the stretch lets it fill the
    // height below the tab strip.
    if (body->parentWidget() != this || layout()->indexOf(body) < 0) {
        layout()->addWidget(body);
        static_cast<QVBoxLayout*>(layout())->setStretchFactor(body, 1);
    }
    body_ = body;
    body->show();
}

void ElementDetailsView::rebuild()
{
    // Runs on each tab change and each change of the details, and picks one of three bodies: the
    // no-selection message, a new rules view, or the kept view of another tab.
    const std::optional<ElementDetails>& details = page_->inspector().details.value();
    // Variables, fonts and animations can be shown without a selected element; their view is then
    // made with empty details.
    const bool needsElement = tab_ != DetailTab::variables && tab_ != DetailTab::fonts && tab_ != DetailTab::animations;
    if (!details && needsElement) {
        if (noSelection_ == nullptr) {
            noSelection_ = centredText(kitL10n(this).devInspNoSelection(), this);
            noSelection_->setObjectName(QStringLiteral("devtools-no-selection"));
        }
        showBody(noSelection_);
    } else if (tab_ == DetailTab::rules) {
        // The rules are drawn anew for each details; the scroll stays while the element does.
        int scroll = 0;
        // bodyFor_ still holds the element of the previous pass. An edit brings new details with
        // the same id and keeps the scroll; another element, or a pass without a selection in
        // between, starts at the top.
        if (rules_ != nullptr && details && bodyFor_ == details->id) {
            scroll = static_cast<RulesView*>(rules_)->scrollArea()->verticalScrollBar()->value();
        }
        if (rules_ != nullptr) {
            // Hidden at once so that the old and the new view are not visible together until the
            // deferred deletion. It is deferred because an edit made in one of its rows may be
            // what led here.
            rules_->hide();
            rules_->deleteLater();
        }
        // `details` has a value here: the rules tab needs an element, so the first branch has
        // taken the empty case.
        rules_ = new RulesView(*details, page_, scroll, this);
        showBody(rules_);
    } else {
        // The other tabs' views follow the details themselves and keep their state (filters,
        // mode, fetched lists, speed) while their tab stays open.
        if (view_ == nullptr) {
            // Made once per opening of the tab, so the details passed here are only its first
            // ones.
            view_ = makeDetailView(tab_, details, page_, this);
        }
        showBody(view_);
    }
    // Updated last, since the comparison for the scroll above needs the previous element's id.
    bodyFor_ = details ? std::optional<QString>(details->id) : std::nullopt;
}

// ---- Panel ----

InspectorPanel::InspectorPanel(WebPagePtr page, bool inSheet, QWidget* parent)
    : QWidget(parent), page_(std::move(page)), inSheet_(inSheet)
{
    setObjectName(QStringLiteral("devtools-inspector"));
    const AppLocalizations& l = kitL10n(parent != nullptr ? static_cast<QObject*>(parent) : this);
    // A reference into the page; it stays valid for the toggles and subscriptions because page_
    // holds the page for the panel's life.
    WebInspector& inspector = page_->inspector();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("devtools-inspector-bar"));
    bar->setFixedHeight(36);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(4);
    pick_ = new QmIconButton(pickIcon(), l.devPickElement(), bar);
    pick_->setObjectName(QStringLiteral("devtools-pick"));
    pick_->setSize(28);
    pick_->setIconSize(16);
    pick_->setOnPressed([this] {
        // The press only asks the page to change; the button's selected look follows through the
        // `picking` subscription, also when picking ends by other means.
        if (page_->picking.value()) {
            page_->stopPicking();
        } else {
            page_->startPicking();
        }
    });
    row->addWidget(pick_);
    searchText_ = new QmTextController(QString(), this);
    searchField_ = new QmTextField(false, false, bar);
    searchField_->setObjectName(QStringLiteral("devtools-inspector-search"));
    searchField_->setController(searchText_);
    searchField_->setMaxLines(1);
    searchField_->setSmall(true);
    searchField_->setHint(l.devInspSearchHint());
    searchField_->setTextCapitalization(QmTextCapitalization::none);
    // Its width, unless the row is too narrow for it and the switches.
    searchField_->setMaximumWidth(inSheet_ ? 150 : 220);
    searchField_->setMinimumWidth(90);
    searchField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    searchField_->editor()->setAccessibleName(l.devInspSearchHint());
    searchField_->setOnSubmitted([this](const QString&) { search(); });
    row->addWidget(searchField_, 1);
    counter_ = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.caption(); }, bar);
    counter_->setObjectName(QStringLiteral("devtools-search-count"));
    row->addWidget(counter_);
    previous_ = new QmIconButton(QmIcons::arrowUp(), l.devPrevious(), bar);
    previous_->setObjectName(QStringLiteral("devtools-search-previous"));
    previous_->setSize(24);
    previous_->setIconSize(14);
    previous_->setOnPressed([this] { step(-1); });
    row->addWidget(previous_);
    next_ = new QmIconButton(QmIcons::arrowDown(), l.devNext(), bar);
    next_->setObjectName(QStringLiteral("devtools-search-next"));
    next_->setSize(24);
    next_->setIconSize(14);
    next_->setOnPressed([this] { step(1); });
    row->addWidget(next_);
    row->addStretch(1);
    // Each setter captures its own WebPagePtr, so it does not depend on the panel.
    addToggle(row, outlinesIcon(), l.devInspOutlines(), QStringLiteral("devtools-outlines"), inspector.outlines,
              [page = page_](bool on) { return page->inspector().setOutlines(on); });
    addToggle(row, paletteIcon(), l.devInspPaint(), QStringLiteral("devtools-paint"), inspector.paintBlocks,
              [page = page_](bool on) { return page->inspector().setPaintBlocks(on); });
    // Rulers and measuring are offered only when docked; a sheet gets three toggles instead of
    // five.
    if (!inSheet_) {
        addToggle(row, rulerIcon(), l.devInspRulers(), QStringLiteral("devtools-rulers"), inspector.rulers,
                  [page = page_](bool on) { return page->inspector().setRulers(on); });
        addToggle(row, measureIcon(), l.devInspMeasure(), QStringLiteral("devtools-measure"), inspector.measuring,
                  [page = page_](bool on) { return page->inspector().setMeasuring(on); });
    }
    addToggle(row, gridIcon(), l.devInspLayout(), QStringLiteral("devtools-layout"), inspector.layoutOverlay,
              [page = page_](bool on) { return page->inspector().setLayoutOverlay(on); });
    column->addWidget(bar);
    column->addWidget(new LineRule(false, this));

    tree_ = new DomTreeView(page_, this);
    details_ = new ElementDetailsView(page_, this);
    if (inSheet_) {
        // False stands for the tree and true for the details, the same meaning that
        // setShowDetails() uses.
        auto* segmented = new QmSegmented<bool>({false, true}, false, {l.devInspTree(), l.devInspDetails()},
                                                [this](const bool& on) { setShowDetails(on); }, this);
        segmented->setObjectName(QStringLiteral("devtools-inspector-view"));
        segmented_ = segmented;
        auto* holder = new QWidget(this);
        auto* pad = new QVBoxLayout(holder);
        pad->setContentsMargins(8, 4, 8, 4);
        pad->addWidget(segmented);
        column->addWidget(holder);
        pages_ = new QStackedWidget(this);
        // The first page added becomes the current one, so the tree shows first, matching the
        // control's initial false.
        pages_->addWidget(tree_);
        pages_->addWidget(details_);
        column->addWidget(pages_, 1);
        subs_.push_back(inspector.selectedId.subscribe([this](const std::optional<QString>& id) {
            // Selecting an element turns the sheet to its details, while clearing the selection
            // leaves the view alone. A hidden panel does not switch, so it keeps the view the user
            // left.
            if (id && isVisible()) {
                setShowDetails(true);
            }
        }));
    } else {
        auto* body = new QHBoxLayout;
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(0);
        // Tree and details share the width 5 to 6: of 1100 pixels they get 500 and 600, as long as
        // their minimum widths allow it.
        body->addWidget(tree_, 5);
        body->addWidget(new LineRule(true, this));
        body->addWidget(details_, 6);
        column->addLayout(body, 1);
    }
    subs_.push_back(page_->picking.subscribe([this](const bool&) { refreshPick(); }));
    subs_.push_back(inspector.details.subscribe([this](const std::optional<ElementDetails>&) { refreshLayoutToggle(); }));
    // Brings the widgets to their first state; with no hits yet, the counter and both arrows start
    // hidden.
    refreshPick();
    refreshHits();
    refreshLayoutToggle();
}

// search() holds a copy of alive_ and reads it after waiting, so it learns here that the panel is
// gone and leaves its members untouched.
InspectorPanel::~InspectorPanel()
{
    *alive_ = false;
}

void InspectorPanel::addToggle(QLayout* row, const QmIcon& icon, const QString& tooltip, const QString& key,
                               Observable<bool>& flag, std::function<QCoro::Task<>(bool)> set)
{
    // Ties one button to one observable flag. A press calls `set` with the opposite of the flag's
    // value, and the look changes only when the flag does, so the button shows the inspector's
    // state rather than the last press.
    auto* button = new QmIconButton(icon, tooltip, this);
    button->setObjectName(key);
    button->setSize(28);
    button->setIconSize(16);
    row->addWidget(button);
    // Kept for the panel's life and read at the press: refreshToggle() only greys it out.
    button->setOnPressed([set, flagOf = &flag] { set(!flagOf->value()); });
    // `set` is moved only now, after the press handler above has taken its own copy.
    toggles_.push_back(Toggle{button, &flag, std::move(set), true});
    const size_t index = toggles_.size() - 1;
    // Captures the index and not a reference to the entry, since adding further toggles can move
    // the stored entries.
    subs_.push_back(flag.subscribe([this, index](const bool&) { refreshToggle(toggles_[index]); }));
    refreshToggle(toggles_.back());
}

void InspectorPanel::refreshToggle(Toggle& toggle)
{
    const bool on = toggle.flag->value();
    toggle.button->setSelected(on);
    // Separate from the selected state: a toggle can be greyed out while its flag is still on.
    toggle.button->setSurfaceEnabled(toggle.enabled);
}

void InspectorPanel::refreshLayoutToggle()
{
    const auto& details = page_->inspector().details.value();
    // The layout overlay is offered only for an element that has layout data. Without it the
    // button is greyed out, but the flag itself is not switched off.
    const bool enabled = details && !details->layout.isEmpty();
    for (Toggle& toggle : toggles_) {
        // The toggle is recognised by its object name, so this text must match the key given to
        // addToggle() in the constructor.
        if (toggle.button->objectName() == QLatin1String("devtools-layout")) {
            toggle.enabled = enabled;
            refreshToggle(toggle);
        }
    }
}

void InspectorPanel::refreshPick()
{
    pick_->setSelected(page_->picking.value());
}

void InspectorPanel::refreshHits()
{
    // Counter and arrows appear together and only while there are hits. hitIndex_ counts from 0,
    // so index 0 of 12 hits reads `1/12`.
    const bool any = !hits_.empty();
    counter_->setVisible(any);
    previous_->setVisible(any);
    next_->setVisible(any);
    if (any) {
        counter_->setText(QStringLiteral("%1/%2").arg(hitIndex_ + 1).arg(hits_.size()));
    }
}

QCoro::Task<> InspectorPanel::search()
{
    const QString query = searchText_->text().trimmed();
    // Submitting an empty or blank field clears the hits and hides the counter; the selected
    // element stays.
    if (query.isEmpty()) {
        hits_.clear();
        hitIndex_ = -1;
        refreshHits();
        co_return;
    }
    // Both copies are taken before the wait, because afterwards the panel and its members may no
    // longer exist.
    const auto alive = alive_;
    const WebPagePtr page = page_;
    std::vector<SearchHit> found = co_await page->inspector().search(query);
    // Has to come before any use of a member, the hits included.
    if (!*alive) {
        co_return;
    }
    hits_ = std::move(found);
    // Starts at the first hit, which is also selected below; without hits the index is -1 and the
    // selection does not change.
    hitIndex_ = hits_.empty() ? -1 : 0;
    refreshHits();
    if (!hits_.empty()) {
        co_await page->inspector().select(hits_.front().id);
    }
}

void InspectorPanel::step(int delta)
{
    if (hits_.empty()) {
        return;
    }
    const int n = static_cast<int>(hits_.size());
    // Wraps round at both ends. The remainder of a negative number is negative in C++, hence the
    // added n: with 5 hits, a step of -1 from index 0 gives (-1 + 5) % 5 = 4, and a step of 1 from
    // index 4 gives 0.
    hitIndex_ = ((hitIndex_ + delta) % n + n) % n;
    refreshHits();
    page_->inspector().select(hits_[hitIndex_].id);
}

void InspectorPanel::setShowDetails(bool show)
{
    // The switch and the stacked pages are made only in a sheet; when docked, both parts are
    // visible anyway and there is nothing to change.
    if (!inSheet_) {
        return;
    }
    showDetails_ = show;
    // Needed when the call comes from a new selection rather than from the switch, which would
    // otherwise still show the old choice.
    static_cast<QmSegmented<bool>*>(segmented_)->setValue(show);
    // The casts give both branches a common type, which the two unrelated view classes do not have
    // by themselves.
    pages_->setCurrentWidget(show ? static_cast<QWidget*>(details_) : static_cast<QWidget*>(tree_));
}

} // namespace qm
