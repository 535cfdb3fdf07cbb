#pragma once

// The inspector tool of the developer tools: picking, search and the overlay switches over the
// page's DOM tree and the selected element's details. Everything follows the page inspector's
// selection; none of these views holds one of its own.

#include <QWidget>

#include "core/observable.h"
#include "ui/kit/qm_icons.h"
#include "web/inspector_records.h"
#include "web/web_page.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <optional>

class QScrollArea;
class QStackedWidget;

namespace qm {

// The tabs of the element details, in the order of their strip.
enum class DetailTab { rules, computed, box, variables, layout, fonts, animations, a11y, listeners };

// "rules", "computed", … "a11y", "listeners": the tab's key is "devtools-detail-" and this.
QString detailTabName(DetailTab tab);

// The selected element's selector (selectable), its size and a button that copies the selector.
class ElementHeader : public QWidget {
    Q_OBJECT
public:
    explicit ElementHeader(const ElementDetails& details, QWidget* parent = nullptr);

    // "120 × 48": the rounded width and height of the element's box.
    static QString sizeText(const ElementDetails& details);
};

class ElementDetailsView;
class DomTreeView;
class QmIconButton;
class QmInteractive;
class QmElidedLabel;
class QmTextController;
class QmTextField;
class QmSegmentedBase;

// The inspector tool: the tool row over the DOM tree and the element details (side by side when
// docked, one at a time in a sheet).
class InspectorPanel : public QWidget {
    Q_OBJECT
public:
    InspectorPanel(WebPagePtr page, bool inSheet, QWidget* parent = nullptr);
    ~InspectorPanel() override;

    const WebPagePtr& page() const { return page_; }
    bool inSheet() const { return inSheet_; }

    // Searches for the field's text; a blank text clears the hits.
    QCoro::Task<> search();
    // To the next (+1) or previous (-1) hit, round the ends.
    void step(int delta);
    const std::vector<SearchHit>& hits() const { return hits_; }
    int hitIndex() const { return hitIndex_; }
    bool showingDetails() const { return showDetails_; }
    void setShowDetails(bool show);

    QmTextField* searchField() const { return searchField_; }
    QmElidedLabel* hitCounter() const { return counter_; }
    DomTreeView* tree() const { return tree_; }
    ElementDetailsView* details() const { return details_; }

private:
    struct Toggle {
        QmIconButton* button = nullptr;
        Observable<bool>* flag = nullptr;
        std::function<QCoro::Task<>(bool)> set;
        bool enabled = true;
    };
    void refreshPick();
    void refreshHits();
    void refreshToggle(Toggle& toggle);
    void refreshLayoutToggle();
    void addToggle(QLayout* row, const QmIcon& icon, const QString& tooltip, const QString& key,
                   Observable<bool>& flag, std::function<QCoro::Task<>(bool)> set);

    WebPagePtr page_;
    bool inSheet_;
    std::vector<SearchHit> hits_;
    int hitIndex_ = -1;
    bool showDetails_ = false;
    QmIconButton* pick_ = nullptr;
    QmTextController* searchText_ = nullptr;
    QmTextField* searchField_ = nullptr;
    QmElidedLabel* counter_ = nullptr;
    QmIconButton* previous_ = nullptr;
    QmIconButton* next_ = nullptr;
    std::vector<Toggle> toggles_;
    QmSegmentedBase* segmented_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    DomTreeView* tree_ = nullptr;
    ElementDetailsView* details_ = nullptr;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The selected element's details: a strip of nine tabs over the current tab's view. The rules are
// drawn anew at every change of the inspector's details; the other tabs' views stay while their
// tab is current and refresh their data in place.
class ElementDetailsView : public QWidget {
    Q_OBJECT
public:
    explicit ElementDetailsView(WebPagePtr page, QWidget* parent = nullptr);
    ~ElementDetailsView() override;

    DetailTab tab() const { return tab_; }
    void setTab(DetailTab tab);
    // The current tab's view (or the no-selection text).
    QWidget* body() const { return body_; }

private:
    void rebuild();
    void showBody(QWidget* body);
    void revealTab();

