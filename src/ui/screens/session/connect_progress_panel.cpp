#include "ui/screens/session/connect_progress_panel.h"

#include "core/enum_names.h"
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/state/notice_text.h"
#include "ui/kit/link_status_text.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace qm {

namespace {

constexpr int kPad = 14;
constexpr int kHead = 22;
constexpr int kRow = 22;      // 14 + 4 above and below
constexpr int kStepRow = 20;
constexpr int kDetailLine = 15;

QString stageName(ConnectStage stage)
{
    switch (stage) {
    case ConnectStage::idle: return QStringLiteral("idle");
    case ConnectStage::probing: return QStringLiteral("probing");
    case ConnectStage::openingRelay: return QStringLiteral("openingRelay");
    case ConnectStage::handshake: return QStringLiteral("handshake");
    case ConnectStage::authenticating: return QStringLiteral("authenticating");
    case ConnectStage::openingShell: return QStringLiteral("openingShell");
    case ConnectStage::connected: return QStringLiteral("connected");
    }
    return {};
}

bool relayInUse(const ConnectProgress& progress)
{
    return progress.path && isRelayAddress(progress.path->address);
}

void paintStateIcon(QPainter& p, const QRectF& box, PathProbeState state, const QmColors& colors, bool reduced,
                    double spin)
{
    const double size = box.width() - 2;
    const QRectF r(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (state) {
    case PathProbeState::waiting:
        p.setPen(QPen(colors.inkMuted, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        break;
    case PathProbeState::trying:
        if (reduced) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.accent);
            for (int i = -1; i <= 1; ++i) {
                p.drawEllipse(QPointF(r.center().x() + i * size / 3.2, r.center().y()), size / 10, size / 10);
            }
        } else {
            p.setPen(QPen(colors.accent, 1.6, Qt::SolidLine, Qt::RoundCap));
            const QRectF arc = r.adjusted(1, 1, -1, -1);
            p.drawArc(arc, static_cast<int>(-spin * 360 * 16), 270 * 16);
        }
        break;
    case PathProbeState::reached: {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.success);
        p.drawEllipse(r);
        QPainterPath check;
        check.moveTo(r.left() + size * 0.28, r.top() + size * 0.52);
        check.lineTo(r.left() + size * 0.44, r.top() + size * 0.68);
        check.lineTo(r.left() + size * 0.74, r.top() + size * 0.36);
        p.setPen(QPen(colors.background, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
        break;
    }
    case PathProbeState::failed:
        p.setPen(Qt::NoPen);
        p.setBrush(colors.danger);
        p.drawEllipse(r);
        p.setPen(QPen(colors.background, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.left() + size * 0.33, r.top() + size * 0.33), QPointF(r.right() - size * 0.33, r.bottom() - size * 0.33));
        p.drawLine(QPointF(r.right() - size * 0.33, r.top() + size * 0.33), QPointF(r.left() + size * 0.33, r.bottom() - size * 0.33));
        break;
    case PathProbeState::skipped:
        p.setPen(Qt::NoPen);
        p.setBrush(colors.inkMuted);
        p.drawEllipse(r);
        p.setPen(QPen(colors.background, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.left() + size * 0.3, r.center().y()), QPointF(r.right() - size * 0.3, r.center().y()));
        break;
    }
    p.restore();
}

} // namespace

QString connectSeconds(const QWidget* context, std::chrono::microseconds duration)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    const QString locale = intlLocaleName(AppLocale(AppLocalizations::of(context).localeName()));
    return formatDecimal(static_cast<double>(ms) / 1000.0, 1, locale);
}

ConnectProgressPanel::ConnectProgressPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connect-progress"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(2 * 1100);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Forward then backward, each way 1100 ms, eased.
        const double t = value.toDouble();
        const double tri = t < 0.5 ? t * 2 : (1 - t) * 2;
        pulse_ = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(tri);
        spin_ = std::fmod(t * 2, 1.0);
        update();
    });
    for (auto [fade, value] : {std::pair{&stageAnimation_, &stageFade_}, std::pair{&iconAnimation_, &iconFade_}}) {
        *fade = new QVariantAnimation(this);
        (*fade)->setStartValue(0.0);
        (*fade)->setEndValue(1.0);
        connect(*fade, &QVariantAnimation::valueChanged, this, [this, value](const QVariant& v) {
            *value = v.toDouble();
            update();
        });
    }
    syncPulse();
}

