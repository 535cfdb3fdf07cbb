#pragma once

// Typing the vault's recovery key back: 52 Crockford base32 symbols shown in 13 dashed groups of
// 4, entered in any case, spacing and punctuation.

#include "ui/kit/qm_text_field.h"

#include <QString>

namespace qm {

inline constexpr int recoveryKeySymbolCount = 52;
inline constexpr int recoveryKeyGroupSize = 4;

// The symbols found in `input`, at most 52: upper-cased, "O" read as 0, "I" and "L" as 1, anything
// else that is not a symbol dropped.
QString recoveryKeySymbolsOf(const QString& input);
bool isCompleteRecoveryKey(const QString& input);
// Complete groups of 4 entered, 0 to 13.
int recoveryKeyGroupsEntered(const QString& input);
// The symbols in groups of 4 joined by "-".
QString formatRecoveryKeyInput(const QString& input);

// The recovery-key field's formatter: groups the text live and keeps the caret after the same
// symbol.
QmTextValue formatRecoveryKeyEdit(const QmTextValue& before, const QmTextValue& after);
const QList<QmInputFormatter>& recoveryKeyInputFormatters();

} // namespace qm
