/*
 * Shows the unread count on a bell and opens the notices from it, as a dropdown under the bell or
 * as a bottom sheet on touch. Bell and panel listen to providers in a shared container and refresh
 * from what they read there, so marking, clearing or expanding a notice ends in newly built rows
 * rather than edits to old ones. A tap goes from the row to the panel, which decides what is
 * expanded; an action button goes through the row's signal to runNoticeAction. Heights flow the
 * other way: rows report theirs, the panel sums and clamps them, and the dropdown sizes itself
 * again on contentChanged.
 */
#include "ui/shell/notification_bell.h"

#include "core/contracts/account_service.h"
#include "ui/kit/ui_log.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/kit/shell_icons.h"
#include "ui/kit/shell_text.h"
#include "ui/shell/shell_ports.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/state/notice_text.h"
#include "ui/kit/open_url.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"

#include <QApplication>
#include <QDateTime>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVariantAnimation>

namespace qm {

namespace {

constexpr int kBadgeMs = 120;
constexpr int kRouteMs = 120;
constexpr int kRowPadX = 12;
constexpr int kRowPadY = 10;
constexpr int kIcon = 16;
// Left edge of title and body: 12 + 16 + 8 = 36.
constexpr int kTextX = kRowPadX + kIcon + 8;
// Left edge of the detail box and the buttons. 12 + 24 = 36 equals kTextX, so they line up with
// the text; change the two together.
constexpr int kIndent = kRowPadX + 24;

// The calendar day on the user's clock. Grouping and day labels go through it, so a day turns at
// local midnight and not at midnight UTC.
QDate localDay(UtcTime time)
{
    return QDateTime::fromMSecsSinceEpoch(toMillisSinceEpoch(time)).toLocalTime().date();
}

// A 1-pixel line in the theme's line colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), qm(this).colors.line);
    }
};

// The info case leaves the switch for the final return, so a value outside the enumerators also
// gets the info icon. kindColor is built the same way.
QmIcon kindIcon(QmNoticeKind kind)
{
    switch (kind) {
    case QmNoticeKind::error: return ShellIcons::errorOutline();
    case QmNoticeKind::warning: return ShellIcons::warningTriangle();
    case QmNoticeKind::info: break;
    }
    return ShellIcons::infoOutline();
}

QColor kindColor(const Qm& t, QmNoticeKind kind)
{
    switch (kind) {
    case QmNoticeKind::error: return t.colors.danger;
    case QmNoticeKind::warning: return t.colors.warning;
    case QmNoticeKind::info: break;
    }
    return t.colors.inkMuted;
}

// The dropdown: a transparent barrier, the panel under the bell.
class NoticesDropdownRoute : public QmRoute {
public:
    NoticesDropdownRoute(QWidget* window, providers::ProviderContainer& container, QPointer<QWidget> anchor)
        : QmRoute(window, true, Qt::transparent, qm(window).motion.duration(kRouteMs)), anchor_(std::move(anchor))
    {
        setAccessibleName(kitL10n(this).actionClose());
        panel_ = new NotificationsPanel(container, this); // under the window's theme from the start
        // A rebuild or a step of a row's animation changes the height the panel wants. Laying out
        // again makes surfaceGeometry ask for it anew; without this the dropdown would keep its
        // old height.
        connect(panel_, &NotificationsPanel::contentChanged, this, [this] { layoutLayer(); });
        open(new QmRouteSurface(panel_, 10, Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge, true, this));
    }

protected:
    // Works out the place from scratch on each call, so it follows a moved bell or a resized
    // window. t runs from 0, shifted up and not yet open, to 1, at rest: with a height of 400 the
    // shift is 8 pixels at t = 0 and 4 at t = 0.5.
    QRect surfaceGeometry(double t) const override
    {
        std::optional<QRect> anchor;
        // A destroyed or hidden bell leaves the anchor empty, and the panel then goes to the
        // window's top right corner.
        if (anchor_ && anchor_->isVisible()) {
            anchor = QRect(anchor_->mapTo(window(), QPoint(0, 0)), anchor_->size());
        }
        const QSize area = size();
        QRect place = noticesDropdownGeometry(anchor, area, 0);
        // Must come before the height is asked for, because heightForWidth clamps to this limit.
        // The 2 taken from the width and added to the height leave room for the surface around the
        // panel.
        panel_->setMaxHeight(place.height());
        // Asked of the panel itself: the surface's layout may still hold a height from before
        // the panel last changed.
        const int height = std::min(panel_->heightForWidth(place.width() - 2) + 2, place.height());
        place.setHeight(std::max(0, height));
        // Slides down from 2 % of its height above its place while it fades in.
        place.translate(0, -static_cast<int>(std::lround((1.0 - t) * 0.02 * height)));
        return place;
    }

private:
    // Goes null by itself when the bell is destroyed while the dropdown is open.
    QPointer<QWidget> anchor_;
    NotificationsPanel* panel_ = nullptr;
};

} // namespace

