#pragma once

class QWidget;

namespace qm {

enum class WidthClass { wide, medium, narrow };

// At least 1024 is wide, at least 600 medium, anything smaller narrow.
WidthClass widthClassFor(double logicalWidth);
// The class of the window `view` is in (of `view` itself while it has no window).
WidthClass widthClassOf(const QWidget* view);

} // namespace qm
