#pragma once

// The sheet in which the user picks the keys of the phone key bar and their order: the keys shown
// (dragged by their handle to reorder, removed with their button), every key of the catalogue by
// family to add, and the default bar restored. Each change is stored at once.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "providers/provider.h"
#include "ui/state/key_bar_keys.h"
#include "ui/kit/qm_interactive.h"

#include <memory>
#include <optional>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace qm {

class KeyBarKeyCap;
class QmIconButton;
class QmLinkButton;
class QmElidedLabel;

// `ids` with the id at `from` taken out and put back at `to`, counted in the list without it.
QStringList keyBarMoved(QStringList ids, int from, int to);

// One row of the keys shown: drag handle, the key as it looks on the bar, its name for the keys
// drawn as an icon, and the remove button.
class KeyBarFavoriteRow : public QWidget {
    Q_OBJECT
public:
    KeyBarFavoriteRow(int index, KeyBarKey key, QWidget* parent = nullptr);

    int index() const { return index_; }
    const KeyBarKey& key() const { return key_; }
    QmInteractive* handle() const { return handle_; }
    QmIconButton* removeButton() const { return remove_; }
    // The name beside the cap; empty for keys drawn with their label.
    QString nameText() const;
    void setLifted(bool lifted);
    bool lifted() const { return lifted_; }

    static int rowHeight(bool touch) { return touch ? 52 : 36; }
    static constexpr int liftMs = 200;

Q_SIGNALS:
    void removePressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
    KeyBarKey key_;
    QmInteractive* handle_ = nullptr;
    QmIconButton* remove_ = nullptr;
    QmElidedLabel* name_ = nullptr;
    bool lifted_ = false;
    double liftT_ = 0.0;
    QVariantAnimation* lift_ = nullptr;
};

// The rows of the keys shown, reordered by dragging a row's handle (at once, without a long
// press) or with the arrow keys on a focused handle.
class KeyBarFavoritesList : public QWidget {
    Q_OBJECT
public:
    explicit KeyBarFavoritesList(std::vector<KeyBarKey> keys, QWidget* parent = nullptr);

    QList<KeyBarFavoriteRow*> rows() const { return rows_; }
    KeyBarFavoriteRow* row(const QString& id) const;
    // The drag steps, also fed directly by tests; positions in the list's coordinates.
    void dragStart(KeyBarFavoriteRow* row, QPoint position);
    void dragMove(QPoint position);
    void dragEnd();
    bool dragging() const { return dragged_ != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void removeRequested(const QString& id);
    // `to` counts in the list without the moved key.
    void moveRequested(int from, int to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowHeight() const;
    void place();
    int dropIndex() const;

    QList<KeyBarFavoriteRow*> rows_;
    QPointer<KeyBarFavoriteRow> dragged_;
    int grabOffset_ = 0;
    int dragY_ = 0;
};

class KeyBarCustomizeSheet : public QWidget {
    Q_OBJECT
public:
    KeyBarCustomizeSheet(providers::ProviderContainer& container, bool fitHeight, QWidget* parent = nullptr);

    QmLinkButton* restoreButton() const { return restore_; }
    KeyBarFavoritesList* favorites() const { return favorites_; }
    // The hint in place of the rows when the bar is empty; none otherwise.
    QWidget* emptyHint() const { return emptyHint_; }
    KeyBarKeyCap* chip(const QString& id) const;
    QScrollArea* scrollArea() const { return scroll_; }

    // The changes, as the controls make them.
    QCoro::Task<> add(QString id);
    QCoro::Task<> remove(QString id);
    QCoro::Task<> move(int from, int to);
    QCoro::Task<> restore();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The header's close button.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList shownIds() const;
    void refresh();

    providers::ProviderContainer& container_;
    bool fitHeight_;
    QWidget* inner_ = nullptr;
    QWidget* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* favoritesSlot_ = nullptr;
    KeyBarFavoritesList* favorites_ = nullptr;
    QWidget* emptyHint_ = nullptr;
    QmLinkButton* restore_ = nullptr;
    QList<KeyBarKeyCap*> chips_;
    std::vector<Subscription> subs_;
};

// Opens the sheet over `context`'s window (at the right from 600 px wide, else from the bottom)
// and completes when it closes.
QCoro::Task<> showKeyBarCustomizeSheet(QWidget* context, providers::ProviderContainer& container);

} // namespace qm
