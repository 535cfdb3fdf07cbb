#include "ui/screens/common/host_key_prompt.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/state/notice_text.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qm {

namespace {

QLabel* textLabel(const QString& text, const QmTextStyle& style, QWidget* parent, bool wrap = true)
{
    auto* label = new QLabel(text, parent);
    label->setFont(style.font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    palette.setColor(QPalette::Text, style.color);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A framed block: a label over a selectable monospaced value; danger colours when highlighted.
class FingerprintBlock : public QWidget {
public:
    FingerprintBlock(const QString& label, const QString& value, bool highlighted, QWidget* parent)
        : QWidget(parent), highlighted_(highlighted)
    {
        const Qm t = qm(parent);
        setObjectName(highlighted ? QStringLiteral("host-key-presented") : QStringLiteral("host-key-fingerprint"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(4);
        layout->addWidget(textLabel(label, t.type.label(), this));
        // Selectable, with the standard copy menu; it has no spaces, so it wraps anywhere.
        value_ = new QmSelectableText(value, [highlighted](const Qm& q) {
            QmTextStyle mono = q.type.mono();
            mono.color = highlighted ? q.colors.danger : q.colors.ink;
            return mono;
        }, this);
        value_->setAccessibleName(label);
        value_->setObjectName(QStringLiteral("host-key-fingerprint-value"));
        layout->addWidget(value_);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(highlighted_ ? t.colors.danger : t.colors.line, 1));
        p.setBrush(t.colors.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    bool highlighted_;
    QPlainTextEdit* value_ = nullptr;
};

// The shield-and-cross warning glyph, drawn on a 20-unit grid.
QmIcon shieldCrossIcon()
{
    return QmIcon([](QPainter& p, const QRectF& rect, const QColor& color) {
        QPainterPath shield;
        shield.moveTo(10, 2);
        shield.lineTo(17, 5);
        shield.cubicTo(17, 12, 14, 16, 10, 18);
        shield.cubicTo(6, 16, 3, 12, 3, 5);
        shield.closeSubpath();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(rect.topLeft());
        p.scale(rect.width() / 20, rect.height() / 20);
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(shield);
        p.drawLine(QPointF(7.5, 7.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 7.5), QPointF(7.5, 12.5));
        p.restore();
    });
}

// The short brand line in the danger colour.
class DangerMark : public QWidget {
public:
    explicit DangerMark(QWidget* parent) : QWidget(parent) { setFixedSize(18, 14); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRectF(0, 6, 18, 2), qm(this).colors.danger);
    }
};

} // namespace

HostKeyConfirmBox::HostKeyConfirmBox(const QString& label, QWidget* parent) : QmInteractive(parent), label_(label)
{
    setObjectName(QStringLiteral("host-key-confirm"));
    setSemanticLabel(label);
    setOnTap([this] { setChecked(!checked_); });
    setBorderRadius(4);
}

void HostKeyConfirmBox::setChecked(bool checked)
{
    if (checked_ == checked) {
        return;
    }
    checked_ = checked;
    update();
    Q_EMIT changed(checked_);
}

QSize HostKeyConfirmBox::sizeHint() const
{
    const QFont font = qm(this).type.body().font;
    return {26 + QFontMetrics(font).horizontalAdvance(label_) + 4, std::max(24, QFontMetrics(font).height() + 6)};
}

void HostKeyConfirmBox::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(2, (height() - 16) / 2.0, 16, 16);
    p.setPen(QPen(checked_ ? t.colors.accent : (state.hovered ? t.colors.lineStrong() : t.colors.inkMuted), 1.4));
    p.setBrush(checked_ ? t.colors.accent : Qt::transparent);
    p.drawRoundedRect(box, 3, 3);
    if (checked_) {
        QPainterPath check;
        check.moveTo(box.left() + 4, box.center().y());
        check.lineTo(box.left() + 7, box.center().y() + 3);
        check.lineTo(box.right() - 3.5, box.top() + 4.5);
        p.setPen(QPen(t.colors.onAccent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    }
    p.setFont(t.type.body().font);
    p.setPen(t.colors.ink);
    p.drawText(QRectF(26, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

QString HostKeyPromptView::hostLabel(const HostKeyPrompt& prompt)
{
    return prompt.port == 22 ? prompt.address : QStringLiteral("%1:%2").arg(prompt.address).arg(prompt.port);
}

HostKeyPromptView::HostKeyPromptView(const HostKeyPrompt& prompt, QWidget* parent)
    : QWidget(parent), prompt_(prompt)
{
    const Qm t = qm(parent);
    const AppLocalizations& l = AppLocalizations::of(parent != nullptr ? static_cast<QObject*>(parent) : this);
    setObjectName(isChangedKey() ? QStringLiteral("host-key-changed") : QStringLiteral("host-key-new"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, isChangedKey() ? 24 : 20, 20, 20);
    layout->setSpacing(12);
    const QString host = hostLabel(prompt_);
    auto answer = [this](bool trust) { Q_EMIT decided(trust); };

    if (!isChangedKey()) {
        title_ = textLabel(l.hostKeyNewTitle(), t.type.title(), this);
        layout->addWidget(title_);
        body_ = textLabel(l.hostKeyNewBody(host), t.type.body(), this);
        layout->addWidget(body_);
        layout->addWidget(new FingerprintBlock(prompt_.keyType, prompt_.fingerprintSha256, false, this));
        refuse_ = new QmButton(l.actionRefuse(), QmButtonVariant::ghost, this);
        refuse_->setObjectName(QStringLiteral("host-key-refuse"));
        refuse_->setOnPressed([answer] { answer(false); });
        accept_ = new QmButton(l.hostKeyAccept(), QmButtonVariant::primary, this);
        accept_->setObjectName(QStringLiteral("host-key-accept"));
        accept_->setOnPressed([answer] { answer(true); });
        accept_->setAutofocus(true);
    } else {
        auto* titleRow = new QHBoxLayout();
        titleRow->setSpacing(8);
        titleRow->addWidget(new QmIconView(shieldCrossIcon(), 20, this, qmTint(&QmColors::danger)), 0, Qt::AlignTop);
        QmTextStyle titleStyle = t.type.title();
        titleStyle.color = t.colors.danger;
        title_ = textLabel(l.hostKeyChangedTitle(), titleStyle, this);
        titleRow->addWidget(title_, 1);
        layout->addLayout(titleRow);
        const QString since = prompt_.pinnedSince ? shortDate(*prompt_.pinnedSince) : QString();
        body_ = textLabel(l.hostKeyChangedBody(host, prompt_.pinnedSince ? since : QStringLiteral("?")), t.type.body(), this);
        layout->addWidget(body_);
        layout->addWidget(new FingerprintBlock(l.hostKeyPrevious() + QStringLiteral(" · ") + since,
                                               prompt_.pinnedFingerprint.value_or(QString()), false, this));
        layout->addWidget(new FingerprintBlock(l.hostKeyCurrent() + QStringLiteral(" · ") + prompt_.keyType,
                                               prompt_.fingerprintSha256, true, this));
        auto* failedRow = new QHBoxLayout();
        failedRow->setSpacing(8);
        failedRow->addWidget(new DangerMark(this), 0, Qt::AlignVCenter);
        QmTextStyle failedStyle = t.type.small();
        failedStyle.color = t.colors.danger;
        failedRow->addWidget(textLabel(l.linkFailed(l.reasonHostKeyChanged()), failedStyle, this), 1);
        layout->addLayout(failedRow);
        confirm_ = new HostKeyConfirmBox(l.hostKeyChangedConfirm(), this);
        connect(confirm_, &HostKeyConfirmBox::changed, this, [this] { refreshAccept(); });
        layout->addWidget(confirm_, 0, Qt::AlignLeft);
        refuse_ = new QmButton(l.hostKeyKeepBlocked(), QmButtonVariant::primary, this);
        refuse_->setObjectName(QStringLiteral("host-key-keep-blocked"));
        refuse_->setOnPressed([answer] { answer(false); });
        refuse_->setAutofocus(true);
        accept_ = new QmButton(l.hostKeyChangedAction(), QmButtonVariant::danger, this);
        accept_->setObjectName(QStringLiteral("host-key-accept-changed"));
        // Kept for the prompt's life: refreshAccept() greys it out until the change is confirmed.
        accept_->setOnPressed([answer] { answer(true); });
        refreshAccept();
    }
    buttons_ = new QWidget(this);
    buttons_->setObjectName(QStringLiteral("host-key-buttons"));
    refuse_->setParent(buttons_);
    accept_->setParent(buttons_);
    layout->addSpacing(4);
    layout->addWidget(buttons_);
    if (isChangedKey()) {
        // Keep blocked first in reading and tab order.
        QWidget::setTabOrder(confirm_, refuse_);
        QWidget::setTabOrder(refuse_, accept_);
    } else {
        QWidget::setTabOrder(refuse_, accept_);
    }
    layoutButtons();
}

void HostKeyPromptView::refreshAccept()
{
    if (!isChangedKey()) {
        return;
    }
    accept_->setSurfaceEnabled(confirm_->isChecked());
}

QString HostKeyPromptView::titleText() const
{
    return title_->text();
}

QString HostKeyPromptView::bodyText() const
{
    return body_->text();
}

void HostKeyPromptView::layoutButtons()
{
    const int w = buttons_->width() > 0 ? buttons_->width() : width() - 40;
    buttonsInRow_ = w >= rowBreakpoint;
    QWidget* first = isChangedKey() ? static_cast<QWidget*>(refuse_) : refuse_;
    QWidget* second = accept_;
    const QSize a = first->sizeHint();
    const QSize b = second->sizeHint();
    if (buttonsInRow_) {
        buttons_->setFixedHeight(std::max(a.height(), b.height()));
        const int right = w;
        second->setGeometry(right - b.width(), 0, b.width(), b.height());
        first->setGeometry(right - b.width() - 8 - a.width(), 0, a.width(), a.height());
    } else {
        buttons_->setFixedHeight(a.height() + 8 + b.height());
        first->setGeometry(0, 0, w, a.height());
        second->setGeometry(0, a.height() + 8, w, b.height());
    }
}

void HostKeyPromptView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void HostKeyPromptView::paintEvent(QPaintEvent*)
{
    if (isChangedKey()) {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 4), qm(this).colors.danger);
    }
}

QCoro::Task<bool> showHostKeyPrompt(QWidget* context, HostKeyPrompt prompt)
{
    QmDialogOptions options;
    options.maxWidth = 560;
    options.dismissible = !prompt.pinnedFingerprint.has_value();
    // Built inside the route's window so that it takes the window's theme and catalogue.
    QmRouteBuilder builder = [prompt](QmRoute& route) -> QWidget* {
        auto* view = new HostKeyPromptView(prompt, &route);
        QObject::connect(view, &HostKeyPromptView::decided, &route, [&route](bool trust) { route.pop(trust); });
        return view;
    };
    auto shown = showQmDialog<bool>(context, std::move(builder), options);
    const std::optional<bool> answer = co_await shown;
    co_return answer.value_or(false);
}

} // namespace qm
