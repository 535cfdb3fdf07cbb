#pragma once

// The inspector tool of the developer tools: picking, search and the overlay switches over the
// page's DOM tree and the selected element's details. Everything follows the page inspector's
// selection; none of these views holds one of its own.

#include <QWidget>

#include "web/inspector_records.h"
#include "web/web_page.h"

#include <optional>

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

// The inspector tool: the tool row over the DOM tree and the element details (side by side when
// docked, one at a time in a sheet).
class InspectorPanel : public QWidget {
    Q_OBJECT
public:
    InspectorPanel(WebPagePtr page, bool inSheet, QWidget* parent = nullptr);
    ~InspectorPanel() override;

    const WebPagePtr& page() const { return page_; }
    bool inSheet() const { return inSheet_; }

private:
    WebPagePtr page_;
    bool inSheet_;
};

} // namespace qm
