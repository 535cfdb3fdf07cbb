/*
 * Declares the icon functions; each hands out a QmIcon by value, with filled or checked states as
 * functions of their own.
 */
#pragma once

// The browser's glyphs.

#include "ui/kit/qm_icons.h"

namespace qm::BrowserIcons {

QmIcon back();
QmIcon forward();
QmIcon reload();
QmIcon star();
QmIcon starFilled();
QmIcon clock();
QmIcon devices();
QmIcon search();
QmIcon code();
QmIcon more();
QmIcon plus();
QmIcon globe();
QmIcon rotate();
QmIcon phone();
QmIcon radioOn();
QmIcon radioOff();
QmIcon checkOn();
QmIcon checkOff();

} // namespace qm::BrowserIcons
