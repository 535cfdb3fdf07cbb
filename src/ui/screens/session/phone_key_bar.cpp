#include "ui/screens/session/phone_key_bar.h"

#include "core/contracts/terminal_model.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/state/providers.h"
#include "ui/screens/session/terminal_upload.h"
#include "ui/state/file_picking.h"
#include "ui/screens/session/key_bar_customise_sheet.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>

namespace qm {

void retireView(QWidget* view)
{
    if (view == nullptr) {
        return;
    }
    view->hide();
    if (QWidget* parent = view->parentWidget(); parent && parent->layout()) {
        parent->layout()->removeWidget(view);
    }
    view->deleteLater();
}

QString keyBarLabel(const AppLocalizations& l10n, const KeyBarKey& key)
{
    if (key.hint == QLatin1String("enter")) {
        return l10n.keyBarEnter();
    }
    if (key.hint == QLatin1String("delete")) {
        return l10n.keyBarDelete();
    }
    if (key.hint == QLatin1String("paste")) {
        return l10n.actionPaste();
    }
    if (key.hint == QLatin1String("file")) {
        return l10n.keyBarFile();
    }
    return key.label;
}

namespace KeyBarIcons {

#define QM_STROKED_ICON(name, data)                                         \
    QmIcon name()                                                           \
    {                                                                       \
        static const QmIcon icon = QmIcon::stroked(QStringLiteral(data));   \
        return icon;                                                        \
    }

QM_STROKED_ICON(arrowLeft, "M19 12H5M11 6l-6 6 6 6")
QM_STROKED_ICON(arrowRight, "M5 12h14M13 6l6 6-6 6")
QM_STROKED_ICON(keyboard, "M3 6h18v12H3zM7 10h.01M11 10h.01M15 10h.01M8 14h8")
QM_STROKED_ICON(shortText, "M4 9h16M4 15h10")
QM_STROKED_ICON(tune, "M4 7h9M17 7h3M15 5v4M4 17h3M11 17h9M9 15v4")
QM_STROKED_ICON(dragHandle, "M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01")
QM_STROKED_ICON(uploadFile, "M14 3H6v18h12V7zM14 3v4h4M12 17v-6M9 14l3-3 3 3")
QM_STROKED_ICON(returnKey, "M20 5v7H5M9 8l-4 4 4 4")
QM_STROKED_ICON(refresh, "M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7")
QM_STROKED_ICON(textIncrease, "M3 19l5-14 5 14M5 14h6M17 9v6M14 12h6")
QM_STROKED_ICON(textDecrease, "M3 19l5-14 5 14M5 14h6M14 12h6")
QM_STROKED_ICON(fontSize, "M4 7V5h10v2M9 5v14M7 19h4M14 12v-1h6v1M17 11v8M16 19h2")
QM_STROKED_ICON(stop, "M6 6h12v12H6z")
QM_STROKED_ICON(devices, "M4 16V6h14v2M2 19h12M16 10h6v10h-6zM19 17h.01")
QM_STROKED_ICON(moreVertical, "M12 5h.01M12 12h.01M12 19h.01")
QM_STROKED_ICON(upload, "M12 16V4M7 9l5-5 5 5M5 20h14")
QM_STROKED_ICON(folder, "M3 6h6l2 2h10v11H3z")
QM_STROKED_ICON(error, "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 8v4M12 16h.01")

#undef QM_STROKED_ICON

} // namespace KeyBarIcons

QmIcon keyBarIcon(const KeyBarKey& key)
{
    if (key.id == QLatin1String("left")) {
        return KeyBarIcons::arrowLeft();
    }
    if (key.id == QLatin1String("right")) {
        return KeyBarIcons::arrowRight();
    }
    if (key.id == QLatin1String("up")) {
        return QmIcons::arrowUp();
    }
    if (key.id == QLatin1String("down")) {
        return QmIcons::arrowDown();
    }
    if (key.id == QLatin1String("enter")) {
        return KeyBarIcons::returnKey();
    }
    if (key.id == QLatin1String("paste")) {
        return QmIcons::paste();
    }
    if (key.id == QLatin1String("file")) {
        return KeyBarIcons::uploadFile();
    }
    return {};
}

// ---- Sheet row -------------------------------------------------------------------------------

PhoneSheetRow::PhoneSheetRow(QmIcon icon, QString label, bool danger, QWidget* parent)
    : QmInteractive(parent), icon_(std::move(icon)), label_(std::move(label)), danger_(danger)
{
    setSemanticLabel(label_);
    setBorderRadius(0);
}

void PhoneSheetRow::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm q = qm(this);
    if (state.pressed) {
        p.fillRect(rect(), q.colors.pressed());
    } else if (state.hovered) {
        p.fillRect(rect(), q.colors.hover());
    }
    const QColor iconColor = danger_ ? q.colors.danger : q.colors.inkMuted;
    const QColor textColor = danger_ ? q.colors.danger : q.colors.ink;
    const int side = 20;
    icon_.paint(p, QRectF(16, (height() - side) / 2.0, side, side), iconColor);
    paintElidedText(p, QRectF(16 + side + 12, 0, width() - (16 + side + 12) - 16, height()), q.type.body(), textColor,
                    label_, Qt::AlignVCenter | Qt::AlignLeft);
}

