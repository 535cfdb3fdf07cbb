#pragma once

// The library screen: a tab bar over the six sections, the current section's view and, in a wide
// window, the inline panel at the right where sections show inspectors and editors. While the
// vault is not open it shows only the embedded unlock form.

#include "ui/state/parc_section.h"
#include "ui/screens/parc/inspector_host.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "core/observable.h"
#include "providers/provider.h"

class QVariantAnimation;
class QVBoxLayout;

namespace qm {

class ParcSectionView;
class QmTabs;
class QmViewSwitcher;

class ParcScreen : public QWidget {
    Q_OBJECT
public:
    ParcScreen(providers::ProviderContainer& ref, WidthClass widthClass, QWidget* parent = nullptr);
    ~ParcScreen() override;

    static constexpr int panelWidth = 360;
    static constexpr int panelAnimationMs = 160;

    void setWidthClass(WidthClass widthClass);
    WidthClass widthClass() const { return widthClass_; }
    ParcSection current() const { return current_; }
    InspectorHost& inspectorHost() const { return *host_; }
    QmTabs* tabs() const { return tabs_; }
    QWidget* sectionView() const { return section_; }
    // The view in the inline panel, and the panel's width as laid out now and once it settles.
    QWidget* inlineView() const { return inlineView_; }
    QWidget* inlinePanel() const { return panel_; }
    int panelTargetWidth() const { return inlineView_ ? panelWidth : 0; }
    QWidget* unlockView() const { return unlock_; }
    // Taps the tab of `section`.
    void selectTab(ParcSection section);

private:
    void rebuild();
    void showInline(QWidget* view);
    void animatePanel();
    QWidget* makeSection(ParcSection section);

    providers::ProviderContainer& ref_;
    WidthClass widthClass_;
    std::shared_ptr<InspectorHost> host_;
    ParcSection current_ = ParcSection::hosts;
    std::optional<bool> shownUnlocked_;
    QVBoxLayout* main_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<QWidget> unlock_;
    QmTabs* tabs_ = nullptr;
    QmViewSwitcher* switcher_ = nullptr;
    QPointer<QWidget> section_;
    std::optional<ParcSection> sectionShown_;
    QWidget* panel_ = nullptr;
    QmViewSwitcher* panelSwitcher_ = nullptr;
    QPointer<QWidget> inlineView_;
    QVariantAnimation* panelAnimation_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace qm
