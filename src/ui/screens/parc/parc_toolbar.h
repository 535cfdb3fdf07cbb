#pragma once

// The toolbar every library section shows above its list: the filter field, a summary or the
// selection group, and the section's actions; compact (a stretching filter and only the last
// action) when the full row does not fit. Plus the tag cell of lists.

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;

namespace qm {

class QmButton;
class QmElidedLabel;
class QmIconButton;
class QmTextController;
class QmTextField;
struct Qm;

// The filter box: a filter icon, the text, the "Filter" hint while empty and a clear button while not.
class ParcSearchField : public QWidget {
    Q_OBJECT
public:
    explicit ParcSearchField(QmTextController* controller, QWidget* parent = nullptr);

    QmTextField* field() const { return field_; }
    QmIconButton* clearButton() const { return clear_; }
    // Empties the text and reports the empty text.
    void clear();

Q_SIGNALS:
    // Typing and clearing, with the text now in the field.
    void changed(const QString& text);

private:
    void refresh();

    QPointer<QmTextController> controller_;
    QmTextField* field_ = nullptr;
    QmIconButton* clear_ = nullptr;
};

class ParcToolbar : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QmTextController* filter = nullptr;  // owned by the section
        QString summary;
        QList<QWidget*> actions;          // the toolbar takes them
        QList<QWidget*> leadingActions;   // the toolbar takes them
        QWidget* leading = nullptr;       // the toolbar takes it
        int selectionCount = 0;
        bool canDelete = false;           // no "Delete" without it
    };

    explicit ParcToolbar(Params params, QWidget* parent = nullptr);

    static constexpr int searchWidth = 240;
    // The width the full row needs: every action whole beside the full-width filter.
    int fullWidth() const;

    // What changes while the section is shown; the filter field keeps its focus and text.
    void setSummary(const QString& summary);
    void setSelection(int count, bool canDelete);

    bool isCompact() const { return compact_; }
    ParcSearchField* searchField() const { return search_; }
    QmElidedLabel* summaryView() const { return summary_; }
    // The selection group: present only while more than one item is selected.
    QWidget* selectionGroup() const { return selection_; }
    QmButton* deleteButton() const { return delete_; }
    QmButton* deselectButton() const { return deselect_; }
    const QList<QWidget*>& actions() const { return actions_; }
    const QList<QWidget*>& leadingActions() const { return leadingActions_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void filterChanged(const QString& text);
    // The selection group's buttons.
    void deletePressed();
    void deselectPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildSelection();
    void relayout();

    Params params_;
    bool compact_ = false;
    QHBoxLayout* row_ = nullptr;
    QWidget* leading_ = nullptr;
    ParcSearchField* search_ = nullptr;
    QmElidedLabel* summary_ = nullptr;
    QWidget* selection_ = nullptr;
    QmButton* delete_ = nullptr;
    QmButton* deselect_ = nullptr;
    QWidget* actionsBox_ = nullptr;
    QList<QWidget*> actions_;
    QList<QWidget*> leadingActions_;
};

// A list's tag cell: up to `maxShown` chips, then "+n" for the rest; clipped, never scrolls.
class TagsCell : public QWidget {
    Q_OBJECT
public:
    TagsCell(QStringList tags, int maxShown, QWidget* parent = nullptr);

    // The chips drawn and the overflow text ("+2"), empty when every tag is shown.
    static QStringList shownTags(const QStringList& tags, int maxShown);
    static QString overflowText(const QStringList& tags, int maxShown);
    // Draws the cell into `rect` (what a dense list column's painter calls).
    static void paint(QPainter& painter, const QRectF& rect, const Qm& tokens, const QStringList& tags, int maxShown);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList tags_;
    int maxShown_;
};

} // namespace qm
