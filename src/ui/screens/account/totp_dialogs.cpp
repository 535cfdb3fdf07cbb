/*
 * Builds the two dialogs that turn two-factor codes on and off for the account, and the small
 * widgets they draw with. Enrolment runs password, scan, codes: each step is a page that
 * showStep() builds anew, and an answer from the account actions moves it forward. Both dialogs
 * share a pattern: a busy flag blocks a second request, refresh() carries the state into the
 * widgets, and a failure becomes text through totpErrorMessage(). Each show function opens its
 * dialog as a route and awaits one bool, which the dialog sends with QmRoute::popFrom().
 */
#include "ui/screens/account/totp_dialogs.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_qr_code.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/account/account_kit.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

namespace qm {

namespace {

constexpr int kQrSize = 168;
// The narrowest width, in pixels, at which ScanLayout puts the secret beside the QR code. At 400
// the framed code takes 180 and the gap 16, which leaves 204 for the secret column.
constexpr int kSideBySide = 400;
constexpr int kCodeCell = 124;

// The one path to the clipboard for the secret, the otpauth link and the recovery codes, so a
// timed clear is scheduled for each of them. The clear gets the same clipboard and text as the
// write.
void copySecret(QWidget* context, const QString& text)
{
    auto clipboard = kitClipboard();
    auto writing = writeSecretText(clipboard, text);
    ignoreFailure(std::move(writing));
    scheduleSecretClipboardClear(clipboard, text);
    QmToasts::show(context, kitL10n(context).actionCopied());
}

QmWrappedLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QmWrappedLabel(text, [](const Qm& t) { return t.type.title(); }, parent);
    label->setAccessibleName(text);
    return label;
}

QmWrappedLabel* mutedLabel(const QString& text, QWidget* parent)
{
    return new QmWrappedLabel(text, [](const Qm& t) { return t.type.bodyMuted(); }, parent);
}

// A dialog's column: its title and body, then what the dialog adds below them.
QVBoxLayout* titledColumn(QWidget* owner, const QString& title, const QString& body)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(titleLabel(title, owner));
    column->addWidget(mutedLabel(body, owner));
    return column;
}

// The buttons at the foot of `column`, after a gap, to the right.
void addButtonsRow(QVBoxLayout* column, QWidget* parent, const QList<QWidget*>& buttons)
{
    // The buttons arrive without a parent, so moving them under the footer is what gives them an
    // owner and ties their life to the page.
    auto* footer = new QWidget(parent);
    auto* layout = new QmWrapLayout(footer, 8, Qt::AlignRight);
    for (QWidget* b : buttons) {
        b->setParent(footer);
        layout->addWidget(b);
    }
    column->addSpacing(8);
    column->addWidget(footer);
}

// Cancel and the dialog's action at the foot of `column`, named "<prefix>-cancel" and `actionName`.
std::pair<QmButton*, QmButton*> addCancelAndAction(QVBoxLayout* column, QWidget* parent, const AppLocalizations& l10n,
                                                   const QString& prefix, const QString& action, QmButtonVariant variant,
                                                   const QString& actionName)
{
    // Both buttons are returned without a handler: the caller must set what they do, and keeps the
    // pointers so that refresh() can grey them out.
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost);
    cancel->setObjectName(prefix + QStringLiteral("-cancel"));
    auto* button = new QmButton(action, variant);
    button->setObjectName(actionName);
    addButtonsRow(column, parent, {cancel, button});
    return {cancel, button};
}

