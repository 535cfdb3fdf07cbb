/*
 * Builds the tabs that show and edit the selected element's details, plus page-wide lists of
 * variables, fonts and animations. The views share a base that holds the page, a copy of the
 * details and a flag telling whether the view still exists. When the inspector publishes new
 * details, the base stores them and calls detailsChanged(), which redraws from that copy. Edits
 * run the other way: a coroutine notes its target, waits for a dialog, checks the flag and writes
 * through the page's inspector. Widgets must exist before start() or a first load, because both
 * can draw at once. The animations tab loads its own list instead of following the selection.
 */
#include "ui/screens/browser/browser_inspector_tabs.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_devtools.h"
#include "ui/screens/browser/browser_devtools_parts.h"
#include "ui/screens/browser/browser_dialogs.h"
#include "ui/screens/browser/browser_icons.h"
#include "ui/screens/browser/browser_inspector.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

using namespace devview;

namespace {

// A bar 3 high with rounded ends, filled over a fraction of its width.
class ProgressLine : public QWidget {
public:
    ProgressLine(double fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) { setFixedHeight(3); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.colors.line);
        // The radius is half the fixed height of 3, which makes each end a full half circle.
        p.drawRoundedRect(rect(), 1.5, 1.5);
        // At zero the fill is skipped and the bare track remains. The fraction is expected between
        // 0 and 1: at 0.25 a bar 200 wide is filled for 50.
        if (fraction_ > 0) {
            p.setBrush(t.colors.ink);
            p.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), 1.5, 1.5);
        }
    }

private:
    double fraction_;
};

// A small colour square with a border in the line colour.
class Swatch : public QWidget {
public:
    Swatch(QColor color, int side, QWidget* parent = nullptr) : QWidget(parent), color_(color) { setFixedSize(side, side); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qm(this).colors.line, 1));
        p.setBrush(color_);
        // Moving the rectangle in by half a pixel puts the 1 px pen on pixel centres, so the
        // border stays sharp and is not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }

private:
    QColor color_;
};

// A pressable line of a list, hovered in the hover colour.
class LineSurface : public QmInteractive {
public:
    explicit LineSurface(QWidget* parent = nullptr) : QmInteractive(parent)
    {
        // Square corners let the hover fill reach the full width of the list.
        setBorderRadius(0);
        // The hover fill depends on the interaction state, so a change of state has to ask for a
        // repaint.
        connect(this, &QmInteractive::stateChanged, this, [this] { update(); });
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        if (state.hovered) {
            p.fillRect(rect(), qm(this).colors.hover());
        }
    }
};

// A padded column inside a scroll area, with the element header on top when asked.
QVBoxLayout* scrolledColumn(QVBoxLayout* root, const QString& key, QWidget* owner)
{
    // The old content goes first, so a redraw replaces the column instead of adding a second one
    // below it. The scroll area made next is new and starts at the top; pointers to widgets of the
    // previous build must not be kept across this call.
    clearLayout(root);
    QVBoxLayout* column = nullptr;
    auto* scroll = makeScrollColumn(key, &column, owner);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(4);
    root->addWidget(scroll, 1);
    return column;
}

QWidget* noSelection(QWidget* parent)
{
    auto* w = centredNote(kitL10n(parent).devInspNoSelection(), parent);
    w->setObjectName(QStringLiteral("devtools-no-selection"));
    return w;
}

// The scrolling column of a tab that opens with the element header; without details (or without
// what `needs` asks of them) none, and the no-selection text in its place.
QVBoxLayout* headedColumn(QVBoxLayout* root, const QString& key, const std::optional<ElementDetails>& details,
                          QWidget* owner, bool needs = true)
{
    // A null return means that the note is already in place and the caller has nothing left to
    // add, so callers test for it before they read the details.
    if (!details || !needs) {
        clearLayout(root);
        root->addWidget(noSelection(owner), 1);
        return nullptr;
    }
    QVBoxLayout* column = scrolledColumn(root, key, owner);
    // The header's parent is the column's own widget, so it scrolls along with the rows below it.
    auto* header = new ElementHeader(*details, column->parentWidget());
    // The column has its own padding: the header lines up with what follows it.
    header->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header);
    column->addSpacing(6);
    return column;
}

} // namespace

// ---- Base

DetailsTabView::DetailsTabView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent)
    : QWidget(parent), page_(std::move(page)), details_(std::move(details))
{
    // The root layout is ready before a subclass constructor runs and adds to it. Nothing is drawn
    // yet: a virtual call from this constructor would not reach the subclass, whose widgets do not
    // exist at this point either.
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
}

// Coroutines hold their own copy of the shared flag, so it outlives the view. One that resumes
// after this point reads false and leaves the members alone.
DetailsTabView::~DetailsTabView()
{
    *alive_ = false;
}

// Subclasses call this from their constructors once the widgets used by detailsChanged() are made;
// the first drawing happens right here, from the details passed to the constructor.
void DetailsTabView::start()
{
    follow();
    detailsChanged();
}

// The callback uses this view, so the subscription is kept in the member watch_ and must not
// outlast it. A subclass that needs a second subscription before the first drawing calls this
// directly instead of start().
void DetailsTabView::follow()
{
    watch_ = page_->inspector().details.subscribe([this](const std::optional<ElementDetails>& next) {
        // Details equal to the ones held are dropped, two empty selections included. Without this
        // test a tab that rebuilds its column would lose its scroll position although nothing
        // changed.
        if (next == details_) {
            return;
        }
        details_ = next;
        detailsChanged();
    });
}

// ---- Computed