// Lines up the panel's right edge with the anchor's and starts it 6 below. For a 28 by 28 bell at
// (940, 8) in a 1000 by 700 window and a panel width of 380, left is 940 + 28 - 380 = 588, under
// the bound of 608; top is 42 and the height 700 - 42 - 24 = 634. A window 360 wide gives a bound
// of -32, so left becomes 12 and the width 336.
QRect noticesDropdownGeometry(std::optional<QRect> anchor, QSize window, int)
{
    const int width = std::min(kNoticesDropdownWidth, std::max(0, window.width() - 24));
    const int rightBound = window.width() - (kNoticesDropdownWidth + 12);
    int left = anchor ? anchor->x() + anchor->width() - kNoticesDropdownWidth : rightBound;
    left = std::min(left, rightBound);
    // In a window narrower than 404 the two bounds cross: the left margin wins and the panel
    // narrows to leave 12 on both sides.
    left = std::max(left, 12);
    const int top = anchor ? anchor->y() + anchor->height() + 6 : 56;
    // The height is the most the panel may take, with 24 kept free at the bottom. It stops at 0 in
    // a very low window.
    return QRect(left, top, width, std::max(0, window.height() - top - 24));
}

bool sameLocalDay(UtcTime a, UtcTime b)
{
    return localDay(a) == localDay(b);
}

// Compares calendar days, not elapsed hours: at 09:00 a notice from 23:50 the evening before is
// labelled yesterday although it is about nine hours old.
QString noticeDayLabel(const AppLocalizations& l10n, UtcTime time, UtcTime now)
{
    if (sameLocalDay(time, now)) {
        return l10n.noticesToday();
    }
    if (sameLocalDay(time, now - std::chrono::hours(24))) {
        return l10n.noticesYesterday();
    }
    return shortDate(time);
}

// An empty result means no badge, which covers zero and negative counts. 9 gives "9", while 10 and
// above give "9+", so the badge stays narrow.
std::optional<QString> noticesBadgeText(int unread)
{
    if (unread <= 0) {
        return std::nullopt;
    }
    return unread < 10 ? QString::number(unread) : QStringLiteral("9+");
}