// ---- Upload ----------------------------------------------------------------------------------

const providers::Provider<TerminalUploadAction> terminalUploadProvider{
    "terminalUpload", [](providers::Ref& ref) -> TerminalUploadAction {
        const SftpFactory sftpFor = ref.read(sftpFactoryProvider);
        const std::shared_ptr<FilePickers> pickers = ref.read(filePickersProvider);
        return [sftpFor, pickers](QWidget* context, TerminalSessionPtr session) {
            return runTerminalUpload(context, std::move(session), sftpFor, pickers);
        };
    }};

QCoro::Task<> importFileToTerminal(QWidget* context, providers::ProviderContainer& container, TerminalSessionPtr session)
{
    const TerminalUploadAction action = container.read(terminalUploadProvider);
    if (action) {
        co_await action(context, std::move(session));
    }
}

// ---- Key cap ---------------------------------------------------------------------------------

namespace {

constexpr int kCapMinWidth = 44;
constexpr int kCapHeight = 34;
constexpr int kChipHeight = 32;
constexpr int kCapPad = 10;
constexpr int kIconSide = 18;
constexpr int kCheckSide = 12;

} // namespace

KeyBarKeyCap::KeyBarKeyCap(KeyBarKey key, Look look, QWidget* parent) : QmInteractive(parent), key_(std::move(key)), look_(look)
{
    setSemanticLabel(keyBarLabel(kitL10n(this), key_));
    setBorderRadius(6);
}

void KeyBarKeyCap::showEvent(QShowEvent* event)
{
    // The catalogue of the window the cap ends up in.
    setSemanticLabel(keyBarLabel(kitL10n(this), key_));
    updateGeometry();
    QmInteractive::showEvent(event);
}

void KeyBarKeyCap::setMuted(bool muted)
{
    if (muted_ != muted) {
        muted_ = muted;
        updateGeometry();
        update();
    }
}

QSize KeyBarKeyCap::sizeHint() const
{
    const Qm q = qm(this);
    int content = kIconSide;
    if (keyBarIcon(key_).isNull()) {
        content = textWidth(q.type.mono(), keyBarLabel(kitL10n(this), key_));
    }
    int width = std::max(kCapMinWidth, content + 2 * kCapPad);
    if (look_ == Look::chip && muted_) {
        width += kCheckSide + 4;
    }
    return {width, look_ == Look::chip ? kChipHeight : kCapHeight};
}