ComputedView::ComputedView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent)
    : DetailsTabView(std::move(details), std::move(page), parent)
{
    setObjectName(QStringLiteral("devtools-computed-view"));
    const auto& l = kitL10n(this);
    filter_ = new QmTextController(QString(), this);
    QVBoxLayout* root = root_;
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    auto* field = new QmTextField(false, false, bar);
    field->setObjectName(QStringLiteral("devtools-computed-filter"));
    field->setController(filter_);
    field->setHint(l.devComputedFilter());
    field->setAccessibleName(l.devComputedFilter());
    field->setSmall(true);
    // Typing filters the details already held, so no request goes to the page.
    connect(filter_, &QmTextController::changed, this, [this] { detailsChanged(); });
    row->addWidget(field, 1);
    count_ = styledLabel(QString(), captionRole(), bar);
    count_->setObjectName(QStringLiteral("devtools-computed-count"));
    row->addWidget(count_);
    root->addWidget(bar);

    list_ = new RowList(22, this);
    list_->setObjectName(QStringLiteral("devtools-computed"));
    list_->setAccessibleName(l.devComputed());
    // The painter and the row text below index shown_ without a check. They rely on
    // detailsChanged() setting the row count from that same list.
    list_->setPainter([this](QPainter& p, const QRect& r, int index, const RowList::RowState& state) {
        const Qm t = qm(this);
        if (state.hovered) {
            p.fillRect(r, t.colors.hover());
        }
        const auto& [name, value] = shown_[index];
        const QmTextStyle mono = t.type.monoSmall();
        const QRectF row(r.adjusted(12, 0, -12, 0));
        // The name gets 186 of the 190 before the value, which leaves a gap of 4. In a row 300
        // wide the padded area runs from 12 to 288, so the name starts at 12 and the value at 202.
        paintElidedText(p, {row.left(), row.top(), 186, row.height()}, mono, t.colors.ink, oneLine(name), Qt::AlignLeft | Qt::AlignVCenter);
        double x = row.left() + 190;
        // A value that parses as a colour gets a square of 10 and a gap of 6 before its text. In
        // the row 300 wide the text then starts at 218 and keeps 70 of its 86.
        if (const std::optional<QColor> color = parseCssColor(value)) {
            const QRectF swatch(x, row.center().y() - 5, 10, 10);
            p.setPen(QPen(t.colors.line, 1));
            p.setBrush(*color);
            p.drawRect(swatch);
            x += 16;
        }
        // In a pane narrower than the name column the remaining width would be negative, so it is
        // held at zero.
        paintElidedText(p, {x, row.top(), std::max(0.0, row.right() - x), row.height()}, mono, t.colors.inkMuted, oneLine(value),
                        Qt::AlignLeft | Qt::AlignVCenter);
    });
    list_->setRowText([this](int index) { return shown_[index].first + QStringLiteral(": ") + shown_[index].second; });
    list_->setPressable(true);
    connect(list_, &RowList::activated, this, [this](int index, QPoint, Qt::MouseButton) { copyRow(index); });
    root->addWidget(list_, 1);
    // The list and this note take the same place in the layout; detailsChanged() shows one and
    // hides the other.
    empty_ = noSelection(this);
    root->addWidget(empty_, 1);
    start();
}

void ComputedView::detailsChanged()
{
    // The filtered list is replaced first because the count, the row count and the painter all
    // take their data from it. Without a selection it is empty.
    shown_ = details_ ? computedShown(details_->computed, filter_->text()) : QList<std::pair<QString, QString>>{};
    count_->setText(QString::number(shown_.size()));
    list_->setRowCount(static_cast<int>(shown_.size()));
    list_->setVisible(details_.has_value());
    empty_->setVisible(!details_.has_value());
    // Another element can have just as many rows with different values, so the rows are refreshed
    // even when the count stays the same.
    list_->refresh();
}

void ComputedView::copyRow(int row)
{
    // The index is checked against the list as it is now, since a filter or a new selection may
    // have shortened it.
    if (row < 0 || row >= shown_.size()) {
        return;
    }
    // The closing semicolon makes the copied text a complete declaration, such as "color: red;".
    // The row's own text has none.
    devtoolsCopy(this, shown_[row].first + QStringLiteral(": ") + shown_[row].second + QLatin1Char(';'));
}

// ---- Variables

VariablesView::VariablesView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent)
    : DetailsTabView(std::move(details), std::move(page), parent)
{
    setObjectName(QStringLiteral("devtools-variables-view"));
    const auto& l = kitL10n(this);
    // With nothing selected there are no element variables to list, so the view opens on those of
    // the page.
    pageMode_ = !details_.has_value();
    filter_ = new QmTextController(QString(), this);
    QVBoxLayout* root = root_;
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 2);
    // False stands for the variables of the element and true for those of the page, the same sense
    // as pageMode_.
    modes_ = new QmSegmented<bool>({false, true}, pageMode_, {l.devVariablesUsed(), l.devVariablesAll()},
                                   [this](const bool& on) { setPageMode(on); }, bar);
    modes_->setObjectName(QStringLiteral("devtools-var-mode"));
    modes_->setAccessibleName(l.devVariables());
    fitSegments(modes_, 210);
    row->addWidget(modes_);
    auto* field = new QmTextField(false, false, bar);
    field->setObjectName(QStringLiteral("devtools-var-filter"));
    field->setController(filter_);
    field->setHint(l.devFilter());
    field->setAccessibleName(l.devFilter());
    field->setSmall(true);
    connect(filter_, &QmTextController::changed, this, [this] { rebuildList(); });
    row->addWidget(field, 1);
    auto* addButton = devIconButton(QmIcons::plus(), l.devAddDeclaration(), [this] { add(); }, 26, 14, bar);
    addButton->setObjectName(QStringLiteral("devtools-var-add"));
    row->addWidget(addButton);
    root->addWidget(bar);
    auto* hint = new QmWrappedLabel(l.devVariablesHint(), captionRole(), this);
    hint->setContentsMargins(12, 2, 12, 6);
    root->addWidget(hint);
    auto* holder = new QWidget(this);
    listHolder_ = new QVBoxLayout(holder);
    listHolder_->setContentsMargins(0, 0, 0, 0);
    root->addWidget(holder, 1);
    start();
    // The list is drawn once by start() and again when this answer arrives. Until then the page
    // mode has no data and shows the note for an empty list.
    loadAll();
}

// Gives the element that a write is aimed at, or none in page mode and without a selection.
// Callers read it before they open a dialog, so that picking another element meanwhile does not
// redirect the edit.
std::optional<QString> VariablesView::target() const
{
    if (pageMode_ || !details_) {
        return std::nullopt;
    }
    return details_->id;
}