// Carries out the action stored in a notice, or does nothing if it has none. Actions that lead to
// another place in the application close the panel first; retrying a sync and downloading an
// update leave it open.
void runNoticeAction(providers::ProviderContainer& container, QWidget* context, const QmNotice& notice,
                     const std::function<void()>& closePanel)
{
    if (!notice.action) {
        return;
    }
    switch (*notice.action) {
    case QmNoticeAction::openAccount:
        closePanel();
        container.read(shellNavigationProvider)->openVault();
        return;
    case QmNoticeAction::retrySync:
        // The lambda captures nothing and takes the service as a parameter, which the coroutine
        // keeps in its own frame across the wait. A capture would live in the temporary lambda,
        // which is gone once this statement ends.
        [](std::shared_ptr<AccountService> account) -> QCoro::Task<> {
            try {
                co_await account->syncNow();
            } catch (...) {
                // The exception must stop here, since nobody awaits the task and could receive it.
                traceDropped("notification_bell runNoticeAction");
                // The sync error notice reports it.
            }
        }(container.read(accountProvider));
        return;
    case QmNoticeAction::openHost:
        closePanel();
        container.read(shellNavigationProvider)->openParc(ParcSection::hosts);
        return;
    case QmNoticeAction::downloadUpdate: {
        const QString version = notice.args.value(QStringLiteral("version"));
        const std::optional<FinishedReleaseCheck> check = container.read(releaseCheckProvider);
        // The notice may be older than the last finished check. The update runner is used just
        // when both name the same version, so the user gets the release the notice spoke of;
        // otherwise the link stored in the notice is the fallback.
        if (check && check->check.latest && check->check.latest->version == version) {
            container.read(updateActionRunnerProvider)(context, *check->check.latest);
            return;
        }
        const QUrl url(notice.args.value(QStringLiteral("url")), QUrl::StrictMode);
        // The link comes from the notice's arguments, so it is opened only as a strictly parsed
        // https address with a host. With anything else, an absent link included, the button does
        // nothing.
        if (url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty()) {
            openExternalUrl(url);
        }
        return;
    }
    case QmNoticeAction::openSecurityEvent: {
        const QString id = notice.args.value(QStringLiteral("security_event_id"));
        if (id.isEmpty()) {
            return;
        }
        // Taken before the panel closes, because the context is a row inside that panel, while its
        // top-level window remains. A null context passes a null window on.
        QWidget* window = context != nullptr ? context->window() : nullptr;
        closePanel();
        // The provider may hold an empty opener; the panel has then closed and nothing else
        // happens.
        if (const SecurityEventOpener opener = container.read(securityEventOpenerProvider)) {
            opener(window, id);
        }
        return;
    }
    }
}

// ---- Badge -----------------------------------------------------------------------------------

NoticesBadge::NoticesBadge(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("notifications-badge"));
    // The badge lies over a corner of the bell, so clicks on it have to pass through to the
    // button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_ = new QVariantAnimation(this);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        scale_ = v.toDouble();
        update();
    });
}

// Grows the badge in or shrinks it away. Calls may come while an earlier animation runs: that one
// is stopped and the new one starts from the current scale, so the badge does not jump.
void NoticesBadge::setUnread(int unread)
{
    const auto text = noticesBadgeText(unread);
    // With nothing unread the old text stays, so the badge shrinks away with its last number
    // instead of going blank first.
    if (text) {
        text_ = *text;
    }
    const double target = text ? 1.0 : 0.0;
    const int ms = qm(this).motion.duration(kBadgeMs);
    animation_->stop();
    // With animations off, or while the badge is not visible, the end state is set at once.
    if (ms == 0 || !isVisible()) {
        scale_ = target;
    } else {
        animation_->setDuration(ms);
        animation_->setStartValue(scale_);
        animation_->setEndValue(target);
        animation_->start();
    }
    updateGeometry();
    update();
}

// The minimum width equals the height of 14, so a narrow digit sits in a circle: text 6 wide gives
// 14, text 12 wide gives a pill of 20.
QSize NoticesBadge::sizeHint() const
{
    QmTextStyle style = qm(this).type.ui(11, std::nullopt, 1.0, 700);
    return QSize(std::max(14, textWidth(style, text_) + 8), 14);
}

void NoticesBadge::paintEvent(QPaintEvent*)
{
    if (scale_ <= 0.0) {
        return;
    }
    const Qm t = qm(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the badge scale about its middle; scaling
    // alone would pull it towards its top left corner.
    p.translate(centre);
    p.scale(scale_, scale_);
    p.translate(-centre);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(pill, t.colors.danger);
    QmTextStyle style = t.type.ui(11, std::nullopt, 1.0, 700);
    paintElidedText(p, QRectF(rect()), style, QColor(Qt::white), text_, Qt::AlignCenter);
}

// ---- Bell ------------------------------------------------------------------------------------

NotificationBell::NotificationBell(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("notifications-bell-host"));
    button_ = new QmIconButton(ShellIcons::bell(), kitL10n(this).noticesTooltip(), this);
    button_->setObjectName(QStringLiteral("notifications-bell"));
    button_->setOnPressed([this] { showNotificationsPanel(container_, button_); });
    badge_ = new NoticesBadge(this);
    unread_ = container_.listen(unreadNoticesProvider, [this](const auto&, const int&) { refresh(); });
    // Fills in the first state directly, so that a count from before the bell existed shows
    // without waiting for a change.
    refresh();
}

