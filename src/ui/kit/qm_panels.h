#pragma once

#include "ui/kit/app_themes.h"
#include "ui/kit/tokens.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace qm {

class QmButton;
class QmIconButton;
struct Qm;

// Centres `content` (which keeps its maximum width) in the area of `outer`, both ways.
void centerInArea(QVBoxLayout* outer, QWidget* content);

// The short brand line: two segments at half height, from the left end to 58 % of the width and
// from 66 % to the right end.
class SignalMark : public QWidget {
    Q_OBJECT
public:
    explicit SignalMark(int width = 48, int thickness = 2, std::optional<QColor> color = std::nullopt,
                        QWidget* parent = nullptr);
    // The colour picked from the theme that applies where the mark is shown.
    SignalMark(int width, int thickness, std::function<QColor(const QmColors&)> colorRole, QWidget* parent = nullptr);

    void setColor(std::optional<QColor> color);
    // The colour drawn: the given one, else `success`.
    QColor shownColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int width_;
    int thickness_;
    std::optional<QColor> color_;
    std::function<QColor(const QmColors&)> colorRole_;
};

// The fixed-width side panel with the details of the item picked in a list: a header with title,
// subtitle, actions and a close button; a scrolling body; an optional footer.
class QmInspector : public QWidget {
    Q_OBJECT
public:
    QmInspector(const QString& title, std::optional<QString> subtitle, QWidget* body, std::function<void()> onClose,
                QList<QWidget*> actions = {}, QWidget* footer = nullptr, QWidget* parent = nullptr);

    static constexpr int panelWidth = 360;

    QWidget* headerBar() const { return header_; }
    QScrollArea* bodyArea() const { return scroll_; }
    QWidget* footerBar() const { return footerBox_; }
    QmIconButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* footerBox_ = nullptr;
    QmIconButton* close_ = nullptr;
};

// The block shown where a list has nothing yet, with up to two actions.
class QmEmptyState : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString title;
        std::optional<QString> body;
        std::optional<QString> primaryLabel;
        std::function<void()> onPrimary;
        std::optional<QString> secondaryLabel;
        std::function<void()> onSecondary;
        bool compact = false;
    };
    explicit QmEmptyState(Params params, QWidget* parent = nullptr);

    QmButton* primaryButton() const { return primary_; }
    QmButton* secondaryButton() const { return secondary_; }
    QWidget* content() const { return content_; }

    static constexpr int maxWidth = 380;

private:
    QWidget* content_ = nullptr;
    QmButton* primary_ = nullptr;
    QmButton* secondary_ = nullptr;
};

// A titled section break in a form.
class QmSectionTitle : public QWidget {
    Q_OBJECT
public:
    QmSectionTitle(const QString& title, bool first = false, QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

// A labelled form row: label, the control, an optional hint.
class QmField : public QWidget {
    Q_OBJECT
public:
    QmField(const QString& label, QWidget* child, std::optional<QString> hint = std::nullopt,
            QWidget* parent = nullptr);
};

// The style of a plain list cell.
QmTextStyle cellTextStyle(const Qm& tokens, bool mono, bool muted);
// One line of cell text in `rect`, cut with an ellipsis; what QmCellText draws.
void paintCellText(QPainter& painter, const QRectF& rect, const QWidget* context, const QString& text, bool mono,
                   bool muted, bool alignEnd = false);

// The plain text cell of a dense list column, as a widget.
class QmCellText : public QmElidedLabel {
    Q_OBJECT
public:
    QmCellText(const QString& text, bool mono = false, bool muted = false, QWidget* parent = nullptr);
};

// A checkbox with an optional label; without onChanged it is read-only and cannot take focus.
class QmCheckbox : public QmInteractive {
    Q_OBJECT
public:
    QmCheckbox(bool value, std::function<void(bool)> onChanged = {}, std::optional<QString> label = std::nullopt,
               QWidget* parent = nullptr);

    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    bool value() const { return value_; }
    int boxSide() const;
    QRectF boxRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeLabel();
    int padY() const;

    bool value_;
    std::function<void(bool)> onChanged_;
    QLabel* label_ = nullptr;
};

} // namespace qm