// The value is set on the control as well, so a call that does not come from a press on it still
// leaves the control and the list in agreement.
void VariablesView::setPageMode(bool on)
{
    pageMode_ = on;
    modes_->setValue(on);
    rebuildList();
}

void VariablesView::detailsChanged()
{
    // The choice for the element is enabled only while one is selected. The mode itself is left as
    // it is, so losing the selection in element mode gives an empty list and its note.
    modes_->setEnabledValues(QList<bool>{details_.has_value(), true});
    rebuildList();
}

std::vector<CssVariable> VariablesView::shown() const
{
    // A named empty list lets every branch below yield an existing object, so the reference binds
    // without copying the chosen variables. It has to live until variablesShown() has read it.
    const std::vector<CssVariable> empty;
    const std::vector<CssVariable>& source =
        pageMode_ ? (all_ ? *all_ : empty) : (details_ ? details_->vars : empty);
    return variablesShown(source, filter_->text());
}

void VariablesView::rebuildList()
{
    clearLayout(listHolder_);
    const std::vector<CssVariable> vars = shown();
    // The same note covers no data, no matches for the filter and an answer that has not arrived
    // yet.
    if (vars.empty()) {
        auto* note = centredNote(kitL10n(this).devNoEntries(), this);
        note->setObjectName(QStringLiteral("devtools-variables-empty"));
        listHolder_->addWidget(note);
        return;
    }
    QVBoxLayout* column = nullptr;
    auto* scroll = makeScrollColumn(QStringLiteral("devtools-variables"), &column, this);
    for (const CssVariable& v : vars) {
        auto* line = new LineSurface(scroll->widget());
        line->setObjectName(QStringLiteral("devtools-var-") + v.name);
        line->setAccessibleName(v.name + QStringLiteral(": ") + v.value);
        // The variable is captured by value because the list it comes from is gone when this
        // method returns, long before a press.
        line->setOnTap([this, v] { edit(v); });
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(12, 3, 12, 3);
        h->setSpacing(8);
        auto* name = styledLabel(oneLine(v.name), [](const Qm& t) { return t.type.monoStyle(t.type.sizeSm(), std::nullopt, 500); });
        name->setMinimumWidth(0);
        // An ignored size hint and a minimum of zero keep a long name from widening the row. Name
        // and value share the space by 4 to 5: when the scope and gaps leave 360, they get 160 and
        // 200.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(name, 4);
        auto* valueBox = new QWidget;
        auto* vh = new QHBoxLayout(valueBox);
        vh->setContentsMargins(0, 0, 0, 0);
        vh->setSpacing(6);
        if (const std::optional<QColor> color = parseCssColor(v.value)) {
            vh->addWidget(new Swatch(*color, 12));
        }
        auto* value = styledLabel(oneLine(v.value), monoSmallRole());
        value->setMinimumWidth(0);
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        vh->addWidget(value, 1);
        valueBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(valueBox, 5);
        auto* scope = styledLabel(oneLine(v.scope), captionRole());
        scope->setMaximumWidth(160);
        h->addWidget(scope);
        column->addWidget(line);
    }
    // The stretch takes the spare height, so a short list stays at the top with its lines at their
    // natural height.
    column->addStretch(1);
    listHolder_->addWidget(scroll);
}

QCoro::Task<> VariablesView::loadAll()
{
    // The flag and the page are copied before the wait. After it the view may be gone, and the
    // flag must then be readable without going through a member.
    auto alive = alive_;
    WebPagePtr page = page_;
    std::vector<CssVariable> all = co_await page->inspector().allVariables();
    if (!*alive) {
        co_return;
    }
    // The answer is stored in both modes, so a later switch to the page's variables shows them at
    // once.
    all_ = std::move(all);
    rebuildList();
}

QCoro::Task<> VariablesView::edit(CssVariable variable)
{
    auto alive = alive_;
    WebPagePtr page = page_;
    // The target is fixed before either dialog opens. Live colours, the final write and the undo
    // all go to this same element even if the selection moves.
    const std::optional<QString> id = target();
    const auto& l = kitL10n(this);
    // The current value decides the dialog: one that parses as a colour gets the colour dialog
    // with live preview, any other the plain name and value fields.
    if (!parseCssColor(variable.value)) {
        NameValueRequest request;
        request.keyPrefix = QStringLiteral("devtools-var");
        request.name = variable.name;
        request.value = variable.value;
        request.nameLabel = l.devDeclarationName();
        request.valueLabel = l.devValueLabel();
        const std::optional<NameValue> answer = co_await showNameValueDialog(this, request);
        if (!*alive || !answer) {
            co_return;
        }
        // Only the value of the answer is used, and the variable is written under the name it had.
        co_await page->inspector().setVariable(variable.name, answer->value, id);
    } else {
        const QString name = variable.name;
        // The callback captures copies and not the view, because the dialog may report colours
        // after this tab was closed.
        std::function<void(const QString&)> live = [page, name, id](const QString& text) {
            page->inspector().setVariable(name, text, id);
        };
        auto dialog = showColorDialog(this, variable.value, std::move(live));
        const std::optional<QString> chosen = co_await dialog;
        // A cancelled dialog undoes what it showed live, also when this view went meanwhile.
        if (page->disposed()) {
            co_return;
        }
        // Without a choice the value from before the dialog is written back. Starting from "red"
        // with "blue" shown live, a cancel writes "red" again.
        co_await page->inspector().setVariable(name, chosen.value_or(variable.value), id);
    }
    // The write may outlast the view, so the flag is read again before the list is fetched anew to
    // show the result.
    if (*alive) {
        co_await loadAll();
    }
}

QCoro::Task<> VariablesView::add()
{
    auto alive = alive_;
    WebPagePtr page = page_;
    const std::optional<QString> id = target();
    const auto& l = kitL10n(this);
    // Name and value are left unset here, in contrast to edit(), so the request carries no text
    // for either field.
    NameValueRequest request;
    request.keyPrefix = QStringLiteral("devtools-var");
    request.nameLabel = l.devDeclarationName();
    request.valueLabel = l.devValueLabel();
    const std::optional<NameValue> answer = co_await showNameValueDialog(this, request);
    if (!*alive || !answer) {
        co_return;
    }
    // The typed name passes through customPropertyName() before the write. An edit needs no such
    // step because its name comes from the list.
    co_await page->inspector().setVariable(customPropertyName(answer->name), answer->value, id);
    if (*alive) {
        co_await loadAll();
    }
}

