/*
 * Checks whether two-factor sign-in is on and offers to turn it on where it is off. The provider
 * produces the flag, the banner listens to it, and the buttons of both the banner and the note go
 * through enableSecondFactor(), which invalidates the flag after the dialog so that listeners see
 * the new state. The choice of Later is a static shared by all banners of the process. The banner
 * has no layout: heightForWidth() and place() do the same sums and must be changed together.
 */
#include "ui/screens/account/second_factor.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/remote_access.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/account/account_kit.h"
#include "ui/screens/account/totp_dialogs.h"
#include "ui/state/device_settings.h"
#include "ui/state/providers.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 10;
constexpr int kIcon = 18;
constexpr int kGap = 10;

// A function-local static, so the choice outlives any one banner and a banner built later also
// stays hidden.
bool& laterFlag()
{
    static bool later = false;
    return later;
}

} // namespace

const providers::FutureProvider<std::optional<bool>> totpEnabledProvider{
    "totpEnabled",
    [](providers::Ref& ref) -> QCoro::Task<std::optional<bool>> {
        auto actions = ref.watch(totpActionsProvider);
        const AccountStatus status = ref.watch(accountStatusProvider);
        // Ends with none before any request is made when there is nobody to ask about.
        if (!actions || status != AccountStatus::signedIn) {
            co_return std::nullopt;
        }
        std::optional<bool> answer;
        try {
            auto asking = actions->isEnabled();
            const bool on = co_await asking;
            answer = on;
        } catch (...) {
            // A failed check must not read as false, since false is what brings up the banner.
            answer.reset();
        }
        co_return answer;
    },
    false};

// Runs the enrolment dialog and then brings the rest of the program up to date. The container is
// used again after the dialog closes, so it has to outlive this task.
QCoro::Task<bool> enableSecondFactor(QWidget* context, providers::ProviderContainer& container)
{
    auto showing = showTotpEnrolDialog(context, container);
    const bool done = co_await showing;
    container.invalidate(totpEnabledProvider);
    // The relay admits this device only with two-factor sign-in on: remote access, when switched
    // on, starts again so that it listens now.
    const std::shared_ptr<RemoteAccessActions> remote = container.read(remoteAccessProvider);
    // A cancelled enrolment, or remote access that is switched off in the settings, leaves the
    // remote side untouched. Off is awaited before on, so the two do not overlap.
    if (done && remote && container.read(deviceSettingsProvider).remoteAccess) {
        co_await remote->setEnabled(false);
        co_await remote->setEnabled(true);
    }
    co_return done;
}

bool SecondFactorBanner::laterChosen()
{
    return laterFlag();
}

void SecondFactorBanner::resetLaterForTests()
{
    laterFlag() = false;
}

