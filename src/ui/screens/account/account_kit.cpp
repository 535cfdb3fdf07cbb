/*
 * Supplies the account screens with stroke icons, preset text fields, ruled and bordered widgets,
 * and a way to empty a block's layout. Each icon function builds its icon on the first call, keeps
 * it in a local static and returns a copy from then on. The field makers wire label, autofill and
 * Enter handling alike, so the screens only pass a key, a controller and an action. Colours are
 * read from the theme at paint time, so a repaint is enough to pick up a theme change.
 */
#include "ui/screens/account/account_kit.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace AccountIcons {

namespace {
// The path data uses SVG path syntax and plain Latin-1 characters.
QmIcon make(const char* path)
{
    return QmIcon::stroked(QString::fromLatin1(path));
}
} // namespace

QmIcon lockReset()
{
    static const QmIcon icon = make("M4 12a8 8 0 1 0 2.3-5.6M4 4v4h4M9 11h6v5H9zM10 11V9.5a2 2 0 0 1 4 0V11");
    return icon;
}
QmIcon cloudTick()
{
    static const QmIcon icon = make("M7 18h10a4 4 0 0 0 .6-8A6 6 0 0 0 6 9a4.5 4.5 0 0 0 1 9zM9.5 13.5l2 2 3.5-3.5");
    return icon;
}
QmIcon cloudOff()
{
    static const QmIcon icon = make("M7 18h10a4 4 0 0 0 .6-8A6 6 0 0 0 6 9a4.5 4.5 0 0 0 1 9zM4 4l16 16");
    return icon;
}
QmIcon sync()
{
    static const QmIcon icon = make("M20 11a8 8 0 0 0-14.5-4.5M4 4v3h3M4 13a8 8 0 0 0 14.5 4.5M20 20v-3h-3");
    return icon;
}
QmIcon shield()
{
    static const QmIcon icon = make("M12 3l7 3v5c0 5-3 8.5-7 10-4-1.5-7-5-7-10V6z");
    return icon;
}
QmIcon shieldTick()
{
    static const QmIcon icon = make("M12 3l7 3v5c0 5-3 8.5-7 10-4-1.5-7-5-7-10V6zM9 12l2 2 4-4");
    return icon;
}
QmIcon tablet()
{
    static const QmIcon icon = make("M6 3h12a1 1 0 0 1 1 1v16a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1zM11 18h2");
    return icon;
}
QmIcon phone()
{
    static const QmIcon icon = make("M8 3h8a1 1 0 0 1 1 1v16a1 1 0 0 1-1 1H8a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1zM11 18h2");
    return icon;
}
QmIcon laptop()
{
    static const QmIcon icon = make("M5 5h14v10H5zM3 19h18");
    return icon;
}
QmIcon terminal()
{
    static const QmIcon icon = make("M4 5h16v14H4zM8 10l3 2-3 2M13 15h3");
    return icon;
}
QmIcon robot()
{
    static const QmIcon icon = make("M12 3v3M6 6h12v12H6zM9.5 10.5h.01M14.5 10.5h.01M9 14.5h6M3 10v5M21 10v5");
    return icon;
}
QmIcon key()
{
    static const QmIcon icon = make("M14.5 4a5.5 5.5 0 1 1-5.2 7.3L3 17.5V21h3.5v-2h2v-2h2l1.3-1.3A5.5 5.5 0 0 1 14.5 4zM16 8.5h.01");
    return icon;
}
QmIcon send()
{
    static const QmIcon icon = make("M21 3L3 10.5l7 3 3 7.5zM10 13.5L21 3");
    return icon;
}

QmIcon apple()
{
    static const QmIcon icon = make("M12 7c-1.5-1.2-4-1.4-5.6.2C4.6 9 4.8 12.6 6.4 15.6 7.6 17.8 9 20 10.6 20c1 0 1.2-.6 2.4-.6s1.4.6 "
                                    "2.4.6c1.6 0 3-2.2 4-4.2-2-1-2.6-3.8-.6-5.4-1.2-1.8-3.6-2.2-5-1.4L12 7zM12 7c0-2 1.2-3.6 3-4");
    return icon;
}
QmIcon person()
{
    static const QmIcon icon = make("M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM6.2 18.2a7 7 0 0 1 11.6 0");
    return icon;
}

} // namespace AccountIcons