// ---- Box

namespace {

// The diagram's colours are fixed and do not follow the theme. The two inks are therefore fixed
// dark ones as well: a light ink from a dark theme would be hard to read on these pale fills.
const QColor marginFill(0xF6, 0xB2, 0x6B);
const QColor borderFill(0xFF, 0xE5, 0x99);
const QColor paddingFill(0x93, 0xC4, 0x7D);
const QColor contentFill(0x6F, 0xA8, 0xDC);
const QColor numberInk(0x1F, 0x1F, 0x1F);
const QColor nameInk(0x33, 0x33, 0x33);

// A number of the diagram: pressable, in bold while the pointer is over it.
class BoxNumber : public QmInteractive {
public:
    BoxNumber(QString text, QWidget* parent = nullptr) : QmInteractive(parent), text_(std::move(text))
    {
        setAccessibleDescription(text_);
        setBorderRadius(3);
        connect(this, &QmInteractive::stateChanged, this, [this] { update(); });
    }
    QSize sizeHint() const override
    {
        // The text is measured in the bold weight used on hover, so the number does not outgrow
        // its place when the pointer enters. The text gets 8 extra in width with a floor of 22: a
        // text of 10 gives 22, one of 30 gives 38.
        QmTextStyle style = qm(this).type.monoSmall();
        style.font.setWeight(QFont::DemiBold);
        return QSize(std::max(22, textWidth(style, text_) + 8), static_cast<int>(std::ceil(style.lineHeightPx())) + 4);
    }
    QString text() const { return text_; }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        QmTextStyle style = qm(this).type.monoSmall();
        // Without hover the weight stays the one the theme's style came with.
        style.font.setWeight(state.hovered ? QFont::DemiBold : style.font.weight());
        paintElidedText(p, rect(), style, numberInk, text_, Qt::AlignCenter);
    }

private:
    QString text_;
};

// One layer of the diagram: its fill, name and four numbers around the inner box.
class BoxLayer : public QWidget {
public:
    BoxLayer(QColor fill, const QString& name, QWidget* parent) : QWidget(parent), fill_(fill), name_(name) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), fill_);
        p.setPen(QPen(QColor(0, 0, 0, 38), 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        if (!name_.isEmpty()) {
            QFont font = qm(this).type.caption().font;
            font.setPixelSize(10);
            p.setFont(font);
            p.setPen(nameInk);
            p.drawText(QRect(6, 3, width() - 12, 14), Qt::AlignLeft | Qt::AlignTop, name_);
        }
    }

private:
    QColor fill_;
    QString name_;
};

} // namespace

BoxView::BoxView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent)
    : DetailsTabView(std::move(details), std::move(page), parent)
{
    setObjectName(QStringLiteral("devtools-box-view"));
    start();
}

void BoxView::detailsChanged()
{
    // The extra condition is worked out before the call and covers missing details too. Past the
    // null test both the details and their box may therefore be dereferenced.
    QVBoxLayout* column =
        headedColumn(root_, QStringLiteral("devtools-box"), details_, this, details_ && details_->box.has_value());
    if (column == nullptr) {
        return;
    }
    const auto& l = kitL10n(this);
    QWidget* body = column->parentWidget();
    const BoxModel box = *details_->box;
    const QString boxSizing = details_->computed.value(QStringLiteral("box-sizing"));

    // The tap handler keeps the number itself and not its painted text, so the dialog starts from
    // the measured value.
    const auto number = [this](const QString& property, double value, QWidget* parent) {
        auto* n = new BoxNumber(boxNumberText(value), parent);
        n->setObjectName(QStringLiteral("devtools-box-") + property);
        n->setAccessibleName(property + QStringLiteral(" ") + boxNumber(value));
        n->setOnTap([this, property, value] { edit(property, value); });
        return n;
    };
    // Content first, then each layer around what it holds.
    auto* content = new QmInteractive;
    content->setObjectName(QStringLiteral("devtools-box-size"));
    const QString size = boxNumber(box.width) + QStringLiteral(" \u00D7 ") + boxNumber(box.height);
    content->setAccessibleName(size);
    // The size text is captured by value because the content widget is painted long after this
    // method has returned.
    content->setBuilder([size](QPainter& p, const QRectF& r, const QmInteractionState&) {
        p.fillRect(r, contentFill);
        p.setPen(QPen(QColor(0, 0, 0, 38), 1));
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        QmTextStyle style = qm().type.monoSmall();
        style.font.setWeight(QFont::Medium);
        paintElidedText(p, r, style, numberInk, size, Qt::AlignCenter);
    });
    content->setMinimumSize(90, 34);
    // In CSS, width covers the content alone under content-box but includes padding and border
    // under border-box. The number to edit is therefore worked out from the box and its sizing
    // mode, not taken from the painted label.
    const double width = boxDialogWidth(box, boxSizing);
    content->setOnTap([this, width] { edit(QStringLiteral("width"), width); });
    QWidget* inner = content;
    // The layers run from the innermost outwards, and the loop below depends on that order. The
    // suffix exists because the widths of a border are set by names such as "border-top-width",
    // while padding and margin end with the side.
    const struct {
        QString layer;
        QString suffix;
        QString label;
        QColor fill;
        Quad values;
    } layers[] = {
        {QStringLiteral("padding"), QString(), l.devBoxPadding(), paddingFill, box.padding},
        {QStringLiteral("border"), QStringLiteral("-width"), l.devBoxBorder(), borderFill, box.border},
        {QStringLiteral("margin"), QString(), l.devBoxMargin(), marginFill, box.margin},
    };
    for (const auto& layer : layers) {
        auto* w = new BoxLayer(layer.fill, layer.label, nullptr);
        w->setObjectName(QStringLiteral("devtools-box-layer-") + layer.layer);
        auto* grid = new QGridLayout(w);
        // The 14 at the top leave a strip for the layer's name, which the layer paints itself; the
        // other sides need just 4.
        grid->setContentsMargins(4, 14, 4, 4);
        grid->setSpacing(2);
        // Puts layer, side and suffix together: "border", "top" and "-width" give
        // "border-top-width", while "margin" and "left" give "margin-left".
        const auto prop = [&](const char* side) { return layer.layer + QLatin1Char('-') + QLatin1String(side) + layer.suffix; };
        // The four values come in the CSS order top, right, bottom, left, so left reads index 3.
        // Values of 1, 2, 3 and 4 put 1 on top, 2 on the right, 3 at the bottom and 4 on the left.
        grid->addWidget(number(prop("top"), layer.values[0], w), 0, 1, Qt::AlignHCenter);
        grid->addWidget(number(prop("left"), layer.values[3], w), 1, 0, Qt::AlignVCenter);
        // What was built so far has no parent yet and moves into the middle cell of the new layer,
        // which owns it from here on.
        inner->setParent(w);
        grid->addWidget(inner, 1, 1);
        grid->addWidget(number(prop("right"), layer.values[1], w), 1, 2, Qt::AlignVCenter);
        grid->addWidget(number(prop("bottom"), layer.values[2], w), 2, 1, Qt::AlignHCenter);
        // The middle column takes the spare width, so the inner box grows while the side numbers
        // keep their own size.
        grid->setColumnStretch(1, 1);
        // The finished layer is the inner box of the next pass. After the third pass this is the
        // margin layer, which holds all the others.
        inner = w;
    }
    // The diagram shares the width with its side stretches by 10 to 2. In 360 it takes 300; in 600
    // its share of 500 is cut to 420 and the sides get 90 each.
    inner->setMaximumWidth(420);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(inner, 10);
    centre->addStretch(1);
    column->addLayout(centre);
    column->addSpacing(8);
    column->addWidget(new QmWrappedLabel(l.devBoxHint(), captionRole(), body));
    column->addSpacing(6);
    for (const QString& key : boxPositionKeys) {
        const QString value = details_->computed.value(key);
        // A property missing from the computed styles reads as an empty text and gets no line.
        if (value.isEmpty()) {
            continue;
        }
        auto* line = new QWidget(body);
        line->setObjectName(QStringLiteral("devtools-box-line-") + key);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        auto* name = styledLabel(key, monoSmallRole());
        name->setFixedWidth(120);
        h->addWidget(name);
        auto* v = styledLabel(oneLine(value), mutedMonoSmall());
        v->setMinimumWidth(0);
        v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(v, 1);
        column->addWidget(line);
    }
    column->addStretch(1);
}

