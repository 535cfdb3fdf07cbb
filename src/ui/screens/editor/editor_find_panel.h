#pragma once

// The find and replace bar over the code view's top right corner: query, case and expression
// toggles, the match counter, previous and next, and the replace row while the text can be edited.

#include <QWidget>

#include "core/observable.h"

namespace qm {

class EditorFind;
class QmElidedLabel;
class QmTextField;
class QmIconButton;
class QmButton;

class EditorFindPanel : public QWidget {
    Q_OBJECT
public:
    EditorFindPanel(EditorFind& find, bool readOnly, QWidget* parent = nullptr);

    // The box's width where the code view is wide enough.
    static constexpr int boxWidth = 460;

    // Full width by 42 (one row) or 76 (with the replace row); nothing while closed.
    QSize preferredSize(int width) const;
    bool replaceRowShown() const;
    QmTextField* findField() const { return findField_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    EditorFind& find_;
    bool readOnly_;
    QmTextField* findField_ = nullptr;
    QmElidedLabel* count_ = nullptr;
    QmIconButton* previous_ = nullptr;
    QmIconButton* next_ = nullptr;
    QmButton* replace_ = nullptr;
    QmButton* replaceAll_ = nullptr;
    Subscription changed_;
};

} // namespace qm
