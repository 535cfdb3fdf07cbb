#pragma once

// What the editors of one stored library item share (identities, forwards, snippets): the item
// being edited, Cancel, Delete after confirmation, and storing the input so that the editor then
// edits the stored item.

#include "ui/screens/parc/parc_panel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace qm {

template <typename Item>
class ParcItemEditor : public ParcEditor {
public:
    using ItemAction = std::function<QCoro::Task<>(Item)>;
    // Stores an edit; the second item is the one the editor read (none for a new item).
    using SaveAction = std::function<QCoro::Task<>(Item, std::optional<Item>)>;

    const std::optional<Item>& initial() const { return initial_; }
    // Checks the input and stores it; nothing happens while a save is under way.
    virtual QCoro::Task<> saveNow() = 0;

protected:
    // `namePrefix` + the item's id (or "new") is the editor's object name.
    ParcItemEditor(QString namePrefix, std::optional<Item> initial, SaveAction onSave, ItemAction onDelete, QWidget* parent)
        : ParcEditor(parent), initial_(std::move(initial)), namePrefix_(std::move(namePrefix)), onSave_(std::move(onSave)),
          onDelete_(std::move(onDelete))
    {
        setObjectName(namePrefix_ + (initial_ ? initial_->id : QStringLiteral("new")));
    }

    bool isNew() const override { return !initial_.has_value(); }
    void save() override { saveNow(); }
    void cancel() override { Q_EMIT this->closed(); }
    void remove() override { confirmRemove(); }

    // Hands `item` to the save action; once stored, the editor edits the stored item, so a second
    // save updates it. Marks a save under way until the action ends.
    QCoro::Task<> store(Item item)
    {
        QPointer<ParcItemEditor> self(this);
        const auto onSave = onSave_;
        const bool wasNew = isNew();
        saving_ = true;
        // The item as this editor read it: a version stored meanwhile is kept, not written over.
        const std::optional<Item> editedFrom = initial_;
        QCoro::Task<> saving = onSave(item, editedFrom);
        const bool stored = co_await runReportingFailure(this, std::move(saving));
        if (!self) {
            co_return;
        }
        self->saving_ = false;
        if (!stored) {
            co_return;
        }
        self->initial_ = item;
        self->dirty_ = false;
        if (wasNew) {
            self->setObjectName(self->namePrefix_ + item.id);
            self->assemble();
        } else {
            self->setClean();
        }
    }

    std::optional<Item> initial_;
    bool saving_ = false;

private:
    QCoro::Task<> confirmRemove()
    {
        if (!initial_) {
            co_return;
        }
        const Item item = *initial_;
        const auto onDelete = onDelete_;
        const bool confirmed = co_await confirmDeleteItem(this, item.label);
        if (confirmed && onDelete) {
            QCoro::Task<> deleting = onDelete(item);
            co_await runReportingFailure(this, std::move(deleting));
        }
    }

    QString namePrefix_;
    SaveAction onSave_;
    ItemAction onDelete_;
};

} // namespace qm
