#pragma once

#include "core/contracts/editor_controllers.h"
#include "core/observable.h"

#include <QString>

#include <memory>
#include <vector>

namespace qm {

// A text held in memory with a linear undo history.
class PlainTextController final : public EditorTextController {
public:
    PlainTextController(QString initial, int indentWidth);

    QString text() const override { return history_[position_]; }
    void replaceAll(const QString& text) override;
    bool canUndo() const override { return position_ > 0; }
    bool canRedo() const override { return position_ + 1 < history_.size(); }
    void undo() override;
    void redo() override;
    int indentWidth() const override { return indentWidth_; }
    Subscription onChanged(std::function<void()> fn) override { return changed_.add(std::move(fn)); }

private:
    std::vector<QString> history_;
    std::size_t position_ = 0;
    int indentWidth_;
    ListenerList<> changed_;
};

// Plain text controllers, and neither find nor scroll state: for work without a view.
class PlainControllerFactory final : public EditorControllerFactory {
public:
    std::unique_ptr<EditorTextController> text(const QString& initial, int indentWidth) override;
    std::unique_ptr<EditorFindController> find(EditorTextController&) override { return nullptr; }
    std::unique_ptr<EditorScrollController> scroll() override { return nullptr; }
};

} // namespace qm
