#pragma once

// Pieces the vault page and its dialogs share: their glyphs, the recovery-key block, and small
// layout helpers.

#include "ui/kit/qm_icons.h"

#include <QWidget>


namespace qm {

class QmButton;

namespace VaultIcons {
QmIcon lockOpen();
QmIcon lockClosed();
QmIcon fileOpen();
QmIcon save();
} // namespace VaultIcons

// Turns `page` into a frameless vertical scroll area holding one column of at most `maxWidth`,
// centred with 20/24 px margins; answers the column, whose layout the caller sets.
QWidget* makeCentredScrollColumn(QWidget* page, int maxWidth);

// Fits the route (dialog) that holds `content` to the content's current height, after a change
// that made it taller or shorter (an error that wraps, a field shown or hidden). Routes size
// themselves only when opened or when the window is resized.
void refitRoute(QWidget* content);

// A horizontal rule in the line colour.
QWidget* makeDivider(QWidget* parent = nullptr);
// A title over a small muted description.
QWidget* makeTitledText(const QString& title, const QString& body, QWidget* parent = nullptr);

} // namespace qm
