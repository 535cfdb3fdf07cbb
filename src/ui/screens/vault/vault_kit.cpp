#include "ui/screens/vault/vault_kit.h"

#include "ui/theme/qm.h"
#include "ui/widgets/qm_button.h"
#include "ui/widgets/qm_clipboard.h"
#include "ui/widgets/qm_kit.h"
#include "ui/widgets/qm_route.h"
#include "ui/widgets/qm_toasts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

namespace VaultIcons {
QmIcon lockOpen() { return QmIcon::stroked(QStringLiteral("M5 11h14v10H5z M8 11V7a4 4 0 0 1 7.7-1.5")); }
QmIcon lockClosed() { return QmIcon::stroked(QStringLiteral("M5 11h14v10H5z M8 11V7a4 4 0 0 1 8 0v4")); }
QmIcon fileOpen() { return QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3z")); }
QmIcon save() { return QmIcon::stroked(QStringLiteral("M12 3v12 M7 10l5 5 5-5 M5 21h14")); }
} // namespace VaultIcons

// --- Strength --------------------------------------------------------------------------------

PasswordStrength estimateStrength(const QString& password)
{
    if (password.isEmpty()) {
        return PasswordStrength::weak;
    }
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    for (const QChar c : password) {
        const ushort u = c.unicode();
        lower = lower || (u >= 'a' && u <= 'z');
        upper = upper || (u >= 'A' && u <= 'Z');
        digit = digit || (u >= '0' && u <= '9');
        other = other || !((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'));
    }
    const int classes = int(lower) + int(upper) + int(digit) + int(other);
    static const int pools[] = {26, 26, 36, 62, 90};
    double bits = password.size() * std::log2(static_cast<double>(pools[classes]));
    for (qsizetype i = 2; i < password.size(); ++i) {
        if (password[i] == password[i - 1] && password[i] == password[i - 2]) {
            bits *= 0.7;
            break;
        }
    }
    static const QStringList sequences{QStringLiteral("0123"), QStringLiteral("1234"), QStringLiteral("2345"),
                                       QStringLiteral("3456"), QStringLiteral("4567"), QStringLiteral("5678"),
                                       QStringLiteral("6789"), QStringLiteral("abcd"), QStringLiteral("qwer"),
                                       QStringLiteral("azer"), QStringLiteral("password"), QStringLiteral("motdepasse")};
    const QString folded = password.toLower();
    for (const QString& sequence : sequences) {
        if (folded.contains(sequence)) {
            bits *= 0.5;
            break;
        }
    }
    if (bits < 40) {
        return PasswordStrength::weak;
    }
    if (bits < 60) {
        return PasswordStrength::fair;
    }
    return bits < 80 ? PasswordStrength::good : PasswordStrength::strong;
}

VaultStrengthMeter::VaultStrengthMeter(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(static_cast<int>(std::ceil(qm(parent).type.smallMuted().lineHeightPx())));
    setMinimumWidth(120);
    setPassword(QString());
}

void VaultStrengthMeter::setPassword(const QString& password)
{
    password_ = password;
    filled_ = password.isEmpty() ? 0 : static_cast<int>(estimateStrength(password)) + 1;
    setAccessibleName(strengthName());
    setAccessibleDescription(QStringLiteral("%1/4").arg(filled_));
    update();
}

QString VaultStrengthMeter::strengthName() const
{
    const AppLocalizations& l10n = kitL10n(this);
    switch (estimateStrength(password_)) {
    case PasswordStrength::weak:
        return l10n.vaultStrengthWeak();
    case PasswordStrength::fair:
        return l10n.vaultStrengthFair();
    case PasswordStrength::good:
        return l10n.vaultStrengthGood();
    case PasswordStrength::strong:
        return l10n.vaultStrengthStrong();
    }
    return {};
}

QSize VaultStrengthMeter::sizeHint() const
{
    return {200, static_cast<int>(std::ceil(qm(this).type.smallMuted().lineHeightPx()))};
}

void VaultStrengthMeter::paintEvent(QPaintEvent*)
{
    const Qm tokens = qm(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr int labelWidth = 52;
    constexpr int labelGap = 12;
    constexpr int barGap = 4;
    const double barsWidth = std::max(0, width() - labelWidth - labelGap);
    const double barWidth = (barsWidth - 3 * barGap) / 4.0;
    const double y = (height() - 3) / 2.0;
    for (int i = 0; i < 4; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(i < filled_ ? tokens.colors.ink : tokens.colors.line);
        painter.drawRoundedRect(QRectF(i * (barWidth + barGap), y, barWidth, 3), 2, 2);
    }
    if (!password_.isEmpty()) {
        paintElidedText(painter, QRectF(width() - labelWidth, 0, labelWidth, height()), tokens.type.smallMuted(),
                        tokens.colors.inkMuted, strengthName(), Qt::AlignRight | Qt::AlignVCenter);
    }
}

// --- Checkbox --------------------------------------------------------------------------------

namespace {
constexpr int kBox = 16;
constexpr int kBoxGap = 10;
constexpr int kPadY = 6;
} // namespace

VaultCheckbox::VaultCheckbox(bool value, std::function<void(bool)> onChanged, std::optional<QString> label,
                             QWidget* parent)
    : QmInteractive(parent), value_(value), onChanged_(std::move(onChanged))
{
    setAccessibleName(label.value_or(QString()));
    setIsButton(false);
    setBorderRadius(4);
    if (label) {
        label_ = makeWrappedLabel(*label, qm(parent).type.body(), this);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setOnChanged(std::move(onChanged_));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setValue(value);
}

void VaultCheckbox::setValue(bool value)
{
    value_ = value;
    setSelected(value);
    update();
}

void VaultCheckbox::setOnChanged(std::function<void(bool)> onChanged)
{
    onChanged_ = std::move(onChanged);
    if (onChanged_) {
        setOnTap([this] {
            const auto callback = onChanged_;
            callback(!value_);
        });
    } else {
        setOnTap({});
    }
}

int VaultCheckbox::heightForWidth(int width) const
{
    const int text = label_ ? label_->heightForWidth(std::max(1, width - kBox - kBoxGap)) : 0;
    return std::max(kBox, text) + 2 * kPadY;
}

QSize VaultCheckbox::sizeHint() const
{
    return {320, heightForWidth(320)};
}

void VaultCheckbox::resizeEvent(QResizeEvent* event)
{
    QmInteractive::resizeEvent(event);
    if (label_) {
        const int w = std::max(1, width() - kBox - kBoxGap);
        label_->setGeometry(kBox + kBoxGap, kPadY, w, label_->heightForWidth(w));
    }
}

void VaultCheckbox::paintContent(QPainter& painter, const QmInteractionState& state)
{
    const Qm tokens = qm(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0.5, kPadY + 2.5, kBox - 1, kBox - 1);
    const QColor fill = value_ ? tokens.colors.accent : (state.hovered ? tokens.colors.hover() : tokens.colors.surface);
    painter.setPen(QPen(value_ ? tokens.colors.accent : tokens.colors.lineStrong(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 4, 4);
    if (value_) {
        QPen tick(tokens.colors.onAccent, 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tick);
        const QPointF o = box.topLeft();
        painter.drawPolyline(QPolygonF({o + QPointF(3.5, 7.5), o + QPointF(6.5, 10.5), o + QPointF(11.5, 4.5)}));
    }
}

// --- Section title, segmented choice, divider, titled text ----------------------------------

VaultSectionTitle::VaultSectionTitle(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 8);
    auto* label = makeWrappedLabel(title, qm(parent).type.smallStrong(), this);
    label->setAccessibleName(title);
    layout->addWidget(label);
}

VaultSegmented::VaultSegmented(QStringList values, QString value, QStringList labels,
                               std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), value_(std::move(value)), onChanged_(std::move(onChanged))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (int i = 0; i < values_.size(); ++i) {
        auto* button = new QmButton(labels.value(i), QmButtonVariant::ghost, this);
        button->setSmall(true);
        const QString choice = values_[i];
        button->setOnPressed([this, choice] {
            if (onChanged_) {
                const auto callback = onChanged_;
                callback(choice);
            }
        });
        segments_ << button;
        layout->addWidget(button);
    }
    layout->addStretch(1);
    refresh();
}

void VaultSegmented::setValue(const QString& value)
{
    value_ = value;
    refresh();
}

void VaultSegmented::refresh()
{
    for (int i = 0; i < segments_.size(); ++i) {
        const bool chosen = values_[i] == value_;
        segments_[i]->setVariant(chosen ? QmButtonVariant::secondary : QmButtonVariant::ghost);
        segments_[i]->setSelected(chosen);
    }
}

void refitRoute(QWidget* content)
{
    QTimer::singleShot(0, content, [content] {
        if (QmRoute* route = QmRoute::of(content)) {
            QResizeEvent event(route->size(), route->size());
            QCoreApplication::sendEvent(route, &event);
        }
    });
}

QWidget* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, qm(parent).colors.line);
    line->setPalette(palette);
    return line;
}

QWidget* makeTitledText(const QString& title, const QString& body, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(makeWrappedLabel(title, qm(parent).type.body(), box));
    layout->addWidget(makeWrappedLabel(body, qm(parent).type.smallMuted(), box));
    return box;
}

// --- Recovery key ----------------------------------------------------------------------------

RecoveryKeyDisplay::RecoveryKeyDisplay(const QString& key, QWidget* parent) : QWidget(parent)
{
    const Qm tokens = qm(parent);
    const AppLocalizations& l10n = kitL10n(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("recovery-key-frame"));
    frame->setStyleSheet(QStringLiteral("#recovery-key-frame { border: 1px solid %1; border-radius: 8px; }")
                             .arg(tokens.colors.line.name()));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(14, 12, 14, 12);
    auto* groups = new QWidget(frame);
    frameLayout->addWidget(groups);
    auto* flow = new QmWrapLayout(groups, 14, Qt::AlignLeft);
    const QStringList parts = key.split(QLatin1Char('-'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString number = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char(' '));
        groups_ << number + QLatin1Char(' ') + parts[i];
        auto* label = new QLabel(groups);
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("<span style=\"color:%1;font-size:%2px;white-space:pre\">%3</span> "
                                      "<span style=\"color:%4;font-size:%5px\">%6</span>")
                           .arg(tokens.colors.inkMuted.name())
                           .arg(tokens.type.sizeSm())
                           .arg(number.toHtmlEscaped())
                           .arg(tokens.colors.ink.name())
                           .arg(tokens.type.sizeMd())
                           .arg(parts[i].toHtmlEscaped()));
        label->setFont(tokens.type.mono().font);
        label->setAccessibleName(groups_.last());
        flow->addWidget(label);
    }
    layout->addWidget(frame);

    copy_ = new QmButton(l10n.actionCopy(), QmButtonVariant::secondary, this);
    copy_->setSmall(true);
    copy_->setIcon(QmIcons::copy());
    copy_->setOnPressed([this, key] {
        QPointer<RecoveryKeyDisplay> self(this);
        auto run = [](QPointer<RecoveryKeyDisplay> view, QString text) -> QCoro::Task<> {
            auto clipboard = kitClipboard();
            co_await writeSecretText(clipboard, text);
            scheduleSecretClipboardClear(clipboard, text);
            if (view) {
                QmToasts::show(view, kitL10n(view).actionCopied());
            }
        };
        run(self, key);
    });
    auto* row = new QHBoxLayout();
    row->addWidget(copy_);
    row->addStretch(1);
    layout->addLayout(row);
}

} // namespace qm
