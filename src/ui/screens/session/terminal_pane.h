#pragma once

// The view of one terminal session: the terminal drawn with the session's palette and the
// device's font size, dimmed and read-only unless connected, with links (underlined while the
// open modifier is held, opened with it), a context menu, the jump to a search hit, pinch and
// key zoom, and the connect progress laid over it while the session connects.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "platform/url_opener.h"
#include "terminal/terminal_links.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace qm {

class ConnectProgressPanel;
class TerminalPinchZoom;
class TerminalView;

// The opener for links clicked in terminals: the desktop's handlers unless replaced.
extern const providers::Provider<std::shared_ptr<UrlOpener>> terminalUrlOpenerProvider;

struct TerminalPaneOptions {
    bool autofocus = true;
    // None: 12, 8, 8, 8 (left, top, right, bottom).
    std::optional<QMargins> padding;
    // Typing goes through the compose bar; the view opens no input method.
    bool compositionInput = false;
};

class TerminalPane : public QWidget {
    Q_OBJECT
public:
    TerminalPane(providers::ProviderContainer& container, TerminalSessionPtr session, TerminalPaneOptions options = {},
                 QWidget* parent = nullptr);
    ~TerminalPane() override;

    const TerminalSessionPtr& session() const { return session_; }
    void setSession(TerminalSessionPtr session);
    void setCompositionInput(bool on);

    TerminalView* view() const { return view_; }
    ConnectProgressPanel* progressPanel() const { return panel_; }
    TerminalPinchZoom* pinchZoom() const { return pinch_; }
    QWidget* progressOverlay() const { return overlay_; }

    std::optional<TerminalLink> hoverLink() const { return hover_; }
    // The terminal's opacity as drawn (0.55 while reconnecting or offline), after the animation.
    double terminalOpacity() const { return targetOpacity_; }
    double overlayOpacity() const { return overlayTarget_; }

    // The items of the menus, as values: "link-open", "link-copy", "copy", "paste", "all"; none is
    // a separator.
    QList<std::optional<QString>> contextMenuValues(TerminalCellPos cell) const;
    QList<std::optional<QString>> linkMenuValues(const TerminalLink& link) const;
    // Runs a menu choice as if picked.
    QCoro::Task<> handleMenuChoice(QString value, std::optional<TerminalLink> link,
                                   std::optional<TerminalCellRange> selection);
    QCoro::Task<> copySelection();
    QCoro::Task<> pasteClipboard();
    void consumeJump();
    // Key event handling the pane adds over the terminal (zoom, copy, paste); true when used.
    bool handleKey(QKeyEvent* event);

Q_SIGNALS:
    // A tap on the connected terminal while typing goes through the compose bar.
    void directInputRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindSession();
    void applyConfig();
    void applyLink(const LinkStatus& status);
    void applyProgress();
    void placeOverlay();
    void updateHover();
    void setHover(std::optional<TerminalLink> link);
    void onTap(TerminalCellPos cell, QMouseEvent* event);
    void onContextMenu(TerminalCellPos cell, QPoint globalPos);
    QCoro::Task<> showContextMenu(TerminalCellPos cell, QPoint globalPos);
    QCoro::Task<> showLinkMenu(TerminalLink link, QPoint globalPos);
    QCoro::Task<> openLink(TerminalLink link);
    bool connected() const;
    // Hides the faded-out overlay and drops its effect.
    void releaseOverlay();

    providers::ProviderContainer& container_;
    TerminalSessionPtr session_;
    TerminalPaneOptions options_;
    TerminalView* view_ = nullptr;
    QGraphicsOpacityEffect* viewOpacity_ = nullptr;
    QVariantAnimation* viewFade_ = nullptr;
    QWidget* overlay_ = nullptr;
    QGraphicsOpacityEffect* overlayOpacity_ = nullptr;
    QVariantAnimation* overlayFade_ = nullptr;
    ConnectProgressPanel* panel_ = nullptr;
    TerminalPinchZoom* pinch_ = nullptr;
    std::vector<Subscription> sessionSubs_;
    std::vector<Subscription> providerSubs_;
    LinkState linkState_ = LinkState::connecting;
    double targetOpacity_ = 1.0;
    double overlayTarget_ = 0.0;
    std::optional<TerminalLink> hover_;
    std::optional<QPointF> pointer_;
    bool openModifierHeld_ = false;
    bool firstShown_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
