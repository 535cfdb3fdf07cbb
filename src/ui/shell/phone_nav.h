#pragma once

// The bottom bar of the phone layout: four equal entries that switch the phone tab, with the
// link state of the current session under "Sessions".

#include <QList>
#include <QWidget>

#include "core/contracts/session_records.h"
#include "providers/provider.h"
#include "ui/shell/shell_ports.h"
#include "ui/kit/qm_interactive.h"

#include <optional>

namespace qm {

// The session the phone bar shows the link of: the listed session whose id is the active
// session's, looked up only when a session is in front or one was last shown.
TerminalSessionPtr phoneCurrentSession(const ShellNavState& nav, const std::vector<TerminalSessionPtr>& sessions);

class PhoneNavEntry : public QmInteractive {
    Q_OBJECT
public:
    PhoneNavEntry(PhoneTab tab, QWidget* parent = nullptr);
    PhoneTab tab() const { return tab_; }
    QString label() const;
    // The link state drawn under the label (sessions entry only); none draws no line.
    void setSignal(std::optional<LinkState> state);
    std::optional<LinkState> signal() const { return signal_; }
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    PhoneTab tab_;
    std::optional<LinkState> signal_;
};

class PhoneNav : public QWidget {
    Q_OBJECT
public:
    explicit PhoneNav(providers::ProviderContainer& container, QWidget* parent = nullptr);
    QList<PhoneNavEntry*> entries() const { return entries_; }
    PhoneNavEntry* entry(PhoneTab tab) const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void followLink();

    providers::ProviderContainer& container_;
    QList<PhoneNavEntry*> entries_;
    Subscription nav_;
    Subscription sessions_;
    Subscription link_;
    TerminalSessionPtr current_;
};

} // namespace qm
