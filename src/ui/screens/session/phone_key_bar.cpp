/*
 * Turns taps on a row of key caps into text for a terminal session. A tap ends in press(), which
 * sends text, flips a latch, pastes or starts an upload; sendText() applies the Ctrl and Alt
 * latches and then releases them, and typeLatched() takes keyboard text down the same path.
 * rebuild() makes the widgets anew from keyBarKeysProvider when the key list changes, while the
 * latches live in the bar and are shown again on the new caps. fitKeys() runs last, because it
 * measures the caps and the chip that rebuild() has just placed.
 */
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

// ---- Upload ----------------------------------------------------------------------------------

const providers::Provider<TerminalUploadAction> terminalUploadProvider{
    "terminalUpload", [](providers::Ref& ref) -> TerminalUploadAction {
        // Both are read while the provider is being built and copied into the action, so the
        // action never touches ref when it runs later.
        const SftpFactory sftpFor = ref.read(sftpFactoryProvider);
        const std::shared_ptr<FilePickers> pickers = ref.read(filePickersProvider);
        return [sftpFor, pickers](QWidget* context, TerminalSessionPtr session) {
            return runTerminalUpload(context, std::move(session), sftpFor, pickers);
        };
    }};

// Reads the provider on every call, so an installed replacement is picked up. An empty action
// makes this a no-op. The action sits in the coroutine's frame, which keeps it alive across the
// await.
QCoro::Task<> importFileToTerminal(QWidget* context, providers::ProviderContainer& container, TerminalSessionPtr session)
{
    const TerminalUploadAction action = container.read(terminalUploadProvider);
    if (action) {
        co_await action(context, std::move(session));
    }
}

// ---- The bar ---------------------------------------------------------------------------------

namespace {

// The customise chip: the cap shape holding a tuning icon.
class CustomizeChip : public QmInteractive {
public:
    using QmInteractive::QmInteractive;
    QSize sizeHint() const override { return {KeyBarKeyCap::kMinWidth, KeyBarKeyCap::kHeight}; }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const Qm q = qm(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, because a pen of width 1 is centred on its path: at width
        // 40 the path runs from 0.5 to 39.5 and the stroke fills pixels 0 to 39 without being
        // clipped.
        const QRectF cap = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(q.colors.line, 1));
        p.setBrush(state.pressed ? q.colors.pressed() : state.hovered ? q.colors.hover() : QColor(Qt::transparent));
        p.drawRoundedRect(cap, 6, 6);
        KeyBarIcons::tune().paint(p, QRectF(cap.center().x() - KeyBarKeyCap::kIconSide / 2.0, cap.center().y() - KeyBarKeyCap::kIconSide / 2.0,
                                            KeyBarKeyCap::kIconSide, KeyBarKeyCap::kIconSide), q.colors.inkMuted);
    }
};

} // namespace

