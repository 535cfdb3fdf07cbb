#pragma once

// QScintilla's headers spell Qt's signal and slot keywords, which this build turns off.

#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintilla.h>
#include <Qsci/qscilexer.h>
#undef signals
#undef slots
