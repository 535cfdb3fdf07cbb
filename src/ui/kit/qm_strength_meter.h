#pragma once

#include "core/enum_names.h"

#include <QWidget>

namespace qm {

enum class PasswordStrength { weak, fair, good, strong };

// A simple entropy estimate from the length and the character classes used, cut for runs of one
// character and for common keyboard and counting sequences.
PasswordStrength estimateStrength(const QString& password);
// The entropy the estimate is judged by, in bits.
double strengthBits(const QString& password);

// Four bars and the strength's name under a password field.
class QmStrengthMeter : public QWidget {
    Q_OBJECT
public:
    explicit QmStrengthMeter(const QString& password = {}, QWidget* parent = nullptr);

    void setPassword(const QString& password);
    // Bars drawn in `ink`: the strength's index plus one, none for an empty password.
    int filled() const;
    // The label shown (empty for an empty password) and the one announced.
    QString shownLabel() const;
    QString announcedLabel() const;

    static constexpr int labelWidth = 52;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString password_;
};

} // namespace qm

QM_ENUM_NAMES(qm::PasswordStrength, {qm::PasswordStrength::weak, "weak"}, {qm::PasswordStrength::fair, "fair"},
              {qm::PasswordStrength::good, "good"}, {qm::PasswordStrength::strong, "strong"});
