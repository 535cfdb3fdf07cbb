#include "ui/screens/browser/browser_inspector.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/browser/browser_devtools.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

QString detailTabName(DetailTab tab)
{
    switch (tab) {
    case DetailTab::rules: return QStringLiteral("rules");
    case DetailTab::computed: return QStringLiteral("computed");
    case DetailTab::box: return QStringLiteral("box");
    case DetailTab::variables: return QStringLiteral("variables");
    case DetailTab::layout: return QStringLiteral("layout");
    case DetailTab::fonts: return QStringLiteral("fonts");
    case DetailTab::animations: return QStringLiteral("animations");
    case DetailTab::a11y: return QStringLiteral("a11y");
    case DetailTab::listeners: return QStringLiteral("listeners");
    }
    return {};
}

QString ElementHeader::sizeText(const ElementDetails& details)
{
    return QStringLiteral("%1 × %2").arg(std::lround(details.rect[2])).arg(std::lround(details.rect[3]));
}

ElementHeader::ElementHeader(const ElementDetails& details, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("devtools-element-header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 6);
    row->setSpacing(8);
    auto* selector = new QmWrappedLabel(details.selector, [](const Qm& t) { return t.type.monoStrong(); }, this);
    selector->setObjectName(QStringLiteral("devtools-element-selector"));
    selector->setTextFormat(Qt::PlainText);
    selector->setWordWrap(false);
    selector->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    selector->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    selector->setMinimumWidth(40);
    selector->setAccessibleName(details.selector);
    row->addWidget(selector, 1);
    auto* size = new QmElidedLabel(sizeText(details), [](const Qm& t) { return t.type.caption(); }, this);
    size->setObjectName(QStringLiteral("devtools-element-size"));
    row->addWidget(size);
    auto* copy = new QmIconButton(QmIcons::copy(), kitL10n(parent != nullptr ? static_cast<QObject*>(parent) : this).devCopySelector(), this);
    copy->setObjectName(QStringLiteral("devtools-copy-selector"));
    copy->setSize(24);
    copy->setIconSize(13);
    const QString text = details.selector;
    copy->setOnPressed([this, text] { devtoolsCopy(this, text); });
    row->addWidget(copy);
}

InspectorPanel::InspectorPanel(WebPagePtr page, bool inSheet, QWidget* parent)
    : QWidget(parent), page_(std::move(page)), inSheet_(inSheet)
{
    setObjectName(QStringLiteral("devtools-inspector"));
}

InspectorPanel::~InspectorPanel() = default;

} // namespace qm