QCoro::Task<> BoxView::edit(QString property, double number)
{
    auto alive = alive_;
    WebPagePtr page = page_;
    if (!details_) {
        co_return;
    }
    // The id is taken before the dialog, so the write goes to the element whose number was
    // pressed, even if another one is selected by then.
    const QString id = details_->id;
    const auto& l = kitL10n(this);
    NameValueRequest request;
    request.keyPrefix = QStringLiteral("devtools-box");
    request.name = property;
    // The measured number is offered in pixels, but the answer is passed on as typed, so another
    // unit or a keyword can be entered.
    request.value = boxNumber(number) + QStringLiteral("px");
    request.nameLabel = l.devDeclarationName();
    request.valueLabel = l.devValueLabel();
    const std::optional<NameValue> answer = co_await showNameValueDialog(this, request);
    if (!*alive || !answer) {
        co_return;
    }
    // The property that was pressed is written, whatever the name field of the answer holds.
    // Nothing is redrawn here: the diagram follows when the inspector publishes changed details.
    co_await page->inspector().setInlineStyle(id, property, answer->value);
}

// ---- Layout

PropSelect::PropSelect(const QString& name, const QString& current, const QStringList& values, QWidget* parent)
    : QWidget(parent), name_(name), current_(current), entries_(selectEntries(values, current))
{
    setObjectName(QStringLiteral("devtools-layout-line-") + name);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(6);
    auto* label = styledLabel(name, monoSmallRole(), this);
    label->setFixedWidth(170);
    h->addWidget(label);
    QList<QmMenuItem<QString>> items;
    for (const QString& v : entries_) {
        items.append(QmMenuItem<QString>{v, QmMenuEntry{v}});
    }
    // An empty current value means no selected entry, which differs from selecting an entry with
    // an empty text.
    auto* select = new QmSelect<QString>(current.isEmpty() ? std::nullopt : std::optional<QString>(current), items,
                                         [this](const QString& v) { choose(v); }, true, this);
    select->setObjectName(QStringLiteral("devtools-layout-") + name);
    select->setAccessibleName(name);
    select->setMono(true);
    h->addWidget(select, 1);
    // The pencil opens a text field for values that the fixed choices do not offer.
    auto* edit = devIconButton(QmIcons::pencil(), kitL10n(this).actionEdit(), [this] { editValue(); }, 26, 14, this);
    edit->setObjectName(QStringLiteral("devtools-layout-edit-") + name);
    h->addWidget(edit);
}

// The menu and the text dialog both end here. The row does not store the new value itself; it
// reports it and is replaced when the view redraws from new details.
void PropSelect::choose(const QString& value)
{
    Q_EMIT valueChosen(value);
}

QCoro::Task<> PropSelect::editValue()
{
    // The row has a flag of its own because it can go before its view does: each redraw of the
    // layout tab makes new rows, also while this dialog is open.
    auto alive = alive_;
    const auto& l = kitL10n(this);
    NameValueRequest request;
    request.keyPrefix = QStringLiteral("devtools-layout-edit");
    request.name = name_;
    request.value = current_;
    request.nameLabel = l.devDeclarationName();
    request.valueLabel = l.devValueLabel();
    const std::optional<NameValue> answer = co_await showNameValueDialog(this, request);
    if (*alive && answer) {
        choose(answer->value);
    }
}

