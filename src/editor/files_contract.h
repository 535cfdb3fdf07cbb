#pragma once

// What the editor takes of the files subsystem: its remote documents (open, conflict-checked
// save, save as, reload) behind a pane browser over a host or this computer.

#include "core/contracts/file_records.h"
#include "core/contracts/pane_sftp_browser.h"
#include "editor/language_detection.h"

#include <QString>

namespace qm {

// The language id of a file from its path and the start of its text: the detector the files
// engine is given for the editor's documents.
QString editorLanguageOf(const QString& path, const QString& head);

// An unsaved document for `name`: empty, language from the name, LF, 2 spaces, UTF-8, no stamp.
RemoteDocument draftDocument(const QString& name);

} // namespace qm
