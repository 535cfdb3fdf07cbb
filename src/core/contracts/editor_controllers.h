#pragma once

// The controllers of an open file that the code-editor view brings and the editor's tabs keep.

#include "core/observable.h"

#include <QString>

#include <functional>
#include <memory>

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

} // namespace qm