LayoutView::LayoutView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent)
    : DetailsTabView(std::move(details), std::move(page), parent)
{
    setObjectName(QStringLiteral("devtools-layout-tab"));
    follow();
    // The overlay can also be switched from outside this tab, so its flag is watched to keep the
    // switch below in step. The passed value is ignored because the redraw reads the flag again.
    overlayWatch_ = page_->inspector().layoutOverlay.subscribe([this](bool) { detailsChanged(); });
    // The first drawing comes after both subscriptions, which is why this constructor does not use
    // start().
    detailsChanged();
}

LayoutView::~LayoutView() = default;

void LayoutView::detailsChanged()
{
    QVBoxLayout* column = headedColumn(root_, QStringLiteral("devtools-layout-view"), details_, this);
    if (column == nullptr) {
        return;
    }
    const auto& l = kitL10n(this);
    QWidget* body = column->parentWidget();
    WebPagePtr page = page_;
    // Page and id are copied for the handlers of the rows, so that a choice is written to the
    // element for which the row was drawn.
    const QString id = details_->id;
    const auto line = [this, page, id, body](const QString& property, const QString& current, const QStringList& values) {
        auto* select = new PropSelect(property, current, values, body);
        connect(select, &PropSelect::valueChosen, this,
                [page, id, property](const QString& value) { page->inspector().setInlineStyle(id, property, value); });
        return select;
    };
    // The display row comes before the test of the layout kind, so an element that is neither grid
    // nor flex can still be turned into one here.
    column->addWidget(line(QStringLiteral("display"), details_->computed.value(QStringLiteral("display")), displayValues()));
    const QString kind = details_->layout;
    if (kind != QLatin1String("grid") && kind != QLatin1String("flex")) {
        auto* none = new QmWrappedLabel(l.devLayoutNone(), [](const Qm& t) { return t.type.bodyMuted(); }, body);
        none->setObjectName(QStringLiteral("devtools-layout-none"));
        column->addSpacing(8);
        column->addWidget(none);
        column->addStretch(1);
        return;
    }
    auto* overlay = new QmSwitch(page->inspector().layoutOverlay.value(),
                                 [page](bool on) { page->inspector().setLayoutOverlay(on); }, l.devLayoutOverlay(),
                                 std::nullopt, body);
    overlay->setObjectName(QStringLiteral("devtools-layout-overlay"));
    column->addSpacing(4);
    column->addWidget(overlay);
    column->addSpacing(4);
    // The rows depend on the kind: a grid and a flex container each get the list that
    // layoutProperties() returns for them.
    for (const LayoutProperty& p : layoutProperties(kind)) {
        column->addWidget(line(p.name, layoutValueOf(details_->computed, p.name), p.values));
    }
    column->addStretch(1);
}

// ---- Fonts

FontsView::FontsView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent)
    : DetailsTabView(std::move(details), std::move(page), parent)
{
    setObjectName(QStringLiteral("devtools-fonts-view"));
    start();
    // The first drawing shows the element's fonts at once, and the page's fonts follow when this
    // request is answered.
    load();
}

QCoro::Task<> FontsView::load()
{
    auto alive = alive_;
    WebPagePtr page = page_;
    std::vector<FontInfo> fonts = co_await page->inspector().fonts();
    if (!*alive) {
        co_return;
    }
    fonts_ = std::move(fonts);
    // The whole column is drawn anew, the element's part included, because both parts share one
    // scroll area.
    detailsChanged();
}

void FontsView::detailsChanged()
{
    const auto& l = kitL10n(this);
    // The plain column is used and not the one with the element header, since the page's fonts are
    // worth showing without a selection too.
    QVBoxLayout* column = scrolledColumn(root_, QStringLiteral("devtools-fonts"), this);
    QWidget* body = column->parentWidget();
    const auto label = [](const Qm& t) { return t.type.label(); };
    if (details_) {
        column->addWidget(styledLabel(l.devFontsElement(), label, body));
        auto* stack = new QWidget(body);
        stack->setObjectName(QStringLiteral("devtools-fonts-stack"));
        auto* wrap = new QmWrapLayout(stack, 4, Qt::AlignLeft);
        for (int i = 0; i < details_->fonts.size(); ++i) {
            // The first family of the stack is the one to stand out among the badges.
            wrap->addWidget(new QmBadge(oneLine(details_->fonts[i]), i == 0, stack));
        }
        column->addWidget(stack);
        auto* metrics = styledLabel(oneLine(fontMetricsLine(details_->computed)), captionRole(), body);
        metrics->setObjectName(QStringLiteral("devtools-fonts-metrics"));
        column->addWidget(metrics);
        column->addSpacing(10);
    }
    auto* heading = new QWidget(body);
    auto* hh = new QHBoxLayout(heading);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->addWidget(styledLabel(l.devFontsPage(), label, heading), 1);
    auto* reload = new QmButton(l.actionReload(), QmButtonVariant::ghost, heading);
    reload->setSmall(true);
    reload->setObjectName(QStringLiteral("devtools-fonts-reload"));
    reload->setOnPressed([this] { load(); });
    hh->addWidget(reload);
    column->addWidget(heading);
    // Unset means that the page has not answered yet, so just the heading with its reload button
    // is shown. An answer without fonts gets the note below instead.
    if (!fonts_) {
        column->addStretch(1);
        return;
    }
    if (fonts_->empty()) {
        auto* none = new QmWrappedLabel(l.devNoEntries(), [](const Qm& t) { return t.type.bodyMuted(); }, body);
        none->setObjectName(QStringLiteral("devtools-fonts-empty"));
        column->addWidget(none);
        column->addStretch(1);
        return;
    }
    for (const FontInfo& f : *fonts_) {
        auto* line = new QWidget(body);
        line->setObjectName(QStringLiteral("devtools-font-") + f.family);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(8);
        auto* family = styledLabel(oneLine(f.family), [](const Qm& t) { return t.type.ui(t.type.sizeSm(), std::nullopt, std::nullopt, 500); });
        family->setMinimumWidth(0);
        family->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(family, 1);
        // Trimming removes the joining space when one part is missing: weight "700" with an empty
        // style gives "700".
        h->addWidget(styledLabel(oneLine((f.weight + QLatin1Char(' ') + f.style).trimmed()), captionRole()));
        h->addWidget(new QmBadge(oneLine(f.status), false));
        auto* uses = new EndLabel(l.devFontsUses(f.uses), captionRole());
        // A fixed width makes the counts and the badges before them line up from one line to the
        // next.
        uses->setFixedWidth(90);
        h->addWidget(uses);
        column->addWidget(line);
        column->addWidget(new LineRule(body));
    }
    column->addStretch(1);
}

