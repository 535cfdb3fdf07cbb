/*
 * Builds the browser's address row and its loading line on top of one web page object, whose
 * observable values drive what both widgets show. Presses go straight to the page or to the
 * bookmark store, or leave as signals for the owner to act on. The address field has two modes,
 * switched by a focus flag: while focused it belongs to the user and offers suggestions, otherwise
 * it mirrors the page's address. Submitting text or tapping a suggestion takes one shared path
 * that opens the address, drops the suggestions and ends the editing mode. Some focus work is put
 * off to the next event loop turn, because a click moves the focus before its own handling is
 * finished.
 */
#include "ui/screens/browser/browser_toolbar.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_bars.h"
#include "ui/screens/browser/browser_icons.h"
#include "web/web_address.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

class ToolbarRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { paintBottomRule(this); }
};

class SuggestionPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { paintBottomRule(this); }
};

} // namespace

// Builds the row, then the hidden suggestion panel, then the subscriptions. The order matters:
// refreshNav() looks the back, forward and reload buttons up by key and uses the result unchecked,
// and refreshStar() needs star_, so these must exist before the first refresh at the end.
BrowserToolbar::BrowserToolbar(WebPagePtr page, BrowserPrefs& prefs, bool compact, QWidget* parent)
    : QWidget(parent), page_(std::move(page)), prefs_(prefs), compact_(compact)
{
    setObjectName(QStringLiteral("toolbar-") + page_->id());
    const AppLocalizations& l10n = kitL10n(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row_ = new ToolbarRow(this);
    row_->setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(row_);
    // The bottom margin of 1 keeps the buttons and the field off the lowest pixel line, where the
    // row paints its rule: of the 44 pixels, 43 are left for the children.
    layout->setContentsMargins(6, 0, 6, 1);
    layout->setSpacing(2);
    column->addWidget(row_);

    auto* back = addButton(QStringLiteral("browser-back"), BrowserIcons::back(), l10n.browserBack(), {});
    auto* forward = addButton(QStringLiteral("browser-forward"), BrowserIcons::forward(), l10n.browserForward(), {});
    // One button serves both reload and stop. The handler reads the loading state at the moment of
    // the press, the same value from which refreshNav() picks the icon and tooltip.
    auto* reload = addButton(QStringLiteral("browser-reload"), BrowserIcons::reload(), l10n.actionReload(), [this] {
        if (page_->loading.value()) {
            page_->stop();
        } else {
            page_->reload();
        }
    });
    layout->addWidget(back);
    layout->addWidget(forward);
    layout->addWidget(reload);
    layout->addSpacing(4);

    text_ = new QmTextController(page_->url.value(), this);
    address_ = new QmTextField(true, false, row_);
    address_->setObjectName(QStringLiteral("browser-address"));
    address_->setController(text_);
    address_->setHint(l10n.browserAddressHint());
    address_->setMaxLines(1);
    address_->setSmall(true);
    address_->setKeyboardType(QmKeyboardType::url);
    address_->setTextCapitalization(QmTextCapitalization::none);
    address_->setCopyable(false);
    address_->setPasteable(false);
    address_->editor()->setAccessibleName(l10n.browserAddressHint());
    // The star sits inside the field as its suffix and is not made by addButton(), so it is
    // missing from buttons_; button() handles its key separately.
    star_ = new QmIconButton(BrowserIcons::star(), l10n.browserBookmarkToggle());
    star_->setObjectName(QStringLiteral("browser-bookmark"));
    star_->setSize(26);
    star_->setIconSize(15);
    // A press only changes the stored bookmarks. The icon changes when refreshStar() next runs.
    star_->setOnPressed([this] { prefs_.toggleBookmark(page_->url.value(), page_->displayTitle()); });
    address_->setSuffix(star_);
    // Each edit replaces the whole suggestion list, with at most 4 entries in a compact toolbar
    // and 6 otherwise.
    address_->setOnChanged([this](const QString& text) { setSuggestions(prefs_.suggest(text, suggestionLimit(compact_))); });
    address_->setOnSubmitted([this](const QString& text) { go(text); });
    address_->editor()->installEventFilter(this);
    layout->addWidget(address_, 1);
    layout->addSpacing(4);

    // A compact toolbar never creates these three buttons, so button() returns null for their
    // keys.
    if (!compact_) {
        auto* bookmarks = addButton(QStringLiteral("browser-bookmarks"), BrowserIcons::star(), l10n.browserBookmarks(), {});
        // The handler is set after creation because it needs the pointer that addButton() returns,
        // to place the menu under the button.
        bookmarks->setOnPressed([this, bookmarks] { Q_EMIT bookmarksMenuPressed(below(bookmarks)); });
        auto* history = addButton(QStringLiteral("browser-history"), BrowserIcons::clock(), l10n.browserHistoryMenu(), {});
        history->setOnPressed([this, history] { Q_EMIT historyMenuPressed(below(history)); });
        auto* resp = addButton(QStringLiteral("browser-responsive"), BrowserIcons::devices(), l10n.browserResponsive(),
                               [this] { Q_EMIT responsivePressed(); });
        layout->addWidget(bookmarks);
        layout->addWidget(history);
        layout->addWidget(resp);
    }
    auto* find = addButton(QStringLiteral("browser-find"), BrowserIcons::search(), l10n.browserFindHint(),
                           [this] { Q_EMIT findPressed(); });
    auto* tools = addButton(QStringLiteral("browser-devtools"), BrowserIcons::code(), l10n.browserDevTools(),
                            [this] { Q_EMIT devToolsPressed(); });
    auto* menu = addButton(QStringLiteral("browser-menu"), BrowserIcons::more(), l10n.browserMenu(), {});
    menu->setOnPressed([this, menu] { Q_EMIT mainMenuPressed(below(menu)); });
    layout->addWidget(find);
    layout->addWidget(tools);
    layout->addWidget(menu);

    panel_ = new SuggestionPanel(this);
    panel_->setObjectName(QStringLiteral("browser-suggestions"));
    panelLayout_ = new QVBoxLayout(panel_);
    panelLayout_->setContentsMargins(0, 0, 0, 1);
    panelLayout_->setSpacing(0);
    panel_->hide();
    column->addWidget(panel_);

    // Kept for the toolbar's life: refreshNav() greys them out where the history ends.
    back->setOnPressed([this] { page_->goBack(); });
    forward->setOnPressed([this] { page_->goForward(); });
    // An address change affects the field and the star alike: sync() may hold the text back while
    // the user types, but the star is updated at once.
    subs_.push_back(page_->url.subscribe([this](const QString&) {
        sync();
        refreshStar();
    }));
    subs_.push_back(page_->title.subscribe([this](const QString&) { refreshStar(); }));
    subs_.push_back(page_->loading.subscribe([this](bool) { refreshNav(); }));
    subs_.push_back(page_->canGoBack.subscribe([this](bool) { refreshNav(); }));
    subs_.push_back(page_->canGoForward.subscribe([this](bool) { refreshNav(); }));
    refreshNav();
    refreshStar();
    // The focus request waits for the event loop, so it runs after the constructor has returned.
    // With this as the timer's context, it is dropped if the toolbar is destroyed first.
    if (page_->url.value().isEmpty()) {
        // A fresh tab: the user types at once.
        QTimer::singleShot(0, this, [this] { focusAddress(); });
    }
}

// The callback queued in onFocus() holds its own shared copy of this flag, so it can still read it
// after the toolbar is gone and return before touching a member.
BrowserToolbar::~BrowserToolbar()
{
    *alive_ = false;
}

// Creates a button in the row and registers it for button(), but does not place it: the caller
// adds it to the layout, which decides the order. An empty onPress leaves the handler unset for
// the caller to fill in.
QmIconButton* BrowserToolbar::addButton(const QString& key, const QmIcon& icon, const QString& tip,
                                        std::function<void()> onPress)
{
    auto* button = new QmIconButton(icon, tip, row_);
    button->setObjectName(key);
    button->setSize(32);
    button->setIconSize(18);
    if (onPress) {
        button->setOnPressed(std::move(onPress));
    }
    buttons_.append(button);
    return button;
}

void BrowserToolbar::setMarks(bool devtoolsOpen, bool findOpen, bool responsive)
{
    for (const auto& [key, on] : {std::pair{QStringLiteral("browser-devtools"), devtoolsOpen},
                                  std::pair{QStringLiteral("browser-find"), findOpen},
                                  std::pair{QStringLiteral("browser-responsive"), responsive}}) {
        // Null for the responsive key in a compact toolbar, which has no such button; that mark is
        // then skipped.
        if (QmIconButton* b = button(key)) {
            b->setSelected(on);
        }
    }
}

QmIconButton* BrowserToolbar::button(const QString& key) const
{
    for (QmIconButton* b : buttons_) {
        if (b->objectName() == key) {
            return b;
        }
    }
    return key == star_->objectName() ? star_ : nullptr;
}

QPoint BrowserToolbar::below(const QWidget* button)
{
    // A button without a size or not on screen has no meaningful position, so the origin is
    // returned. Otherwise a 32-pixel-high button gives its local point (0, 32), mapped to the
    // screen.
    if (button == nullptr || button->size().isEmpty() || !button->isVisible()) {
        return {0, 0};
    }
    return button->mapToGlobal(QPoint(0, button->height()));
}

void BrowserToolbar::focusAddress()
{
    address_->focusEditor();
}

void BrowserToolbar::refreshNav()
{
    const AppLocalizations& l10n = kitL10n(this);
    button(QStringLiteral("browser-back"))->setSurfaceEnabled(page_->canGoBack.value());
    button(QStringLiteral("browser-forward"))->setSurfaceEnabled(page_->canGoForward.value());
    QmIconButton* reload = button(QStringLiteral("browser-reload"));
    const bool loading = page_->loading.value();
    reload->setIcon(loading ? QmIcons::close() : BrowserIcons::reload());
    reload->setIconTooltip(loading ? l10n.actionStop() : l10n.actionReload());
}

void BrowserToolbar::refreshStar()
{
    const AppLocalizations& l10n = kitL10n(this);
    const QString address = page_->url.value();
    // An empty address has nothing to bookmark, so the star is hidden on a fresh tab.
    star_->setVisible(!address.isEmpty());
    const bool marked = prefs_.state().isBookmarked(address);
    star_->setIcon(marked ? BrowserIcons::starFilled() : BrowserIcons::star());
    star_->setIconTooltip(marked ? l10n.browserBookmarked() : l10n.browserBookmarkToggle());
    star_->setSelected(marked);
}

// Shared end of submitting the field and tapping a suggestion. The page is opened before the focus
// is given up, because leaving the field copies the page's address into it.
void BrowserToolbar::go(const QString& text)
{
    page_->open(text);
    setSuggestions({});
    // Leaving the field shows the page's (normalised) address in it.
    if (address_->editor()->hasFocus()) {
        address_->editor()->clearFocus();
    }
    // If clearFocus() already reported the loss through the event filter, the early return in
    // onFocus() makes this a no-op. It covers the case where the editor had no focus to clear.
    onFocus(false);
}

void BrowserToolbar::sync()
{
    if (focused_) {
        return; // navigation never overwrites what the user is typing
    }
    if (text_->text() != page_->url.value()) {
        text_->setText(page_->url.value());
    }
}

void BrowserToolbar::setSuggestions(std::vector<HistoryEntry> entries)
{
    suggestions_ = std::move(entries);
    for (QmInteractive* row : rows_) {
        // Deletion is deferred because go() can be running inside the tap handler of one of these
        // rows. Hiding takes the row off the panel at once, before it is really deleted.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const HistoryEntry& entry : suggestions_) {
        auto* row = new QmInteractive(panel_);
        row->setObjectName(QStringLiteral("browser-suggestion"));
        row->setFixedHeight(30);
        // onFocus() relies on this: it keeps the rows alive only if the focus moved to a widget
        // inside the panel.
        row->setFocusable(true);
        row->setShowFocusRing(true);
        row->setBorderRadius(0);
        row->setIsButton(true);
        row->setSemanticLabel(entry.title.isEmpty() ? entry.url : entry.title + QStringLiteral(" ") + entry.url);
        // The handlers keep their own copies, since suggestions_ is replaced while the row may
        // still exist.
        const QString url = entry.url;
        const QString title = entry.title;
        row->setOnTap([this, url] { go(url); });
        row->setBuilder([this, url, title](QPainter& p, const QRectF& rect, const QmInteractionState& state) {
            const Qm tokens = qm(this);
            const QmColors& c = tokens.colors;
            if (state.hovered) {
                p.fillRect(rect, c.hover());
            }
            const QRectF icon(10, (rect.height() - 14) / 2, 14, 14);
            BrowserIcons::clock().paint(p, icon, c.inkMuted);
            qreal x = icon.right() + 8;
            // The title gets a third of the free width and the address the rest. In a row 600 wide
            // the icon ends at 24, x is 32 and free is 558, so the title takes 186 and ends at
            // 218; the address then starts at 226 and is 364 wide. Without a title the address
            // starts at 32.
            const qreal free = rect.width() - x - 10;
            if (!title.isEmpty()) {
                const QRectF box(x, 0, free / 3, rect.height());
                p.setFont(fontWithFeatures(tokens.type.small()));
                p.setPen(c.ink);
                p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                           p.fontMetrics().elidedText(title, Qt::ElideRight, static_cast<int>(box.width())));
                x = box.right() + 8;
            }
            const QRectF box(x, 0, rect.width() - x - 10, rect.height());
            p.setFont(fontWithFeatures(tokens.type.monoSmall()));
            p.setPen(c.inkMuted);
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                       p.fontMetrics().elidedText(url, Qt::ElideRight, static_cast<int>(box.width())));
        });
        panelLayout_->addWidget(row);
        rows_.append(row);
    }
    // Results that arrive while the field is not focused are stored but do not open the panel.
    panel_->setVisible(!suggestions_.empty() && focused_);
}