QSize NotificationBell::sizeHint() const
{
    const int side = qm(this).touch() ? 40 : 28;
    return QSize(side, side);
}

void NotificationBell::refresh()
{
    const int n = container_.read(unreadNoticesProvider);
    const AppLocalizations& l10n = kitL10n(this);
    button_->setIconTooltip(n == 0 ? l10n.noticesTooltip() : l10n.noticesTooltip() + QStringLiteral(" · ") + l10n.noticesUnread(n));
    badge_->setUnread(n);
    // The badge's width depends on its text, so a new count needs a new placement even though the
    // bell keeps its size. This has to follow setUnread, which sets the text being measured.
    resizeEvent(nullptr);
}

// refresh() also calls this with a null event, so the event must not be read here. A badge 20 wide
// on a 28 bell starts at 28 - 1 - 20 = 7, which leaves one pixel to the right.
void NotificationBell::resizeEvent(QResizeEvent*)
{
    const int side = qm(this).touch() ? 40 : 28;
    button_->setSize(side);
    button_->setGeometry(0, 0, side, side);
    const QSize badge = badge_->sizeHint();
    badge_->setGeometry(side - 1 - badge.width(), 1, badge.width(), badge.height());
    badge_->raise();
}

void NotificationBell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The button's side depends on the style and the tooltip on the language; refresh() brings
    // both up to date.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) {
        refresh();
    }
}

// Chooses the form by input kind: a bottom sheet on touch, the dropdown under the bell otherwise.
// Returns null without a bell, since its window is what the route opens in.
QmRoute* showNotificationsPanel(providers::ProviderContainer& container, QWidget* bell)
{
    QWidget* window = bell != nullptr ? bell->window() : nullptr;
    if (window == nullptr) {
        return nullptr;
    }
    if (qm(bell).touch()) {
        QmSheetOptions options;
        options.side = QmSheetSide::bottom;
        return openQmSheet(bell, [&container](QmRoute& route) { return new NotificationsPanel(container, &route); }, options);
    }
    return new NoticesDropdownRoute(window, container, bell);
}

// ---- Panel -----------------------------------------------------------------------------------