// ---- Animations

AnimationsView::AnimationsView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent)
    : DetailsTabView(std::move(details), std::move(page), parent)
{
    setObjectName(QStringLiteral("devtools-animations-view"));
    const auto& l = kitL10n(this);
    QVBoxLayout* root = root_;
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    // The controls flow onto a second line in a narrow pane rather than cutting their labels.
    auto* controls = new QWidget(bar);
    auto* flow = new QmWrapLayout(controls, 6, Qt::AlignLeft | Qt::AlignVCenter);
    flow->setContentsMargins(0, 0, 0, 0);
    // One short name serves both as the end of the object name and as the command sent to the
    // page. The helper captures by reference and may run only inside this constructor, so the
    // press handler takes its own copy of the name.
    const auto action = [&](QmIcon icon, const QString& label, const char* name) {
        auto* b = new QmButton(label, QmButtonVariant::secondary, controls);
        b->setSmall(true);
        b->setIcon(std::move(icon));
        b->setObjectName(QStringLiteral("devtools-anim-") + QLatin1String(name));
        const QString verb = QLatin1String(name);
        // No index is passed, in contrast to the buttons of a single animation's row.
        b->setOnPressed([this, verb] { control(verb); });
        flow->addWidget(b);
    };
    action(DevtoolsIcons::pause(), l.devAnimPause(), "pause");
    action(DevtoolsIcons::play(), l.devAnimPlay(), "play");
    action(DevtoolsIcons::replay(), l.devAnimRestart(), "restart");
    // The speed's name stays beside its choices.
    auto* speed = new QWidget(controls);
    auto* speedRow = new QHBoxLayout(speed);
    speedRow->setContentsMargins(6, 0, 0, 0);
    speedRow->setSpacing(6);
    auto* rateLabel = styledLabel(l.devAnimRate(), captionRole(), speed);
    // The minimum is the measured text plus 2, so a narrow pane moves the group to the next line
    // instead of shortening this label.
    rateLabel->setMinimumWidth(textWidth(qm(this).type.caption(), l.devAnimRate()) + 2);
    speedRow->addWidget(rateLabel);
    QList<double> values;
    QStringList labels;
    // Values and labels are matched by position, so both lists are filled in the same pass.
    for (const AnimationSpeed& s : animationSpeeds()) {
        values << s.value;
        labels << s.label;
    }
    speeds_ = new QmSegmented<double>(values, speed_, labels, [this](const double& v) { chooseSpeed(v); }, speed);
    speeds_->setObjectName(QStringLiteral("devtools-anim-speed"));
    speeds_->setAccessibleName(l.devAnimRate());
    fitSegments(speeds_, 200);
    speedRow->addWidget(speeds_);
    flow->addWidget(speed);
    controls->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(controls, 1);
    auto* reload = devIconButton(BrowserIcons::reload(), l.actionReload(), [this] { load(); }, 26, 14, bar);
    reload->setObjectName(QStringLiteral("devtools-anim-reload"));
    // Aligned to the top, the reload button stays beside the first line when the controls wrap.
    row->addWidget(reload, 0, Qt::AlignTop);
    root->addWidget(bar);
    auto* holder = new QWidget(this);
    listHolder_ = new QVBoxLayout(holder);
    listHolder_->setContentsMargins(0, 0, 0, 0);
    root->addWidget(holder, 1);
    // The list belongs to the page and not to the selected element, so this view loads it directly
    // and does not call start() to follow the selection.
    load();
}

QCoro::Task<> AnimationsView::load()
{
    auto alive = alive_;
    WebPagePtr page = page_;
    std::vector<PageAnimation> list = co_await page->inspector().animations();
    if (!*alive) {
        co_return;
    }
    // The old list stays on screen until the answer is here, so a reload does not blank the tab.
    animations_ = std::move(list);
    rebuildList();
}

QCoro::Task<> AnimationsView::control(QString action, std::optional<int> index, std::optional<double> value,
                                      std::optional<QString> name)
{
    // The arguments are taken by value and the flag is copied here, because the caller's button
    // may be gone once the page has answered.
    auto alive = alive_;
    WebPagePtr page = page_;
    co_await page->inspector().animationControl(action, index, value, name);
    if (*alive) {
        // The list is fetched again after the command has been answered, so the states and the
        // pause or play buttons show what the page made of it.
        co_await load();
    }
}

void AnimationsView::chooseSpeed(double speed)
{
    speed_ = speed;
    speeds_->setValue(speed);
    // The speed goes in the value argument, and without an index no single animation is named.
    control(QStringLiteral("rate"), std::nullopt, speed);
}

