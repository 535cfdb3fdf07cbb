/*
 * Builds the scrolling, width-limited frame that the first-run pages fill with their own widgets,
 * and checks the shape of e-mail addresses.
 */
#include "ui/screens/common/first_run_frame.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"

#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

QVBoxLayout* firstRunColumn(QWidget* page, const AppLocalizations& l10n)
{
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the area follow the viewport's width, which gives the narrower content room to be
    // centred.
    scroll->setWidgetResizable(true);
    // Created without a parent: setWidget below hands it to the scroll area, which then owns it.
    auto* area = new QWidget();
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(24, 32, 24, 32);
    auto* content = new QWidget(area);
    content->setMaximumWidth(440);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // Painted labels: they take the theme at every paint, so a theme change never leaves them behind.
    column->addWidget(new QmElidedLabel(l10n.welcomeWordmark(), [](const Qm& t) { return t.type.display(); }, content));
    column->addWidget(new SignalMark(48, 2, std::nullopt, content), 0, Qt::AlignLeft);
    centerInArea(areaLayout, content);
    scroll->setWidget(area);
    // setWidget turned the fill on; the page paints the background.
    area->setAutoFillBackground(false);
    outer->addWidget(scroll);
    return column;
}

bool isPlausibleEmail(const QString& trimmed)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(trimmed).hasMatch();
}

} // namespace qm