NotificationsPanel::NotificationsPanel(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("notifications-panel"));
    const Qm t = qm(this);
    const AppLocalizations& l10n = kitL10n(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 10);
    auto* title = new QmElidedLabel(l10n.noticesTitle(), [](const Qm& q) { return q.type.bodyStrong(); }, header);
    unreadLabel_ = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.smallMuted(); }, header);
    headerRow->addWidget(title, 1);
    headerRow->addWidget(unreadLabel_);
    column->addWidget(header);
    column->addWidget(new Divider(this));

    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    // The body is the stretching part, so header and footer stay in place while the notices scroll
    // between them.
    column->addWidget(body_, 1);

    column->addWidget(new Divider(this));
    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(8, 6, 8, 6);
    markAll_ = new QmButton(l10n.noticesMarkAllRead(), QmButtonVariant::ghost, footer);
    markAll_->setObjectName(QStringLiteral("notifications-mark-all"));
    clear_ = new QmButton(l10n.noticesClear(), QmButtonVariant::ghost, footer);
    clear_->setObjectName(QStringLiteral("notifications-clear"));
    // Kept for the panel's life: rebuild() greys them out while there is nothing to do.
    markAll_->setOnPressed([this] { container_.notifier(notificationsProvider).markAllRead(); });
    clear_->setOnPressed([this] { container_.notifier(notificationsProvider).clear(); });
    markAll_->setSmall(!t.touch());
    clear_->setSmall(!t.touch());
    footerRow->addWidget(markAll_);
    footerRow->addStretch(1);
    footerRow->addWidget(clear_);
    column->addWidget(footer);

    notices_ = container_.listen(notificationsProvider, [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

void NotificationsPanel::setMaxHeight(std::optional<int> height)
{
    // The dropdown sets this during each of its layouts. Returning early on an unchanged value
    // keeps those calls from asking for yet another layout.
    if (maxHeight_ == height) {
        return;
    }
    maxHeight_ = height;
    updateGeometry();
}

QList<NoticeRow*> NotificationsPanel::rows() const
{
    return findChildren<NoticeRow*>();
}

void NotificationsPanel::close()
{
    QmRoute::popFrom(this);
}

// Opens the tapped notice, or closes it if it was open. There is a single expanded id, so opening
// one notice closes another. rowHeight is the height before the tap, from which the new row starts
// its animation.
void NotificationsPanel::tap(const QmNotice& notice, int rowHeight)
{
    expanded_ = expanded_ == notice.id ? std::nullopt : std::optional(notice.id);
    animateId_ = notice.id;
    animateFrom_ = rowHeight;
    if (!notice.readAt) {
        container_.notifier(notificationsProvider).markRead(notice.id); // the list changes: that rebuilds
    }
    // animateId_ also tells whether a rebuild has happened, since rebuild() clears it. Marking an
    // unread notice changes the list and rebuilds through the listener; for a notice already read
    // nothing does, so it is done here.
    if (animateId_) {
        rebuild(); // nothing rebuilt it yet
    }
}

// Replaces the whole body with fresh widgets from the current list. Whatever must outlive the old
// rows, such as keyboard focus, scroll position and the expanded id, is either read before they go
// or held in the panel.
void NotificationsPanel::rebuild()
{
    const Qm t = qm(this);
    const AppLocalizations& l10n = kitL10n(this);
    const NoticeList list = container_.read(notificationsProvider);
    const int unread = container_.read(unreadNoticesProvider);

    unreadLabel_->setText(unread > 0 ? l10n.noticesUnread(unread) : QString());
    markAll_->setSurfaceEnabled(unread > 0);
    clear_->setSurfaceEnabled(!list.empty());

    // Keep the keyboard where it was when the row it was on comes back.
    QString focusedId;
    if (auto* row = qobject_cast<NoticeRow*>(QApplication::focusWidget()); row && isAncestorOf(row)) {
        focusedId = row->notice().id;
    }
    int scroll = 0;
    if (auto* area = body_->findChild<QScrollArea*>()) {
        scroll = area->verticalScrollBar()->value();
    }
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion has to wait for the event loop, because a rebuild can run inside the tap
            // handler of the very row being removed. Hiding it keeps it out of sight until then.
            w->deleteLater();
        }
        delete item;
    }
    // heightForWidth measures through list_, so it must not keep pointing at the list just
    // removed. Null also marks the empty state.
    list_ = nullptr;

    if (list.empty()) {
        auto* empty = new QWidget(body_);
        empty->setObjectName(QStringLiteral("notifications-empty"));
        auto* col = new QVBoxLayout(empty);
        col->setContentsMargins(24, 28, 24, 28);
        col->setSpacing(6);
        auto* title = makeWrappedLabel(l10n.noticesEmptyTitle(), t.type.bodyStrong(), empty);
        auto* text = makeWrappedLabel(l10n.noticesEmptyBody(), t.type.smallMuted(), empty);
        title->setAlignment(Qt::AlignHCenter);
        text->setAlignment(Qt::AlignHCenter);
        col->addWidget(title);
        col->addWidget(text);
        bodyLayout_->addWidget(empty);
        updateGeometry();
        Q_EMIT contentChanged();
        return;
    }

    auto* area = new QScrollArea(body_);
    area->setObjectName(QStringLiteral("notifications-scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    list_ = new QWidget(area);
    list_->setObjectName(QStringLiteral("notifications-list"));
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    const UtcTime now = nowUtc();
    NoticeRow* refocus = nullptr;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QmNotice& notice = list[i];
        // A heading starts at the first notice and wherever the local day differs from that of the
        // notice before. This relies on the list being ordered by time: days 5, 5, 4 give two
        // headings, while 5, 4, 5 would give three.
        if (i == 0 || !sameLocalDay(notice.createdAt, list[i - 1].createdAt)) {
            auto* header = new QWidget(list_);
            auto* headerLayout = new QVBoxLayout(header);
            headerLayout->setContentsMargins(kRowPadX, 8, kRowPadX, 2);
            auto* day = new QmElidedLabel(noticeDayLabel(l10n, notice.createdAt, now), [](const Qm& q) { return q.type.caption(); }, header);
            day->setObjectName(QStringLiteral("notifications-day"));
            headerLayout->addWidget(day);
            rows->addWidget(header);
        }
        auto* row = new NoticeRow(notice, expanded_ == notice.id, list_);
        // The notice is captured by value, as the list it comes from is local to this call. The
        // height is read at the moment of the tap, so it is the one the user sees, even in the
        // middle of an animation.
        row->setOnTap([this, notice, row] { tap(notice, row->height()); });
        connect(row, &NoticeRow::sizeChanging, this, [this] {
            updateGeometry();
            Q_EMIT contentChanged();
        });
        // Just the tapped row animates; a row that closes because another one opened takes its new
        // height at once.
        if (animateId_ == notice.id) {
            row->animateFrom(animateFrom_);
        }
        connect(row, &NoticeRow::actionPressed, this,
                [this, notice, row] { runNoticeAction(container_, row, notice, [this] { close(); }); });
        rows->addWidget(row);
        if (notice.id == focusedId) {
            refocus = row;
        }
    }
    // Tells tap() that the rebuild is done, and keeps a later rebuild from playing the same
    // animation again.
    animateId_.reset();
    rows->addStretch(1);
    area->setWidget(list_);
    bodyLayout_->addWidget(area);
    area->verticalScrollBar()->setValue(scroll);
    if (refocus != nullptr) {
        refocus->setFocus(Qt::OtherFocusReason);
    }
    updateGeometry();
    Q_EMIT contentChanged();
}

// Adds the size hints of the other widgets in the column to the height of the body's content, and
// lets only the content shrink. With 90 fixed, content of 500 and a limit of 400, the content gets
// 310 and the rest scrolls. With a limit below 90 the result is still 90, so the dropdown clamps
// once more.
int NotificationsPanel::heightForWidth(int width) const
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    int fixed = 0;
    for (int i = 0; i < column->count(); ++i) {
        QWidget* w = column->itemAt(i)->widget();
        if (w != nullptr && w != body_) {
            fixed += w->sizeHint().height();
        }
    }
    int content = 0;
    QLayout* inner = list_ != nullptr ? list_->layout() : nullptr;
    // Without a list the body holds the empty-state widget, which is measured instead.
    if (inner == nullptr) {
        if (QLayoutItem* item = bodyLayout_->itemAt(0); item && item->widget()) {
            inner = item->widget()->layout();
        }
    }
    if (inner != nullptr) {
        inner->invalidate(); // its cached heights may predate the last rebuild
        content = inner->totalHeightForWidth(width);
    }
    if (maxHeight_) {
        content = std::min(content, std::max(0, *maxHeight_ - fixed));
    }
    return fixed + content;
}

