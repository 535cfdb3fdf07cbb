/*
 * Lays out and paints the bar for finding and replacing text, while the search itself lives in the
 * EditorFind passed in. The fields start from its query and replacement, and typing or pressing a
 * button calls straight into it. Its change notice comes back to refresh(), which rewrites the
 * counter and greys out the buttons that need a match. The rows and the two toggles are settled in
 * the constructor, so another mode or toggle state shows only in a newly built panel.
 */
#include "ui/screens/editor/editor_find_panel.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/editor/editor_code_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace qm {

namespace {

// "Aa" and ".*": a small box, filled while on.
class FindToggle final : public QmInteractive {
public:
    // The on state is taken once and has no setter. A tap only runs the callback, which changes
    // the EditorFind and not this box.
    FindToggle(const QString& label, const QString& tip, bool on, std::function<void()> toggle, QWidget* parent)
        : QmInteractive(parent), label_(label), on_(on)
    {
        setToolTip(tip);
        setSemanticLabel(tip);
        setSelected(on);
        setFixedSize(28, 24);
        setOnTap(std::move(toggle));
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const QmColors c = qm(this).colors;
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixel inset centres the one pixel outline on whole pixels: a 28 by 24 box gets
        // edges at 0.5 and 27.5 across, 0.5 and 23.5 down. Without it the line would straddle two
        // pixels and be cut at the border.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (on_) {
            p.setPen(QPen(c.lineStrong(), 1));
            p.setBrush(withAlpha(c.ink, 0.08));
            p.drawRoundedRect(box, 4, 4);
        } else if (state.hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover());
            p.drawRoundedRect(box, 4, 4);
        }
        QFont font = qm(this).type.monoSmall().font;
        font.setWeight(QFont::Medium);
        p.setFont(font);
        p.setPen(on_ ? c.ink : c.inkMuted);
        p.drawText(rect(), Qt::AlignCenter, label_);
    }

private:
    QString label_;
    bool on_;
};

} // namespace