void KeyBarKeyCap::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm q = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool latched = isSelected() && look_ == Look::bar;
    QRectF cap = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = q.colors.raised;
    QColor border = q.colors.line;
    QColor ink = q.colors.ink;
    if (latched) {
        fill = q.colors.accent;
        border = q.colors.accent;
        ink = q.colors.onAccent;
    } else if (muted_) {
        fill = Qt::transparent;
        border = q.colors.line;
        ink = q.colors.inkMuted;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(cap, 6, 6);
    if (state.pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(q.colors.pressed());
        p.drawRoundedRect(cap, 6, 6);
    } else if (state.hovered && !muted_) {
        p.setPen(Qt::NoPen);
        p.setBrush(q.colors.hover());
        p.drawRoundedRect(cap, 6, 6);
    }
    QRectF content = cap.adjusted(kCapPad - 2, 0, -(kCapPad - 2), 0);
    if (look_ == Look::chip && muted_) {
        const QRectF check(content.right() - kCheckSide, cap.center().y() - kCheckSide / 2.0, kCheckSide, kCheckSide);
        QmIcons::check().paint(p, check, q.colors.inkMuted);
        content.setRight(check.left() - 2);
    }
    const QmIcon icon = keyBarIcon(key_);
    if (!icon.isNull()) {
        icon.paint(p, QRectF(content.center().x() - kIconSide / 2.0, content.center().y() - kIconSide / 2.0, kIconSide, kIconSide), ink);
    } else {
        paintElidedText(p, content, q.type.mono(), ink, keyBarLabel(kitL10n(this), key_), Qt::AlignCenter);
    }
}

// ---- The bar ---------------------------------------------------------------------------------

namespace {

// The customise chip: the cap shape holding a tuning icon.
class CustomizeChip : public QmInteractive {
public:
    using QmInteractive::QmInteractive;
    QSize sizeHint() const override { return {kCapMinWidth, kCapHeight}; }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const Qm q = qm(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF cap = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(q.colors.line, 1));
        p.setBrush(state.pressed ? q.colors.pressed() : state.hovered ? q.colors.hover() : QColor(Qt::transparent));
        p.drawRoundedRect(cap, 6, 6);
        KeyBarIcons::tune().paint(p, QRectF(cap.center().x() - kIconSide / 2.0, cap.center().y() - kIconSide / 2.0,
                                            kIconSide, kIconSide), q.colors.inkMuted);
    }
};

} // namespace