QSize NotificationsPanel::sizeHint() const
{
    return QSize(kNoticesDropdownWidth, heightForWidth(kNoticesDropdownWidth));
}

// ---- Row -------------------------------------------------------------------------------------

NoticeRow::NoticeRow(const QmNotice& notice, bool expanded, QWidget* parent)
    : QmInteractive(parent), notice_(notice), expanded_(expanded)
{
    setObjectName(QStringLiteral("notice-row"));
    const AppLocalizations& l10n = kitL10n(this);
    const Qm t = qm(this);
    // Title and body are worded once, here, so a row keeps its language until it is rebuilt.
    title_ = noticeTitle(l10n, notice_);
    body_ = noticeBody(l10n, notice_);
    setSemanticLabel(title_);
    setBorderRadius(6);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the list's layout ask heightForWidth instead of relying on the size hint; wrapped text
    // and the height animation depend on that.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Detail and buttons are created just for an expanded row. In a collapsed one their pointers
    // stay null, which layoutRow checks for.
    if (expanded_) {
        if (notice_.detail) {
            auto* detail = new QLabel(*notice_.detail, this);
            detail->setObjectName(QStringLiteral("notice-detail"));
            detail->setWordWrap(true);
            // Shows the detail as it is, so that characters such as < are not taken for markup.
            detail->setTextFormat(Qt::PlainText);
            detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            detail->setFont(fontWithFeatures(t.type.monoSmall()));
            detail->setContentsMargins(8, 6, 8, 6);
            detail->setStyleSheet(QStringLiteral("QLabel#notice-detail { border: 1px solid %1; border-radius: 6px; color: %2; }")
                                      .arg(t.colors.line.name(QColor::HexArgb), t.colors.ink.name(QColor::HexArgb)));
            detail_ = detail;
        }
        if (notice_.action || notice_.detail) {
            buttons_ = new QWidget(this);
            auto* wrap = new QmWrapLayout(buttons_, 8, Qt::AlignLeft);
            wrap->setContentsMargins(0, 0, 0, 0);
            if (notice_.action) {
                action_ = new QmButton(noticeActionLabel(l10n, *notice_.action, notice_), QmButtonVariant::secondary, buttons_);
                action_->setObjectName(QStringLiteral("notice-action"));
                action_->setSmall(!t.touch());
                // The row passes the press on; the panel holds the container and the means to
                // close that an action needs.
                action_->setOnPressed([this] { Q_EMIT actionPressed(); });
                wrap->addWidget(action_);
            }
            if (notice_.detail) {
                copy_ = new QmButton(l10n.noticesCopyDetail(), QmButtonVariant::ghost, buttons_);
                copy_->setObjectName(QStringLiteral("notice-copy"));
                copy_->setSmall(!t.touch());
                const QString text = *notice_.detail;
                copy_->setOnPressed([text] {
                    if (auto clipboard = kitClipboard()) {
                        clipboard->writeText(text);
                    }
                });
                wrap->addWidget(copy_);
            }
        }
    }
}