void ConnectProgressPanel::startFade(QVariantAnimation* fade, double& value, int ms)
{
    fade->stop();
    const int duration = qm(this).motion.duration(ms);
    if (duration <= 0) {
        value = 1.0;
        return;
    }
    value = 0.0;
    fade->setDuration(duration);
    fade->start();
}

std::map<QString, PathProbeState> ConnectProgressPanel::iconStates() const
{
    std::map<QString, PathProbeState> states;
    for (const ProbeRowText& row : probeRows()) {
        states[row.key] = row.state;
    }
    for (const Step& step : stepList()) {
        states[step.key] = step.text.state;
    }
    return states;
}

std::optional<PathProbeState> ConnectProgressPanel::fadingIconState(const QString& key) const
{
    const auto it = fadingIcons_.find(key);
    if (iconFade_ >= 1 || it == fadingIcons_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void ConnectProgressPanel::setProgress(const ConnectProgress& progress)
{
    const bool shown = !progress_.probes.empty();
    const QString stageBefore = stageText();
    const std::map<QString, PathProbeState> iconsBefore = iconStates();
    progress_ = progress;
    // A change fades the old look out and the new one in; what first appears is simply there.
    if (shown && stageText() != stageBefore) {
        previousStage_ = stageBefore;
        startFade(stageAnimation_, stageFade_, 180);
    }
    std::map<QString, PathProbeState> changed;
    for (const auto& [key, state] : iconStates()) {
        const auto before = iconsBefore.find(key);
        if (before != iconsBefore.end() && before->second != state) {
            changed[key] = before->second;
        }
    }
    if (!changed.empty()) {
        fadingIcons_ = std::move(changed);
        startFade(iconAnimation_, iconFade_, 160);
    }
    setAccessibleName(stageText());
    setVisible(!progress_.probes.empty());
    syncPulse();
    updateGeometry();
    update();
}

bool ConnectProgressPanel::pulseActive() const
{
    return progress_.stage != ConnectStage::idle;
}

void ConnectProgressPanel::syncPulse()
{
    if (!pulseActive() || qm(this).motion.reduced || progress_.probes.empty()) {
        animation_->stop();
        pulse_ = 1.0;
        return;
    }
    if (animation_->state() != QAbstractAnimation::Running) {
        animation_->start();
    }
}

void ConnectProgressPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
        syncPulse();
    }
}

QString ConnectProgressPanel::stageKey() const
{
    return QStringLiteral("connect-stage-") + stageName(progress_.stage);
}

QString ConnectProgressPanel::stageText() const
{
    const AppLocalizations& l = AppLocalizations::of(this);
    switch (progress_.stage) {
    case ConnectStage::probing:
    case ConnectStage::connected: return l.connectStageProbing();
    case ConnectStage::openingRelay: return l.connectStageRelay();
    case ConnectStage::handshake: return l.connectStageHandshake();
    case ConnectStage::authenticating: return l.connectStageAuth();
    case ConnectStage::openingShell: return l.connectStageShell();
    case ConnectStage::idle: return l.connectStageNoPath();
    }
    return {};
}

QList<ConnectProgressPanel::ProbeRowText> ConnectProgressPanel::probeRows() const
{
    const AppLocalizations& l = AppLocalizations::of(this);
    QList<ProbeRowText> rows;
    for (const PathProbe& probe : progress_.probes) {
        ProbeRowText row;
        row.key = QStringLiteral("connect-probe-%1:%2").arg(probe.path.address).arg(probe.path.port);
        row.state = probe.state;
        const bool relay = isRelayAddress(probe.path.address);
        if (relay) {
            row.name = l.connectRelayName();
        } else {
            row.name = probe.path.label.trimmed();
            if (row.name.isEmpty()) {
                row.name = l.connectPathUnnamed();
            }
            row.address = probe.path.port == 22 ? probe.path.address
                                                : QStringLiteral("%1:%2").arg(probe.path.address).arg(probe.path.port);
        }
        const std::optional<QString> seconds =
            probe.elapsed ? std::optional(connectSeconds(this, *probe.elapsed)) : std::nullopt;
        switch (probe.state) {
        case PathProbeState::waiting: row.status = l.connectProbeWaiting(); break;
        case PathProbeState::trying: row.status = l.connectProbeTrying(); break;
        case PathProbeState::reached: row.status = seconds ? l.connectProbeReached(*seconds) : l.connectProbeReachedNow(); break;
        case PathProbeState::failed: {
            const QString reason = linkReasonText(l, probe.reason);
            row.status = seconds ? l.connectProbeFailed(reason, *seconds) : reason;
            break;
        }
        case PathProbeState::skipped: row.status = l.connectProbeSkipped(); break;
        }
        if (probe.state == PathProbeState::failed && probe.detail && !probe.detail->isEmpty()) {
            row.detail = probe.detail;
        }
        rows.append(row);
    }
    return rows;
}

