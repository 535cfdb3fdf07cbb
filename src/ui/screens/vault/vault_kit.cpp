/*
 * Builds the small icons, layout pieces and recovery key view used around the vault. The free
 * functions return widgets owned by the parent they are given, while refitRoute() acts on a route
 * that already exists. RecoveryKeyDisplay does all its work in the constructor: it splits the key
 * into numbered labels, then wires a button whose coroutine copies the key and schedules the
 * clipboard clearing.
 */
#include "ui/screens/vault/vault_kit.h"

#include "ui/theme/qm.h"
#include "ui/widgets/qm_button.h"
#include "ui/widgets/qm_clipboard.h"
#include "ui/widgets/qm_kit.h"
#include "ui/widgets/qm_route.h"
#include "ui/widgets/qm_toasts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>


namespace qm {

namespace VaultIcons {
// Both locks share the body path and differ in the shackle: here the arc stops short on the right,
// while the closed one completes it and runs 4 units down to the body.
QmIcon lockOpen() { return QmIcon::stroked(QStringLiteral("M5 11h14v10H5z M8 11V7a4 4 0 0 1 7.7-1.5")); }
QmIcon lockClosed() { return QmIcon::stroked(QStringLiteral("M5 11h14v10H5z M8 11V7a4 4 0 0 1 8 0v4")); }
QmIcon fileOpen() { return QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3z")); }
QmIcon save() { return QmIcon::stroked(QStringLiteral("M12 3v12 M7 10l5 5 5-5 M5 21h14")); }
} // namespace VaultIcons

void refitRoute(QWidget* content)
{
    // The zero delay lets the current change finish before measuring, and content as the timer's
    // context drops the call if it is destroyed first.
    QTimer::singleShot(0, content, [content] {
        if (QmRoute* route = QmRoute::of(content)) {
            // Old and new size are equal: the event only makes the route run its resize handling
            // again. sendEvent() delivers synchronously, so a stack event is enough.
            QResizeEvent event(route->size(), route->size());
            QCoreApplication::sendEvent(route, &event);
        }
    });
}

QWidget* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // Without this the plain frame would not paint the Window colour set below.
    line->setAutoFillBackground(true);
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

RecoveryKeyDisplay::RecoveryKeyDisplay(const QString& key, QWidget* parent) : QWidget(parent)
{
    const Qm tokens = qm(parent);
    const AppLocalizations& l10n = kitL10n(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* frame = new QFrame(this);
    // The style rule selects by this name, so the border does not spread to the labels inside the
    // frame.
    frame->setObjectName(QStringLiteral("recovery-key-frame"));
    frame->setStyleSheet(QStringLiteral("#recovery-key-frame { border: 1px solid %1; border-radius: 8px; }")
                             .arg(tokens.colors.line.name()));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(14, 12, 14, 12);
    auto* groups = new QWidget(frame);
    frameLayout->addWidget(groups);
    // Four groups a row: fits the narrowest dialog and keeps the numbering in columns.
    auto* flow = new QGridLayout(groups);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setHorizontalSpacing(14);
    flow->setVerticalSpacing(8);
    const QStringList parts = key.split(QLatin1Char('-'));
    for (int i = 0; i < parts.size(); ++i) {
        // Padded to two characters so the numbers align: index 0 gives " 1" and index 12 gives
        // "13".
        const QString number = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char(' '));
        groups_ << number + QLatin1Char(' ') + parts[i];
        auto* label = new QLabel(groups);
        label->setTextFormat(Qt::RichText);
        // white-space:pre keeps the padding space that rich text would otherwise collapse, and
        // escaping keeps characters of the key from being read as markup.
        label->setText(QStringLiteral("<span style=\"color:%1;font-size:%2px;white-space:pre\">%3</span> "
                                      "<span style=\"color:%4;font-size:%5px\">%6</span>")
                           .arg(tokens.colors.inkMuted.name())
                           .arg(tokens.type.sizeSm())
                           .arg(number.toHtmlEscaped())
                           .arg(tokens.colors.ink.name())
                           .arg(tokens.type.sizeMd())
                           .arg(parts[i].toHtmlEscaped()));
        label->setFont(tokens.type.mono().font);
        // Gives assistive tools the plain number and group instead of the markup.
        label->setAccessibleName(groups_.last());
        // Fills row by row: index 5, the sixth group, lands in row 1, column 1.
        flow->addWidget(label, i / 4, i % 4);
    }
    layout->addWidget(frame);

    copy_ = new QmButton(l10n.actionCopy(), QmButtonVariant::secondary, this);
    copy_->setSmall(true);
    copy_->setIcon(QmIcons::copy());
    copy_->setOnPressed([this, key] {
        QPointer<RecoveryKeyDisplay> self(this);
        // The lambda captures nothing and takes its data as parameters, which live in the
        // coroutine frame. Captures would be lost when run goes out of scope while the coroutine
        // is still suspended.
        auto run = [](QPointer<RecoveryKeyDisplay> view, QString text) -> QCoro::Task<> {
            auto clipboard = kitClipboard();
            co_await writeSecretText(clipboard, text);
            // Stays outside the view check so that the clearing is scheduled even if the dialog
            // closed during the write; only the toast needs the widget.
            scheduleSecretClipboardClear(clipboard, text);
            if (view) {
                QmToasts::show(view, kitL10n(view).actionCopied());
            }
        };
        run(self, key);
    });
    auto* row = new QHBoxLayout();
    row->addWidget(copy_);
    row->addStretch(1);
    layout->addLayout(row);
}

} // namespace qm
