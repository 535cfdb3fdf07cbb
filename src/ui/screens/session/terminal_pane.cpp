/*
 * Joins one terminal session to the view that draws it and turns taps, keys, menus and jumps into
 * actions on that session. Link state and connect progress arrive through subscriptions and set
 * the view's dimming, its read-only state and the progress overlay; settings, font size and theme
 * changes all meet in applyConfig. Links are underlined from two inputs kept here, the pointer
 * position and the open modifier, which updateHover combines. Menu, clipboard and URL work runs in
 * coroutines that can outlive the pane, so they check a shared alive flag before touching it after
 * a wait.
 */
#include "ui/screens/session/terminal_pane.h"

#include "ui/kit/open_url.h"
#include "ui/kit/platform/desktop_url_opener.h"

#include "l10n/generated/app_localizations.h"
#include "core/contracts/terminal_model.h"
#include "ui/kit/ui_log.h"
#include "ui/state/device_settings.h"
#include "ui/state/keymap.h"
#include "ui/state/settings_controller.h"
#include "ui/screens/session/terminal_font_size_indicator.h"
#include "ui/screens/session/connect_progress_panel.h"
#include "ui/screens/session/terminal_pinch_zoom.h"
#include "ui/screens/session/terminal_search.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/kit/qm.h"
#include "ui/kit/terminal_palettes.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_menu.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTimer>
#include <QVariantAnimation>

namespace qm {

const providers::Provider<std::shared_ptr<UrlOpener>> terminalUrlOpenerProvider{
    "terminalUrlOpener", [](providers::Ref&) -> std::shared_ptr<UrlOpener> {
        // The program's own opener (installed at start-up over the platform's) when there is one.
        if (auto installed = externalUrlOpener()) {
            return installed;
        }
        return std::make_shared<DesktopUrlOpener>();
    }};

namespace {

QmIcon openInNewIcon()
{
    return QmIcon::stroked(QStringLiteral("M14 4h6v6 M20 4l-9 9 M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"));
}

QmIcon linkIcon()
{
    return QmIcon::stroked(QStringLiteral(
        "M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1 M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1"));
}

QmIcon selectAllIcon()
{
    return QmIcon::stroked(QStringLiteral("M4 4h16v16H4z M8 8h8v8H8z"));
}

// Only the hint drawn in the menu, for example "⌘C" on Apple and "Ctrl+Shift+C" elsewhere;
// handleKey decides which keys really act, so the two must be changed together.
QString shortcutHint(QChar letter)
{
    return isApplePlatform() ? QStringLiteral("⌘") + letter : QStringLiteral("Ctrl+Shift+") + letter;
}

bool isOpenModifierKey(int key)
{
    return isApplePlatform() ? key == Qt::Key_Meta : key == Qt::Key_Control;
}

bool openModifierIn(Qt::KeyboardModifiers modifiers)
{
    // Qt maps the Command key to ControlModifier on macOS.
    return (modifiers & Qt::ControlModifier) != 0;
}

// An action may have several activators and one match is enough. An event that makes no key
// combination matches nothing.
bool matches(const Keymap& keymap, AppAction action, const QKeyEvent& event)
{
    const auto combo = KeyCombo::fromEvent(event);
    if (!combo) {
        return false;
    }
    const KeyActivator pressed = combo->activator(false);
    for (const KeyActivator& activator : keymap.activatorsOf(action, isApplePlatform())) {
        if (activator == pressed) {
            return true;
        }
    }
    return false;
}

} // namespace

TerminalPane::TerminalPane(providers::ProviderContainer& container, TerminalSessionPtr session, TerminalPaneOptions options,
                           QWidget* parent)
    : QWidget(parent), container_(container), session_(std::move(session)), options_(std::move(options))
{
    setObjectName(QStringLiteral("pane-") + (session_ ? session_->id() : QString()));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The view is handed a plain pointer to the session's terminal, so setSession must hand it the
    // new one whenever session_ changes. Without a session it gets null.
    view_ = new TerminalView(session_ ? &session_->terminal() : nullptr, this);
    view_->setAccessibleName(session_ ? session_->title() : QString());
    viewOpacity_ = new QGraphicsOpacityEffect(view_);
    viewOpacity_->setOpacity(1.0);
    // The effect is switched on only while the view is dimmed or fading; at full opacity the view
    // paints directly instead of through an offscreen image.
    viewOpacity_->setEnabled(false);
    view_->setGraphicsEffect(viewOpacity_);
    viewFade_ = new QVariantAnimation(this);
    viewFade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(viewFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double value = v.toDouble();
        viewOpacity_->setOpacity(value);
        // The small margin below 1.0 treats a rounded end value as fully opaque, so the effect
        // does not stay on after a fade back to full.
        viewOpacity_->setEnabled(value < 0.999);
    });