    WebPagePtr page_;
    DetailTab tab_ = DetailTab::rules;
    QList<QWidget*> cells_;
    QScrollArea* strip_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* noSelection_ = nullptr;
    QWidget* rules_ = nullptr;
    QWidget* view_ = nullptr;
    std::optional<QString> bodyFor_;
    std::vector<Subscription> subs_;
};

// The CSS rules of the selected element: the element header, an inline card that is always there,
// then one card per matched (and inherited) rule, with declarations to edit, add and switch off.
class RulesView : public QWidget {
    Q_OBJECT
public:
    RulesView(const ElementDetails& details, WebPagePtr page, int scroll = 0, QWidget* parent = nullptr);

    // The rules as shown: an empty inline rule first when the element has none.
    static std::vector<CssRule> shownRules(const ElementDetails& details);
    // How a declaration's row looks: struck through (overridden, not disabled), in muted ink
    // (overridden or disabled), its box ticked (not disabled).
    struct Look {
        bool strike = false;
        bool muted = false;
        bool ticked = true;
        bool operator==(const Look&) const = default;
    };
    static Look lookOf(const CssDeclaration& declaration);
    // "inline", or the rule's path indexes joined by ".".
    static QString ruleKey(const CssRule& rule);
    // "--brand" for "var(--brand, red)"; empty when the value refers to no variable.
    static QString referencedVariable(const QString& value);
    QScrollArea* scrollArea() const { return scroll_; }

private:
    QScrollArea* scroll_ = nullptr;
};

// Where a node dragged over a line would go: an element's line splits at 30 % and 70 % of its
// height (before, inside, after), a text or comment line at half (before, after).
DropPlace domDropPlace(const DomNode& node, double y, double height);

class DomTreeLine;

// The page's nodes as an indented list fetched one parent at a time, with the selected node's
// ancestors as a breadcrumb below. It follows the inspector's selection and reloads what is open
// at every DOM revision.
class DomTreeView : public QWidget {
    Q_OBJECT
public:
    struct Row {
        DomNode node;
        int depth = 0;
    };

    explicit DomTreeView(WebPagePtr page, QWidget* parent = nullptr);
    ~DomTreeView() override;

    std::vector<Row> rows() const;
    bool isExpanded(const QString& id) const { return expandedSet_.contains(id); }
    void toggle(const DomNode& node);
    // The line widget of a shown node; none for a node scrolled out of view or not listed.
    QmInteractive* lineOf(const QString& id) const;
    // Children lists are being fetched.
    bool loading() const { return !loading_.isEmpty(); }
    // How many children lists were asked for so far.
    int fetches() const { return fetches_; }
    int lineHeight() const;
    QWidget* breadcrumb() const { return crumbs_; }
    // What the line of a node shows, as plain text (the label with its attributes).
    static QString lineText(const DomNode& node, bool expanded);

    QCoro::Task<> reload();
    QCoro::Task<> dropped(QString draggedId, DomNode target, DropPlace place);
    void dragHover(const QString& id, DropPlace place);
    void dragLeave(const QString& id);
    QCoro::Task<> openMenu(DomNode node, QPoint globalPosition);
    // Runs a menu entry's value ("html", "attr:class", "pseudo:hover", "delete"…) on a node.
    QCoro::Task<> runMenuAction(DomNode node, QString value);
    QCoro::Task<> editAttribute(DomNode node, QString name, QString current);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> load(std::optional<QString> id);
    QCoro::Task<> reveal();
    void hover(std::optional<QString> id);
    void expand(const QString& id);
    void rebuild();
    void placeLines();
    void rebuildCrumbs();
    void focusRow(int index);
    QString labelOf(const QString& id) const;
    std::optional<DomNode> nodeOf(const QString& id) const;

    WebPagePtr page_;
    std::map<QString, std::vector<DomNode>> children_;
    std::map<QString, QString> parent_;
    QStringList expanded_;
    QSet<QString> expandedSet_;
    QSet<QString> loading_;
    std::optional<std::pair<QString, DropPlace>> dropHint_;
    int lastRevision_ = -1;
    int fetches_ = 0;
    std::vector<Row> rows_;
    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    QWidget* empty_ = nullptr;
    std::map<QString, DomTreeLine*> lines_;
    QScrollArea* crumbScroll_ = nullptr;
    QWidget* crumbs_ = nullptr;
    std::vector<Subscription> subs_;
    bool hovering_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    friend class DomTreeLine;
};

} // namespace qm
