#pragma once

// How a library section shows an inspector or an editor: inline at the side in a wide window, in
// a side sheet in a medium one, as a full page in a narrow one.

#include "ui/kit/qm_route.h"
#include "ui/kit/width_class.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace qm {

class QmRoute;

class InspectorHost {
public:
    // Puts a view into the screen's inline panel (wide layout); null empties the panel. The panel
    // takes ownership of the view.
    using ShowCallback = std::function<void(QWidget* view)>;

    InspectorHost(WidthClass widthClass, ShowCallback show);
    InspectorHost(const InspectorHost&) = delete;
    InspectorHost& operator=(const InspectorHost&) = delete;

    static constexpr int sheetWidth = 420;

    WidthClass widthClass() const { return widthClass_; }
    // Shows `view` over `context`'s window; completes when the sheet or page is gone (medium,
    // narrow) or at once (wide).
    QCoro::Task<> show(QWidget* context, QWidget* view);
    // Takes the shown view away: empties the panel, or closes the sheet or page that holds
    // `context` (else the one this host opened last).
    void close(QWidget* context);
    // The inline panel's callback, for a view that empties the panel without closing anything.
    void showInline(QWidget* view) const;
    // The sheet or page this host opened last, while it is open.
    QmRoute* openRoute() const;

private:
    WidthClass widthClass_;
    ShowCallback show_;
    QPointer<QmRoute> route_;
};

// The page frame of the narrow layout: a themed surface around the view.
class ParcFullPage : public QWidget {
    Q_OBJECT
public:
    explicit ParcFullPage(QWidget* view, QWidget* parent = nullptr);

    QWidget* view() const { return view_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* view_;
};

} // namespace qm
