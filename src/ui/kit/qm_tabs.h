#pragma once

#include "ui/kit/tokens.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace qm {

// One tab: its text, or with an icon, the icon and the text as tooltip.
struct QmTab {
    QString label;
    QmIcon icon;
};

// An underlined tab bar. It never holds the chosen tab: the caller sets the index and receives
// each choice through onChanged.
class QmTabs : public QWidget {
    Q_OBJECT
public:
    explicit QmTabs(QList<QmTab> tabs = {}, int index = 0, QWidget* parent = nullptr);

    void setTabs(QList<QmTab> tabs);
    void setIndex(int index);
    void setOnChanged(std::function<void(int)> onChanged);
    void setCompact(bool compact);

    int index() const { return index_; }
    QmInteractive* tab(int i) const { return tabs_.value(i); }
    int count() const { return static_cast<int>(tabs_.size()); }
    // Text colour and size of tab `i` for the given hover flag.
    QColor textColor(int i, bool hovered) const;
    QmTextStyle textStyle(int i) const;

    QSize sizeHint() const override;

private:
    void rebuild();
    void refresh();

    QList<QmTab> model_;
    QList<QmInteractive*> tabs_;
    int index_ = 0;
    bool compact_ = false;
    std::function<void(int)> onChanged_;
};

// A compact choice among a few values, as one framed row of equal segments; a label wider than
// its segment wraps onto more lines rather than being cut. Without onChanged the whole control is
// read-only.
class QmSegmentedBase : public QWidget {
    Q_OBJECT
public:
    explicit QmSegmentedBase(QWidget* parent = nullptr);

    int count() const { return static_cast<int>(segments_.size()); }
    QmInteractive* segment(int i) const { return segments_.value(i); }
    int selectedIndex() const { return selected_; }
    bool isSegmentEnabled(int i) const;
    // Fill and label colour of segment `i` for the given hover flag.
    QColor fill(int i, bool hovered) const;
    QColor labelColor(int i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Taller than one line when a label does not fit its share of `width`: the labels wrap.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void setSegments(QStringList labels, int selected, QList<bool> enabled, QStringList tooltips, bool interactive);
    virtual void choose(int index) = 0;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSegments();

    QList<QmInteractive*> segments_;
    QStringList labels_;
    QList<bool> enabled_;
    int selected_ = -1;
    bool interactive_ = false;
};

template <typename T>
class QmSegmented : public QmSegmentedBase {
public:
    QmSegmented(QList<T> values, T value, QStringList labels, std::function<void(const T&)> onChanged = {},
                QWidget* parent = nullptr)
        : QmSegmentedBase(parent), values_(std::move(values)), value_(std::move(value)), labels_(std::move(labels)),
          onChanged_(std::move(onChanged))
    {
        refresh();
    }

    void setValue(T value)
    {
        value_ = std::move(value);
        refresh();
    }
    void setOnChanged(std::function<void(const T&)> onChanged)
    {
        onChanged_ = std::move(onChanged);
        refresh();
    }
    void setLabels(QStringList labels)
    {
        labels_ = std::move(labels);
        refresh();
    }
    // One flag per value; a value whose flag is false cannot be chosen.
    void setEnabledValues(std::optional<QList<bool>> enabled)
    {
        enabledValues_ = std::move(enabled);
        refresh();
    }
    void setTooltips(QStringList tooltips)
    {
        tooltips_ = std::move(tooltips);
        refresh();
    }

protected:
    void choose(int index) override
    {
        if (onChanged_ && index >= 0 && index < values_.size()) {
            const auto callback = onChanged_;
            callback(values_[index]);
        }
    }

private:
    void refresh()
    {
        int selected = -1;
        QList<bool> enabled;
        for (int i = 0; i < values_.size(); ++i) {
            if (selected < 0 && values_[i] == value_) {
                selected = i;
            }
            enabled.append(!enabledValues_ || enabledValues_->value(i, true));
        }
        setSegments(labels_, selected, enabled, tooltips_, static_cast<bool>(onChanged_));
    }

    QList<T> values_;
    T value_;
    QStringList labels_;
    std::function<void(const T&)> onChanged_;
    std::optional<QList<bool>> enabledValues_;
    QStringList tooltips_;
};

// Cross-fades (and optionally slides) from one view to the next whenever its child changes.
// It owns its views: a view that has faded out is deleted.
class QmViewSwitcher : public QWidget {
    Q_OBJECT
public:
    explicit QmViewSwitcher(QWidget* parent = nullptr);

    // A different widget is a switch; the same one does nothing.
    void setChild(QWidget* child);
    void setSlide(bool slide) { slide_ = slide; }

    QWidget* child() const { return current_; }
    // Views still fading out.
    QList<QWidget*> leaving() const;
    // The duration of a switch under the current motion setting.
    int switchDurationMs() const;

    static constexpr int durationMs = 160;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layer {
        QPointer<QWidget> view;
        QVariantAnimation* animation = nullptr;
        bool incoming = false;
    };
    void place(Layer& layer, double t);
    void finish(QWidget* view);

    QPointer<QWidget> current_;
    QList<Layer> layers_;
    bool slide_ = false;
};

} // namespace qm