PhoneKeyBar::PhoneKeyBar(providers::ProviderContainer& container, TerminalSessionPtr session, TerminalInputMode mode,
                         std::function<void()> toggleInputMode, QWidget* parent)
    : QWidget(parent), container_(container), session_(std::move(session)), mode_(mode), toggle_(std::move(toggleInputMode))
{
    setObjectName(QStringLiteral("phone-key-bar"));
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 1);
    row->setSpacing(2);

    // A long press anywhere in the key area, between keys too, opens the customise sheet.
    area_ = new QmInteractive(this);
    area_->setObjectName(QStringLiteral("key-bar-keys"));
    area_->setFocusable(false);
    area_->setShowFocusRing(false);
    area_->setIsButton(false);
    area_->setHoverCursor(Qt::ArrowCursor);
    area_->setOnLongPress([this] { openCustomizeSheet(); });
    areaLayout_ = new QHBoxLayout(area_);
    areaLayout_->setContentsMargins(0, 0, 0, 0);
    areaLayout_->setSpacing(0);
    area_->installEventFilter(this);
    row->addWidget(area_, 1);

    modeButton_ = new QmIconButton(KeyBarIcons::keyboard(), QString(), this);
    modeButton_->setObjectName(QStringLiteral("key-bar-input-mode"));
    modeButton_->setSize(40);
    // The bar types into the terminal: a tap on it never takes the terminal's keyboard focus.
    modeButton_->setFocusable(false);
    modeButton_->setOnPressed([this] {
        if (toggle_) {
            toggle_();
        }
    });
    row->addWidget(modeButton_);
    refreshModeButton();

    keysSub_ = container_.listen(keyBarKeysProvider, [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

PhoneKeyBar::~PhoneKeyBar()
{
    *alive_ = false;
}

QSize PhoneKeyBar::sizeHint() const
{
    return {360, barHeight};
}

void PhoneKeyBar::paintEvent(QPaintEvent*)
{
    const Qm q = qm(this);
    QPainter p(this);
    p.fillRect(rect(), q.colors.surface);
    p.fillRect(QRect(0, 0, width(), 1), q.colors.line);
}

void PhoneKeyBar::setSession(TerminalSessionPtr session)
{
    session_ = std::move(session);
}

void PhoneKeyBar::setInputMode(TerminalInputMode mode)
{
    if (mode_ != mode) {
        mode_ = mode;
        refreshModeButton();
    }
}

void PhoneKeyBar::refreshModeButton()
{
    const AppLocalizations& l10n = kitL10n(this);
    if (mode_ == TerminalInputMode::composition) {
        modeButton_->setIcon(KeyBarIcons::keyboard());
        modeButton_->setIconTooltip(l10n.inputModeDirect());
    } else {
        modeButton_->setIcon(KeyBarIcons::shortText());
        modeButton_->setIconTooltip(l10n.inputModeComposition());
    }
}

void PhoneKeyBar::rebuild()
{
    const std::vector<KeyBarKey> keys = container_.read(keyBarKeysProvider);
    retireView(scroll_);
    scroll_ = nullptr;
    retireView(hint_);
    hint_ = nullptr;
    caps_.clear();
    chip_ = nullptr;
    const AppLocalizations& l10n = kitL10n(this);

    if (keys.empty()) {
        hint_ = new QmElidedLabel(l10n.keyBarEmptyHint(), [](const Qm& q) { return q.type.smallMuted(); }, area_);
        hint_->setObjectName(QStringLiteral("key-bar-empty"));
        hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        areaLayout_->addWidget(hint_, 1);
        return;
    }

    scroll_ = new QScrollArea(area_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* strip = new QWidget();
    strip->setAutoFillBackground(false);
    auto* keysRow = new QHBoxLayout(strip);
    keysRow->setContentsMargins(2, 4, 4, 4);
    keysRow->setSpacing(4);
    for (const KeyBarKey& key : keys) {
        auto* cap = new KeyBarKeyCap(key, KeyBarKeyCap::Look::bar, strip);
        cap->setObjectName(QStringLiteral("keybar-") + key.id);
        cap->setFocusable(false);
        cap->setOnTap([this, key] { press(key); });
        cap->setOnLongPress([this] { openCustomizeSheet(); });
        keysRow->addWidget(cap);
        caps_.append(cap);
    }
    auto* chip = new CustomizeChip(strip);
    chip->setObjectName(QStringLiteral("key-bar-customize"));
    chip->setFocusable(false);
    chip->setSemanticLabel(l10n.keyBarCustomize());
    chip->setTooltip(l10n.keyBarCustomize());
    chip->setOnTap([this] { openCustomizeSheet(); });
    keysRow->addWidget(chip);
    keysRow->addStretch(1);
    chip_ = chip;
    scroll_->setWidget(strip);
    // The scroll area paints the viewport; the bar's own surface shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    areaLayout_->addWidget(scroll_, 1);
    areaLayout_->addStretch(0);
    // Swiped on a touch screen; a pointer's clicks stay taps on the keys.
    QScroller::grabGesture(scroll_->viewport(), QScroller::TouchGesture);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { fitKeys(); });
    refreshLatches();
    fitKeys();
}

bool PhoneKeyBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_ && event->type() == QEvent::Resize) {
        fitKeys();
    }
    return QWidget::eventFilter(watched, event);
}

