#pragma once

// A recovery key laid out to be written down: numbered groups in a framed, wrapping block, and a
// copy button whose copy is cleared from the clipboard 30 s later.

#include <QCoro/QCoroTask>
#include <QWidget>

namespace qm {

class QmButton;

// The number shown before group `index` (1-based): left-filled with spaces to two characters.
QString recoveryGroupNumber(int index);

// One numbered group: the number in small muted monospace, a space, the group in larger monospace.
class RecoveryKeyGroup : public QWidget {
    Q_OBJECT
public:
    RecoveryKeyGroup(int index, QString group, bool medium, QWidget* parent = nullptr);
    QString number() const { return recoveryGroupNumber(index_); }
    const QString& group() const { return group_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
    QString group_;
    bool medium_;
};

class RecoveryKeyDisplay : public QWidget {
    Q_OBJECT
public:
    // `medium` draws the groups in the medium monospaced size (the onboarding), else the large one.
    explicit RecoveryKeyDisplay(QString key, bool medium = false, QWidget* parent = nullptr);

    const QString& key() const { return key_; }
    QList<RecoveryKeyGroup*> groups() const;
    QmButton* copyButton() const { return copy_; }
    QCoro::Task<void> copy();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the groups for `width` when `apply`; answers the frame's height.
    int placeGroups(int width, bool apply) const;

    QString key_;
    QWidget* frame_ = nullptr;
    QmButton* copy_ = nullptr;
};

} // namespace qm