// Measures the row and, with apply set, also places its children. One routine does both so that
// the height reported and the positions used cannot drift apart. With line heights of 20 and 16
// and two body lines, a collapsed row takes 10 + 20 + 32 + 10 = 72.
int NoticeRow::layoutRow(int width, bool apply) const
{
    const Qm t = qm(this);
    const QmTextStyle titleStyle = t.type.ui(t.type.sizeBase(), std::nullopt, std::nullopt, notice_.readAt ? 500 : 600);
    const QmTextStyle small = t.type.smallMuted();
    int y = kRowPadY + static_cast<int>(std::ceil(titleStyle.lineHeightPx()));
    const int textWidth = width - kTextX - kRowPadX;
    // paintContent repeats this width and the limits of 12 and 2 lines. Change them in both
    // places, or the text will not fit the space measured here.
    const auto lines = clampLines(body_, fontWithFeatures(small), textWidth, expanded_ ? 12 : 2);
    y += static_cast<int>(std::ceil(small.lineHeightPx() * lines.size()));
    if (expanded_) {
        const int innerWidth = width - kIndent - kRowPadX;
        if (detail_ != nullptr) {
            y += 8;
            const int h = detail_->heightForWidth(innerWidth);
            if (apply) {
                detail_->setGeometry(kIndent, y, innerWidth, h);
            }
            y += h;
        }
        if (buttons_ != nullptr) {
            y += 8;
            const int h = buttons_->layout()->totalHeightForWidth(innerWidth);
            if (apply) {
                buttons_->setGeometry(kIndent, y, innerWidth, h);
            }
            y += h;
        }
    }
    return y + kRowPadY;
}

