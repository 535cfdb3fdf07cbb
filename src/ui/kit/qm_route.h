#pragma once

// A modal route: a layer over the whole window with a barrier and one surface holding content.
// Dialogs, sheets and menus are routes; each completes with the value its content popped, or with
// nothing when the user dismissed it.

#include "ui/kit/qm_kit.h"

#include <QPointer>

#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace qm {

// The outcome of a route, shared between the route and whoever awaits it; it outlives the route.
struct QmRouteCompletion {
    bool done = false;
    std::optional<std::any> result;
    std::coroutine_handle<> waiter;

    // The first call wins; the waiter resumes on a later turn of the event loop.
    void complete(std::optional<std::any> value);
};

// co_await yields the popped value, or nothing.
struct QmRouteAwaiter {
    std::shared_ptr<QmRouteCompletion> completion;

    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { completion->waiter = handle; }
    std::optional<std::any> await_resume() { return std::move(completion->result); }
};

// The surface that holds a route's content: filled with `raised`, with a border in `line` along
// the given edges and the given corner radius; the content is clipped to the corners.
class QmRouteSurface : public QWidget {
    Q_OBJECT
public:
    QmRouteSurface(QWidget* content, qreal radius, Qt::Edges border, bool roundBottom,
                   QWidget* parent);

    QWidget* content() const { return content_; }
    // The size the surface needs at `width`.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPainterPath shape() const;

    QWidget* content_;
    qreal radius_;
    Qt::Edges border_;
    bool roundBottom_;
};

// A barrier of the theme's background, at one opacity in a dark theme and another in a light one.
struct QmThemedBarrier {
    double darkAlpha = 0.0;
    double lightAlpha = 0.0;
};

class QmRoute : public QmOverlayLayer {
    Q_OBJECT
public:
    ~QmRoute() override;

    // The route that holds `widget`, or none.
    static QmRoute* of(const QWidget* widget);
    // Closes the route that holds `widget` with `value`.
    static void popFrom(const QWidget* widget, std::any value = {});

    // Closes the route: with `value`, or with nothing when it is empty. Later calls do nothing.
    void pop(std::any value = {});
    // What a barrier click or Escape does: closes with nothing when dismissible.
    void dismiss();

    bool isDismissible() const { return dismissible_; }
    bool isClosing() const { return closing_; }
    // Read from the theme in force: a theme changed while the route is open tints the barrier too.
    QColor barrierColor() const;
    QmRouteSurface* surface() const { return surface_; }
    QmRouteAwaiter awaiter() const { return {completion_}; }

protected:
    QmRoute(QWidget* window, bool dismissible, QColor barrier, int transitionMs);
    QmRoute(QWidget* window, bool dismissible, QmThemedBarrier barrier, int transitionMs);

    // Installs the surface and starts the entrance; call once from the subclass's constructor.
    void open(QmRouteSurface* surface);
    // The surface's place at transition progress `t` (0 hidden, 1 in place), after easing.
    virtual QRect surfaceGeometry(double t) const = 0;

    void layoutLayer() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void setProgress(double t);
    void animateTo(double target, std::function<void()> done);

    bool dismissible_;
    QColor barrier_;
    std::optional<QmThemedBarrier> themedBarrier_;
    int transitionMs_;
    double progress_ = 0.0;
    bool closing_ = false;
    QmRouteSurface* surface_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    QPointer<QWidget> focusBefore_;
    std::shared_ptr<QmRouteCompletion> completion_ = std::make_shared<QmRouteCompletion>();
};

// The value a route popped, as T; nothing when it closed without one (or with another type).
template <typename T>
std::optional<T> routeValue(const std::optional<std::any>& result)
{
    if (!result || !result->has_value()) {
        return std::nullopt;
    }
    if (const T* value = std::any_cast<T>(&*result)) {
        return *value;
    }
    return std::nullopt;
}

} // namespace qm
