/*
 * Builds small widgets and four stroked glyphs, and asks an open route to lay itself out again.
 * The builders style themselves from the theme that qm() finds through the parent, and Qt's parent
 * ownership frees what they create. makeCentredScrollColumn fills an existing page and hands back
 * an empty column, while the others return a finished widget.
 */
#include "ui/screens/common/vault_kit.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_toasts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>


namespace qm {

namespace VaultIcons {
QmIcon lockOpen() { return QmIcon::stroked(QStringLiteral("M5 11h14v10H5z M8 11V7a4 4 0 0 1 7.7-1.5")); }
QmIcon lockClosed() { return QmIcon::stroked(QStringLiteral("M5 11h14v10H5z M8 11V7a4 4 0 0 1 8 0v4")); }
QmIcon fileOpen() { return QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3z")); }
QmIcon save() { return QmIcon::stroked(QStringLiteral("M12 3v12 M7 10l5 5 5-5 M5 21h14")); }
} // namespace VaultIcons

void refitRoute(QWidget* content)
{
    // The zero timer waits for the event loop, so changes made right after this call are measured
    // too. With content as the timer's context, the call is dropped if content is destroyed first.
    QTimer::singleShot(0, content, [content] {
        if (QmRoute* route = QmRoute::of(content)) {
            // Old and new size are equal: the event only makes the route run its resize handling
            // again, its own size stays as it is.
            QResizeEvent event(route->size(), route->size());
            QCoreApplication::sendEvent(route, &event);
        }
    });
}

QWidget* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    // The rule is the frame's own background, so its colour goes into the Window role that
    // auto-fill paints with.
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, qm(parent).colors.line);
    line->setPalette(palette);
    return line;
}

QWidget* makeTitledText(const QString& title, const QString& body, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(makeWrappedLabel(title, qm(parent).type.body(), box));
    layout->addWidget(makeWrappedLabel(body, qm(parent).type.smallMuted(), box));
    return box;
}

// --- Recovery key ----------------------------------------------------------------------------


QWidget* makeCentredScrollColumn(QWidget* page, int maxWidth)
{
    // The page must not have a layout yet, because a QWidget takes only one.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* viewport = new QWidget(scroll);
    auto* centre = new QVBoxLayout(viewport);
    centre->setContentsMargins(20, 24, 20, 24);
    auto* column = new QWidget(viewport);
    column->setMaximumWidth(maxWidth);
    centerInArea(centre, column);
    scroll->setWidget(viewport);
    return column;
}

} // namespace qm
