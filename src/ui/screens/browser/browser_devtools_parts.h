#pragma once

// Small building blocks of the developer tools' views: a list of fixed-height painted rows that
// lays out only the rows in sight, a scrolling column, the centred empty-state text, and the
// rebuild of a layout's content.

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

#include "ui/kit/qm.h"
#include "ui/kit/qm_accessible.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"

#include <functional>
#include <optional>
#include <utility>

class QLayout;
class QScrollArea;
class QVBoxLayout;

namespace qm {

class QmIconButton;

// Kept in a namespace of their own: these are helpers of the tool views only.
namespace devview {

// Rows of one height, drawn by a painter callback. Once rows are pressable, a click, a secondary
// click or Enter on the current row (moved with the arrow keys) emits `activated` with the row's
// bottom-left corner in screen coordinates.
class RowList : public QAbstractScrollArea, public QmAccessibleItemSource {
    Q_OBJECT
public:
    struct RowState {
        bool hovered = false;
        bool current = false;
    };
    using Painter = std::function<void(QPainter&, const QRect&, int row, const RowState&)>;

    RowList(int rowHeight, QWidget* parent = nullptr);

    void setRowCount(int count);
    void setPainter(Painter painter) { painter_ = std::move(painter); }
    void setPressable(bool pressable) { pressable_ = pressable; }
    // Space above the first and below the last row.
    void setPadding(int padding);
    void setHoverable(bool hoverable) { hoverable_ = hoverable; }
    // Lets rows be selected (a click, then Shift with a click or the arrows) and copied with the
    // copy shortcut, which emits `copyPressed` with the selected rows in order.
    void setCopyable(bool copyable) { copyable_ = copyable; }
    // The selected rows, none when nothing is selected.
    std::optional<std::pair<int, int>> selection() const;
    // What assistive technology reads for a row.
    void setRowText(std::function<QString(int)> rowText) { rowText_ = std::move(rowText); }

    int rowCount() const { return count_; }
    int rowHeight() const { return rowHeight_; }
    int hoveredRow() const { return hovered_; }
    int currentRow() const { return current_; }
    // The row's rectangle in the viewport.
    QRect rowRect(int row) const;
    int maxScroll() const;
    void scrollToOffset(int offset, bool animate);
    void scrollToEnd();
    void refresh();

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    int accessibleItemCount() const override { return count_; }
    QmAccessibleItem accessibleItem(int index) const override;
    void pressAccessibleItem(int index) override;

Q_SIGNALS:
    void activated(int row, QPoint globalBottomLeft, Qt::MouseButton button);
    void copyPressed(int first, int last);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int rowAt(QPoint viewportPos) const;
    void updateScrollRange();
    void activate(int row, Qt::MouseButton button);

    int rowHeight_;
    int count_ = 0;
    int padding_ = 0;
    int hovered_ = -1;
    int current_ = -1;
    bool hoverable_ = true;
    bool pressable_ = false;
    bool copyable_ = false;
    Painter painter_;
    std::function<QString(int)> rowText_;
    int anchor_ = -1;
};

// A vertical scrolling column without frame or background of its own; `column` gets its layout.
QScrollArea* makeScrollColumn(const QString& key, QVBoxLayout** column, QWidget* parent = nullptr);

// A text centred in its area, in the muted body style, wrapped when narrow.
QWidget* centredNote(const QString& text, QWidget* parent = nullptr);

// Hides and lets go of every item of `layout` (widgets deleted later: a tap inside one of them
// may be what rebuilds).
void clearLayout(QLayout* layout);

// A one-line label drawn against its right edge.
class EndLabel : public QmElidedLabel {
    Q_OBJECT
public:
    using QmElidedLabel::QmElidedLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A thin horizontal rule in the line colour of the theme where it is shown.
class LineRule : public QWidget {
    Q_OBJECT
public:
    explicit LineRule(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Gives a row of segments `width`, or the width its labels need when that is more.
void fitSegments(QWidget* segments, int width);

// A one-line label in a style taken from the theme where it is shown.
QmElidedLabel* styledLabel(const QString& text, QmStyleRole role, QWidget* parent = nullptr);

// A text style role at a given size in the interface font, in muted ink.
QmStyleRole mutedUi(double size);
QmStyleRole monoSmallRole();
QmStyleRole mutedMonoSmall();
QmStyleRole captionRole();

// A square icon button of `size` with an icon of `iconSize`.
QmIconButton* devIconButton(QmIcon icon, const QString& tooltip, std::function<void()> onPressed, int size = 26,
                            int iconSize = 14, QWidget* parent = nullptr);

// The glyphs of the tool views.
namespace DevtoolsIcons {
QmIcon pin();
QmIcon link();
QmIcon openInNew();
QmIcon pause();
QmIcon play();
QmIcon replay();
} // namespace DevtoolsIcons

} // namespace devview
} // namespace qm