PhoneKeyBar::PhoneKeyBar(providers::ProviderContainer& container, TerminalSessionPtr session, TerminalInputMode mode,
                         QWidget* parent)
    : QWidget(parent), container_(container), session_(std::move(session)), mode_(mode)
{
    setObjectName(QStringLiteral("phone-key-bar"));
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 1);
    row->setSpacing(2);

    // A long press anywhere in the key area, between keys too, opens the customise sheet.
    area_ = new QmInteractive(this);
    area_->setObjectName(QStringLiteral("key-bar-keys"));
    // Like the mode button, the key area and its keys stay out of the focus chain, so that typing
    // goes on in the terminal.
    area_->setFocusable(false);
    area_->setShowFocusRing(false);
    area_->setIsButton(false);
    area_->setHoverCursor(Qt::ArrowCursor);
    area_->setOnLongPress([this] { openCustomizeSheet(); });
    areaLayout_ = new QHBoxLayout(area_);
    areaLayout_->setContentsMargins(0, 0, 0, 0);
    areaLayout_->setSpacing(0);
    // The width available to the keys is that of area_, not of the bar, so its resizes are watched
    // in eventFilter().
    area_->installEventFilter(this);
    row->addWidget(area_, 1);

    modeButton_ = new QmIconButton(KeyBarIcons::keyboard(), QString(), this);
    modeButton_->setObjectName(QStringLiteral("key-bar-input-mode"));
    modeButton_->setSize(40);
    // The bar types into the terminal: a tap on it never takes the terminal's keyboard focus.
    modeButton_->setFocusable(false);
    // Only asks for the switch: mode_ and the icon change when the owner answers with
    // setInputMode().
    modeButton_->setOnPressed([this] { Q_EMIT inputModeToggleRequested(); });
    row->addWidget(modeButton_);
    refreshModeButton();

    // rebuild() fills area_ through areaLayout_, so both have to exist before the listener is set
    // up and the first build runs.
    keysSub_ = container_.listen(keyBarKeysProvider, [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

// A paste() still waiting for the clipboard holds its own reference to this flag, so it can read
// false after the bar is gone.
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

// Affects what is sent from now on. A paste or an upload already under way keeps the session it
// started with.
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

// The button shows the mode that a press leads to, not the current one: while composing, it
// carries the keyboard icon and the tooltip for direct typing.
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
    // caps_ and chip_ point into the view being retired, so all pointers are cleared at once;
    // items(), keyItem() and fitKeys() then see either the new widgets or none.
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
        // Lets a press through to area_, whose long press is the way to the customise sheet from
        // here, since the chip is not built for an empty bar.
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
        // The key is captured by value, because the list it comes from is gone when rebuild()
        // returns.
        cap->setOnTap([this, key] { press(key); });
        // The cap lies over area_, so it carries the same long press itself.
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
    // Needed a second time: setWidget() turns the widget's background filling on.
    strip->setAutoFillBackground(false);
    areaLayout_->addWidget(scroll_, 1);
    // Takes the room left over when fitKeys() caps the width of scroll_, which keeps the strip at
    // the left edge.
    areaLayout_->addStretch(0);
    // Swiped on a touch screen; a pointer's clicks stay taps on the keys.
    QScroller::grabGesture(scroll_->viewport(), QScroller::TouchGesture);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { fitKeys(); });
    // New caps know nothing of a latch set before the rebuild, so it is put back on them here.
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

// Caps the width of scroll_ at the right edge of the last key that fits. With caps 40 wide, a
// margin of 2 and gaps of 4, the edges are 42, 86, 130, 174 and 218; in a room of 200 the strip
// becomes 174 wide. Scrolled by 30, the fifth edge is at 188 and the strip grows to that.
void PhoneKeyBar::fitKeys()
{
    if (scroll_ == nullptr || scroll_->widget() == nullptr) {
        return;
    }
    // A strip just built has not been laid out yet; without this the items' geometry would be
    // stale.
    scroll_->widget()->layout()->activate();
    // Measured on area_, because the width of scroll_ is what this method changes.
    const int room = area_->width();
    const int offset = scroll_->horizontalScrollBar()->value();
    int end = 0;
    for (QmInteractive* item : items()) {
        // QRect::right() is the last pixel inside, so one is added to get the edge.
        const int right = item->geometry().right() + 1 - offset;
        if (right > room) {
            break;
        }
        end = right;
    }
    // Every key fits: the strip takes the whole room.
    const bool all = !items().isEmpty() && items().last()->geometry().right() + 1 - offset <= room;
    // An end of 0 or less means that no key ends inside the room, for example when the first is
    // wider than it. The cap is lifted then, since it would hide the whole strip.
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

// Null when the bar has no such key. The pointer is good until the next rebuild().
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
        // Latin-1 maps each byte to the character of the same value, so control bytes in a
        // sequence arrive unchanged.
        sendText(QString::fromLatin1(key.sequence));
        return;
    case KeyBarKind::ctrl:
        // A second tap releases the latch without sending anything. Ctrl and Alt are independent
        // and can be on together.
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
        // Nobody waits for the task: it starts at once and runs on by itself, with its own copy of
        // the session pointer.
        importFileToTerminal(this, container_, session_);
        return;
    }
}

// Empty text leaves the latches on for the next key.
bool PhoneKeyBar::typeLatched(const QString& text)
{
    if ((!ctrl_ && !alt_) || text.isEmpty()) {
        return false;
    }
    sendText(text);
    return true;
}

// Ctrl changes only a single letter from a to z, in either case; other text goes out as it is, yet
// still uses up the latch. Alt puts an escape character in front, so "b" becomes 0x1b followed by
// "b". Ctrl has to come first, as its length test would fail on text that already has the prefix.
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

// Bypasses sendText(), so the latches neither shape the pasted text nor are released by it.
QCoro::Task<> PhoneKeyBar::paste()
{
    // The bar may be destroyed during the await, so everything used afterwards is a local copy and
    // no member is touched.
    const std::shared_ptr<bool> alive = alive_;
    const TerminalSessionPtr session = session_;
    const std::shared_ptr<Clipboard> clipboard = kitClipboard();
    if (!clipboard || !session) {
        co_return;
    }
    std::optional<QString> text;
    auto read = clipboard->readText();
    // Capturing text by reference is sound because it lives in this coroutine's frame, which lasts
    // through the await below.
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

// Applies no result of its own: a changed key list reaches the bar through the listener set up in
// the constructor.
QCoro::Task<> PhoneKeyBar::openCustomizeSheet()
{
    co_await showKeyBarCustomizeSheet(this, container_);
}

} // namespace qm
