#pragma once

#include <QMap>
#include <QString>

namespace qm {

// The release note for `language` among notes keyed by language ("en", "pt-BR", "pt_br"): that
// language's note, else for "nb" the "no" note and for any other language a note without a
// language, else "en", else "fr", else the first note; the empty text when no note has text.
QString pickNotes(const QMap<QString, QString>& notes, const QString& language);

} // namespace qm
