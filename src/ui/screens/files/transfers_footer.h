#pragma once

// The strip under the files listing with the newest uploads and downloads of the pane's browser:
// progress, sizes or the failure, and a cancel button while one runs.

#include "core/contracts/pane_sftp_browser.h"
#include "core/observable.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class QVariantAnimation;

namespace qm {

class QmIconButton;

class TransferRow : public QWidget {
    Q_OBJECT
public:
    explicit TransferRow(SftpTransfer transfer, QWidget* parent = nullptr);

    void setTransfer(const SftpTransfer& transfer);
    const SftpTransfer& transfer() const { return transfer_; }
    // done / total clamped to 0..1; 0 without a total.
    static double fractionOf(const SftpTransfer& transfer);
    // The bar as drawn now (it moves towards fractionOf over 160 ms).
    double shownFraction() const { return shown_; }
    // The error text, else "done / total".
    QString statusText() const;
    QColor barColor() const;
    QmIconButton* cancelButton() const { return cancel_; }

    QSize sizeHint() const override { return {200, 34}; }

Q_SIGNALS:
    void cancelPressed(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool running() const;

    SftpTransfer transfer_;
    QmIconButton* cancel_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    double shown_ = 0;
};

class TransfersFooter : public QWidget {
    Q_OBJECT
public:
    explicit TransfersFooter(PaneSftpBrowser& browser, QWidget* parent = nullptr);

    static constexpr int shownCount = 4;
    static constexpr int statusWidth = 84;
    // The rows shown, top to bottom.
    QList<TransferRow*> rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild(const std::vector<SftpTransfer>& transfers);

    PaneSftpBrowser& browser_;
    QVBoxLayout* rowsLayout_ = nullptr;
    QMap<QString, QPointer<TransferRow>> rows_;
    Subscription sub_;
};

} // namespace qm
