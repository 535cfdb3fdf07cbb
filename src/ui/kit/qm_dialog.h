#pragma once

#include "core/enum_names.h"
#include "ui/kit/qm_route.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qm {

class QmElidedLabel;
class QmIconButton;

enum class QmSheetSide { right, bottom };

// "QmSheetSide.right" or "QmSheetSide.bottom".
QString toString(QmSheetSide side);

// Builds a route's content; the content closes the route with QmRoute::pop (or popFrom).
using QmRouteBuilder = std::function<QWidget*(QmRoute& route)>;

struct QmDialogOptions {
    bool dismissible = true;
    int maxWidth = 480;
};

struct QmSheetOptions {
    bool dismissible = true;
    QmSheetSide side = QmSheetSide::right;
    int width = 400;
};

// A centred card over a dimmed window.
class QmDialogRoute : public QmRoute {
    Q_OBJECT
public:
    QmDialogRoute(QWidget* window, const QmRouteBuilder& builder, QmDialogOptions options);

    static constexpr int transitionMs = 160;

protected:
    QRect surfaceGeometry(double t) const override;

private:
    QmDialogOptions options_;
};

// A panel at the right edge or at the bottom.
class QmSheetRoute : public QmRoute {
    Q_OBJECT
public:
    QmSheetRoute(QWidget* window, const QmRouteBuilder& builder, QmSheetOptions options);

    static constexpr int transitionMs = 180;
    // The width of a right-hand sheet asked for `width` in a window `windowWidth` wide.
    static int rightSheetWidth(int width, int windowWidth);

protected:
    QRect surfaceGeometry(double t) const override;

private:
    QmSheetOptions options_;
};

// Opens a route; none without a window to open it in.
QmDialogRoute* openQmDialog(QWidget* context, const QmRouteBuilder& builder, QmDialogOptions options = {});
QmSheetRoute* openQmSheet(QWidget* context, const QmRouteBuilder& builder, QmSheetOptions options = {});

// Awaitable forms: the value the content popped, or nothing when the route was dismissed.
template <typename T>
QCoro::Task<std::optional<T>> showQmDialog(QWidget* context, QmRouteBuilder builder,
                                            QmDialogOptions options = {})
{
    QmRoute* route = openQmDialog(context, builder, options);
    if (route == nullptr) {
        co_return std::nullopt;
    }
    co_return routeValue<T>(co_await route->awaiter());
}

template <typename T>
QCoro::Task<std::optional<T>> showQmSheet(QWidget* context, QmRouteBuilder builder,
                                           QmSheetOptions options = {})
{
    QmRoute* route = openQmSheet(context, builder, options);
    if (route == nullptr) {
        co_return std::nullopt;
    }
    co_return routeValue<T>(co_await route->awaiter());
}

// A yes/no question: true when confirmed, false when cancelled or dismissed.
QCoro::Task<bool> confirmQm(QWidget* context, QString cancelLabel, QString confirmLabel, QString title,
                            std::optional<QString> body = std::nullopt, bool danger = true);

// The standard header row of a sheet: title, optional subtitle, actions and a close button.
class QmSheetHeader : public QWidget {
    Q_OBJECT
public:
    QmSheetHeader(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
                  std::function<void()> onClose = {}, const QList<QWidget*>& actions = {},
                  QWidget* parent = nullptr);

    QmIconButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restyle();

    QmElidedLabel* title_ = nullptr;
    QmElidedLabel* subtitle_ = nullptr;
    QmIconButton* close_ = nullptr;
};

} // namespace qm

QM_ENUM_NAMES(qm::QmSheetSide, {qm::QmSheetSide::right, "right"}, {qm::QmSheetSide::bottom, "bottom"});
