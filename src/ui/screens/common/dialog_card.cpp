/*
 * Shared building blocks for dialog cards: text styles, the titled column, the button footer, a
 * scroller for rows and a text field. A dialog calls dialogColumn first, adds its own rows, then
 * calls dialogButtons, which appends the footer below them.
 */
#include "ui/screens/common/dialog_card.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

QmStyleRole dialogTitleRole()
{
    return [](const Qm& t) {
        QmTextStyle s = t.type.body();
        s.font.setPixelSize(17);
        s.font.setWeight(QFont::DemiBold);
        s.color = t.colors.ink;
        return s;
    };
}

QmStyleRole dialogMutedRole(int size)
{
    // The size is captured by value because the style function is called after this one has
    // returned.
    return [size](const Qm& t) {
        QmTextStyle s = t.type.small();
        s.font.setPixelSize(size);
        s.color = t.colors.inkMuted;
        return s;
    };
}

QmStyleRole dialogMonoMutedRole()
{
    return [](const Qm& t) {
        QmTextStyle s = t.type.mono();
        s.font.setPixelSize(12);
        s.color = t.colors.inkMuted;
        return s;
    };
}

// The content must not have a layout yet, as the column becomes its layout. Spacing is zero, so
// callers add each gap themselves.
QVBoxLayout* dialogColumn(QWidget* content, const QString& objectName, const QString& title, int titleLines)
{
    content->setObjectName(objectName);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(0);
    column->addWidget(new QmClampedLabel(title, dialogTitleRole(), titleLines));
    column->addSpacing(14);
    return column;
}

// The column must already be installed on a widget, which supplies the translations. Cancel is
// wired to pop the route, which must outlive the button; the returned confirm button has no action
// until the caller sets one.
QmButton* dialogButtons(QVBoxLayout* column, QmRoute& route, const QString& confirm, const QString& confirmKey)
{
    const AppLocalizations& l10n = kitL10n(column->parentWidget());
    column->addSpacing(20);
    auto* footer = new QWidget();
    auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("dialog-cancel"));
    cancel->setOnPressed([r = &route] { r->pop(); });
    auto* ok = new QmButton(confirm, QmButtonVariant::primary);
    ok->setObjectName(confirmKey);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addWidget(footer);
    return ok;
}

QScrollArea* rowsScroller(QWidget* inner)
{
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the background fill of the inner widget on.
    inner->setAutoFillBackground(false);
    return scroll;
}

QmTextField* monoField(const QString& key, bool autofocus)
{
    auto* field = new QmTextField(true, autofocus);
    field->setObjectName(key);
    return field;
}

} // namespace qm