// Makes a new row start at the height its predecessor had. With animations off or no usable height
// it does nothing, and the row shows at full height.
void NoticeRow::animateFrom(int height)
{
    const int ms = qm(this).motion.duration(160);
    if (ms == 0 || height <= 0) {
        return;
    }
    fromHeight_ = height;
    progress_ = 0.0;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(ms);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        updateGeometry();
        Q_EMIT sizeChanging();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        // An empty progress_ means that no animation is running and the measured height counts.
        progress_.reset();
        updateGeometry();
        Q_EMIT sizeChanging();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// While animating, blends from the old height to the current full one: from 60 to 180 it is 120 at
// a progress of 0.5. Closing uses the same formula with a negative difference.
int NoticeRow::heightForWidth(int width) const
{
    const int full = layoutRow(width, false);
    if (progress_) {
        return fromHeight_ + static_cast<int>(std::lround((full - fromHeight_) * *progress_));
    }
    return full;
}

QSize NoticeRow::sizeHint() const
{
    // Before the parent has a width, the dropdown's width stands in, so the first hint is already
    // measured with a realistic line length.
    const int width = parentWidget() != nullptr && parentWidget()->width() > 0 ? parentWidget()->width() : kNoticesDropdownWidth;
    return QSize(width, heightForWidth(width));
}

void NoticeRow::resizeEvent(QResizeEvent* event)
{
    QmInteractive::resizeEvent(event);
    // Children are placed at their final positions even while the row is still growing, so the
    // animation uncovers them instead of moving them.
    layoutRow(width(), true);
}

// Shares out the first line from the right: the age gets its full width, then the repeat label,
// and the title takes what is left. At a width of 380, an age 40 wide starts at 328; a repeat
// label 20 wide leaves the title up to 294, which is 258 from its start at 36.
void NoticeRow::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    const AppLocalizations& l10n = kitL10n(this);
    if (state.hovered || state.pressed) {
        p.fillRect(rect(), state.pressed ? t.colors.pressed() : t.colors.hover());
    }
    const QmTextStyle titleStyle = t.type.ui(t.type.sizeBase(), std::nullopt, std::nullopt, notice_.readAt ? 500 : 600);
    const QColor titleColor = notice_.readAt ? t.colors.inkMuted : t.colors.ink;
    const QmTextStyle small = t.type.smallMuted();
    const double lineH = titleStyle.lineHeightPx();

    kindIcon(notice_.kind).paint(p, QRectF(kRowPadX, kRowPadY + (lineH - kIcon) / 2.0, kIcon, kIcon), kindColor(t, notice_.kind));

    const QString age = relativeTime(l10n, notice_.createdAt);
    const int ageWidth = textWidth(small, age);
    const int right = width() - kRowPadX;
    paintElidedText(p, QRectF(right - ageWidth, kRowPadY, ageWidth, lineH), small, t.colors.inkMuted, age,
                    Qt::AlignRight | Qt::AlignVCenter);

    int titleRight = right - ageWidth - 8;
    QString repeat;
    int repeatWidth = 0;
    if (notice_.count > 1) {
        repeat = l10n.noticesRepeat(notice_.count);
        repeatWidth = textWidth(small, repeat);
        titleRight -= repeatWidth + 6;
    }
    const int titleAvail = std::max(0, titleRight - kTextX);
    const int titleWidth = std::min(titleAvail, textWidth(titleStyle, title_));
    paintElidedText(p, QRectF(kTextX, kRowPadY, titleAvail, lineH), titleStyle, titleColor, title_, Qt::AlignLeft | Qt::AlignVCenter);
    if (!repeat.isEmpty()) {
        // The repeat label follows the end of the title's text, not the right edge: after a title
        // 100 wide it starts at 36 + 100 + 6 = 142.
        paintElidedText(p, QRectF(kTextX + titleWidth + 6, kRowPadY, repeatWidth, lineH), small, t.colors.inkMuted, repeat,
                        Qt::AlignLeft | Qt::AlignVCenter);
    }

    const int textWidthAvail = width() - kTextX - kRowPadX;
    const auto lines = clampLines(body_, fontWithFeatures(small), textWidthAvail, expanded_ ? 12 : 2);
    // Starts below the title at the same rounded height as in layoutRow. Lines then advance
    // unrounded, while layoutRow rounds their sum up, so they fit the measured space.
    double y = kRowPadY + std::ceil(lineH);
    for (const QString& line : lines) {
        paintElidedText(p, QRectF(kTextX, y, textWidthAvail, small.lineHeightPx()), small, t.colors.inkMuted, line,
                        Qt::AlignLeft | Qt::AlignVCenter);
        y += small.lineHeightPx();
    }
}

} // namespace qm
