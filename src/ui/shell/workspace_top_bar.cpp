/*
 * Lays out and paints the workspace's top bar and the update banner. Both widgets listen to a
 * mirror provider and re-read it in refresh(), so the provider stays the source of what they show.
 * The top bar has no layout object: place() computes each child's geometry on resize and on show.
 * The banner uses a row layout, shows or hides itself depending on whether a release is offered,
 * and recreates its download button on each refresh.
 */
#include "ui/shell/workspace_top_bar.h"

#include "ui/shell/notification_bell.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/screens/update/update_prompt.h"
#include "ui/state/providers.h"
#include "ui/kit/shell_icons.h"
#include "ui/kit/shell_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/screens/parc/parc_section_label.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"

#include <QHBoxLayout>
#include <QPainter>

namespace qm {

namespace {

constexpr int kPadLeft = 14;
constexpr int kPadRight = 8;
constexpr int kSpacing = 6;

// The only addresses a download button opens.
bool isHttpsAddress(const std::optional<QString>& text)
{
    if (!text) {
        return false;
    }
    const QUrl url(*text);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

} // namespace

QString topBarTitle(const AppLocalizations& l10n, const ShellNavState& nav)
{
    switch (nav.target) {
    case NavTargetKind::session: return l10n.navSessions();
    case NavTargetKind::parc: return l10n.navParc() + QStringLiteral(" · ") + sectionLabel(l10n, nav.section);
    case NavTargetKind::editor: return l10n.navEditor();
    case NavTargetKind::data: return l10n.navData();
    case NavTargetKind::browser: return l10n.navBrowser();
    case NavTargetKind::vault: return l10n.navVault();
    case NavTargetKind::settings: return l10n.navSettings();
    }
    // Reached only by a value outside the enumerators, as the switch covers all of them.
    return {};
}

// The bar becomes the Qt parent of the command field and the extras and so deletes them with
// itself. The field may be null or die earlier, since a QPointer tracks it; the extras are plain
// pointers that must be non-null and stay alive as long as the bar is laid out.
WorkspaceTopBar::WorkspaceTopBar(providers::ProviderContainer& container, QWidget* commandField, const QList<QWidget*>& extras,
                                 QWidget* parent)
    : QWidget(parent), container_(container), commandField_(commandField), extras_(extras)
{
    setObjectName(QStringLiteral("workspace-top-bar"));
    // Resolved where and when it is drawn: the title follows a change of theme.
    title_ = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.bodyStrong(); }, this);
    title_->setObjectName(QStringLiteral("top-bar-title"));
    if (commandField_) {
        commandField_->setParent(this);
    }
    for (QWidget* extra : extras_) {
        extra->setParent(this);
    }
    bell_ = new NotificationBell(container_, this);
    nav_ = container_.listen(shellNavStateProvider, [this](const auto&, const auto&) { refresh(); });
    refresh();
}

QSize WorkspaceTopBar::sizeHint() const
{
    return QSize(960, qm(this).space.topBar());
}

QSize WorkspaceTopBar::minimumSizeHint() const
{
    // Zero width lets the window shrink the bar freely; place() copes by dropping the title and
    // narrowing the field.
    return QSize(0, qm(this).space.topBar());
}

void WorkspaceTopBar::refresh()
{
    title_->setText(topBarTitle(kitL10n(this), container_.read(shellNavStateProvider)));
    // Screen readers get the same text as the title, also when a narrow bar hides the label.
    setAccessibleName(title_->text());
}

void WorkspaceTopBar::resizeEvent(QResizeEvent*)
{
    place();
}

// Works from right to left: the controls take their preferred width first, and the title and the
// command field share what is left. Sizes are read from the theme on each call, so nothing here is
// cached between calls.
void WorkspaceTopBar::place()
{
    setFixedHeight(qm(this).space.topBar());
    const int w = width();
    const int h = height();
    const bool wide = w >= titleBreakpoint;

    // The bell and the extra controls, right to left from the bar's end.
    int x = w - kPadRight;
    const QSize bell = bell_->sizeHint();
    x -= bell.width();
    bell_->setGeometry(x, (h - bell.height()) / 2, bell.width(), bell.height());
    // Reverse order keeps the list reading left to right, its last entry beside the bell. With w =
    // 1000, a bell 32 wide and one extra 28 wide, x goes 1000 - 8 - 32 = 960, then 960 - 6 - 28 =
    // 926, and rightGroup is 74.
    for (auto it = extras_.rbegin(); it != extras_.rend(); ++it) {
        const QSize size = (*it)->sizeHint();
        x -= kSpacing + size.width();
        (*it)->setGeometry(x, (h - size.height()) / 2, size.width(), size.height());
    }
    const int rightGroup = w - x;

    title_->setVisible(wide);
    if (wide) {
        const int lineH = title_->sizeHint().height();
        title_->setGeometry(kPadLeft, (h - lineH) / 2, titleWidth, lineH);
    }
    if (commandField_) {
        int fieldWidth = 0;
        int left = 0;
        if (wide) {
            // Centres the field between the title and the controls, less the gap. For x = 926:
            // start = 214, room = 926 - 168 - 214 = 544, width 520, left = 214 + 12 = 226. A
            // negative room is clamped to 0.
            const int start = kPadLeft + titleWidth;
            const int room = std::max(0, x - gap - start);
            fieldWidth = std::min(commandFieldMax, room);
            left = start + (room - fieldWidth) / 2;
        } else {
            // Centred in the whole bar, clear of the controls at the right.
            fieldWidth = std::max(0, std::min(commandFieldMax, w - 2 * (rightGroup + kSpacing)));
            left = (w - fieldWidth) / 2;
        }
        // Leaves at least 4 pixels above and below the field.
        const int fieldH = std::min(h - 8, commandField_->sizeHint().height());
        commandField_->setGeometry(left, (h - fieldH) / 2, fieldWidth, fieldH);
    }
}

void WorkspaceTopBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The theme metrics may differ once the bar sits in its final window, and showing it need not
    // bring a resize.
    place();
}

void WorkspaceTopBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Qm t = qm(this);
    p.fillRect(rect(), t.colors.surface);
    // The dividing line takes the bar's last pixel row, inside its own height.
    p.fillRect(QRect(0, height() - 1, width(), 1), t.colors.line);
}

// ---- Update banner ---------------------------------------------------------------------------

UpdateBanner::UpdateBanner(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("update-banner"));
    const Qm t = qm(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(10);
    row->addWidget(new QmIconView(ShellIcons::update(), 16, this, qmTint(&QmColors::accent)), 0, Qt::AlignVCenter);
    text_ = new ClampedText(QString(), t.type.smallStrong(), 2, this);
    text_->setObjectName(QStringLiteral("update-banner-text"));
    row->addWidget(text_, 1, Qt::AlignVCenter);
    later_ = new QmButton(kitL10n(this).actionLater(), QmButtonVariant::ghost, this);
    later_->setObjectName(QStringLiteral("update-banner-later"));
    later_->setSmall(!t.touch());
    later_->setOnPressed([this] {
        // The banner is not hidden here. The snooze changes the update state,
        // ShellUpdates::follow() then clears the offered release, and refresh() hides the banner.
        if (const auto updates = container_.read(engineProvider).updates) {
            updates->snooze();
        }
    });
    row->addWidget(later_, 0, Qt::AlignVCenter);
    releaseSub_ = container_.listen(updateBannerReleaseProvider, [this](const auto&, const auto&) { refresh(); });
    refresh();
}

QString UpdateBanner::text() const
{
    return text_->text();
}

// Safe to call repeatedly: the old button goes first, then the banner either hides or is filled
// again from the current release.
void UpdateBanner::refresh()
{
    release_ = container_.read(updateBannerReleaseProvider);
    if (download_ != nullptr) {
        // deleteLater() because a refresh can be triggered from within this button's own press
        // handler. Hiding it first takes it out of the row at once, before the event loop deletes
        // it.
        download_->hide();
        download_->deleteLater();
        download_ = nullptr;
    }
    if (!release_) {
        hide();
        return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    text_->setText(l10n.updateBannerText(release_->label()));
    // Without an accepted address the banner still shows its text and the later button, and
    // download_ stays null.
    if (isHttpsAddress(release_->url)) {
        download_ = new QmButton(updateActionLabelFor(l10n, container_, release_), QmButtonVariant::secondary, this);
        download_->setObjectName(QStringLiteral("update-banner-download"));
        download_->setSmall(!qm(this).touch());
        // The handler keeps its own copy, so a press runs the release this button was made for,
        // whatever release_ holds by then.
        const selfupdate::ReleaseInfo release = *release_;
        download_->setOnPressed([this, release] { container_.read(updateActionRunnerProvider)(this, release); });
        // The cast relies on the constructor having installed a QHBoxLayout. The button lands at
        // the end of the row, after the later button.
        static_cast<QHBoxLayout*>(layout())->addWidget(download_, 0, Qt::AlignVCenter);
    }
    show();
}

void UpdateBanner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The style was first taken in the constructor, perhaps before the banner had its window, so
    // it is taken again here.
    text_->setTextStyle(qm(this).type.smallStrong());
}

void UpdateBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Qm t = qm(this);
    // Blends a faint accent into the surface colour and fills with the result.
    p.fillRect(rect(), over(withAlpha(t.colors.accent, 0.08), t.colors.surface));
    p.fillRect(QRect(0, height() - 1, width(), 1), t.colors.line);
}

} // namespace qm
