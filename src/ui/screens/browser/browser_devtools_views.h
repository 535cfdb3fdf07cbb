#pragma once

// The views behind the developer tools' tabs and the element details' tabs that the pane and the
// inspector make on demand: each is made when its tab is chosen and dropped when another one is.

#include <QWidget>

#include "ui/screens/browser/browser_devtools.h"
#include "ui/screens/browser/browser_inspector.h"
#include "web/inspector_records.h"
#include "web/web_page.h"

#include <optional>

namespace qm {

// The console, network, storage, performance and source views.
QWidget* makeToolView(DevTool tool, const WebPagePtr& page, QWidget* parent);
// Every details tab but the rules.
QWidget* makeDetailView(DetailTab tab, const std::optional<ElementDetails>& details, const WebPagePtr& page,
                        QWidget* parent);

} // namespace qm