AccountBox::AccountBox(QWidget* parent) : QWidget(parent) {}

void AccountBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(qm(this).colors.line, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen is centred on its path, so the rectangle is drawn half a pixel inwards. In a
    // box 100 pixels wide the sides run at 0.5 and 99.5 and fill exactly the first and last pixel
    // column; without the inset half of the line would be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

namespace {

void submitWith(QmTextField* field, std::function<void()> onSubmit)
{
    // An empty function is not installed, because calling one throws std::bad_function_call. The
    // submitted text is dropped: the caller reads it from its controller.
    if (onSubmit) {
        field->setOnSubmitted([onSubmit = std::move(onSubmit)](const QString&) { onSubmit(); });
    }
}

} // namespace

// The label doubles as the accessible name, and both come from the localisation that applies to
// the parent.
QmTextField* makePasswordField(QWidget* parent, const QString& key, QmTextController* controller, bool autofocus,
                               std::function<void()> onSubmit)
{
    const QString label = kitL10n(parent).fieldMasterPassword();
    auto* field = new QmTextField(false, autofocus, parent);
    field->setObjectName(key);
    if (controller) {
        field->setController(controller);
    }
    field->setLabel(label);
    field->setObscure(true);
    field->setPasteable(true);
    field->setMaxLines(1);
    field->setAutofillHints({QStringLiteral("password")});
    submitWith(field, std::move(onSubmit));
    field->editor()->setAccessibleName(label);
    return field;
}

QmTextField* makeCodeField(QWidget* parent, const QString& key, const QString& label, QmTextController* controller,
                           bool autofocus, std::function<void()> onSubmit)
{
    auto* field = new QmTextField(true, autofocus, parent);
    field->setObjectName(key);
    if (controller) {
        field->setController(controller);
    }
    field->setLabel(label);
    field->setKeyboardType(QmKeyboardType::number);
    // The keyboard type only chooses the on-screen keys; the formatter is what keeps other
    // characters out when text comes from a hardware keyboard or the clipboard.
    field->setInputFormatters(digitsOnly());
    field->setPasteable(true);
    field->setMaxLines(1);
    field->setAutofillHints({QStringLiteral("oneTimeCode")});
    submitWith(field, std::move(onSubmit));
    field->editor()->setAccessibleName(label);
    return field;
}

// Takes a copy of the small style and changes the colour alone. Its signature fits the style
// callback of QmWrappedLabel, so it can be passed there by name.
QmTextStyle accountErrorStyle(const Qm& tokens)
{
    QmTextStyle style = tokens.type.small();
    style.color = tokens.colors.danger;
    return style;
}

// The holder must already have a QVBoxLayout, as the cast is not checked. Blocks have to be added
// to it as widgets: the widgets of a nested layout would stay behind, because only direct widget
// items are removed here.
QVBoxLayout* clearedHolder(QWidget* holder)
{
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, since deletion waits for the event loop and the old widgets would
            // otherwise show beneath the new ones until then. Deleting straight away could destroy
            // the very button whose click handler is running.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller; deleting it does not delete the widget it
        // stood for.
        delete item;
    }
    return layout;
}

AccountRuledRow::AccountRuledRow(QWidget* parent) : QWidget(parent) {}

AccountTappableRow::AccountTappableRow(QWidget* parent) : QmInteractive(parent)
{
    setHoverCursor(Qt::PointingHandCursor);
}

void AccountTappableRow::paintContent(QPainter& painter, const QmInteractionState& state)
{
    const auto& colors = qm(this).colors;
    // Pressed wins over hovered, as a pointer that presses usually hovers too.
    if (state.pressed || state.hovered) {
        painter.fillRect(rect(), state.pressed ? colors.pressed() : colors.hover());
    }
    // Painted after the fill so the rule stays visible on a lit row. In a row 40 pixels high it
    // covers the pixel line at 39.
    painter.fillRect(QRect(0, height() - 1, width(), 1), colors.line);
}

void AccountRuledRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), qm(this).colors.line);
}

} // namespace qm
