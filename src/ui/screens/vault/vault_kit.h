#pragma once

// Pieces the vault page and its dialogs share. The checkbox, section title and segmented choice
// here stand in for the design system's own controls until those land in the widget kit; each
// keeps the kit control's constructor so that replacing it is a change of type name.

#include "ui/widgets/qm_icons.h"
#include "ui/widgets/qm_interactive.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace qm {

class QmButton;

namespace VaultIcons {
QmIcon lockOpen();
QmIcon lockClosed();
QmIcon fileOpen();
QmIcon save();
} // namespace VaultIcons

enum class PasswordStrength { weak, fair, good, strong };

// An entropy estimate from the length and the character classes, cut for runs of three equal
// characters and for common keyboard and counting sequences. Empty is weak.
PasswordStrength estimateStrength(const QString& password);

// Four bars and the strength's name.
class VaultStrengthMeter : public QWidget {
    Q_OBJECT
public:
    explicit VaultStrengthMeter(QWidget* parent = nullptr);
    void setPassword(const QString& password);
    int filledBars() const { return filled_; }
    QString strengthName() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString password_;
    int filled_ = 0;
};

// A checkbox with a wrapping label; the whole row toggles it.
class VaultCheckbox : public QmInteractive {
    Q_OBJECT
public:
    VaultCheckbox(bool value, std::function<void(bool)> onChanged, std::optional<QString> label,
                  QWidget* parent = nullptr);
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    bool value() const { return value_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool value_;
    std::function<void(bool)> onChanged_;
    QLabel* label_ = nullptr;
};

// A titled section break.
class VaultSectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit VaultSectionTitle(const QString& title, QWidget* parent = nullptr);
};

// A choice among a few texts as one row of segments, the chosen one filled.
class VaultSegmented : public QWidget {
    Q_OBJECT
public:
    VaultSegmented(QStringList values, QString value, QStringList labels, std::function<void(const QString&)> onChanged,
                   QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return value_; }
    QmButton* segment(int i) const { return segments_.value(i); }

private:
    void refresh();

    QStringList values_;
    QString value_;
    QList<QmButton*> segments_;
    std::function<void(const QString&)> onChanged_;
};

// A framed block of the recovery key's numbered groups and a copy button that clears the
// clipboard 30 s later when it still holds the key.
class RecoveryKeyDisplay : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryKeyDisplay(const QString& key, QWidget* parent = nullptr);
    // " 1 ABCD" ... "13 WXYZ": the texts of the groups as shown.
    QStringList groupTexts() const { return groups_; }
    QmButton* copyButton() const { return copy_; }

private:
    QStringList groups_;
    QmButton* copy_ = nullptr;
};

// Fits the route (dialog) that holds `content` to the content's current height, after a change
// that made it taller or shorter (an error that wraps, a field shown or hidden). Routes size
// themselves only when opened or when the window is resized.
void refitRoute(QWidget* content);

// A horizontal rule in the line colour.
QWidget* makeDivider(QWidget* parent = nullptr);
// A title over a small muted description.
QWidget* makeTitledText(const QString& title, const QString& body, QWidget* parent = nullptr);

} // namespace qm