    // Hidden, and without its fade's effect, whenever it is not shown: the effect keeps the last
    // frame it drew, an image the size of the pane, for as long as it exists.
    overlay_ = new QWidget(this);
    overlay_->setObjectName(QStringLiteral("connect-progress-overlay"));
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->hide();
    overlayFade_ = new QVariantAnimation(this);
    overlayFade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(overlayFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The effect exists only while the overlay is up, and releaseOverlay sets the pointer back
        // to null.
        if (overlayOpacity_) {
            overlayOpacity_->setOpacity(v.toDouble());
        }
    });
    connect(overlayFade_, &QVariantAnimation::finished, this, [this] {
        // The target is checked because this also runs at the end of a fade in, when the overlay
        // must stay.
        if (overlayTarget_ == 0.0) {
            releaseOverlay();
        }
    });
    panel_ = new ConnectProgressPanel(overlay_);

    // Keys are offered to the pane first; a true result means the pane has claimed the key.
    view_->keyHook = [this](QKeyEvent* event) { return handleKey(event); };
    connect(view_, &TerminalView::tapped, this, [this](TerminalCellPos cell, QMouseEvent* event) { onTap(cell, event); });
    connect(view_, &TerminalView::contextMenuRequested, this,
            [this](TerminalCellPos cell, QPoint global) { onContextMenu(cell, global); });
    connect(view_, &TerminalView::hovered, this, [this](QPointF local, Qt::KeyboardModifiers modifiers) {
        pointer_ = local;
        openModifierHeld_ = openModifierIn(modifiers);
        // With the modifier up and nothing underlined there is nothing to change, so plain pointer
        // moves skip the link lookup. A shown underline still needs the call, as that is what
        // removes it.
        if (openModifierHeld_ || hover_) {
            updateHover();
        }
    });
    connect(view_, &TerminalView::pointerLeft, this, [this] {
        pointer_.reset();
        setHover(std::nullopt);
    });
    view_->onModelChanged = [this] {
        // The text under a shown underline may have changed.
        if (hover_) {
            updateHover();
        }
    };
    connect(view_, &TerminalView::pasteRequested, this, [this] { pasteClipboard(); });
    // While text is composed elsewhere the view takes no input method input; setCompositionInput
    // keeps the same inverse relation.
    view_->setAttribute(Qt::WA_InputMethodEnabled, !options_.compositionInput);

    // The gesture starts from the effective size but writes to the device settings. The view gets
    // its new size in applyConfig, which runs when terminalFontSizeProvider notifies.
    pinch_ = new TerminalPinchZoom(view_, this,
                                   TerminalPinchZoom::Hooks{
                                       [this] { return container_.read(terminalFontSizeProvider); },
                                       [this](double size) { return container_.notifier(deviceSettingsProvider).setFontSize(size); }});
    connect(pinch_, &TerminalPinchZoom::boundReached, this, [this] {
        if (auto tick = container_.read(hapticTapProvider)) {
            tick();
        }
    });

    // The open modifier pressed or released over a resting pointer changes the underline.
    qApp->installEventFilter(this);

    providerSubs_.push_back(container_.listen(settingsProvider, [this](const auto&, const auto&) { applyConfig(); }));
    providerSubs_.push_back(container_.listen(terminalFontSizeProvider, [this](const auto&, const auto&) { applyConfig(); }));
    providerSubs_.push_back(container_.listen(terminalJumpProvider, [this](const auto&, const std::optional<TerminalJump>& jump) {
        if (jump) {
            // Put off to the event loop because consumeJump clears this same provider, which
            // should not happen inside its own notification. Being tied to this object, the call
            // is dropped if the pane is destroyed first.
            QTimer::singleShot(0, this, [this] { consumeJump(); });
        }
    }));
    connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, this, [this] { applyConfig(); });

    // Must come after the view, overlay, panel and pinch zoom are made: it applies the current
    // link state at once, and that path ends in placeOverlay, which uses all of them.
    bindSession();
    applyConfig();
    if (options_.autofocus) {
        view_->setFocus(Qt::OtherFocusReason);
    }
}

