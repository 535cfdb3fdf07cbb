/*
 * Undo works on whole copies of the text: position_ marks the current one in history_, undo and
 * redo only move it, and listeners hear of real changes only.
 */
#include "editor/editor_controllers.h"

namespace qm {

PlainTextController::PlainTextController(QString initial, int indentWidth) : indentWidth_(indentWidth)
{
    // The history is never empty, so position_ always points at a text.
    history_.push_back(std::move(initial));
}

void PlainTextController::replaceAll(const QString& text)
{
    if (text == history_[position_]) {
        return;
    }
    // Drops what could be redone. With three texts and position_ 0, one is kept and the new text
    // becomes index 1.
    history_.resize(position_ + 1);
    history_.push_back(text);
    ++position_;
    changed_.notify();
}

void PlainTextController::undo()
{
    if (canUndo()) {
        --position_;
        changed_.notify();
    }
}

void PlainTextController::redo()
{
    if (canRedo()) {
        ++position_;
        changed_.notify();
    }
}

std::unique_ptr<EditorTextController> PlainControllerFactory::text(const QString& initial, int indentWidth)
{
    return std::make_unique<PlainTextController>(initial, indentWidth);
}

} // namespace qm