// Switches between the editing and the mirroring mode. Repeated reports of the same state are
// ignored, so the event filter and go() can both call it.
void BrowserToolbar::onFocus(bool focused)
{
    if (focused == focused_) {
        return;
    }
    focused_ = focused;
    if (focused) {
        QLineEdit* edit = qobject_cast<QLineEdit*>(address_->editor());
        // Typing replaces the address; select once the click that focused the field has landed.
        QTimer::singleShot(0, this, [edit] {
            // The focus may have moved on before this turn of the event loop, in which case
            // nothing is selected.
            if (edit != nullptr && edit->hasFocus()) {
                edit->selectAll();
            }
        });
        panel_->setVisible(!suggestions_.empty());
        return;
    }
    // Must follow the change of focused_, as sync() does nothing while that is set. Text typed but
    // not submitted is replaced by the page's address here.
    sync();
    // A click on a suggestion row moves the focus there first: keep the rows until its tap ran.
    QTimer::singleShot(0, this, [this, alive = alive_] {
        if (!*alive || focused_) {
            return;
        }
        QWidget* now = QApplication::focusWidget();
        if (now != nullptr && panel_->isAncestorOf(now)) {
            return;
        }
        setSuggestions({});
    });
}

// Only observes the editor's focus changes; the event is passed on, so the editor still handles it
// itself.
bool BrowserToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == address_->editor()) {
        if (event->type() == QEvent::FocusIn) {
            onFocus(true);
        } else if (event->type() == QEvent::FocusOut) {
            onFocus(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

ProgressLine::ProgressLine(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("browser-progress"));
    setFixedHeight(2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(2);
    bar_->setRange(0, 100);
    layout->addWidget(bar_);
    subs_.push_back(page_->loading.subscribe([this](bool) { refresh(); }));
    subs_.push_back(page_->progress.subscribe([this](int) { refresh(); }));
    refresh();
}

std::optional<double> ProgressLine::value() const
{
    // isVisibleTo() asks whether the bar itself was hidden, so the answer does not depend on the
    // window being shown. A maximum of 0 marks the running state set by refresh(). A bar at 45
    // gives 0.45.
    if (!bar_->isVisibleTo(this) || bar_->maximum() == 0) {
        return std::nullopt;
    }
    return bar_->value() / 100.0;
}

void ProgressLine::refresh()
{
    const QmColors c = qm(this).colors;
    // Set again on each refresh, so the bar picks up the current accent colour.
    bar_->setStyleSheet(QStringLiteral("QProgressBar{border:0;background:transparent;}"
                                       "QProgressBar::chunk{background:%1;}")
                            .arg(c.accent.name()));
    const bool loading = page_->loading.value();
    bar_->setVisible(loading);
    if (!loading) {
        return;
    }
    const int progress = page_->progress.value();
    if (progress > 0) {
        // The range must be restored before the value is set, because an earlier progress of 0 may
        // have left it at 0 to 0, which cannot hold a percentage. Values above 100 are capped.
        bar_->setRange(0, 100);
        bar_->setValue(std::min(progress, 100));
    } else {
        bar_->setRange(0, 0); // running, without a value
    }
}

} // namespace qm
