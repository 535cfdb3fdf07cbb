#pragma once

// The block of the host editor that edits a host's ordered access paths: one row per path, a
// handle to reorder, a remove button and "Add a path". The drafts and their operations belong to
// the editor; this block shows them and reports the user's actions.

#include "core/contracts/vault_items.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace qm {

class QmButton;
class QmElidedLabel;
class QmIconButton;
class QmInteractive;
class QmTextController;
class QmTextField;

// One path being edited. Its key stays the same for the draft's whole life, so that its row keeps
// its identity when moved; the controllers go with the draft.
struct PathDraft {
    PathDraft();
    explicit PathDraft(const HostPath& path);
    ~PathDraft();
    PathDraft(const PathDraft&) = delete;
    PathDraft& operator=(const PathDraft&) = delete;

    int key;
    std::unique_ptr<QmTextController> label;
    std::unique_ptr<QmTextController> address;
    std::unique_ptr<QmTextController> port;
    std::optional<QString> addressError;
    std::optional<QString> portError;
};

using PathDrafts = std::vector<std::shared_ptr<PathDraft>>;

class PathRow;

class PathsSection : public QWidget {
    Q_OBJECT
public:
    // `drafts` is the editor's list, never empty; it outlives this block.
    explicit PathsSection(const PathDrafts* drafts, QWidget* parent = nullptr);

    static constexpr int narrowBelow = 440;

    // Shows the drafts again after the editor changed the list (add, remove, reorder).
    void rebuild();
    // Shows the drafts' current errors.
    void refreshErrors();

    bool isNarrow() const { return narrow_; }
    bool isSeveral() const { return drafts_->size() > 1; }
    QWidget* heading() const { return heading_; }
    QmButton* addButton() const { return add_; }
    QList<PathRow*> rows() const { return rows_; }

    // Moves the dragged row `from` to where it is dropped, at `y` in this block's coordinates.
    void dropAt(int from, int y);

    bool hasHeightForWidth() const override { return false; }

Q_SIGNALS:
    // What the user asks of the editor's list; the editor changes it and calls `rebuild`.
    void changed();
    void addRequested();
    void removeRequested(const std::shared_ptr<PathDraft>& draft);
    void reorderRequested(int from, int to);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const PathDrafts* drafts_;
    bool narrow_ = false;
    QVBoxLayout* layout_ = nullptr;
    QWidget* heading_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QmButton* add_ = nullptr;
    QList<PathRow*> rows_;
};

// One row of fields for a draft.
class PathRow : public QWidget {
    Q_OBJECT
public:
    // `several`: the row shows its label and can be removed.
    PathRow(PathsSection* section, int index, std::shared_ptr<PathDraft> draft, bool several, bool narrow,
            QWidget* parent = nullptr);

    const std::shared_ptr<PathDraft>& draft() const { return draft_; }
    int index() const { return index_; }
    QmTextField* labelField() const { return label_; }
    QmTextField* addressField() const { return address_; }
    QmTextField* portField() const { return port_; }
    QmInteractive* handle() const { return handle_; }
    QmIconButton* removeButton() const { return remove_; }
    // The row's controls as they read on screen, for the Tab order.
    QList<QWidget*> controlsInReadingOrder() const;
    QWidget* primaryBadge() const { return badge_; }
    void refreshErrors();
    // Drawn on an opaque background while dragged, which fades in over kLiftMs.
    void setDragged(bool dragged);
    static constexpr int kLiftMs = 200;
    // How far the background has come in: 0 at rest, 1 fully drawn.
    double lift() const { return lift_; }
    QVariantAnimation* liftAnimation() const { return liftAnimation_; }

Q_SIGNALS:
    // Typing in one of the row's fields.
    void changed();
    void removePressed(const std::shared_ptr<PathDraft>& draft);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PathsSection* section_;
    int index_;
    std::shared_ptr<PathDraft> draft_;
    bool dragged_ = false;
    double lift_ = 0;
    QPointer<QVariantAnimation> liftAnimation_;
    QmTextField* label_ = nullptr;
    QmTextField* address_ = nullptr;
    QmTextField* port_ = nullptr;
    QmInteractive* handle_ = nullptr;
    QmIconButton* remove_ = nullptr;
    QWidget* badge_ = nullptr;
};

} // namespace qm
