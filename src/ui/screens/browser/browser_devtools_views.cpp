#include "ui/screens/browser/browser_devtools_views.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QLabel>

namespace qm {

namespace {

QWidget* emptyView(QWidget* parent)
{
    auto* label = new QmWrappedLabel(kitL10n(parent).devInspNoSelection(), [](const Qm& t) { return t.type.bodyMuted(); },
                                     parent);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(16, 16, 16, 16);
    return label;
}

} // namespace

QWidget* makeToolView(DevTool, const WebPagePtr&, QWidget* parent)
{
    return emptyView(parent);
}

QWidget* makeDetailView(DetailTab, const std::optional<ElementDetails>&, const WebPagePtr&, QWidget* parent)
{
    return emptyView(parent);
}

} // namespace qm
