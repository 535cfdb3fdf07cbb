#pragma once

#include "core/observable.h"

#include <QString>

#include <memory>
#include <vector>

namespace qm {

// The line-editing controller of one open file: the whole text, edits that can be undone, and a
// change notice. The code-editor view brings its own; `PlainTextController` serves the engine.
class EditorTextController {
public:
    virtual ~EditorTextController() = default;

    virtual QString text() const = 0;
    // Replaces the whole text as one edit that can be undone.
    virtual void replaceAll(const QString& text) = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual int indentWidth() const = 0;
    // Called after every change of the text.
    [[nodiscard]] virtual Subscription onChanged(std::function<void()> fn) = 0;
    // Raised by every change of the text, so that what is derived from the whole text is worked
    // out once per change; 0 where the controller keeps no count (derived values are then always
    // worked out again).
    virtual quint64 revision() const { return 0; }
};

// Find state and scrolling belong to the code-editor view; the tab only keeps them alive.
class EditorFindController {
public:
    virtual ~EditorFindController() = default;
};
class EditorScrollController {
public:
    virtual ~EditorScrollController() = default;
};

// Makes the controllers of a tab. Line breaks inside a controller are always LF.
class EditorControllerFactory {
public:
    virtual ~EditorControllerFactory() = default;

    virtual std::unique_ptr<EditorTextController> text(const QString& initial, int indentWidth) = 0;
    // None where there is no view to search in.
    virtual std::unique_ptr<EditorFindController> find(EditorTextController& text) = 0;
    virtual std::unique_ptr<EditorScrollController> scroll() = 0;
};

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