// Creates the parts without a layout; place() positions them on each resize. The container is kept
// by reference and must outlive the banner.
SecondFactorBanner::SecondFactorBanner(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("totp-banner"));
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const bool small = !qm(parent ? parent : this).type.touch();
    icon_ = new QmIconView(AccountIcons::shield(), kIcon, this);
    text_ = new QmClampedLabel(l10n.totpBannerText(), [](const Qm& t) { return t.type.smallStrong(); }, 3, this);
    text_->setObjectName(QStringLiteral("totp-banner-text"));
    text_->setAccessibleName(l10n.totpBannerText());
    later_ = new QmButton(l10n.actionLater(), QmButtonVariant::ghost, this);
    later_->setObjectName(QStringLiteral("totp-banner-later"));
    later_->setSmall(small);
    later_->setOnPressed([this] {
        laterFlag() = true;
        refresh();
    });
    enable_ = new QmButton(l10n.totpEnableShort(), QmButtonVariant::secondary, this);
    enable_->setObjectName(QStringLiteral("totp-banner-enable"));
    enable_->setSmall(small);
    enable_->setOnPressed([this] {
        auto enabling = enableSecondFactor(this, container_);
        // Nothing waits for this task. A success shows up through the invalidated flag, whose
        // listener calls refresh().
        ignoreFailure(std::move(enabling));
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    subscription_ = container_.listen(totpEnabledProvider, [this](const auto&, const auto&) { refresh(); });
    // Sets the first visibility without waiting for the flag to change.
    refresh();
}

SecondFactorBanner::~SecondFactorBanner()
{
    // The listener captures this, so it must be gone before the banner is.
    subscription_.cancel();
}

void SecondFactorBanner::refresh()
{
    const auto value = container_.read(totpEnabledProvider);
    // Three tests for one state: a flag that is still loading or failed has no value, and one that
    // is none is unknown. Both keep the banner hidden, as true does.
    const bool off = value.hasValue() && value.value && *value.value == false;
    setVisible(off && !laterFlag());
    updateGeometry();
}

// Mirrors place(). From kOneRowWidth up the text shares its row with the buttons; below that they
// get a row of their own, 8 pixels under the text. The final 1 is the line that paintEvent()
// draws. At width 400 the text gets 400 - 32 - 18 - 10 = 340; if it is 36 high and the buttons 28,
// the banner is 20 + 36 + 8 + 28 + 1 = 93.
int SecondFactorBanner::heightForWidth(int width) const
{
    const int buttons = std::max(later_->sizeHint().height(), enable_->sizeHint().height());
    if (width >= kOneRowWidth) {
        // The floor of 40 below keeps wide button labels from asking the text for a zero or
        // negative width.
        const int textWidth = width - 2 * kPadX - kIcon - kGap - later_->sizeHint().width() - enable_->sizeHint().width() - 2 * kGap;
        return 2 * kPadY + std::max({kIcon, text_->heightForWidth(std::max(textWidth, 40)), buttons}) + 1;
    }
    const int textWidth = width - 2 * kPadX - kIcon - kGap;
    return 2 * kPadY + std::max(kIcon, text_->heightForWidth(std::max(textWidth, 40))) + 8 + buttons + 1;
}

QSize SecondFactorBanner::sizeHint() const
{
    return {kOneRowWidth, heightForWidth(kOneRowWidth)};
}

void SecondFactorBanner::resizeEvent(QResizeEvent*)
{
    place(width());
}

// Lays out from the right edge inwards. At width 600 with buttons of 80 and 100, Enable starts at
// 600 - 16 - 100 = 484 and Later at 484 - 10 - 80 = 394; the text runs from 44 for 340 pixels and
// ends at 384, one gap before Later.
void SecondFactorBanner::place(int width)
{
    twoRows_ = width < kOneRowWidth;
    const QSize laterSize = later_->sizeHint();
    const QSize enableSize = enable_->sizeHint();
    const int buttons = std::max(laterSize.height(), enableSize.height());
    if (!twoRows_) {
        const int textWidth = width - 2 * kPadX - kIcon - kGap - laterSize.width() - enableSize.width() - 2 * kGap;
        const int textHeight = text_->heightForWidth(textWidth);
        const int rowHeight = std::max({kIcon, textHeight, buttons});
        // Whatever is lower than the tallest part is centred in the row.
        icon_->move(kPadX, kPadY + (rowHeight - kIcon) / 2);
        text_->setGeometry(kPadX + kIcon + kGap, kPadY + (rowHeight - textHeight) / 2, textWidth, textHeight);
        const int enableX = width - kPadX - enableSize.width();
        enable_->setGeometry(enableX, kPadY + (rowHeight - enableSize.height()) / 2, enableSize.width(), enableSize.height());
        const int laterX = enableX - kGap - laterSize.width();
        later_->setGeometry(laterX, kPadY + (rowHeight - laterSize.height()) / 2, laterSize.width(), laterSize.height());
    } else {
        const int textWidth = width - 2 * kPadX - kIcon - kGap;
        const int textHeight = text_->heightForWidth(textWidth);
        const int rowHeight = std::max(kIcon, textHeight);
        icon_->move(kPadX, kPadY);
        text_->setGeometry(kPadX + kIcon + kGap, kPadY, textWidth, textHeight);
        const int y = kPadY + rowHeight + 8;
        const int enableX = width - kPadX - enableSize.width();
        enable_->setGeometry(enableX, y, enableSize.width(), enableSize.height());
        later_->setGeometry(enableX - kGap - laterSize.width(), y, laterSize.width(), laterSize.height());
    }
    // Has the parent layout ask for the height again, as it depends on the width.
    updateGeometry();
}

void SecondFactorBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Qm t = qm(this);
    p.fillRect(rect(), t.colors.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.colors.line);
}

SecondFactorRequiredNote::SecondFactorRequiredNote(providers::ProviderContainer& container, const QString& reason, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("totp-required-note"));
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new QmWrappedLabel(reason, [](const Qm& t) { return t.type.smallMuted(); }, this));
    auto* button = new QmButton(l10n.totpEnableAction(), QmButtonVariant::secondary, this);
    button->setObjectName(QStringLiteral("totp-required-enable"));
    button->setIcon(AccountIcons::shield());
    button->setSmall(true);
    // The handler outlives this constructor, so the container must live as long as the note.
    providers::ProviderContainer* ref = &container;
    button->setOnPressed([this, ref] {
        auto enabling = enableSecondFactor(this, *ref);
        ignoreFailure(std::move(enabling));
    });
    auto* row = new QHBoxLayout();
    row->addWidget(button);
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace qm
