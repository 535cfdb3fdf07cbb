#pragma once

// One terminal session in the desktop workspace: a header (title, endpoint, persistence, devices
// it is also open on, links, link status, actions), the status banner, the terminal inside the
// file drop target, the failed and closed states, and in composition mode the compose bar.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "providers/provider.h"


#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace qm {

class ComposeBar;
class QmBadge;
class QmButton;
class QmIconButton;
class TerminalDropTarget;
class TerminalPane;

// The address part of "user@address:port": a bracketed IPv6 literal keeps its brackets.
QString sessionHostAddress(const QString& endpoint);

// What the status banner shows for a link status.
enum class SessionBannerKind { none, connecting, reconnect };
SessionBannerKind sessionBannerKind(const LinkStatus& status);

// The values of the session menu in order; none is a separator.
struct SessionMenuFacts {
    bool local = false;
    bool hasHostId = false;
    bool multiplePaths = false;
    bool linkable = false;
    bool touch = false;
    bool persistent = false;
};
QList<std::optional<QString>> sessionMenuValues(const SessionMenuFacts& facts);

// The header strip of a session: surface and line colours, or the remote ones while the session
// is also open on other devices.
class SessionHeaderStrip : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool remote = false;

Q_SIGNALS:
    // On every resize and when first shown (a first size arrives before the strip is visible,
    // when the layout has not measured its children yet).
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class SessionView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool primary = true;
        // The header offers to close the split this view stands in.
        bool closeSplit = false;
    };

    SessionView(providers::ProviderContainer& container, TerminalSessionPtr session, Options options, QWidget* parent = nullptr);
    ~SessionView() override;

    const TerminalSessionPtr& session() const { return session_; }
    bool isLocal() const;
    bool composition() const;

    QWidget* header() const { return header_; }
    QWidget* banner() const { return banner_; }
    SessionBannerKind bannerKind() const { return bannerKind_; }
    TerminalPane* pane() const { return pane_; }
    TerminalDropTarget* dropTarget() const { return drop_; }
    QWidget* failedState() const { return failed_; }
    QWidget* closedState() const { return closed_; }
    ComposeBar* composeBar() const { return compose_; }
    QmButton* retryButton() const { return retry_; }
    QmIconButton* linkButton() const { return linkButton_; }
    // The one-line text under the failed title for a changed host key; empty otherwise.
    QString failedDetail() const { return failedDetail_; }
    QList<std::optional<QString>> menuValues() const;
    // Sessions kept on this host and not open here; none when dismissed or not applicable.
    QWidget* keptBanner() const { return kept_; }
    QWidget* noMultiplexerBanner() const { return noMux_; }
    QCoro::Task<> resumeKept();
    void ignoreKept();

    // Runs a menu choice as if picked.
    QCoro::Task<> runMenuChoice(QString value, QPoint globalPos);
    QCoro::Task<> closeSession();
    QCoro::Task<> terminateSession();

Q_SIGNALS:
    // A press anywhere in the view, or the terminal taking the focus.
    void focusRequested();
    void closeSplitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void fitHeaderTitle();
    void applyLink(const LinkStatus& status);
    void applyBanner(const LinkStatus& status);
    void applyArea(const LinkStatus& status);
    void applyComposition();
    void buildFailed(const LinkStatus& status);
    QCoro::Task<> showMenu(QPoint globalPos);
    void switchToDirect();
    void applyHostBanners();

    providers::ProviderContainer& container_;
    TerminalSessionPtr session_;
    Options options_;
    QVBoxLayout* column_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* banner_ = nullptr;
    QWidget* bannerSlot_ = nullptr;
    SessionBannerKind bannerKind_ = SessionBannerKind::none;
    QmBadge* persistenceBadge_ = nullptr;
    QmBadge* alsoOpenBadge_ = nullptr;
    QmIconButton* linkButton_ = nullptr;
    QWidget* area_ = nullptr;
    TerminalPane* pane_ = nullptr;
    TerminalDropTarget* drop_ = nullptr;
    QWidget* failed_ = nullptr;
    QWidget* closed_ = nullptr;
    QmButton* retry_ = nullptr;
    QString failedDetail_;
    ComposeBar* compose_ = nullptr;
    QWidget* hostSlot_ = nullptr;
    QWidget* noMux_ = nullptr;
    QWidget* kept_ = nullptr;
    bool keptDismissed_ = false;
    std::vector<Subscription> subs_;
    std::vector<Subscription> providerSubs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
