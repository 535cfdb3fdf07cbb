#pragma once

// The bell at the right end of the workspace top bar: the number of unread notices and the
// notices panel, a dropdown under the bell (a bottom sheet on touch density) listing the notices
// by day.

// Qt's headers first: moc cannot read <concepts> (through the provider header) before them.
#include <QPointer>
#include <QWidget>

#include "providers/provider.h"
#include "ui/state/qm_notice.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_route.h"

#include <functional>
#include <optional>

class QVBoxLayout;
class QVariantAnimation;

namespace qm {

class QmElidedLabel;

// The dropdown's place in a window of `window` size under `anchor` (the bell's rectangle in the
// window, none when it cannot be measured); `height` is what the panel asks for.
QRect noticesDropdownGeometry(std::optional<QRect> anchor, QSize window, int height);
inline constexpr int kNoticesDropdownWidth = 380;

// "Today", "Yesterday" or the short date of the local day of `time`.
QString noticeDayLabel(const AppLocalizations& l10n, UtcTime time, UtcTime now = nowUtc());
// Whether two times fall on the same local day.
bool sameLocalDay(UtcTime a, UtcTime b);
// The badge's text for `unread` notices: none at 0, the number below 10, "9+" from 10.
std::optional<QString> noticesBadgeText(int unread);

// Runs a notice's action. `closePanel` closes the panel the action came from.
void runNoticeAction(providers::ProviderContainer& container, QWidget* context, const QmNotice& notice,
                     const std::function<void()>& closePanel);

// The small pill over the bell's corner; takes no pointer input.
class NoticesBadge : public QWidget {
    Q_OBJECT
public:
    explicit NoticesBadge(QWidget* parent);
    void setUnread(int unread);
    QString text() const { return text_; }
    double scale() const { return scale_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    double scale_ = 0.0;
    QVariantAnimation* animation_ = nullptr;
};

class NotificationBell : public QWidget {
    Q_OBJECT
public:
    NotificationBell(providers::ProviderContainer& container, QWidget* parent = nullptr);
    QmIconButton* button() const { return button_; }
    NoticesBadge* badge() const { return badge_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    providers::ProviderContainer& container_;
    QmIconButton* button_;
    NoticesBadge* badge_;
    Subscription unread_;
};

// Opens the panel for `bell`; the route, or none without a window.
QmRoute* showNotificationsPanel(providers::ProviderContainer& container, QWidget* bell);

class NoticeRow;

class NotificationsPanel : public QWidget {
    Q_OBJECT
public:
    NotificationsPanel(providers::ProviderContainer& container, QWidget* parent = nullptr);
    // The height the list may take at most (the room the dropdown leaves); none: no limit.
    void setMaxHeight(std::optional<int> height);
    std::optional<QString> expandedId() const { return expanded_; }
    QList<NoticeRow*> rows() const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // The rows changed: the dropdown sizes itself again.
    void contentChanged();

private:
    void rebuild();
    void tap(const QmNotice& notice, int rowHeight);
    void close();

    // The row whose expansion just changed, and its height before.
    std::optional<QString> animateId_;
    int animateFrom_ = 0;

    providers::ProviderContainer& container_;
    std::optional<QString> expanded_;
    std::optional<int> maxHeight_;
    QmElidedLabel* unreadLabel_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QWidget* list_ = nullptr;
    QmButton* markAll_ = nullptr;
    QmButton* clear_ = nullptr;
    Subscription notices_;
};

class NoticeRow : public QmInteractive {
    Q_OBJECT
public:
    NoticeRow(const QmNotice& notice, bool expanded, QWidget* parent = nullptr);
    const QmNotice& notice() const { return notice_; }
    bool expanded() const { return expanded_; }
    QmButton* actionButton() const { return action_; }
    QmButton* copyButton() const { return copy_; }
    // Grows or shrinks from `height` to its own height over 160 ms (at once under reduced motion).
    void animateFrom(int height);
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void sizeChanging();
    // The notice's action button was pressed.
    void actionPressed();

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int layoutRow(int width, bool apply) const;

    std::optional<double> progress_;
    int fromHeight_ = 0;

    QmNotice notice_;
    bool expanded_;
    QString title_;
    QString body_;
    QWidget* detail_ = nullptr;
    QWidget* buttons_ = nullptr;
    QmButton* action_ = nullptr;
    QmButton* copy_ = nullptr;
};

} // namespace qm
