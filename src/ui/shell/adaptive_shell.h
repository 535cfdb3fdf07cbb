#pragma once

// The main frame: the session rail, the workspace with its top bar and banners, the session area
// that never goes away, and the view of the navigation target in front of it; the phone layout
// below 600 logical pixels. It binds the shell's shortcuts and moves the navigation off sessions
// that ended.

#include <QPointer>
#include <QWidget>

class QKeyEvent;

#include "providers/provider.h"
#include "ui/kit/width_class.h"

#include <functional>
#include <optional>
#include <vector>

namespace qm {

enum class AppAction;
class SessionWorkspace;
class QmViewSwitcher;

// The views of other screens that the shell places in front of the session area. A factory left
// empty shows an empty page of the theme's background, keyed by the kind of target.
struct ShellViews {
    using Factory = std::function<QWidget*(providers::ProviderContainer&, WidthClass, QWidget* parent)>;
    Factory parc;
    Factory vault;
    Factory settings;
    Factory editor;
    Factory data;
    Factory browser;
    // The phone layout's sessions page (the list, or the pager while a session is open).
    Factory phoneSessions;
    // The session rail; `collapsed` as the layout wants it, `toggle` whether it offers its
    // collapse and expand control.
    std::function<QWidget*(providers::ProviderContainer&, bool collapsed, bool toggle, QWidget* parent)> rail;
};
extern const providers::Provider<ShellViews> shellViewsProvider;

// Runs one shell action: what a shortcut of the table does.
void runShellAction(QWidget* context, providers::ProviderContainer& container, AppAction action);
// Brings the n-th open session (1-based, list order) to the front; nothing when there is none.
void openSessionAt(providers::ProviderContainer& container, int position);
// Brings the session `step` places after the current one to the front, wrapping around.
void switchSessionBy(providers::ProviderContainer& container, int step);
// Moves the navigation off the current session and the split partner when they left the list.
void followSessionList(providers::ProviderContainer& container);

class AdaptiveShell : public QWidget {
    Q_OBJECT
public:
    explicit AdaptiveShell(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~AdaptiveShell() override;

    WidthClass widthClass() const { return widthClass_; }
    SessionWorkspace* sessionArea() const { return sessionArea_; }
    // The view in front of the session area, or the phone page; the empty "session" placeholder
    // while a session is in front.
    QWidget* frontView() const;
    QWidget* rail() const { return rail_; }
    bool decidersInstalled() const { return decidersInstalled_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The terminal keeps Tab: an open files or assistant pane comes before it in the Tab order.
    bool focusNextPrevChild(bool next) override;

private:
    // Builds the layout for the width class (again after a language change: most views read
    // their texts when built); the keyboard and the scroll positions stay where they were.
    void relayout(bool sameWidth = false);
    void buildLayout();
    // The front view, or the view inside a pushed phone page.
    QWidget* frontRoot() const;
    void buildWide(bool medium);
    void buildNarrow();
    void refreshFront();
    void refreshPhone();
    void refreshRail();
    void applyInert();
    void rebindKeys();
    // Soon gives the keyboard to the terminal of the session in front, unless the focus is held
    // outside the shell (a prompt, a dialog); typing after connecting, unlocking, resuming or a
    // change of layout then reaches the session without a click.
    void focusTerminalSoon();
    // Returns true when it found a terminal to take the keyboard.
    bool focusTerminal();
    void watchLinks();
    // Where the keyboard goes when what held it went away (a pane or dialog closed, a page was
    // replaced): back to the control that had it before, else into the pane or page in front, else
    // the session; never nowhere, so the shell's keys keep working.
    void followFocus(QWidget* old, QWidget* now);
    void placeFocusSoon();
    void placeFocus();
    // The pane the navigation opened (files, assistant) or the new front view takes the keyboard.
    void focusOpenedSoon(QString paneName);

    providers::ProviderContainer& container_;
    WidthClass widthClass_;
    bool built_ = false;
    bool decidersInstalled_ = false;
    bool railCollapsed_ = false;
    int frontKind_ = -1;
    int phoneKey_ = -1;

    QWidget* frame_ = nullptr;             // the current layout's root
    QWidget* railSlot_ = nullptr;
    QPointer<QWidget> rail_;
    QWidget* mainArea_ = nullptr;
    SessionWorkspace* sessionArea_ = nullptr;
    QmViewSwitcher* switcher_ = nullptr;

    // The current key table: the callback bound to an event's keys, or none.
    std::function<const std::function<void()>*(QKeyEvent*)> keyHandler_;
    std::vector<Subscription> subs_;
    // The link of every open session: one that connects while in front takes the keyboard.
    std::vector<Subscription> linkSubs_;
    // The last control inside the shell that had the keyboard, and the one that had it when a pane
    // was opened.
    QPointer<QWidget> lastFocus_;
    QPointer<QWidget> opener_;
    QMetaObject::Connection lastFocusGone_;
    QMetaObject::Connection focusFollow_;
    bool placing_ = false;
    bool rescuePending_ = false;
    bool languagePending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