void AnimationsView::rebuildList()
{
    clearLayout(listHolder_);
    // Nothing is shown before the first answer. The note for no animations is kept for a list that
    // did arrive and is empty.
    if (!animations_) {
        return;
    }
    const auto& l = kitL10n(this);
    if (animations_->empty()) {
        auto* none = centredNote(l.devAnimNone(), this);
        none->setObjectName(QStringLiteral("devtools-animations-empty"));
        listHolder_->addWidget(none);
        return;
    }
    QVBoxLayout* column = nullptr;
    auto* scroll = makeScrollColumn(QStringLiteral("devtools-animations"), &column, this);
    column->setContentsMargins(12, 4, 12, 12);
    QWidget* body = scroll->widget();
    for (const PageAnimation& a : *animations_) {
        auto* entry = new QWidget(body);
        entry->setObjectName(QStringLiteral("devtools-anim-row-") + QString::number(a.i));
        auto* h = new QHBoxLayout(entry);
        h->setContentsMargins(0, 6, 0, 6);
        auto* text = new QWidget(entry);
        auto* v = new QVBoxLayout(text);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(3);
        auto* first = new QWidget(text);
        auto* fh = new QHBoxLayout(first);
        fh->setContentsMargins(0, 0, 0, 0);
        fh->setSpacing(8);
        fh->addWidget(styledLabel(oneLine(a.name), [](const Qm& t) { return t.type.smallStrong(); }, first));
        auto* target = styledLabel(oneLine(a.target), mutedMonoSmall(), first);
        target->setMinimumWidth(0);
        target->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fh->addWidget(target, 1);
        v->addWidget(first);
        auto* progress = new ProgressLine(animationProgress(a), text);
        progress->setObjectName(QStringLiteral("devtools-anim-progress-") + QString::number(a.i));
        v->addWidget(progress);
        // Both times are rounded to whole milliseconds, halves away from zero: 1249.5 of 2000
        // reads "1250 / 2000 ms".
        auto* caption = styledLabel(QString::number(std::llround(a.currentTime)) + QStringLiteral(" / ") +
                                        QString::number(std::llround(a.duration)) + QStringLiteral(" ms  \u00B7  ") + oneLine(a.playState) +
                                        QStringLiteral("  \u00B7  ") + rateText(a.rate) + QStringLiteral("\u00D7"),
                                    captionRole(), text);
        caption->setObjectName(QStringLiteral("devtools-anim-caption-") + QString::number(a.i));
        v->addWidget(caption);
        h->addWidget(text, 1);
        // Any state other than running, such as paused or finished, offers play.
        const bool running = a.playState == QLatin1String("running");
        // Index and name are copied for the handlers, since a reload replaces the list that this
        // loop refers to.
        const int index = a.i;
        const QString name = a.name;
        auto* toggle = devIconButton(running ? DevtoolsIcons::pause() : DevtoolsIcons::play(), running ? l.devAnimPause() : l.devAnimPlay(),
                                  [this, running, index, name] {
                                      // The command follows the state at the time of drawing, so
                                      // it matches the icon on the button even if the animation
                                      // has ended since.
                                      control(running ? QStringLiteral("pause") : QStringLiteral("play"), index, std::nullopt, name);
                                  },
                                  26, 14, entry);
        toggle->setObjectName(QStringLiteral("devtools-anim-toggle-") + QString::number(a.i));
        h->addWidget(toggle);
        auto* restart = devIconButton(DevtoolsIcons::replay(), l.devAnimRestart(),
                                   [this, index, name] { control(QStringLiteral("restart"), index, std::nullopt, name); }, 26, 14, entry);
        restart->setObjectName(QStringLiteral("devtools-anim-restart-") + QString::number(a.i));
        h->addWidget(restart);
        column->addWidget(entry);
        column->addWidget(new LineRule(body));
    }
    column->addStretch(1);
    listHolder_->addWidget(scroll);
}

// ---- Accessibility

A11yView::A11yView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent)
    : DetailsTabView(std::move(details), std::move(page), parent)
{
    setObjectName(QStringLiteral("devtools-a11y-view"));
    start();
}

void A11yView::detailsChanged()
{
    QVBoxLayout* column = headedColumn(root_, QStringLiteral("devtools-a11y"), details_, this);
    if (column == nullptr) {
        return;
    }
    QWidget* body = column->parentWidget();
    // The condition tests for the key and not for its text, so a warning that is present but empty
    // still gets its banner.
    if (const QString warning = details_->a11y.value(QStringLiteral("warning")); details_->a11y.contains(QStringLiteral("warning"))) {
        auto* banner = new QmBanner(oneLine(warning), QmIcons::alert(), QmBannerTone::warn, std::nullopt, {}, body);
        banner->setObjectName(QStringLiteral("devtools-a11y-warning"));
        column->addWidget(banner);
        column->addSpacing(6);
    }
    const auto lines = a11yLines(details_->a11y);
    for (const auto& [key, value] : lines) {
        auto* kv = new QmKeyValue(oneLine(key), oneLine(value), true, true, body);
        // The object name keeps the key as it is, while the visible text is brought onto one line.
        kv->setObjectName(QStringLiteral("devtools-a11y-") + key);
        column->addWidget(kv);
    }
    // The note depends on the raw map and not on the lines made from it, so a map that holds just
    // a warning does not get it.
    if (details_->a11y.isEmpty()) {
        column->addWidget(new QmWrappedLabel(kitL10n(this).devNoEntries(), [](const Qm& t) { return t.type.bodyMuted(); }, body));
    }
    column->addStretch(1);
}

// ---- Listeners

ListenersView::ListenersView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent)
    : DetailsTabView(std::move(details), std::move(page), parent)
{
    setObjectName(QStringLiteral("devtools-listeners-view"));
    start();
}

void ListenersView::detailsChanged()
{
    QVBoxLayout* column = headedColumn(root_, QStringLiteral("devtools-listeners"), details_, this);
    if (column == nullptr) {
        return;
    }
    QWidget* body = column->parentWidget();
    for (const EventListenerInfo& e : details_->listeners) {
        auto* line = new QWidget(body);
        // The name comes from the event type alone, so two listeners of one type give two lines
        // with the same object name.
        line->setObjectName(QStringLiteral("devtools-listener-") + e.type);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 2, 0, 2);
        auto* type = styledLabel(oneLine(e.type), monoSmallRole(), line);
        // The fixed width puts the source badges of all lines in one column.
        type->setFixedWidth(160);
        h->addWidget(type);
        h->addWidget(new QmBadge(oneLine(e.source), false, line));
        h->addStretch(1);
        column->addWidget(line);
    }
    // With no listeners the loop above adds nothing, and this note stands under the header in its
    // place.
    if (details_->listeners.empty()) {
        auto* none = new QmWrappedLabel(kitL10n(this).devListenersNone(), [](const Qm& t) { return t.type.bodyMuted(); }, body);
        none->setObjectName(QStringLiteral("devtools-listeners-none"));
        column->addWidget(none);
    }
    column->addStretch(1);
}

} // namespace qm
