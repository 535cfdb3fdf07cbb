#pragma once

#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"

#include <functional>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace qm {

class QmButton;
class QmClampedLabel;
struct Qm;

// A tiny label chip; strong is filled with `ink`.
class QmBadge : public QWidget {
    Q_OBJECT
public:
    explicit QmBadge(const QString& text, bool strong = false, QWidget* parent = nullptr);

    QColor fill() const;
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool strong_;
};

// A key-cap hint ("esc").
class QmKeyHint : public QWidget {
    Q_OBJECT
public:
    explicit QmKeyHint(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A tag chip without remove button, drawn straight into a painter (list cells): its width for a
// label, and the chip itself at the left of `rect`, vertically centred.
int qmTagChipWidth(const Qm& tokens, const QString& label);
int qmTagChipHeight(const Qm& tokens);
void paintQmTagChip(QPainter& painter, const QRectF& rect, const Qm& tokens, const QString& label);

// A tag chip, ending in a remove button when onRemove is given.
class QmTag : public QWidget {
    Q_OBJECT
public:
    explicit QmTag(const QString& label, std::function<void()> onRemove = {}, QWidget* parent = nullptr);

    QmInteractive* removeButton() const { return remove_; }
    // Left and right insets of the chip.
    std::pair<int, int> insets() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString label_;
    QmInteractive* remove_ = nullptr;
};

// A labelled on/off switch; a click anywhere on the row toggles it. Without onChanged, or
// switched off, it is disabled.
class QmSwitch : public QmInteractive {
    Q_OBJECT
public:
    QmSwitch(bool value, std::function<void(bool)> onChanged, const QString& label,
             std::optional<QString> description = std::nullopt, QWidget* parent = nullptr);

    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    // Greys the switch out and back while it keeps its handler: switched off, neither a click nor
    // a key toggles it and the track takes no focus.
    void setSwitchEnabled(bool enabled);
    bool value() const { return value_; }
    bool isSwitchEnabled() const { return static_cast<bool>(onChanged_) && isSurfaceSwitchedOn(); }
    QmInteractive* track() const { return track_; }
    QWidget* labelView() const;
    QWidget* descriptionView() const;

    // The colours the track draws for the current value and enabled state.
    QColor trackFill() const;
    QColor trackBorder() const;  // transparent: none
    QColor knobColor() const;
    // 0 at the left, 1 at the right.
    double knobPosition() const { return knobT_; }

    static constexpr int animationMs = 120;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();
    void refresh(bool animate);
    QSize trackSize() const;

    bool value_;
    std::function<void(bool)> onChanged_;
    QLabel* label_ = nullptr;
    QLabel* description_ = nullptr;
    QmInteractive* track_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    double knobT_ = 0;
};

// One row of a read-only key/value form.
class QmKeyValue : public QWidget {
    Q_OBJECT
public:
    QmKeyValue(const QString& label, const QString& value, bool mono, bool selectable = false,
               QWidget* parent = nullptr);

    QWidget* valueView() const { return value_; }
    static constexpr int labelWidth = 112;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();

    QWidget* key_ = nullptr;
    QWidget* value_ = nullptr;
};

enum class QmBannerTone { neutral, warn, bad };

// An inline status strip with a tone and an optional action link.
class QmBanner : public QWidget {
    Q_OBJECT
public:
    QmBanner(const QString& message, QmIcon icon, QmBannerTone tone, std::optional<QString> actionLabel = std::nullopt,
             std::function<void()> onAction = {}, QWidget* parent = nullptr);

    QColor iconColor() const;
    QmInteractive* action() const { return action_; }
    QmClampedLabel* messageView() const { return message_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int layoutContent(int width, bool apply) const;

    QmIcon icon_;
    QmBannerTone tone_;
    QmClampedLabel* message_ = nullptr;
    QmInteractive* action_ = nullptr;
    QString actionLabel_;
};

// Placeholder rows while a list loads; one accessibility node for the whole block.
class QmSkeletonRows : public QWidget {
    Q_OBJECT
public:
    explicit QmSkeletonRows(int count, std::optional<QString> semanticLabel = std::nullopt, QWidget* parent = nullptr);

    int rowHeight() const;
    // The three bars of row `i`, relative to the row's top-left corner.
    static QList<QRectF> barsOfRow(int i, int rowHeight);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_;
};

// A centred failure block with a retry button.
class QmErrorState : public QWidget {
    Q_OBJECT
public:
    QmErrorState(const QString& title, const QString& body, const QString& actionLabel, std::function<void()> onAction,
                 QWidget* parent = nullptr);

    QmButton* actionButton() const { return button_; }

private:
    QmButton* button_ = nullptr;
};

// The delete, cancel and save bar of editor panels.
class QmEditorFooter : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString saveLabel;
        QString cancelLabel;
        std::function<void()> onSave;
        std::function<void()> onCancel;
        std::optional<QString> deleteLabel;
        std::function<void()> onDelete;
        bool dirty = false;
        QString dirtyLabel;
    };
    explicit QmEditorFooter(Params params, QWidget* parent = nullptr);

    QmButton* saveButton() const { return save_; }
    QmButton* cancelButton() const { return cancel_; }
    QmButton* deleteButton() const { return delete_; }
    QWidget* dirtyView() const { return dirty_; }

private:
    QmButton* save_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* delete_ = nullptr;
    QWidget* dirty_ = nullptr;
};

} // namespace qm
