#pragma once

// The page agent: the script the web inspector injects into a page to read and edit its DOM and
// styles, draw overlays and pick elements. It answers `window.__qInspector.call(request)` with JSON.

#include <QString>

namespace qm {

const QString& pageAgentScript();

} // namespace qm
