#pragma once

// Sessions on a narrow (phone) window: the list of sessions (open, previous, on the user's other
// devices, kept on hosts) or, once one is opened, a pager of one terminal per page with its header,
// link banners, the compose bar and the extra-key bar; the header's menu opens the session sheet.
// The shell's narrow layout mounts `PhoneSessionsPage`, which takes only the provider container.

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include "core/contracts/editor_sessions.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "providers/provider.h"
#include "ui/state/device_settings.h"
#include "ui/kit/qm_interactive.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace qm {

class ComposeBar;
class PhoneKeyBar;
class QmIconButton;
class QmElidedLabel;
class QmViewSwitcher;
class TerminalPane;
struct NavState;

// The current session's id: the navigation target's session, else the last session shown.
std::optional<QString> phoneCurrentSessionId(const NavState& nav);
// The open session with that id, or none.
TerminalSessionPtr phoneSessionOf(const NavState& nav, const std::vector<TerminalSessionPtr>& sessions);
// A session's page: its place in the list by id, 0 when missing, within 0 ... count - 1.
int phonePageIndex(const std::vector<TerminalSessionPtr>& sessions, const QString& sessionId);
// An unset input mode counts as composition on the phone pages.
TerminalInputMode phoneInputMode(const DeviceSettings& settings);

// The rows of the session sheet, in order, as values: "rename", "new_session", "reconnect",
// "input_mode", "zoom_in", "zoom_out", "zoom_reset", "key_bar", "via", "upload", "files", "link",
// "close", "terminate".
struct PhoneSheetFacts {
    bool hasHostId = false;
    bool multiplePaths = false;
    bool linkerExists = false;
    bool connected = false;
    bool persistent = false;
};
QStringList phoneSessionSheetValues(const PhoneSheetFacts& facts);

// A row of the session list: press and hover fills and a line under it.
class PhoneListRow : public QmInteractive {
    Q_OBJECT
public:
    using QmInteractive::QmInteractive;
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
};

// One open session in the list: title, endpoint, close button, link line and state.
class PhoneSessionRow : public PhoneListRow {
    Q_OBJECT
public:
    PhoneSessionRow(providers::ProviderContainer& container, TerminalSessionPtr session, QWidget* parent = nullptr);

    const TerminalSessionPtr& session() const { return session_; }
    QmElidedLabel* titleLabel() const { return title_; }
    QmIconButton* closeButton() const { return close_; }

private:
    providers::ProviderContainer& container_;
    TerminalSessionPtr session_;
    QmElidedLabel* title_ = nullptr;
    QmIconButton* close_ = nullptr;
    std::vector<Subscription> subs_;
};

// One open editor session in the list: its title, where its folder is, close button and link.
class PhoneEditorRow : public PhoneListRow {
    Q_OBJECT
public:
    PhoneEditorRow(providers::ProviderContainer& container, EditorSessionPtr session, QWidget* parent = nullptr);

    const EditorSessionPtr& session() const { return session_; }

private:
    EditorSessionPtr session_;
    Subscription rootChanged_;
};

class PhoneSessionList : public QWidget {
    Q_OBJECT
public:
    explicit PhoneSessionList(providers::ProviderContainer& container, QWidget* parent = nullptr);

    QList<PhoneSessionRow*> rows() const { return rows_; }
    QList<PhoneEditorRow*> editorRows() const { return editorRows_; }
    // The empty state when there is no session of any kind; none otherwise.
    QWidget* emptyState() const { return empty_; }
    QWidget* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    providers::ProviderContainer& container_;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* empty_ = nullptr;
    QList<PhoneSessionRow*> rows_;
    QList<PhoneEditorRow*> editorRows_;
    std::vector<Subscription> subs_;
};

// A view the phone layout pushes over the sessions tab (the editor, the databases, the browser):
// a header with the back arrow, which returns to the session list, and the view's title above it.
class PhonePushedPage : public QWidget {
    Q_OBJECT
public:
    PhonePushedPage(providers::ProviderContainer& container, const QString& title, QWidget* parent = nullptr);