// The QR code in a thin frame.
class QrFrame : public QWidget {
public:
    QrFrame(const QString& url, const QString& label, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("totp-qr"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        auto* code = new QmQrCode(url, label, kQrSize, this);
        code->setObjectName(QStringLiteral("totp-qr-code"));
        layout->addWidget(code);
        // The frame is fixed at the code plus the 6 pixel margin on both sides: 168 + 12 = 180.
        // ScanLayout relies on this, as it reads the frame's width and height rather than a size
        // hint.
        setFixedSize(kQrSize + 12, kQrSize + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qm(this).colors.line, 1));
        // Half a pixel inwards puts the one-pixel line on pixel centres, so it stays sharp and is
        // not cut at the edge: a 180 wide frame is drawn from 0.5 to 179.5.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

// The QR code beside the secret column when there is room, above it otherwise.
class ScanLayout : public QWidget {
public:
    // The children are placed by hand in resizeEvent() with no QLayout, so they must be made
    // children here for their coordinates to be relative to this widget.
    ScanLayout(QWidget* qr, QWidget* secret, QWidget* parent) : QWidget(parent), qr_(qr), secret_(secret)
    {
        qr_->setParent(this);
        secret_->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    // Must use the same break point, gap and widths as resizeEvent(), otherwise the height
    // reserved differs from the height used. At 400 the result is the taller of the QR frame (180)
    // and the secret column wrapped to 204; at 399 it is 180 + 16 plus the secret column wrapped
    // to 399.
    int heightForWidth(int width) const override
    {
        if (width >= kSideBySide) {
            return std::max(qr_->height(), secret_->heightForWidth(width - qr_->width() - 16));
        }
        return qr_->height() + 16 + secret_->heightForWidth(width);
    }
    QSize sizeHint() const override { return {kSideBySide, heightForWidth(kSideBySide)}; }
    bool sideBySide() const { return width() >= kSideBySide; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (sideBySide()) {
            qr_->move(0, 0);
            const int x = qr_->width() + 16;
            secret_->setGeometry(x, 0, width() - x, secret_->heightForWidth(width() - x));
        } else {
            // Stacked, the QR frame is centred and the secret takes the full width under it. At a
            // width of 380 the frame starts at x = (380 - 180) / 2 = 100 and the secret at y =
            // 196.
            qr_->move((width() - qr_->width()) / 2, 0);
            secret_->setGeometry(0, qr_->height() + 16, width(), secret_->heightForWidth(width()));
        }
        // The height depends on the width just given, so the parent layout is told to ask for it
        // again.
        updateGeometry();
    }

private:
    QWidget* qr_;
    QWidget* secret_;
};

// One recovery code: its position and the code.
class CodeCell : public QWidget {
public:
    CodeCell(int position, QString code, QWidget* parent) : QWidget(parent), position_(position), code_(std::move(code))
    {
        // One fixed size for all cells keeps the codes in straight columns when the wrap layout
        // breaks them into rows.
        setFixedSize(kCodeCell, 22);
        // The code is painted and not held in a label, so assistive tools can read it only through
        // this name.
        setAccessibleName(code_);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const Qm t = qm(this);
        QmTextStyle number = t.type.monoSmall();
        number.color = t.colors.inkMuted;
        // Padded to two characters, so 3 becomes " 3" and 12 stays "12". The column is as wide as
        // "00" and right-aligned, which lets the codes start at the same x for one-digit and
        // two-digit positions.
        const QString pos = QStringLiteral("%1").arg(position_, 2, 10, QLatin1Char(' '));
        const int numberWidth = textWidth(number, QStringLiteral("00"));
        paintElidedText(p, QRectF(0, 0, numberWidth, height()), number, number.color, pos, Qt::AlignRight | Qt::AlignVCenter);
        QmTextStyle strong = t.type.monoStrong();
        const int gap = textWidth(strong, QStringLiteral("  "));
        paintElidedText(p, QRectF(numberWidth + gap, 0, width() - numberWidth - gap, height()), strong, strong.color, code_,
                        Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    int position_;
    QString code_;
};

} // namespace

// Shared by both dialogs. The string check comes first because it looks at the code carried by the
// exception, while the table below it matches enum members.
QString totpErrorMessage(const AppLocalizations& l10n, const Failure& failure)
{
    // A code the program has no member for: the session itself was refused.
    if (const auto* refused = failure.as<AccountException>(); refused && refused->code() == QLatin1String("unauthenticated")) {
        return l10n.accountInvalidCredentials();
    }
    // The dialog asks for the master password and a code: a refusal of either is said as such.
    // Other refusals of the server are shown with their code.
    return failureText(l10n, failure, worded(AccountError::totpInvalid, l10n.totpCodeWrong()),
                       worded(AccountError::validationFailed, l10n.totpCodeWrong()),
                       worded(AccountError::rateLimited, l10n.accountRateLimited()),
                       worded(AccountError::network, l10n.accountNetwork()),
                       worded(AccountError::invalidCredentials, l10n.vaultUnlockWrongPassword()),
                       genericWithCode<AccountError>(l10n),
                       worded(VaultError::wrongPassword, l10n.vaultUnlockWrongPassword()));
}

// Splits the secret into groups of four for reading: "ABCDEFGHIJ" becomes "ABCD EFGH IJ". The last
// group may be shorter, and an empty secret gives an empty string. For display only: the copy
// button takes the ungrouped text.
QString groupedTotpSecret(const QString& secret)
{
    QStringList groups;
    for (int i = 0; i < secret.size(); i += 4) {
        groups.append(secret.mid(i, 4));
    }
    return groups.join(QLatin1Char(' '));
}

// --- Enrolment ---------------------------------------------------------------------------------

TotpEnrolDialog::TotpEnrolDialog(std::shared_ptr<TotpActions> actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("totp-enrol-dialog"));
    // The parent is the route that shows the dialog. It is watched because a press outside the
    // dialog's surface reaches the route and not this widget; eventFilter() handles it.
    route_ = parent;
    if (parent != nullptr) {
        parent->installEventFilter(this);
    }
    // The controllers belong to the dialog and not to a page, so the typed text can be read and
    // cleared whichever page is on show. They and the layout must exist before showStep(), which
    // uses them to build the first page.
    password_ = new QmTextController({}, this);
    code_ = new QmTextController({}, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    showStep();
}

TotpEnrolDialog::~TotpEnrolDialog()
{
    *alive_ = false;
    // Wipes the typed password however the dialog ends, for example on a cancel after a refused
    // attempt. The controller is a child object, so it still exists while this body runs.
    password_->setText(QString());
}

void TotpEnrolDialog::keyPressEvent(QKeyEvent* event)
{
    // The dialog is opened undismissible so that the codes step holds; before it, Escape closes.
    if (event->key() == Qt::Key_Escape) {
        if (step_ != Step::codes && !busy_) {
            QmRoute::popFrom(this, std::any(false));
        }
        // Accepted even when nothing closes, on the codes step or during a request, so that the
        // key does not travel on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Replaces the page with a new one for step_. Callers must first set step_, the data the page
// reads (enrolment_ or codes_) and busy_, because the page is built and refreshed at once.
void TotpEnrolDialog::showStep()
{
    if (page_) {
        // Hidden now and deleted later: the old page must not show next to the new one, and
        // deferred deletion lets a handler of one of its widgets that is still on the stack return
        // first.
        page_->hide();
        page_->deleteLater();
    }
    // These point into the page being dropped. They are cleared before the build because a step
    // need not set them all: the codes step has no field and no cancel button, and refresh() tells
    // this by the null pointers.
    field_ = nullptr;
    cancel_ = nullptr;
    next_ = nullptr;
    error_.reset();
    switch (step_) {
    case Step::password: page_ = buildPassword(); break;
    case Step::scan: page_ = buildScan(); break;
    case Step::codes: page_ = buildCodes(); break;
    }
    layout()->addWidget(page_);
    page_->show();
    refresh();
    if (field_) {
        field_->focusEditor();
    }
    refitRoute(this);
}

// Brings the current page in line with busy_, error_ and saved_. Call it after changing any of
// them, since nothing else updates the widgets. The route is refitted at the end because an error
// line can change the dialog's height.
void TotpEnrolDialog::refresh()
{
    if (field_) {
        field_->setFieldEnabled(!busy_);
        field_->setError(error_.value_or(QString()));
    }
    // Each step's buttons keep the actions given when the step was built; here they are only greyed out.
    if (cancel_) {
        cancel_->setSurfaceEnabled(!busy_);
    }
    if (next_ && step_ != Step::codes) {
        next_->setBusy(busy_);
    }
    if (next_ && step_ == Step::codes) {
        // Done follows the checkbox alone. As Escape and outside presses are also ignored on this
        // step, ticking the box is what opens the way out from within the dialog.
        next_->setSurfaceEnabled(saved_);
    }
    refitRoute(this);
}

QWidget* TotpEnrolDialog::buildPassword()
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("totp-enrol-password-step"));
    auto* column = titledColumn(page, l10n.totpEnrolTitle(), l10n.totpEnrolPasswordBody());
    // The field writes into the dialog's controller, which start() reads. Its submit handler
    // starts the same request as the Continue button.
    field_ = makePasswordField(page, QStringLiteral("totp-enrol-password"), password_, true, [this] {
        if (!busy_) {
            start();
        }
    });
    column->addWidget(field_);
    std::tie(cancel_, next_) = addCancelAndAction(column, page, l10n, QStringLiteral("totp-enrol"), l10n.actionContinue(),
                                                  QmButtonVariant::primary, QStringLiteral("totp-enrol-continue"));
    cancel_->setOnPressed([this] { QmRoute::popFrom(this, std::any(false)); });
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The same holds for confirm() and run() below.
    next_->setOnPressed([this] { start(); });
    return page;
}

QWidget* TotpEnrolDialog::buildScan()
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("totp-enrol-scan-step"));
    auto* column = titledColumn(page, l10n.totpEnrolTitle(), l10n.totpEnrolBody());
    // start() stores the enrolment before it switches to this step; the empty default merely keeps
    // the build valid without one.
    const TotpEnrolment enrolment = enrolment_.value_or(TotpEnrolment{});

    auto* secretColumn = new QWidget(page);
    auto* secretLayout = new QVBoxLayout(secretColumn);
    secretLayout->setContentsMargins(0, 0, 0, 0);
    secretLayout->setSpacing(6);
    secretLayout->addWidget(new QmWrappedLabel(l10n.totpSecret(), [](const Qm& t) { return t.type.label(); }, secretColumn));
    auto* secret = new QmSelectableText(groupedTotpSecret(enrolment.secret), [](const Qm& t) { return t.type.mono(); }, secretColumn);
    secret->setObjectName(QStringLiteral("totp-secret"));
    secret->setAccessibleName(l10n.totpSecret());
    secretLayout->addWidget(secret);
    auto* copyRow = new QHBoxLayout();
    copyRow->setSpacing(8);
    auto* copy = new QmButton(l10n.actionCopy(), QmButtonVariant::secondary, secretColumn);
    copy->setObjectName(QStringLiteral("totp-copy-secret"));
    copy->setIcon(QmIcons::copy());
    copy->setSmall(true);
    // The handler holds its own copy of the raw secret, without the spaces of the grouped label,
    // so what is pasted is the secret exactly as received.
    const QString rawSecret = enrolment.secret;
    copy->setOnPressed([this, rawSecret] { copySecret(this, rawSecret); });
    copyRow->addWidget(copy);
    auto* link = new QmButton(l10n.totpOtpauth(), QmButtonVariant::secondary, secretColumn);
    link->setObjectName(QStringLiteral("totp-copy-otpauth"));
    link->setIcon(QmIcons::linkPlus());
    link->setSmall(true);
    link->setToolTip(outsideTip(enrolment.otpauthUrl));
    const QString url = enrolment.otpauthUrl;
    link->setOnPressed([this, url] { copySecret(this, url); });
    copyRow->addWidget(link);
    copyRow->addStretch(1);
    secretLayout->addLayout(copyRow);
    secretLayout->addStretch(1);
    column->addWidget(new ScanLayout(new QrFrame(enrolment.otpauthUrl, l10n.totpOtpauth(), page), secretColumn, page));

    field_ = makeCodeField(page, QStringLiteral("totp-enrol-code"), l10n.fieldTotp(), code_, true, [this] {
        if (!busy_) {
            confirm();
        }
    });
    column->addWidget(field_);
    std::tie(cancel_, next_) = addCancelAndAction(column, page, l10n, QStringLiteral("totp-enrol"), l10n.actionVerify(),
                                                  QmButtonVariant::primary, QStringLiteral("totp-enrol-verify"));
    cancel_->setOnPressed([this] { QmRoute::popFrom(this, std::any(false)); });
    next_->setOnPressed([this] { confirm(); });
    return page;
}

QWidget* TotpEnrolDialog::buildCodes()
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("totp-enrol-codes-step"));
    auto* column = titledColumn(page, l10n.totpCodesTitle(), l10n.totpCodesBody());
    auto* panel = new AccountBox(page);
    panel->setObjectName(QStringLiteral("totp-codes"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(14, 12, 14, 12);
    auto* cells = new QWidget(panel);
    auto* wrap = new QmWrapLayout(cells, 16, Qt::AlignLeft);
    for (int i = 0; i < codes_.size(); ++i) {
        // Positions are shown from 1, so the code at index 0 is numbered 1.
        wrap->addWidget(new CodeCell(i + 1, codes_.at(i), cells));
    }
    panelLayout->addWidget(cells);
    column->addWidget(panel);
    auto* copyAll = new QmButton(l10n.actionCopyAll(), QmButtonVariant::secondary, page);
    copyAll->setObjectName(QStringLiteral("totp-copy-codes"));
    copyAll->setIcon(QmIcons::copy());
    copyAll->setSmall(true);
    // One code per line, in the order shown and without the position numbers.
    const QString joined = codes_.join(QLatin1Char('\n'));
    copyAll->setOnPressed([this, joined] { copySecret(this, joined); });
    auto* copyRow = new QHBoxLayout();
    copyRow->addWidget(copyAll);
    copyRow->addStretch(1);
    column->addLayout(copyRow);
    // The box starts from saved_, and each change goes through refresh(), which switches Done on
    // or off. Unticking it locks the dialog again.
    auto* check = new QmCheckbox(saved_, [this](bool on) {
        saved_ = on;
        refresh();
    }, l10n.totpCodesSavedCheck(), page);
    check->setObjectName(QStringLiteral("totp-codes-saved"));
    check->setAccessibleName(l10n.totpCodesSavedCheck());
    column->addWidget(check);
    next_ = new QmButton(l10n.actionDone(), QmButtonVariant::primary);
    next_->setObjectName(QStringLiteral("totp-enrol-done"));
    // Closes only once the codes are said to be saved: refresh() switches it on then.
    next_->setOnPressed([this] { QmRoute::popFrom(this, std::any(true)); });
    addButtonsRow(column, page, {next_});
    return page;
}

// Sends the password and, if it is accepted, moves on to the scan step. An empty password is
// refused here with the wrong-password text, before busy_ is set and without a request.
QCoro::Task<> TotpEnrolDialog::start()
{
    if (busy_ || !actions_) {
        co_return;
    }
    // A weak reference to a flag owned by the dialog: it expires when the dialog is destroyed. The
    // callbacks below use `this`, so the guard built from it has to go with them into settle().
    std::weak_ptr<bool> alive = alive_;
    const QString password = password_->text();
    if (password.isEmpty()) {
        error_ = kitL10n(this).vaultUnlockWrongPassword();
        refresh();
        co_return;
    }
    busy_ = true;
    error_.reset();
    refresh();
    auto enabling = actions_->enable(password);
    auto settling = settle([alive] { return !alive.expired(); }, std::move(enabling),
                           [this](TotpEnrolment started) {
                               // Order matters: busy_ is cleared and the enrolment stored before
                               // showStep(), or the scan page would be built without its secret
                               // and with its field disabled. The password has done its work and
                               // is wiped at once; after a failure it stays in the field for
                               // another try.
                               busy_ = false;
                               password_->setText(QString());
                               enrolment_ = std::move(started);
                               step_ = Step::scan;
                               showStep();
                           },
                           [this](const Failure& failure) { failed(failure); });
    co_await settling;
}

QCoro::Task<> TotpEnrolDialog::confirm()
{
    if (busy_ || !actions_) {
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    const QString code = code_->text();
    // Only the length is checked here: "12345" is refused without a request, while any six
    // characters are sent and left to the action to judge.
    if (code.size() != 6) {
        error_ = kitL10n(this).totpCodeWrong();
        refresh();
        co_return;
    }
    busy_ = true;
    error_.reset();
    refresh();
    auto confirming = actions_->confirm(code);
    auto settling = settle([alive] { return !alive.expired(); }, std::move(confirming),
                           [this](QStringList codes) {
                               busy_ = false;
                               // The recovery codes must be in place before showStep(), as
                               // buildCodes() makes one cell per entry and joins them for the copy
                               // button.
                               codes_ = std::move(codes);
                               step_ = Step::codes;
                               showStep();
                           },
                           [this](const Failure& failure) { failed(failure); });
    co_await settling;
}

// Closes the dialog on a press outside its surface, under the same conditions as Escape: not on
// the codes step, where the recovery codes would be lost from view, and not while a request runs.
bool TotpEnrolDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == route_ && event->type() == QEvent::MouseButtonPress && step_ != Step::codes && !busy_) {
        auto* route = dynamic_cast<QmRoute*>(route_.data());
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QWidget* surface = route != nullptr ? static_cast<const QWidget*>(route->surface()) : nullptr;
        // The press position is in the route's coordinates, as the route is the watched object.
        // Without a surface to compare with, any press on the route counts as outside.
        if (surface == nullptr || !surface->geometry().contains(at)) {
            QmRoute::popFrom(this, std::any(false));
            // The press is used up by closing, so the route does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Common end of a failed start() or confirm(). It refreshes the page instead of rebuilding it, so
// the step and the typed text remain and the user can try again.
void TotpEnrolDialog::failed(const Failure& failure)
{
    busy_ = false;
    error_ = totpErrorMessage(kitL10n(this), failure);
    refresh();
}

QCoro::Task<bool> showTotpEnrolDialog(QWidget* context, providers::ProviderContainer& container)
{
    auto actions = container.read(totpActionsProvider);
    QmDialogOptions options;
    options.maxWidth = 520;
    // The route itself must not close the dialog, since it knows nothing of the steps. The
    // dialog's own key handler and event filter allow closing before the codes step.
    options.dismissible = false;
    QmRouteBuilder builder = [actions](QmRoute& route) -> QWidget* { return new TotpEnrolDialog(actions, &route); };
    auto shown = showQmDialog<bool>(context, builder, options);
    const std::optional<bool> done = co_await shown;
    // True comes from the Done button alone. Cancel, Escape and an outside press give false, and
    // so does a close that carries no result.
    co_return done.value_or(false);
}

// --- Disabling ---------------------------------------------------------------------------------

TotpDisableDialog::TotpDisableDialog(std::shared_ptr<TotpActions> actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("totp-disable-dialog"));
    const AppLocalizations& l10n = kitL10n(parent);
    auto* column = titledColumn(this, l10n.totpDisableTitle(), l10n.totpDisableBody());
    column->setContentsMargins(24, 24, 24, 20);
    // No controller is passed for either field, so run() reads the text from the fields
    // themselves. The password field gets an empty submit handler; the code field's handler starts
    // the request.
    password_ = makePasswordField(this, QStringLiteral("totp-disable-password"), nullptr, true, {});
    column->addWidget(password_);
    code_ = makeCodeField(this, QStringLiteral("totp-disable-code"), l10n.fieldTotp(), nullptr, false, [this] {
        if (!busy_) {
            run();
        }
    });
    column->addWidget(code_);
    std::tie(cancel_, disable_) = addCancelAndAction(column, this, l10n, QStringLiteral("totp-disable"), l10n.actionDisable(),
                                                     QmButtonVariant::danger, QStringLiteral("totp-disable-confirm"));
    // Kept for the dialog's life: refresh() greys them out while the change runs.
    cancel_->setOnPressed([this] { QmRoute::popFrom(this, std::any(false)); });
    disable_->setOnPressed([this] { run(); });
    // Last in the constructor because refresh() uses both fields and both buttons without null
    // checks.
    refresh();
}

TotpDisableDialog::~TotpDisableDialog()
{
    *alive_ = false;
}

void TotpDisableDialog::refresh()
{
    password_->setFieldEnabled(!busy_);
    code_->setFieldEnabled(!busy_);
    password_->setError(passwordError_.value_or(QString()));
    code_->setError(codeError_.value_or(QString()));
    cancel_->setSurfaceEnabled(!busy_);
    disable_->setBusy(busy_);
    refitRoute(this);
}

// Sends password and code together as one proof. Both earlier errors are cleared first, so a
// second attempt does not show a message from the one before.
QCoro::Task<> TotpDisableDialog::run()
{
    if (busy_ || !actions_) {
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    busy_ = true;
    passwordError_.reset();
    codeError_.reset();
    refresh();
    TotpDisableProof proof;
    proof.code = code_->text();
    proof.password = password_->text();
    auto disabling = actions_->disable(proof);
    auto settling = settle(
        alive, std::move(disabling), [this] { QmRoute::popFrom(this, std::any(true)); },
        [this](const Failure& caught) {
            busy_ = false;
            const QString message = totpErrorMessage(kitL10n(this), caught);
            // The exception's type picks the field: a vault exception is shown at the password,
            // everything else, a network failure included, at the code.
            if (caught.as<VaultException>()) {
                passwordError_ = message;
            } else {
                codeError_ = message;
            }
            refresh();
        });
    co_await settling;
}

QCoro::Task<bool> showTotpDisableDialog(QWidget* context, providers::ProviderContainer& container)
{
    auto actions = container.read(totpActionsProvider);
    QmDialogOptions options;
    options.maxWidth = 420;
    QmRouteBuilder builder = [actions](QmRoute& route) -> QWidget* { return new TotpDisableDialog(actions, &route); };
    auto shown = showQmDialog<bool>(context, builder, options);
    const std::optional<bool> done = co_await shown;
    // True means that the change went through; Cancel or a close without a result gives false.
    co_return done.value_or(false);
}

} // namespace qm
