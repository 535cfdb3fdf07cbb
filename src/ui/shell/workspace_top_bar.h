#pragma once

// The bars at the top of the workspace: the top bar names the view in front and holds the
// command field and the notification bell; the update banner below it offers a newer release.

#include <QList>
#include <QPointer>
#include <QWidget>

#include "providers/provider.h"
#include "ui/shell/shell_ports.h"

namespace qm {

class ClampedText;
class NotificationBell;
class QmButton;
class QmElidedLabel;

// The top bar's title for a navigation state ("Library · Known hosts").
QString topBarTitle(const AppLocalizations& l10n, const ShellNavState& nav);

class WorkspaceTopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleBreakpoint = 760;
    static constexpr int titleWidth = 200;
    static constexpr int commandFieldMax = 520;
    static constexpr int gap = 168;

    // `commandField` is the session command field (none while the workspace has none); `extras`
    // stand just before the bell.
    WorkspaceTopBar(providers::ProviderContainer& container, QWidget* commandField = nullptr,
                    const QList<QWidget*>& extras = {}, QWidget* parent = nullptr);

    QmElidedLabel* title() const { return title_; }
    NotificationBell* bell() const { return bell_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Text styles follow the theme of the window the bar ends up in.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void place();

    providers::ProviderContainer& container_;
    QmElidedLabel* title_;
    QPointer<QWidget> commandField_;
    QList<QWidget*> extras_;
    NotificationBell* bell_;
    Subscription nav_;
};

class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBanner(providers::ProviderContainer& container, QWidget* parent = nullptr);

    QmButton* laterButton() const { return later_; }
    // None when the release has no https download address.
    QmButton* downloadButton() const { return download_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    providers::ProviderContainer& container_;
    std::optional<selfupdate::ReleaseInfo> release_;
    ClampedText* text_ = nullptr;
    QmButton* later_ = nullptr;
    QmButton* download_ = nullptr;
    Subscription releaseSub_;
};

} // namespace qm