    // Takes the view shown under the header.
    void setView(QWidget* view);
    QWidget* view() const { return view_; }
    QmIconButton* backButton() const { return back_; }
    QmElidedLabel* titleLabel() const { return title_; }

private:
    QVBoxLayout* column_ = nullptr;
    QmIconButton* back_ = nullptr;
    QmElidedLabel* title_ = nullptr;
    QWidget* view_ = nullptr;
};

class PhonePager : public QWidget {
    Q_OBJECT
public:
    PhonePager(providers::ProviderContainer& container, std::vector<TerminalSessionPtr> sessions, TerminalSessionPtr current,
               QWidget* parent = nullptr);
    ~PhonePager() override;

    // New sessions or a new current one: the pages follow, and the pager jumps to the current
    // session's page without animation.
    void setSessions(std::vector<TerminalSessionPtr> sessions, TerminalSessionPtr current);

    const TerminalSessionPtr& current() const { return current_; }
    int currentPage() const;
    // The pages in list order.
    QList<TerminalPane*> pages() const;
    TerminalPane* page(const QString& sessionId) const;
    QWidget* header() const { return header_; }
    QWidget* banner() const { return banner_; }
    ComposeBar* composeBar() const { return compose_; }
    PhoneKeyBar* keyBar() const { return keyBar_; }
    QmIconButton* backButton() const { return back_; }
    QmIconButton* menuButton() const { return menu_; }
    bool headerRemote() const;
    // Jumps made without animation so far (page sync after a navigation from elsewhere).
    int jumps() const { return jumps_; }

    // A finished swipe to the page at `index`: that session becomes the navigation target.
    void swipeTo(int index);
    // The touch steps of a swipe, also fed directly by tests; positions in the pager's coordinates.
    void swipeDown(QPointF position);
    void swipeMove(QPointF position);
    void swipeUp();

    QCoro::Task<> openSheet();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncPages();
    void buildHeader();
    void applyBanner(const LinkStatus& status);
    void applyMode();
    TerminalInputMode mode() const;
    void setMode(TerminalInputMode mode);

    providers::ProviderContainer& container_;
    std::vector<TerminalSessionPtr> sessions_;
    TerminalSessionPtr current_;
    QVBoxLayout* column_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    QWidget* header_ = nullptr;
    QmIconButton* back_ = nullptr;
    QmIconButton* menu_ = nullptr;
    QWidget* bannerSlot_ = nullptr;
    QWidget* banner_ = nullptr;
    int bannerKind_ = 0;
    QStackedWidget* stack_ = nullptr;
    QMap<QString, QPointer<TerminalPane>> panes_;
    ComposeBar* compose_ = nullptr;
    QWidget* composeSlot_ = nullptr;
    PhoneKeyBar* keyBar_ = nullptr;
    std::optional<TerminalInputMode> shownMode_;
    std::optional<QPointF> swipeStart_;
    std::optional<QPointF> swipeLast_;
    int jumps_ = 0;
    std::vector<Subscription> sessionSubs_;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The session's actions, opened from the pager's menu button.
class PhoneSessionSheet : public QWidget {
    Q_OBJECT
public:
    PhoneSessionSheet(providers::ProviderContainer& container, TerminalSessionPtr session, QWidget* parent = nullptr);

    // The rows by value ("rename", "close", …), in order.
    QStringList values() const { return values_; }
    QmInteractive* row(const QString& value) const;
    bool rowDangerous(const QString& value) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // The header's close button, or a row that closes the sheet before it runs.
    void closeRequested();
    // The upload row, after the sheet asked to close.
    void uploadRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> run(QString value, QPoint globalPos);

    providers::ProviderContainer& container_;
    TerminalSessionPtr session_;
    QStringList values_;
    QMap<QString, QmInteractive*> rows_;
    QStringList dangerous_;
};

class PhoneSessionsPage : public QWidget {
    Q_OBJECT
public:
    explicit PhoneSessionsPage(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~PhoneSessionsPage() override;

    // Exactly one of the two is shown.
    PhoneSessionList* list() const { return list_; }
    PhonePager* pager() const { return pager_; }
    QmViewSwitcher* switcher() const { return switcher_; }

private:
    void refresh();

    providers::ProviderContainer& container_;
    QmViewSwitcher* switcher_ = nullptr;
    QPointer<PhoneSessionList> list_;
    QPointer<PhonePager> pager_;
    std::vector<Subscription> subs_;
};

} // namespace qm