void PhoneKeyBar::fitKeys()
{
    if (scroll_ == nullptr || scroll_->widget() == nullptr) {
        return;
    }
    scroll_->widget()->layout()->activate();
    const int room = area_->width();
    const int offset = scroll_->horizontalScrollBar()->value();
    int end = 0;
    for (QmInteractive* item : items()) {
        const int right = item->geometry().right() + 1 - offset;
        if (right > room) {
            break;
        }
        end = right;
    }
    // Every key fits: the strip takes the whole room.
    const bool all = !items().isEmpty() && items().last()->geometry().right() + 1 - offset <= room;
    scroll_->setMaximumWidth(all || end <= 0 ? QWIDGETSIZE_MAX : end);
}

QList<QmInteractive*> PhoneKeyBar::items() const
{
    QList<QmInteractive*> out;
    for (KeyBarKeyCap* cap : caps_) {
        out.append(cap);
    }
    if (chip_ != nullptr) {
        out.append(chip_);
    }
    return out;
}

KeyBarKeyCap* PhoneKeyBar::keyItem(const QString& id) const
{
    for (KeyBarKeyCap* cap : caps_) {
        if (cap->key().id == id) {
            return cap;
        }
    }
    return nullptr;
}

void PhoneKeyBar::refreshLatches()
{
    for (KeyBarKeyCap* cap : caps_) {
        const KeyBarKind kind = cap->key().kind;
        cap->setSelected((kind == KeyBarKind::ctrl && ctrl_) || (kind == KeyBarKind::alt && alt_));
    }
}

void PhoneKeyBar::press(const KeyBarKey& key)
{
    switch (key.kind) {
    case KeyBarKind::text:
        sendText(QString::fromLatin1(key.sequence));
        return;
    case KeyBarKind::ctrl:
        ctrl_ = !ctrl_;
        refreshLatches();
        return;
    case KeyBarKind::alt:
        alt_ = !alt_;
        refreshLatches();
        return;
    case KeyBarKind::paste:
        paste();
        return;
    case KeyBarKind::upload:
        importFileToTerminal(this, container_, session_);
        return;
    }
}

bool PhoneKeyBar::typeLatched(const QString& text)
{
    if ((!ctrl_ && !alt_) || text.isEmpty()) {
        return false;
    }
    sendText(text);
    return true;
}

void PhoneKeyBar::sendText(QString text)
{
    if (ctrl_ && text.size() == 1) {
        const QString lower = text.toLower();
        if (lower.at(0) >= QLatin1Char('a') && lower.at(0) <= QLatin1Char('z')) {
            text = QString::fromLatin1(keyBarCtrl(lower));
        }
    }
    if (alt_) {
        text.prepend(QChar(0x1b));
    }
    if (session_) {
        session_->sendText(text);
    }
    if (ctrl_ || alt_) {
        ctrl_ = false;
        alt_ = false;
        refreshLatches();
    }
}

QCoro::Task<> PhoneKeyBar::paste()
{
    const std::shared_ptr<bool> alive = alive_;
    const TerminalSessionPtr session = session_;
    const std::shared_ptr<Clipboard> clipboard = kitClipboard();
    if (!clipboard || !session) {
        co_return;
    }
    std::optional<QString> text;
    auto read = clipboard->readText();
    auto settling = settle([alive] { return *alive; }, std::move(read), [&text](auto got) { text = std::move(got); },
                           [](const Failure& failure) { traceDropped("phone_key_bar paste", failure); });
    const bool shown = co_await settling;
    if (!shown || !text || text->isEmpty()) {
        co_return;
    }
    // Through the terminal, like the pane's own paste: bracketed when the host asked for it, so
    // that pasted lines are not run one by one. The terminal's output goes to the session, which
    // drops it while not connected.
    session->terminal().paste(*text);
}

QCoro::Task<> PhoneKeyBar::openCustomizeSheet()
{
    co_await showKeyBarCustomizeSheet(this, container_);
}

} // namespace qm