// The alive flag is shared with suspended coroutines, which hold their own reference to it and so
// can still read it once the pane is gone. The subscriptions are dropped here because their
// callbacks capture this pane.
TerminalPane::~TerminalPane()
{
    *alive_ = false;
    qApp->removeEventFilter(this);
    sessionSubs_.clear();
    providerSubs_.clear();
}

// Moves the pane to another session, or to none when null. The hover is cleared since its range
// belongs to the old terminal's text, and the configuration is applied again because a session may
// carry its own palette.
void TerminalPane::setSession(TerminalSessionPtr session)
{
    if (session == session_) {
        return;
    }
    session_ = std::move(session);
    setObjectName(QStringLiteral("pane-") + (session_ ? session_->id() : QString()));
    view_->setModel(session_ ? &session_->terminal() : nullptr);
    setHover(std::nullopt);
    bindSession();
    applyConfig();
}

void TerminalPane::setCompositionInput(bool on)
{
    const bool was = options_.compositionInput;
    options_.compositionInput = on;
    view_->setAttribute(Qt::WA_InputMethodEnabled, !on);
    // Only a change from on to off, in a pane that takes focus by itself, raises the keyboard;
    // repeated calls with off do nothing here.
    if (was && !on && options_.autofocus) {
        // Raise the software keyboard once the view takes input again.
        QTimer::singleShot(0, this, [this] {
            view_->setFocus(Qt::OtherFocusReason);
            if (QInputMethod* im = QGuiApplication::inputMethod()) {
                im->show();
            }
        });
    }
}

// Drops the old session's subscriptions before making new ones, so a pane never reacts to two
// sessions. The current values are then applied by hand, so the pane matches the session without
// waiting for its next change. With no session the last applied link state stays as it was.
void TerminalPane::bindSession()
{
    sessionSubs_.clear();
    if (!session_) {
        return;
    }
    sessionSubs_.push_back(session_->link().subscribe([this](const LinkStatus& status) { applyLink(status); }));
    sessionSubs_.push_back(session_->connectProgress().subscribe([this](const ConnectProgress&) { applyProgress(); }));
    applyLink(session_->link().value());
    applyProgress();
}

bool TerminalPane::connected() const
{
    return linkState_ == LinkState::connected;
}

// Builds the whole view configuration afresh from the settings, the theme and the session. It is
// the common handler for all of these sources, so a caller need not say what changed.
void TerminalPane::applyConfig()
{
    const AppSettings settings = container_.read(settingsProvider);
    const Qm t = qm(this);
    // The session's own palette wins over the one in the settings.
    std::optional<QString> paletteId = session_ ? session_->terminalPaletteId() : std::nullopt;
    if (!paletteId) {
        paletteId = settings.terminalPaletteId;
    }
    const QmTerminalPalette& palette = resolveTerminalPalette(paletteId, t.colors);
    TerminalViewConfig config;
    config.theme = palette.theme;
    config.fontFamily = settings.terminalFontFamily;
    config.fontSize = container_.read(terminalFontSizeProvider);
    // The default leaves 12 at the left and 8 at the top, right and bottom.
    config.padding = options_.padding.value_or(QMargins(12, 8, 8, 8));
    const TerminalViewConfig& old = view_->config();
    // The view is reconfigured only when one of these four values differs, so an unrelated
    // settings change does not disturb it. A new field in the configuration must be added to this
    // comparison, or changes to it alone will not reach the view.
    if (old.theme.slots() != config.theme.slots() || old.fontFamily != config.fontFamily || old.fontSize != config.fontSize
        || old.padding != config.padding) {
        view_->setConfig(config);
    }
    // The pane paints the theme background itself, so it is repainted too.
    update();
}

