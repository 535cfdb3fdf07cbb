#pragma once

#include "core/contracts/file_records.h"

#include <QString>

namespace qm {

// Re-indents a whole document by the structure read from its code: every line's leading and
// trailing blanks go and it is indented again, one unit (a tab, or `width` spaces) per level.
// Line order, content, blank lines (emptied) and the line-ending style are kept. Pure.
namespace CodeFormat {

bool supports(const QString& languageId);
// The text unchanged for a language that is not supported.
QString reindent(const QString& text, const QString& languageId, const IndentStyle& indent);

} // namespace CodeFormat

} // namespace qm
