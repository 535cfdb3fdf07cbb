#pragma once

// The parts of a dialog card shared by the screens' small dialogs: the title and muted text roles,
// the column with the title on top, Cancel and the confirm button, a scroller over rows and a
// monospaced field.

#include "ui/kit/qm_kit.h"

#include <QString>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace qm {

class QmButton;
class QmRoute;
class QmTextField;

QmStyleRole dialogTitleRole();
QmStyleRole dialogMutedRole(int size = 11);
QmStyleRole dialogMonoMutedRole();
// The column of a dialog card, with the title on top.
QVBoxLayout* dialogColumn(QWidget* content, const QString& objectName, const QString& title, int titleLines = 2);
// Cancel and the confirm button at the end of a dialog; the confirm button is returned unwired.
QmButton* dialogButtons(QVBoxLayout* column, QmRoute& route, const QString& confirm, const QString& confirmKey);
// A vertical scroller over a column of rows, showing the card's own background.
QScrollArea* rowsScroller(QWidget* inner);
QmTextField* monoField(const QString& key, bool autofocus);

} // namespace qm
