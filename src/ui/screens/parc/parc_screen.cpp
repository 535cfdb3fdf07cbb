/*
 * Shows the library as tabs over one section at a time, or just an unlock form while the vault is
 * not unlocked. A tab press does not switch the view itself: `selectTab` writes the navigation
 * state, whose listener sets `current_` and calls `rebuild`. `rebuild` replaces the whole frame
 * only when the unlocked state flips, and the section view only when the section differs, so
 * repeated calls are cheap. Sections reach the inline panel through the InspectorHost, whose
 * callback leads to `showInline`. A new width class brings a new host, which the current section
 * must be given.
 */
#include "ui/screens/parc/parc_screen.h"

#include "l10n/generated/app_localizations.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/screens/parc/connection_log_section.h"
#include "ui/screens/parc/forwards_section.h"
#include "ui/screens/parc/host_editor.h"
#include "ui/screens/parc/hosts_section.h"
#include "ui/screens/parc/keychain_section.h"
#include "ui/screens/parc/known_hosts_section.h"
#include "ui/screens/parc/parc_panel.h"
#include "ui/screens/parc/snippets_section.h"
#include "ui/screens/common/vault_unlock_view.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/screens/parc/parc_section_label.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_tabs.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace qm {

namespace {

// A tab's index is its position here, for the labels, the tab callback and `setIndex` alike: index
// 2 is forwards. A section left out would be looked up as index 6, past the last tab. A new one
// also needs a case in `makeSection` and `sectionLabel`.
constexpr ParcSection kSections[] = {ParcSection::hosts,    ParcSection::keychain,   ParcSection::forwards,
                                     ParcSection::snippets, ParcSection::knownHosts, ParcSection::logs};

ParcSection sectionOf(const NavState& nav)
{
    if (const auto* target = std::get_if<ParcTarget>(&nav.target)) {
        return target->section;
    }
    // A target outside the library counts as hosts, so navigating away also moves a living screen
    // back to hosts.
    return ParcSection::hosts;
}

} // namespace

