#pragma once

#include "core/enum_names.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"

#include <QLayout>
#include <QList>

namespace qm {

enum class QmButtonVariant { primary, secondary, ghost, danger };

// "QmButtonVariant.primary" and so on.
QString toString(QmButtonVariant variant);

// Text button in four variants. Enabled while it has an action, is not busy and is not switched
// off; a busy button shows "…" after its label.
class QmButton : public QmInteractive {
    Q_OBJECT
public:
    QmButton(const QString& label, QmButtonVariant variant, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setOnPressed(Callback onPressed);
    void setVariant(QmButtonVariant variant);
    void setIcon(QmIcon icon);
    void setSmall(bool small);
    void setBusy(bool busy);
    void setExpand(bool expand);

    QString label() const { return label_; }
    QmButtonVariant variant() const { return variant_; }
    bool isBusy() const { return busy_; }
    bool isEnabledButton() const { return hasAction() && isSurfaceSwitchedOn(); }
    // The text as drawn: the label, with "…" while busy.
    QString shownText() const;

    // The colours the button draws with for a state, as the table of variants gives them.
    struct Colors {
        QColor text;
        QColor fill;
        QColor border;  // invalid: no border
    };
    Colors colorsFor(const QmInteractionState& state) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    void refresh();
    int controlHeight() const;
    // An action is set and may run: switching the surface off leaves it installed.
    bool hasAction() const { return onPressed_ && !busy_; }

    QString label_;
    QmButtonVariant variant_;
    Callback onPressed_;
    QmIcon icon_;
    bool small_ = false;
    bool busy_ = false;
    bool expand_ = false;
};

// Square icon-only button; its tooltip is also its label for assistive technology.
class QmIconButton : public QmInteractive {
    Q_OBJECT
public:
    QmIconButton(QmIcon icon, const QString& tooltip, QWidget* parent = nullptr);

    void setIcon(QmIcon icon);
    void setOnPressed(Callback onPressed);
    // Side of the square; QmSpace::control unless set.
    void setSize(std::optional<int> size);
    // 17 on desktop and 20 on touch unless set.
    void setIconSize(std::optional<int> size);
    void setDanger(bool danger);
    void setIconTooltip(const QString& tooltip);

    QColor iconColor(const QmInteractionState& state) const;
    QColor fill(const QmInteractionState& state) const;
    int side() const;
    int iconSide() const;

    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    QmIcon icon_;
    bool hasAction_ = false;
    std::optional<int> size_;
    std::optional<int> iconSize_;
    bool danger_ = false;
};

// Inline text link; underlined while hovered or focused.
class QmLinkButton : public QmInteractive {
    Q_OBJECT
public:
    QmLinkButton(const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setOnPressed(Callback onPressed);
    void setMuted(bool muted);
    bool isUnderlined() const;

    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    QString label_;
    bool muted_ = false;
};

// Lays items out in lines, wrapping as needed, `spacing` apart in both directions, each line
// aligned to the left or the right.
class QmWrapLayout : public QLayout {
    Q_OBJECT
public:
    // Qt::AlignVCenter in `align` centres the items of a line across it; else they share its top.
    explicit QmWrapLayout(QWidget* parent = nullptr, int spacing = 8, Qt::Alignment align = Qt::AlignRight);
    ~QmWrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // Places `items` into `rect` (or only measures when `apply` is false); returns the height.
    static int flow(const QList<QLayoutItem*>& items, const QRect& rect, int spacing,
                    Qt::Alignment align, bool apply);

private:
    QList<QLayoutItem*> items_;
    int gap_;
    Qt::Alignment align_;
};

// Content with trailing actions on one row; below `breakpoint` wide, a column of the content and
// the actions wrapped and aligned to the right.
class QmActionRow : public QWidget {
    Q_OBJECT
public:
    QmActionRow(QWidget* content, const QList<QWidget*>& actions, int breakpoint = 440,
                Qt::Alignment crossAxis = Qt::AlignVCenter, QWidget* parent = nullptr);

    bool isStacked() const;
};

} // namespace qm

QM_ENUM_NAMES(qm::QmButtonVariant, {qm::QmButtonVariant::primary, "primary"},
              {qm::QmButtonVariant::secondary, "secondary"}, {qm::QmButtonVariant::ghost, "ghost"},
              {qm::QmButtonVariant::danger, "danger"});
