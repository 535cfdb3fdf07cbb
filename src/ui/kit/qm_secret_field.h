#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;

namespace qm {

class QmButton;
class QmElidedLabel;

// A stored secret shown read-only: masked until revealed, copyable, and cleared from the
// clipboard 30 s after a copy. Revealing and copying need `revealable` (the vault is unlocked).
class QmSecretField : public QWidget {
    Q_OBJECT
public:
    QmSecretField(const QString& label, std::optional<QString> value, bool revealable, bool mono, bool multiline,
                  std::optional<QString> warning = std::nullopt, QWidget* parent = nullptr);

    // New parameters; the revealed state is kept.
    void setValue(std::optional<QString> value);
    void setRevealable(bool revealable);
    void setWarning(std::optional<QString> warning);

    bool isRevealed() const { return revealed_; }
    bool hasValue() const { return value_ && !value_->isEmpty(); }
    bool isActionable() const { return revealable_ && hasValue(); }
    // The mask shown while hidden.
    QString mask() const;
    // Lines the revealed value may take.
    int maxLines() const { return multiline_ ? 12 : 2; }

    QmButton* revealButton() const { return reveal_; }
    QmButton* copyButton() const { return copy_; }
    QmElidedLabel* maskView() const { return mask_; }
    QPlainTextEdit* valueView() const { return text_; }
    QLabel* warningView() const { return warningLabel_; }

    void toggleRevealed();
    QCoro::Task<void> copy();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void updateValueHeight();

    QString label_;
    std::optional<QString> value_;
    bool revealable_;
    bool mono_;
    bool multiline_;
    std::optional<QString> warning_;
    bool revealed_ = false;

    QmElidedLabel* labelView_ = nullptr;
    QmButton* reveal_ = nullptr;
    QmButton* copy_ = nullptr;
    QWidget* box_ = nullptr;
    QmElidedLabel* mask_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QWidget* warningGap_ = nullptr;
    QLabel* warningLabel_ = nullptr;
};

} // namespace qm