QList<ConnectProgressPanel::Step> ConnectProgressPanel::stepList() const
{
    QList<Step> out;
    if (!progress_.path || progress_.stage == ConnectStage::probing || progress_.stage == ConnectStage::idle) {
        return out;
    }
    const AppLocalizations& l = AppLocalizations::of(this);
    QList<std::pair<ConnectStage, QString>> list;
    if (relayInUse(progress_)) {
        list.append({ConnectStage::openingRelay, l.connectStepRelay()});
    }
    list.append({ConnectStage::handshake, l.connectStepHandshake()});
    list.append({ConnectStage::authenticating, l.connectStepAuth()});
    list.append({ConnectStage::openingShell, l.connectStepShell()});
    int current = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].first == progress_.stage) {
            current = i;
        }
    }
    for (int i = 0; i < list.size(); ++i) {
        PathProbeState state = PathProbeState::waiting;
        if (progress_.stage == ConnectStage::connected) {
            state = PathProbeState::reached;
        } else if (current >= 0) {
            state = i < current ? PathProbeState::reached : i == current ? PathProbeState::trying : PathProbeState::waiting;
        }
        out.append({QStringLiteral("connect-step-") + stageName(list[i].first), StepText{list[i].second, state}});
    }
    return out;
}

QList<ConnectProgressPanel::StepText> ConnectProgressPanel::steps() const
{
    QList<StepText> out;
    for (const Step& step : stepList()) {
        out.append(step.text);
    }
    return out;
}

int ConnectProgressPanel::contentHeight(int) const
{
    if (progress_.probes.empty()) {
        return 0;
    }
    int h = kPad + kHead + 6;
    for (const ProbeRowText& row : probeRows()) {
        h += kRow;
        if (row.detail) {
            h += 2 * kDetailLine + 2;
        }
    }
    const auto stepTexts = steps();
    if (!stepTexts.isEmpty()) {
        h += 9 + stepTexts.size() * kStepRow;
    }
    return h + kPad;
}

int ConnectProgressPanel::heightForWidth(int width) const
{
    return contentHeight(width);
}

QSize ConnectProgressPanel::sizeHint() const
{
    return progress_.probes.empty() ? QSize(0, 0) : QSize(maxWidth, contentHeight(maxWidth));
}

void ConnectProgressPanel::paintIcon(QPainter& p, const QRectF& box, const QString& key, PathProbeState state) const
{
    const Qm t = qm(this);
    const std::optional<PathProbeState> fading = fadingIconState(key);
    if (fading) {
        p.setOpacity(1 - iconFade_);
        paintStateIcon(p, box, *fading, t.colors, t.motion.reduced, spin_);
        p.setOpacity(iconFade_);
    }
    paintStateIcon(p, box, state, t.colors, t.motion.reduced, spin_);
    p.setOpacity(1);
}

