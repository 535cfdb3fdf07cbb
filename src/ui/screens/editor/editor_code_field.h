#pragma once

// The code view's look (lexer, colours, fonts, gutter) and the code view the editor lends other
// screens: one text with the editor's highlighting, style, line numbers and find bar.

#include "ui/screens/common/code_field.h"
#include "ui/screens/editor/editor_colors.h"
#include "ui/screens/editor/editor_qsci.h"

namespace qm::providers {
class ProviderContainer;
}

namespace qm {

// Styles a code view as the editor shows it: the style's language lexer, colours and fonts, the
// line-number gutter that fits the line count, fold markers and indent guides.
void styleCodeView(QsciScintilla* editor, const QWidget* context, const EditorStyle& style, bool indentTabs);
// Whether the code view has a highlighting mode for the language.
bool codeViewHighlights(const QString& languageId);

// A code view in the editor's style at the synced terminal font size, following the theme; the
// primary key with F opens its find bar, Escape closes it.
CodeField* makeEditorCodeField(providers::ProviderContainer& container, const CodeFieldOptions& options, QWidget* parent);

} // namespace qm