// The link state is stored first, because connected() and applyProgress both read it. Input and
// the cursor follow the connection at once, while the dimming fades.
void TerminalPane::applyLink(const LinkStatus& status)
{
    linkState_ = status.state;
    view_->setReadOnly(!connected());
    view_->setCursorShown(connected());
    // Only a session that is reconnecting or offline is dimmed; a first connect keeps full
    // opacity.
    const double target = status.state == LinkState::reconnecting || status.state == LinkState::offline ? 0.55 : 1.0;
    // Comparing with the last target, not the current opacity, lets a running fade go on when the
    // same state is reported again.
    if (target != targetOpacity_) {
        targetOpacity_ = target;
        viewFade_->stop();
        const int ms = qm(this).motion.duration(160);
        // A duration of zero means no motion, so the end state is set directly, including the
        // switch that valueChanged would otherwise have set.
        if (ms == 0) {
            viewOpacity_->setOpacity(target);
            viewOpacity_->setEnabled(target < 0.999);
        } else {
            viewOpacity_->setEnabled(true);
            viewFade_->setDuration(ms);
            // Starting from the present opacity makes a reversed fade turn round without a jump.
            // If the link returns when the view has reached 0.7, the new fade runs from 0.7 to
            // 1.0.
            viewFade_->setStartValue(viewOpacity_->opacity());
            viewFade_->setEndValue(target);
            viewFade_->start();
        }
    }
    applyProgress();
}

// Shows the connect overlay when a connection is being made and there is at least one probe to
// list. It is called for both link and progress changes, and repeated calls with the same outcome
// leave a running fade alone.
void TerminalPane::applyProgress()
{
    const bool connecting = linkState_ == LinkState::connecting || linkState_ == LinkState::reconnecting;
    // The overlay covers the whole pane, so it must let the mouse through to the terminal unless a
    // connection is being made.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, !connecting);
    ConnectProgress progress;
    if (connecting && session_) {
        progress = session_->connectProgress().value();
    }
    if (connecting) {
        panel_->setProgress(progress);
    } else {
        // Outside a connection attempt the panel is emptied, so old probes do not appear when the
        // next attempt starts.
        panel_->setProgress(ConnectProgress{});
    }
    const double target = connecting && !progress.probes.empty() ? 1.0 : 0.0;
    if (target != overlayTarget_) {
        overlayTarget_ = target;
        overlayFade_->stop();
        // The effect is made at zero opacity before the overlay is shown, so the first frame does
        // not flash. When a fade out is turned back the effect is still there and is used again.
        if (target > 0 && !overlayOpacity_) {
            overlayOpacity_ = new QGraphicsOpacityEffect(overlay_);
            overlayOpacity_->setOpacity(0.0);
            overlay_->setGraphicsEffect(overlayOpacity_);
            overlay_->show();
        }
        const int ms = qm(this).motion.duration(200);
        if (ms == 0) {
            if (target > 0) {
                overlayOpacity_->setOpacity(target);
            } else {
                // With no animation there is no finished signal, so the overlay is released here.
                releaseOverlay();
            }
        } else if (overlayOpacity_) {
            overlayFade_->setDuration(ms);
            // As with the view, a reversed fade goes on from where it is.
            overlayFade_->setStartValue(overlayOpacity_->opacity());
            overlayFade_->setEndValue(target);
            overlayFade_->start();
        }
    }
    // Run even when the target is unchanged, because new progress can change the height the panel
    // needs.
    placeOverlay();
}

// The order of the last two steps matters: overlayOpacity_ points to the effect that the widget
// deletes, so it is cleared right after, and the next showing makes a new one.
void TerminalPane::releaseOverlay()
{
    overlay_->hide();
    // The widget deletes the effect it had, and the effect its cached frame.
    overlay_->setGraphicsEffect(nullptr);
    overlayOpacity_ = nullptr;
}

void TerminalPane::placeOverlay()
{
    overlay_->setGeometry(rect());
    // Leaves 16 at each side in a narrow pane, so one 300 wide allows at most 268. The outer limit
    // of zero covers panes narrower than 32.
    const int width = std::min(ConnectProgressPanel::maxWidth, std::max(0, this->width() - 32));
    const int height = panel_->heightForWidth(width);
    const int x = (this->width() - width) / 2;
    // Centred horizontally, a little above the middle (alignment 0, -0.35).
    const int y = static_cast<int>((this->height() - height) / 2.0 * (1 - 0.35));
    // A panel taller than the pane would get a negative offset, so it is held to the top edge and
    // its heading stays in view.
    panel_->setGeometry(x, std::max(0, y), width, height);
    overlay_->raise();
    // The size badge is raised last so that it stays above the overlay.
    pinch_->indicator()->raise();
}

void TerminalPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    view_->setGeometry(rect());
    placeOverlay();
    pinch_->placeIndicator();
}

void TerminalPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Every pixel must be filled, as WA_OpaquePaintEvent promises. This is also the colour that
    // shows through the view while it is dimmed.
    painter.fillRect(rect(), view_->config().theme.background);
}

void TerminalPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The terminal keeps Tab and Escape for the host: a reader is told the keys that leave it,
    // as bound now.
    const Keymap keymap = container_.read(keymapProvider);
    const auto keys = [&](AppAction action) {
        const std::optional<KeyCombo> combo = keymap.of(action);
        // An action without a binding gives an empty label.
        return combo ? combo->label(isApplePlatform()) : QString();
    };
    view_->setAccessibleDescription(AppLocalizations::of(this).terminalAccessibleDescription(
        keys(AppAction::palette), keys(AppAction::nextSession), keys(AppAction::prevSession)));
    // Done once; later jumps arrive through the provider listener set up in the constructor.
    if (!firstShown_) {
        firstShown_ = true;
        // A jump set before the pane existed.
        QTimer::singleShot(0, this, [this] { consumeJump(); });
    }
}

// ---- Keys ------------------------------------------------------------------------------------

bool TerminalPane::handleKey(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    // One press can arrive as ShortcutOverride and then as KeyPress. Both are reported as claimed,
    // but only KeyPress acts, so a single press zooms one step and not two.
    const bool run = event->type() == QEvent::KeyPress;
    const Keymap keymap = container_.read(keymapProvider);
    auto& device = container_.notifier(deviceSettingsProvider);
    if (matches(keymap, AppAction::zoomIn, *event)) {
        if (run) device.zoomIn();
        return true;
    }
    if (matches(keymap, AppAction::zoomOut, *event)) {
        if (run) device.zoomOut();
        return true;
    }
    if (matches(keymap, AppAction::zoomReset, *event)) {
        if (run) device.resetFontSize();
        return true;
    }
    // The terminal's own copy and paste keys: Cmd+C / Cmd+V on Apple, Ctrl+Shift+C / V elsewhere.
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const Qt::KeyboardModifiers copyMods = isApplePlatform() ? Qt::ControlModifier : (Qt::ControlModifier | Qt::ShiftModifier);
    // The key is claimed even with nothing selected or no connection; copySelection and
    // pasteClipboard then simply do nothing, and the key does not go on to the host.
    if (mods == copyMods && (event->key() == Qt::Key_C || event->key() == Qt::Key_V)) {
        if (run) {
            if (event->key() == Qt::Key_C) {
                copySelection();
            } else {
                pasteClipboard();
            }
        }
        return true;
    }
    return false;
}

