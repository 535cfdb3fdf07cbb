/*
 * Shows the newest transfers of a browser as rows and keeps them in step with its observable list.
 * TransfersFooter::rebuild matches rows to transfers by id, so a row lives on while its transfer
 * is among the newest, and its bar can glide from one value to the next. TransferRow paints from
 * its own copy of the transfer and sends a cancel press up as a signal, which the footer passes to
 * the browser. The footer holds the browser by reference, so the browser has to outlive it.
 */
#include "ui/screens/files/transfers_footer.h"

#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/files/files_glyphs.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace qm {

namespace {
constexpr int kIconSide = 14;
constexpr int kGap = 8;
constexpr int kButtonSide = 22;
} // namespace

TransferRow::TransferRow(SftpTransfer transfer, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("transfer-") + transfer.id);
    setAttribute(Qt::WA_Hover);
    cancel_ = new QmIconButton(QmIcons::close(), kitL10n(this).actionCancel(), this);
    cancel_->setObjectName(QStringLiteral("transfer-cancel-") + transfer.id);
    cancel_->setSize(kButtonSide);
    cancel_->setIconSize(14);
    cancel_->setOnPressed([this] { Q_EMIT cancelPressed(transfer_.id); });
    animation_ = new QVariantAnimation(this);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        update();
    });
    // The bar's value is set before setTransfer, which then finds it at its target and starts no
    // animation: a row made at 60 % shows 60 % at once instead of growing from 0.
    transfer_ = transfer;
    shown_ = fractionOf(transfer_);
    setTransfer(transfer);
}

double TransferRow::fractionOf(const SftpTransfer& transfer)
{
    // Without this a total of 0 would divide by zero. 50 of 200 gives 0.25, and 250 of 200 is held
    // at 1.
    if (transfer.total == 0) {
        return 0;
    }
    return std::clamp(static_cast<double>(transfer.done) / static_cast<double>(transfer.total), 0.0, 1.0);
}

// A transfer whose total is 0 does not count as running, so its row shows no cancel button.
bool TransferRow::running() const { return transfer_.done < transfer_.total && !transfer_.error; }

void TransferRow::setTransfer(const SftpTransfer& transfer)
{
    transfer_ = transfer;
    const double target = fractionOf(transfer_);
    const int ms = qm(this).motion.duration(160);
    // The old animation has to stop first, or it would go on writing shown_. The new one starts
    // from the value drawn now: a bar at 0.3 on its way to 0.4 that is told 0.5 moves from 0.3 to
    // 0.5.
    animation_->stop();
    if (ms <= 0 || target == shown_) {
        shown_ = target;
    } else {
        animation_->setDuration(ms);
        animation_->setStartValue(shown_);
        animation_->setEndValue(target);
        animation_->start();
    }
    cancel_->setVisible(running());
    setAccessibleName(transfer_.name + QStringLiteral(" · ") + statusText());
    update();
}

QString TransferRow::statusText() const
{
    if (transfer_.error) {
        return *transfer_.error;
    }
    return humanSize(static_cast<qint64>(transfer_.done)) + QStringLiteral(" / ") +
           humanSize(static_cast<qint64>(transfer_.total));
}

QColor TransferRow::barColor() const
{
    const Qm tokens = qm(this);
    return transfer_.error ? tokens.colors.danger : tokens.colors.ink;
}

void TransferRow::resizeEvent(QResizeEvent*)
{
    cancel_->setGeometry(width() - kButtonSide, (height() - kButtonSide) / 2, kButtonSide, kButtonSide);
}