EditorFindPanel::EditorFindPanel(EditorFind& find, bool readOnly, QWidget* parent)
    : QWidget(parent), find_(find), readOnly_(readOnly)
{
    setObjectName(QStringLiteral("editor-find"));
    setFixedWidth(boxWidth);
    // Escape from anywhere in the bar closes it, as its close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The context limits the key to the time when the bar or a child has the focus. With Qt's
    // default, the whole window, Escape would be taken from the code view and everything else
    // there.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { find_.close(); });
    const AppLocalizations& l = kitL10n(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(4);
    findField_ = new QmTextField(true, true, this);
    findField_->setObjectName(QStringLiteral("find-field"));
    findField_->setHint(l.editorFind());
    findField_->setFieldEnabled(true);
    findField_->setMaxLines(1);
    findField_->setSmall(true);
    findField_->setTextCapitalization(QmTextCapitalization::none);
    // The field starts with the query EditorFind already holds, so a panel built again in the
    // middle of a search shows the same text. The controller is a child of the panel and goes with
    // it.
    findField_->setController(new QmTextController(find_.query(), this));
    findField_->editor()->setAccessibleName(l.editorFind());
    findField_->setOnChanged([this](const QString& text) { find_.typeQuery(text); });
    // Submitting moves on to the next match and leaves the query as it is, since each edit has
    // already been passed on by the change callback above.
    findField_->setOnSubmitted([this](const QString&) { find_.next(); });
    first->addWidget(findField_, 1);
    auto* caseToggle = new FindToggle(QStringLiteral("Aa"), l.editorMatchCase(), find_.caseSensitive(),
                                      [this] { find_.toggleCase(); }, this);
    caseToggle->setObjectName(QStringLiteral("find-case"));
    first->addWidget(caseToggle);
    auto* regexToggle = new FindToggle(QStringLiteral(".*"), l.editorRegex(), find_.regex(), [this] { find_.toggleRegex(); }, this);
    regexToggle->setObjectName(QStringLiteral("find-regex"));
    first->addWidget(regexToggle);
    count_ = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.caption(); }, this);
    count_->setObjectName(QStringLiteral("find-count"));
    count_->setFixedWidth(56);
    first->addWidget(count_);
    auto* previous = new QmIconButton(QmIcons::arrowUp(), l.editorPrevMatch(), this);
    previous->setObjectName(QStringLiteral("find-previous"));
    previous->setSize(24);
    // Kept for the panel's life, like the replace buttons: refresh() greys them out without a match.
    previous->setOnPressed([this] { find_.previous(); });
    previous_ = previous;
    first->addWidget(previous);
    auto* next = new QmIconButton(QmIcons::arrowDown(), l.editorNextMatch(), this);
    next->setObjectName(QStringLiteral("find-next"));
    next->setSize(24);
    next->setOnPressed([this] { find_.next(); });
    next_ = next;
    first->addWidget(next);
    auto* close = new QmIconButton(QmIcons::close(), l.actionClose(), this);
    close->setObjectName(QStringLiteral("find-close"));
    close->setSize(24);
    close->setOnPressed([this] { find_.close(); });
    first->addWidget(close);
    column->addLayout(first);
    // Decided once, here: refresh() never adds or removes this row. Without it replace_ and
    // replaceAll_ stay null, which refresh() has to allow for.
    if (replaceRowShown()) {
        auto* second = new QHBoxLayout;
        second->setSpacing(4);
        auto* replaceField = new QmTextField(true, false, this);
        replaceField->setObjectName(QStringLiteral("replace-field"));
        replaceField->setHint(l.editorReplace());
        replaceField->setFieldEnabled(true);
        replaceField->setMaxLines(1);
        replaceField->setSmall(true);
        replaceField->setTextCapitalization(QmTextCapitalization::none);
        replaceField->setController(new QmTextController(find_.replacement(), this));
        replaceField->editor()->setAccessibleName(l.editorReplace());
        replaceField->setOnChanged([this](const QString& text) { find_.setReplacement(text); });
        second->addWidget(replaceField, 1);
        auto* one = new QmButton(l.editorReplace(), QmButtonVariant::secondary, this);
        one->setObjectName(QStringLiteral("find-replace"));
        one->setSmall(true);
        one->setOnPressed([this] { find_.replaceCurrent(); });
        replace_ = one;
        second->addWidget(one);
        auto* all = new QmButton(l.editorReplaceAll(), QmButtonVariant::secondary, this);
        all->setObjectName(QStringLiteral("find-replace-all"));
        all->setSmall(true);
        all->setOnPressed([this] { find_.replaceAll(); });
        replaceAll_ = all;
        second->addWidget(all);
        column->addLayout(second);
    }
    // Subscribed only after the widgets exist, because refresh() uses the counter and the arrows
    // without a null check. The direct call that follows gives them their first state, before any
    // change is reported.
    changed_ = find_.onChanged([this] { refresh(); });
    refresh();
}

bool EditorFindPanel::replaceRowShown() const
{
    // The EditorFind must be open and in replace mode, and the text must be editable. A read-only
    // text in replace mode therefore gets the find row alone, and preferredSize() answers 42 and
    // not 76.
    return find_.open() && find_.replaceMode() && !readOnly_;
}

QSize EditorFindPanel::preferredSize(int width) const
{
    if (!find_.open()) {
        return {0, 0};
    }
    return {width, replaceRowShown() ? 76 : 42};
}

void EditorFindPanel::paintEvent(QPaintEvent*)
{
    // A raised card: the code shows around it, never through it.
    const QmColors c = qm(this).colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.line, 1));
    p.setBrush(c.raised);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void EditorFindPanel::refresh()
{
    const AppLocalizations& l = kitL10n(this);
    const int current = find_.current();
    // current() counts from zero and is negative without a match. With 12 matches, a current of 0
    // reads as match 1 of 12, and -1 gives the text for no match.
    count_->setText(current < 0 ? l.editorNoMatch() : l.editorMatches(current + 1, qint64(find_.matches().size())));
    // Moving and replacing need a match.
    const bool any = current >= 0;
    previous_->setSurfaceEnabled(any);
    next_->setSurfaceEnabled(any);
    // Both replace buttons are made together in the constructor, so testing one pointer covers the
    // other.
    if (replace_ != nullptr) {
        replace_->setSurfaceEnabled(any);
        replaceAll_->setSurfaceEnabled(any);
    }
}

} // namespace qm
