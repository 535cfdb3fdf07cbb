#pragma once

// The pieces every settings section is made of: the label-and-control row, a block that builds
// itself again from the stores it watches, and the small muted note.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/observable.h"
#include "ui/kit/qm_kit.h"

#include <functional>
#include <vector>

class QVBoxLayout;

namespace qm {

// A label and one control: side by side from 420 px on (the control in a 240 px box), stacked
// below that with the control at full width; a one-pixel divider at the bottom.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& label, QWidget* control, QWidget* parent = nullptr);

    static constexpr int stackBelow = 420;
    static constexpr int controlWidth = 240;

    bool isStacked() const { return width() < stackBelow; }
    QWidget* control() const { return control_; }
    QLabel* label() const { return label_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    int labelHeight(int width) const;

    QmWrappedLabel* label_ = nullptr;
    QWidget* control_ = nullptr;
};

// A part of the page that is built again whenever one of the values it follows changes. The old
// content is hidden at once and deleted later (a tap inside it may have caused the change); the
// keyboard focus moves to the control of the same name in the new content.
class SettingsBlock : public QWidget {
    Q_OBJECT
public:
    // Returns the content, or nullptr for nothing at all.
    using Build = std::function<QWidget*(QWidget* parent)>;

    SettingsBlock(const QString& name, Build build, QWidget* parent = nullptr);
    ~SettingsBlock() override;

    void rebuild();
    void follow(Subscription subscription) { subscriptions_.push_back(std::move(subscription)); }
    QWidget* content() const { return content_; }

private:
    Build build_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> content_;
    std::vector<Subscription> subscriptions_;
};

// A vertical box without margins or spacing; `layout` receives its layout.
QWidget* makeColumn(QWidget* parent, QVBoxLayout*& layout, const QString& name = QString());
// `child` at the start of a line of its own.
QWidget* atLineStart(QWidget* child, QWidget* parent);
// A secondary button (small in desktop density) that runs `action` over the page while it exists.
class QmButton;
class QmIcon;
QmButton* makeSettingsButton(const QString& label, const QString& name, const QmIcon& icon,
                             std::function<void(QWidget* context)> action, QWidget* parent);

// A small muted line, 4 px below what precedes it.
QWidget* makeSettingsNote(const QString& text, QWidget* parent, const QString& name = QString());
// A fixed gap in a vertical layout.
QWidget* makeGap(int height, QWidget* parent);

} // namespace qm
