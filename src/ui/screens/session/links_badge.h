#pragma once

// The links chip of a session's header: how many targets are linked, or that work is in progress,
// coloured by the aggregate state; a tap opens the links menu below it.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/kit/qm_interactive.h"

#include <optional>
#include <vector>

namespace qm {

struct QmColors;

// Targets, over all links, that are active or on their way in or out.
int activeLinkCount(const std::vector<SessionLink>& links);
// Over every target: a failed revocation, then revoking, then installing, then active, else revoked.
SessionLinkState aggregateLinkState(const std::vector<SessionLink>& links);
QColor linkStateColor(const QmColors& colors, SessionLinkState state);

class LinksBadge : public QmInteractive {
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 20;

    LinksBadge(providers::ProviderContainer& ref, TerminalSessionPtr session, std::optional<int> height = std::nullopt,
               QWidget* parent = nullptr);

    QString label() const { return label_; }
    SessionLinkState aggregate() const { return aggregate_; }
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    void rebuild(const std::vector<SessionLink>& links);

    providers::ProviderContainer& ref_;
    TerminalSessionPtr session_;
    int height_;
    QString label_;
    SessionLinkState aggregate_ = SessionLinkState::revoked;
    Subscription linksSub_;
};

} // namespace qm