void ConnectProgressPanel::paintEvent(QPaintEvent*)
{
    if (progress_.probes.empty()) {
        return;
    }
    const Qm t = qm(this);
    const QmColors& c = t.colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(c.line, 1));
    p.setBrush(c.raised);
    p.drawRoundedRect(card, 10, 10);

    const double left = kPad;
    const double right = width() - kPad;
    double y = kPad;

    // Head: the pulse and the stage.
    const bool active = pulseActive();
    const double phase = active ? pulse_ : 1.0;
    const double d = 6 + 4 * phase;
    QColor dot = active ? c.accent : c.warning;
    dot.setAlphaF(0.35 + 0.65 * phase);
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QPointF(left + 7, y + kHead / 2.0), d / 2, d / 2);
    const QmTextStyle strong = t.type.smallStrong();
    p.setFont(strong.font);
    p.setPen(c.ink);
    const QRectF stageBox(left + 22, y, right - left - 22, kHead);
    if (stageFade_ < 1) {
        p.setOpacity(1 - stageFade_);
        p.drawText(stageBox, Qt::AlignVCenter | Qt::AlignLeft, previousStage_);
        p.setOpacity(stageFade_);
    }
    p.drawText(stageBox, Qt::AlignVCenter | Qt::AlignLeft, stageText());
    p.setOpacity(1);
    y += kHead + 6;

    const QmTextStyle mono = t.type.monoStyle(11, c.inkMuted);
    QFont statusFont = t.type.ui(11, c.inkMuted).font;
    for (const ProbeRowText& row : probeRows()) {
        const QRectF line(left, y, right - left, kRow);
        paintIcon(p, QRectF(left, y + (kRow - 16) / 2.0, 16, 16), row.key, row.state);
        // Status at the right end, then name and address in what is left.
        p.setFont(statusFont);
        const QFontMetricsF sm(statusFont);
        const double statusW = std::min(sm.horizontalAdvance(row.status) + 1, line.width() * 0.5);
        p.setPen(c.inkMuted);
        p.drawText(QRectF(right - statusW, y, statusW, kRow), Qt::AlignVCenter | Qt::AlignRight,
                   sm.elidedText(row.status, Qt::ElideRight, statusW));
        double x = left + 24;
        const double nameRoom = right - statusW - 8 - x;
        p.setFont(t.type.small().font);
        const QFontMetricsF nm(t.type.small().font);
        const QString name = nm.elidedText(row.name, Qt::ElideRight, nameRoom);
        p.setPen(row.state == PathProbeState::skipped ? c.inkMuted : c.ink);
        p.drawText(QRectF(x, y, nameRoom, kRow), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += nm.horizontalAdvance(name);
        if (!row.address.isEmpty() && x + 12 < right - statusW - 8) {
            x += nm.horizontalAdvance(QStringLiteral("  "));
            p.setFont(mono.font);
            const QFontMetricsF mm(mono.font);
            p.setPen(c.inkMuted);
            const double room = right - statusW - 8 - x;
            p.drawText(QRectF(x, y, room, kRow), Qt::AlignVCenter | Qt::AlignLeft, mm.elidedText(row.address, Qt::ElideRight, room));
        }
        y += kRow;
        if (row.detail) {
            p.setFont(mono.font);
            p.setPen(c.inkMuted);
            const QFontMetricsF mm(mono.font);
            const double room = right - left - 24;
            // At most two lines, the second elided.
            QString rest = row.detail->simplified();
            QString first = rest;
            int cut = static_cast<int>(rest.size());
            while (cut > 0 && mm.horizontalAdvance(rest.left(cut)) > room) {
                --cut;
            }
            // Break the first line at a space when one lies in it.
            if (cut < rest.size()) {
                const qsizetype space = rest.left(cut + 1).lastIndexOf(QLatin1Char(' '));
                if (space > 0) {
                    cut = static_cast<int>(space + 1);
                }
            }
            first = rest.left(cut);
            rest = rest.mid(cut);
            p.drawText(QRectF(left + 24, y, room, kDetailLine), Qt::AlignVCenter | Qt::AlignLeft, first);
            if (!rest.isEmpty()) {
                p.drawText(QRectF(left + 24, y + kDetailLine, room, kDetailLine), Qt::AlignVCenter | Qt::AlignLeft,
                           mm.elidedText(rest, Qt::ElideRight, room));
            }
            y += 2 * kDetailLine + 2;
        }
    }
    const auto stepRows = stepList();
    if (!stepRows.isEmpty()) {
        y += 4;
        p.fillRect(QRectF(left, y, right - left, 1), c.line);
        y += 5;
        for (const auto& [key, step] : stepRows) {
            paintIcon(p, QRectF(left + 1, y + (kStepRow - 14) / 2.0, 14, 14), key, step.state);
            p.setFont(t.type.small().font);
            p.setPen(step.state == PathProbeState::waiting ? c.inkMuted : c.ink);
            p.drawText(QRectF(left + 24, y, right - left - 24, kStepRow), Qt::AlignVCenter | Qt::AlignLeft, step.label);
            y += kStepRow;
        }
    }
}

} // namespace qm