ParcScreen::ParcScreen(providers::ProviderContainer& ref, WidthClass widthClass, QWidget* parent)
    : QWidget(parent), ref_(ref), widthClass_(widthClass)
{
    setObjectName(QStringLiteral("parc-screen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    content_ = new QWidget(this);
    main_ = new QVBoxLayout(content_);
    main_->setContentsMargins(0, 0, 0, 0);
    main_->setSpacing(0);
    row->addWidget(content_, 1);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("parc-inline-panel"));
    panel_->setFixedWidth(0);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelSwitcher_ = new QmViewSwitcher(panel_);
    // The switcher keeps its full 360 pixels while the panel's width runs up from 0, so a view is
    // uncovered step by step instead of being squeezed and laid out again.
    panelSwitcher_->setMinimumWidth(panelWidth);
    panelLayout->addWidget(panelSwitcher_);
    row->addWidget(panel_);
    panelAnimation_ = new QVariantAnimation(this);
    panelAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(panelAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { panel_->setFixedWidth(value.toInt()); });

    QPointer<ParcScreen> self(this);
    // Sections hold the host through their panels, so it may outlive the screen; the callback owns
    // the view it gets and deletes it when the screen is gone.
    host_ = std::make_shared<InspectorHost>(widthClass_, [self](QWidget* view) {
        if (self) {
            self->showInline(view);
        } else {
            delete view;
        }
    });
    current_ = sectionOf(ref_.read(navProvider));
    subscriptions_.push_back(ref_.listen(navProvider, [this](const auto&, const NavState& next) {
        // Navigation changes that leave the section the same are ignored.
        if (sectionOf(next) != current_) {
            current_ = sectionOf(next);
            rebuild();
        }
    }));
    subscriptions_.push_back(ref_.listen(vaultStatusProvider, [this](const auto&, const auto&) { rebuild(); }));
    rebuild();
}

ParcScreen::~ParcScreen()
{
    subscriptions_.clear();
}

// The view comes back without a parent; `rebuild` hands it to the switcher. HostsSection gets the
// host and width class themselves, the others a ParcPanel made from the current host.
QWidget* ParcScreen::makeSection(ParcSection section)
{
    const ParcPanel panel = panelOf(host_, this);
    switch (section) {
    case ParcSection::hosts:
        return new HostsSection(ref_, host_, widthClass_);
    case ParcSection::keychain:
        return new KeychainSection(ref_, panel);
    case ParcSection::forwards:
        return new ForwardsSection(ref_, panel);
    case ParcSection::snippets:
        return new SnippetsSection(ref_, panel);
    case ParcSection::knownHosts:
        return new KnownHostsSection(ref_, panel);
    case ParcSection::logs:
        return new LogsSection(ref_, panel);
    }
    return new QWidget();
}

void ParcScreen::rebuild()
{
    const bool unlocked = ref_.read(vaultStatusProvider) == VaultStatus::unlocked;
    // `shownUnlocked_` is empty at first, so the first call always builds. Every status but
    // unlocked counts as locked, so a change between two such statuses keeps the unlock form and
    // its state.
    if (shownUnlocked_ != unlocked) {
        shownUnlocked_ = unlocked;
        while (main_->count() > 0) {
            QLayoutItem* item = main_->takeAt(0);
            if (item->widget()) {
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            // `takeAt` gives up the layout item, which is freed here; its widget is separate and
            // goes with the deferred delete.
            delete item;
        }
        // These point into the frame just removed. Resetting `sectionShown_` makes the code below
        // create a section view again even if the section is the same.
        tabs_ = nullptr;
        switcher_ = nullptr;
        section_ = nullptr;
        sectionShown_.reset();
        // An inspector or editor opened before the flip closes with the old frame.
        showInline(nullptr);
        if (!unlocked) {
            auto* unlock = new VaultUnlockView(ref_, true, content_);
            unlock->setObjectName(QStringLiteral("parc-unlock"));
            unlock_ = unlock;
            main_->addWidget(unlock, 1);
            return;
        }
        unlock_ = nullptr;
        const AppLocalizations& l10n = kitL10n(this);
        QList<QmTab> tabs;
        for (const ParcSection section : kSections) {
            tabs.append(QmTab{sectionLabel(l10n, section), {}});
        }
        auto* scroll = new QScrollArea(content_);
        scroll->setObjectName(QStringLiteral("parc-tabs-scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // A bar over the tab labels hid them on narrow windows: the strip scrolls to the
        // current tab instead.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tabs_ = new QmTabs(tabs, 0);
        tabs_->setObjectName(QStringLiteral("parc-tabs"));
        // Narrow windows take the compact tabs, which hold every section's label at phone widths.
        tabs_->setCompact(widthClass_ == WidthClass::narrow);
        QPointer<ParcScreen> self(this);
        tabs_->setOnChanged([self](int index) {
            if (self && index >= 0 && index < static_cast<int>(std::size(kSections))) {
                self->selectTab(kSections[index]);
            }
        });
        scroll->setWidget(tabs_);
        scroll->viewport()->setAutoFillBackground(false);
        // Must follow `setWidget`, which turns the background fill on for the widget it is given.
        tabs_->setAutoFillBackground(false);
        scroll->setFixedHeight(tabs_->sizeHint().height());
        main_->addWidget(scroll);
        switcher_ = new QmViewSwitcher(content_);
        switcher_->setObjectName(QStringLiteral("parc-section-switcher"));
        main_->addWidget(switcher_, 1);
    }
    // While locked, a repeated call skips the block above and ends here, as there are no tabs to
    // update.
    if (!unlocked || tabs_ == nullptr) {
        return;
    }
    const auto index = std::find(std::begin(kSections), std::end(kSections), current_) - std::begin(kSections);
    // Set on every call, since the section can change through navigation as well as through a tab
    // press.
    tabs_->setIndex(static_cast<int>(index));
    // The scroll area is two levels up: the tabs' parent is its viewport.
    if (auto* scroll = qobject_cast<QScrollArea*>(tabs_->parentWidget() ? tabs_->parentWidget()->parentWidget() : nullptr);
        scroll != nullptr && tabs_->tab(static_cast<int>(index)) != nullptr) {
        scroll->ensureWidgetVisible(tabs_->tab(static_cast<int>(index)), 16, 0);
    }
    if (sectionShown_ != current_) {
        sectionShown_ = current_;
        QWidget* view = makeSection(current_);
        section_ = view;
        switcher_->setChild(view);
    }
}

void ParcScreen::selectTab(ParcSection section)
{
    // The inline view goes at once; the section follows from the navigation state.
    showInline(nullptr);
    // Pressing the tab already shown closes the inline view but keeps the section, because the
    // listener sees no change.
    ref_.notifier(navProvider).openParc(section);
}

void ParcScreen::setWidthClass(WidthClass widthClass)
{
    if (widthClass == widthClass_) {
        return;
    }
    // Set before the rest: `showInline` and `makeSection` read the new value.
    widthClass_ = widthClass;
    if (tabs_ != nullptr) {
        tabs_->setCompact(widthClass_ == WidthClass::narrow);
    }
    QPointer<ParcScreen> self(this);
    host_ = std::make_shared<InspectorHost>(widthClass_, [self](QWidget* view) {
        if (self) {
            self->showInline(view);
        } else {
            delete view;
        }
    });
    if (widthClass_ != WidthClass::wide) {
        showInline(nullptr);
    }
    // A ParcSectionView takes the new panel and keeps its state. Any other view is made anew by
    // clearing `sectionShown_`. While locked neither branch applies.
    if (auto* section = qobject_cast<ParcSectionView*>(section_.data())) {
        section->setPanel(panelOf(host_, this));
    } else if (switcher_ && sectionShown_) {
        sectionShown_.reset();
        rebuild();
    }
}

// Takes ownership of `view`; null closes the panel. Outside the wide layout a view is deleted and
// treated as null, which covers a panel made before the width changed.
void ParcScreen::showInline(QWidget* view)
{
    if (view != nullptr && widthClass_ != WidthClass::wide) {
        delete view;
        view = nullptr;
    }
    if (view == nullptr && inlineView_ == nullptr) {
        return;
    }
    // Comes before `animatePanel`, whose target width depends on it. Replacing one view with
    // another keeps the target at 360, so an open panel does not move.
    inlineView_ = view;
    panelSwitcher_->setChild(view);
    animatePanel();
}

void ParcScreen::animatePanel()
{
    const int target = panelTargetWidth();
    const int duration = qm(this).motion.duration(panelAnimationMs);
    // Stopped first, or a running animation would go on overwriting the width set below.
    panelAnimation_->stop();
    if (duration == 0 || panel_->width() == target) {
        panel_->setFixedWidth(target);
        return;
    }
    // Starts from the width reached so far: closing a panel that has opened to 200 runs from 200
    // to 0, without a jump to 360.
    panelAnimation_->setStartValue(panel_->width());
    panelAnimation_->setEndValue(target);
    panelAnimation_->setDuration(duration);
    panelAnimation_->start();
}

} // namespace qm
