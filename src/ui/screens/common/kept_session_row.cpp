#include "ui/screens/common/kept_session_row.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/common/session_actions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

// Line glyphs on the 24 grid.
QmIcon pauseIcon()
{
    return QmIcon::stroked(QStringLiteral("M9 5v14M15 5v14"));
}
QmIcon stopIcon()
{
    return QmIcon::stroked(QStringLiteral("M7 7h10v10H7z"));
}

constexpr int kIconLeft = 12;

} // namespace

QmIcon resumeGlyph()
{
    return QmIcon::stroked(QStringLiteral("M12 4v11M7 10l5 5 5-5M5 20h14"));
}

void paintSessionListRow(QPainter& painter, const QWidget& row, const QmInteractionState& state, bool phone,
                         const QmIcon& glyph)
{
    const Qm t = qm(&row);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = row.rect();
    const QColor tint = state.pressed ? t.colors.pressed() : state.hovered ? t.colors.hover() : QColor(Qt::transparent);
    if (phone) {
        painter.fillRect(area, tint);
        painter.fillRect(QRectF(area.left(), area.bottom() - 0.5, area.width(), 1), t.colors.line);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(area, 8, 8);
    }
    const int side = phone ? 20 : 16;
    glyph.paint(painter, QRectF(kIconLeft, (row.height() - side) / 2.0, side, side), t.colors.inkMuted);
}

KeptSessionRow::KeptSessionRow(providers::ProviderContainer& ref, KeptSession kept, bool phone, QWidget* parent)
    : QmInteractive(parent), ref_(ref), kept_(std::move(kept)), phone_(phone)
{
    const QString id = kept_.item.id;
    setObjectName(QStringLiteral("kept-") + id);
    setMinimumHeight(phone_ ? 60 : 48);
    setBorderRadius(phone_ ? 0.0 : 8.0);
    const int iconSpace = kIconLeft + (phone_ ? 20 : 16) + 10;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(iconSpace, 6, 8, 6);
    row->setSpacing(6);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    // Styles resolved at each paint: the row follows the theme scope it ends up in and a change of theme.
    title_ = new QmElidedLabel(kept_.item.title, [phone](const Qm& q) { return phone ? q.type.bodyStrong() : q.type.body(); }, this);
    subtitle_ = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.smallMuted(); }, this);
    column->addWidget(title_);
    column->addWidget(subtitle_);
    row->addLayout(column, 1);

    const int buttonSize = phone_ ? 28 : 22;
    const int glyphSize = phone_ ? 16 : 13;
    if (kept_.host) {
        resume_ = new QmIconButton(resumeGlyph(), QString(), this);
        resume_->setObjectName(QStringLiteral("kept-resume-") + id);
        resume_->setSize(buttonSize);
        resume_->setIconSize(glyphSize);
        resume_->setOnPressed([this] { resumeKeptSession(this, ref_, kept_); });
        row->addWidget(resume_);
        setOnTap([this] { resumeKeptSession(this, ref_, kept_); });
    }
    terminate_ = new QmIconButton(stopIcon(), QString(), this);
    terminate_->setObjectName(QStringLiteral("kept-terminate-") + id);
    terminate_->setSize(buttonSize);
    terminate_->setIconSize(glyphSize);
    terminate_->setOnPressed([this] { confirmTerminate(); });
    row->addWidget(terminate_);

    connect(this, &QmInteractive::stateChanged, this, [this] { update(); });
    retranslate();
}

QString KeptSessionRow::subtitle() const
{
    const AppLocalizations& l10n = kitL10n(this);
    if (!kept_.host) {
        return l10n.liveSessionHostMissing();
    }
    const UtcTime now = ref_.read(handoffClockProvider)();
    return kept_.item.deviceName + QStringLiteral(" · ") + l10n.keptSince(relativeTime(l10n, kept_.item.detachedAt, now));
}

void KeptSessionRow::retranslate()
{
    const AppLocalizations& l10n = kitL10n(this);
    subtitle_->setText(subtitle());
    setSemanticLabel(kept_.item.title + QStringLiteral(", ") + subtitle());
    if (resume_) {
        resume_->setIconTooltip(l10n.actionResume());
        resume_->setAccessibleName(l10n.actionResume());
    }
    terminate_->setIconTooltip(l10n.actionTerminate());
    terminate_->setAccessibleName(l10n.actionTerminate());
}

QCoro::Task<> KeptSessionRow::confirmTerminate()
{
    QPointer<KeptSessionRow> self(this);
    const AppLocalizations& l10n = kitL10n(this);
    const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.actionTerminate(), l10n.actionTerminateSession(),
                                              l10n.sessionTerminateConfirm(), true);
    if (!confirmed || !stillShown(QPointer<QWidget>(self.data()))) {
        co_return;
    }
    co_await terminateKeptSession(self, self->ref_, self->kept_);
}

void KeptSessionRow::paintContent(QPainter& painter, const QmInteractionState& state)
{
    paintSessionListRow(painter, *this, state, phone_, pauseIcon());
}

void KeptSessionRow::changeEvent(QEvent* event)
{
    QmInteractive::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void KeptSessionRow::showEvent(QShowEvent* event)
{
    QmInteractive::showEvent(event);
    // The catalogue scope may have been installed above the row after it was made.
    retranslate();
}

} // namespace qm