// Installed on the application, so it sees modifier keys wherever the focus is. It only observes:
// the event goes on to its receiver.
bool TerminalPane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control || key->key() == Qt::Key_Meta) {
            if (isOpenModifierKey(key->key())) {
                openModifierHeld_ = event->type() == QEvent::KeyPress;
            }
            // Without a pointer over the view there is no underline to change. The update waits
            // for the event loop, so it runs after this key event has been delivered.
            if (pointer_) {
                QTimer::singleShot(0, this, [this] { updateHover(); });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Links -----------------------------------------------------------------------------------

void TerminalPane::updateHover()
{
    if (!pointer_ || !openModifierHeld_ || !session_) {
        setHover(std::nullopt);
        return;
    }
    const auto cell = view_->cellAt(*pointer_);
    std::optional<TerminalLink> link = cell ? terminalLinkAt(session_->terminal(), *cell) : std::nullopt;
    if (link && !link->canOpen()) {
        link.reset();
    }
    setHover(link);
}

// The one place that changes the hover, which keeps the stored link, the underline and the cursor
// shape in step. An equal link returns early, so moving along one link does not touch the view
// again.
void TerminalPane::setHover(std::optional<TerminalLink> link)
{
    if (link == hover_) {
        return;
    }
    hover_ = link;
    view_->setLinkUnderline(hover_ ? std::optional(hover_->range) : std::nullopt);
    view_->setCursor(hover_ ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TerminalPane::onTap(TerminalCellPos cell, QMouseEvent* event)
{
    if (!session_) {
        return;
    }
    // A tap in composition mode asks for direct input, but only while the link is up and can take
    // it. The tap is still checked for a link afterwards.
    if (options_.compositionInput && connected()) {
        Q_EMIT directInputRequested();
    }
    // An event without a device is handled as a mouse.
    const auto deviceType = event->pointingDevice() != nullptr ? event->pointingDevice()->type() : QInputDevice::DeviceType::Mouse;
    const bool touch = deviceType == QInputDevice::DeviceType::TouchScreen || deviceType == QInputDevice::DeviceType::Stylus;
    const auto link = terminalLinkAt(session_->terminal(), cell);
    // A finger or stylus has no modifier to hold, so a tap on a link opens a menu instead of the
    // link. The menu also comes up for links that cannot be opened, with just the copy entry.
    if (touch) {
        if (link) {
            showLinkMenu(*link, event->globalPosition().toPoint());
        }
        return;
    }
    if (openModifierIn(event->modifiers()) && link && link->canOpen()) {
        openLink(*link);
    }
}

// The link is taken by value because the coroutine can outlast the caller's copy. Nothing of the
// pane is used after the wait, so no alive check is needed here.
QCoro::Task<> TerminalPane::openLink(TerminalLink link)
{
    const auto uri = link.uri();
    if (!uri || !link.canOpen()) {
        co_return;
    }
    // The local pointer keeps the opener alive until the wait is over.
    const std::shared_ptr<UrlOpener> opener = container_.read(terminalUrlOpenerProvider);
    if (!opener) {
        co_return;
    }
    try {
        co_await opener->openUrl(*uri);
    } catch (...) {
        traceDropped("terminal_pane openLink");
        // A URL the system cannot open is ignored.
    }
}

QList<std::optional<QString>> TerminalPane::linkMenuValues(const TerminalLink& link) const
{
    QList<std::optional<QString>> values;
    if (link.canOpen()) {
        values.append(QStringLiteral("link-open"));
    }
    values.append(QStringLiteral("link-copy"));
    return values;
}

// An empty value stands for a separator. Over a link that can be opened in a connected session the
// list is link-open, link-copy, separator, copy, paste, all; on plain text without a connection it
// is just copy and all.
QList<std::optional<QString>> TerminalPane::contextMenuValues(TerminalCellPos cell) const
{
    QList<std::optional<QString>> values;
    if (session_) {
        if (const auto link = terminalLinkAt(session_->terminal(), cell)) {
            values = linkMenuValues(*link);
            values.append(std::nullopt);
        }
    }
    values.append(QStringLiteral("copy"));
    if (connected()) {
        values.append(QStringLiteral("paste"));
    }
    values.append(QStringLiteral("all"));
    return values;
}

namespace {

// Turns the values into labelled entries. The same strings are tested again in handleMenuChoice,
// so a new value needs a branch in both.
QmMenuItems<QString> menuItems(const QWidget* context, const QList<std::optional<QString>>& values,
                               const std::optional<TerminalLink>& link)
{
    const AppLocalizations& l = AppLocalizations::of(context);
    QmMenuItems<QString> items;
    for (const auto& value : values) {
        if (!value) {
            items.append(std::nullopt);
            continue;
        }
        QmMenuEntry entry;
        if (*value == QLatin1String("link-open")) {
            entry.label = l.terminalOpenLink();
            entry.icon = openInNewIcon();
            const auto uri = link ? link->uri() : std::nullopt;
            // The host is shown beside the open entry so the user sees where the link leads.
            // Addresses without a host, such as mailto ones, get no detail.
            if (uri && !uri->host().isEmpty()) {
                entry.detail = uri->host();
            }
        } else if (*value == QLatin1String("link-copy")) {
            entry.label = l.terminalCopyLink();
            entry.icon = linkIcon();
        } else if (*value == QLatin1String("copy")) {
            entry.label = l.actionCopy();
            entry.icon = QmIcons::copy();
            entry.shortcut = shortcutHint(QLatin1Char('C'));
        } else if (*value == QLatin1String("paste")) {
            entry.label = l.actionPaste();
            entry.icon = QmIcons::paste();
            entry.shortcut = shortcutHint(QLatin1Char('V'));
        } else if (*value == QLatin1String("all")) {
            entry.label = l.terminalSelectAll();
            entry.icon = selectAllIcon();
        }
        items.append(QmMenuItem<QString>{*value, entry});
    }
    return items;
}

} // namespace

QCoro::Task<> TerminalPane::showLinkMenu(TerminalLink link, QPoint globalPos)
{
    // Copied into the coroutine before the wait, since alive_ itself cannot be read once the pane
    // is gone. An empty choice means nothing was picked.
    const std::shared_ptr<bool> alive = alive_;
    auto shown = showQmMenu<QString>(this, menuItems(this, linkMenuValues(link), link), globalPos);
    const std::optional<QString> choice = co_await shown;
    if (!*alive || !choice) {
        co_return;
    }
    auto handled = handleMenuChoice(*choice, link, std::nullopt);
    co_await handled;
}

void TerminalPane::onContextMenu(TerminalCellPos cell, QPoint globalPos)
{
    showContextMenu(cell, globalPos);
}

QCoro::Task<> TerminalPane::showContextMenu(TerminalCellPos cell, QPoint globalPos)
{
    if (!session_) {
        co_return;
    }
    // The selection and the link are taken before the menu opens, so the choice acts on what the
    // user saw then, even if either changes while the menu is up.
    const std::optional<TerminalCellRange> selection = view_->selection();
    const std::optional<TerminalLink> link = terminalLinkAt(session_->terminal(), cell);
    const std::shared_ptr<bool> alive = alive_;
    auto shown = showQmMenu<QString>(this, menuItems(this, contextMenuValues(cell), link), globalPos);
    const std::optional<QString> choice = co_await shown;
    // The alive test must come first, as everything after it uses the pane.
    if (!*alive || !choice) {
        co_return;
    }
    auto handled = handleMenuChoice(*choice, link, selection);
    co_await handled;
}

// Carries out a choice from either menu. The link menu passes no selection because it offers no
// copy of selected text.
QCoro::Task<> TerminalPane::handleMenuChoice(QString value, std::optional<TerminalLink> link,
                                             std::optional<TerminalCellRange> selection)
{
    const std::shared_ptr<bool> alive = alive_;
    if (value == QLatin1String("link-open") && link) {
        auto opened = openLink(*link);
        co_await opened;
    } else if (value == QLatin1String("link-copy") && link) {
        auto written = kitClipboard()->writeText(link->text);
        co_await written;
    } else if (value == QLatin1String("copy") && session_) {
        // The range is the earlier one, but the text is read from the terminal now.
        if (selection) {
            const QString text = terminalSelectionText(session_->terminal(), *selection);
            if (!text.isEmpty()) {
                auto written = kitClipboard()->writeText(text);
                co_await written;
            }
        }
    } else if (value == QLatin1String("paste")) {
        auto pasted = pasteClipboard();
        co_await pasted;
    } else if (value == QLatin1String("all") && *alive) {
        view_->selectAll();
    }
}

// The keyboard's copy, which uses the selection of this moment, unlike the menu's. An empty text
// returns before the clipboard is written, so its present content is kept.
QCoro::Task<> TerminalPane::copySelection()
{
    if (!session_ || !view_->selection()) {
        co_return;
    }
    const QString text = terminalSelectionText(session_->terminal(), *view_->selection());
    if (text.isEmpty()) {
        co_return;
    }
    auto written = kitClipboard()->writeText(text);
    co_await written;
}

QCoro::Task<> TerminalPane::pasteClipboard()
{
    if (!connected()) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    auto read = kitClipboard()->readText();
    const std::optional<QString> text = co_await read;
    // Reading the clipboard may take a while, so both the pane and the connection are checked
    // again. A link lost in the meantime drops the paste.
    if (!*alive || !text || text->isEmpty() || !connected()) {
        co_return;
    }
    view_->paste(*text);
}

// ---- Jump ------------------------------------------------------------------------------------

void TerminalPane::consumeJump()
{
    if (!session_) {
        return;
    }
    const std::optional<TerminalJump> jump = container_.read(terminalJumpProvider);
    // A jump meant for another session is left in place for the pane that shows it.
    if (!jump || jump->sessionId != session_->id()) {
        return;
    }
    // Cleared before the line is checked, so a jump to a line that no longer exists is dropped and
    // not tried again later.
    container_.notifier(terminalJumpProvider).clear();
    const TerminalModel& model = session_->terminal();
    if (jump->line < 0 || jump->line >= model.lineCount()) {
        return;
    }
    const int width = model.columns();
    // Columns are held between 0 and the width, both included. In a terminal 80 wide, a match from
    // 70 to 95 selects 70 to 80.
    view_->setSelection(TerminalCellRange{{std::clamp(jump->startColumn, 0, width), jump->line},
                                          {std::clamp(jump->endColumn, 0, width), jump->line}});
    view_->scrollLineToMiddle(jump->line);
}

} // namespace qm
