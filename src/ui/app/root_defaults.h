#pragma once

// PLACEHOLDER: the pages and host views that the root places until their own work lands: the
// welcome and sign-in pages, onboarding, the unlock page and the shell, and the pass-through host
// views of notices, updates, relays, remote access, presence, auto-lock, the quit gate, the app
// lock and vault-file opening. Each real one replaces its entry here.

#include "ui/app/app.h"

namespace qm {

// A page standing in for a screen not built yet; it shows the screen's title and the actions that
// move the gates, so the way through the root can be walked.
class RootPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    RootPlaceholderPage(state::ProviderContainer& container, RootPage page, QWidget* parent = nullptr);
    const RootPage& page() const { return page_; }

private:
    RootPage page_;
};

RootScreens placeholderRootScreens();

// A host view that adds nothing yet.
HostView* placeholderHostView(state::ProviderContainer& container, const QString& name, QWidget* child);

} // namespace qm