void TransferRow::paintEvent(QPaintEvent*)
{
    const Qm tokens = qm(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF icon(0, (height() - kIconSide) / 2.0, kIconSide, kIconSide);
    (transfer_.direction == SftpTransferDirection::download ? FilesGlyphs::download() : FilesGlyphs::upload())
        .paint(p, icon, tokens.colors.inkMuted);
    // The cancel button's place is kept free even when it is hidden, so the texts do not move when
    // a transfer ends. In a row 400 wide, right is 370, the status starts at 286 and the name has
    // 256 from 22 on; a narrow row gives the name 0 rather than a negative width.
    const double right = width() - kButtonSide - kGap;
    const double statusLeft = right - TransfersFooter::statusWidth;
    const double nameLeft = kIconSide + kGap;
    const QRectF nameRect(nameLeft, 4, std::max(0.0, statusLeft - kGap - nameLeft), 16);
    const QmTextStyle mono = tokens.type.monoSmall();
    p.setFont(mono.font);
    p.setPen(tokens.colors.ink);
    p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(mono.font).elidedText(transfer_.name, Qt::ElideRight, static_cast<int>(nameRect.width())));
    const QRectF track(nameLeft, nameRect.bottom() + 4, nameRect.width(), 2);
    p.fillRect(track, tokens.colors.line);
    p.fillRect(QRectF(track.left(), track.top(), track.width() * shown_, track.height()), barColor());
    QFont small = tokens.type.small().font;
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(tokens.colors.inkMuted);
    const QRectF statusRect(statusLeft, 0, TransfersFooter::statusWidth, height());
    p.drawText(statusRect, Qt::AlignRight | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(statusText(), Qt::ElideRight, TransfersFooter::statusWidth));
}

TransfersFooter::TransfersFooter(PaneSftpBrowser& browser, QWidget* parent) : QWidget(parent), browser_(browser)
{
    setObjectName(QStringLiteral("files-transfers"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(2);
    auto* heading = new QmElidedLabel(kitL10n(this).sftpTransfers(), qm(this).type.label(), this);
    layout->addWidget(heading);
    rowsLayout_ = new QVBoxLayout();
    rowsLayout_->setSpacing(0);
    layout->addLayout(rowsLayout_);
    sub_ = browser_.transfers().subscribe([this](const std::vector<SftpTransfer>& list) { rebuild(list); });
    rebuild(browser_.transfers().value());
}

void TransfersFooter::rebuild(const std::vector<SftpTransfer>& transfers)
{
    // Newest first: the list holds the newest last.
    QStringList shown;
    for (auto it = transfers.rbegin(); it != transfers.rend() && shown.size() < shownCount; ++it) {
        shown.append(it->id);
    }
    // Rows that fell out of the newest ones go, as do entries whose row was deleted elsewhere.
    // With 6, 5, 4, 3 shown, a new 7 removes row 3 and keeps the others.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!shown.contains(it.key()) || !*it) {
            delete it->data();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Deleting a layout item leaves its widget alone; the kept rows are put back below in the new
    // order.
    while (rowsLayout_->count() > 0) {
        delete rowsLayout_->takeAt(0);
    }
    for (auto it = transfers.rbegin(); it != transfers.rend(); ++it) {
        if (!shown.contains(it->id)) {
            continue;
        }
        QPointer<TransferRow>& row = rows_[it->id];
        if (row) {
            // An unchanged transfer is passed over, since setTransfer would restart a bar that is
            // still moving with a full duration.
            if (!(row->transfer() == *it)) {
                row->setTransfer(*it);
            }
        } else {
            row = new TransferRow(*it, this);
            connect(row, &TransferRow::cancelPressed, this, [this](const QString& id) { browser_.cancelTransfer(id); });
        }
        rowsLayout_->addWidget(row);
        row->show();
    }
    setVisible(!transfers.empty());
}

QList<TransferRow*> TransfersFooter::rows() const
{
    // Read from the layout, because rows_ is sorted by id and not by age.
    QList<TransferRow*> out;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto* row = qobject_cast<TransferRow*>(rowsLayout_->itemAt(i)->widget())) {
            out.append(row);
        }
    }
    return out;
}

void TransfersFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), qm(this).colors.line);
}

} // namespace qm
