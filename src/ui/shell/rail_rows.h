#pragma once

// The rail's rows for previous sessions (remembered on this device) and for sessions running on
// the user's other devices.

#include "ui/state/remembered_sessions.h"
#include "ui/screens/common/handoff.h"
#include "ui/kit/qm_interactive.h"

namespace qm {

class QmElidedLabel;
class QmIconButton;

// A previous session: its name (or title) and host, a tap or "Open the session again" to reopen
// it, and "Forget".
class RememberedSessionRow : public QmInteractive {
    Q_OBJECT
public:
    RememberedSessionRow(providers::ProviderContainer& ref, RememberedSession entry, bool phone = false,
                         QWidget* parent = nullptr);

    QString subtitle() const;
    QmIconButton* openButton() const { return open_; }
    QmIconButton* forgetButton() const { return forget_; }

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();

    providers::ProviderContainer& ref_;
    RememberedSession entry_;
    bool phone_;
    QmElidedLabel* title_ = nullptr;
    QmElidedLabel* subtitle_ = nullptr;
    QmIconButton* open_ = nullptr;
    QmIconButton* forget_ = nullptr;
};

// A session on another device: title, endpoint and device line, resumed here by a tap when it
// can be; its one action removes a stale record, explains why it cannot be resumed, or resumes.
class OtherDeviceRow : public QmInteractive {
    Q_OBJECT
public:
    enum class Action { remove, notResumable, resumeHere };

    OtherDeviceRow(providers::ProviderContainer& ref, OtherDeviceSession session, bool phone = false,
                   QWidget* parent = nullptr);

    static bool resumable(const OtherDeviceSession& session);
    static Action actionOf(const OtherDeviceSession& session);
    QString detailText() const;
    // Title and detail opacity: 55 % for a stale session.
    qreal textOpacity() const { return session_.stale ? 0.55 : 1.0; }
    QmIconButton* actionButton() const { return action_; }

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void showAction(bool hovered);

    providers::ProviderContainer& ref_;
    OtherDeviceSession session_;
    bool phone_;
    QmElidedLabel* title_ = nullptr;
    QmElidedLabel* endpoint_ = nullptr;
    QmElidedLabel* detail_ = nullptr;
    QmIconButton* action_ = nullptr;
};

// The collapsed rail's tiles: a previous session, a session on another device, and the number of
// kept sessions (a tap expands the rail to show them).
class RailTile : public QmInteractive {
    Q_OBJECT
public:
    enum class Kind { previous, otherDevice, kept };

    static RailTile* previous(providers::ProviderContainer& ref, RememberedSession entry, QWidget* parent = nullptr);
    static RailTile* otherDevice(providers::ProviderContainer& ref, OtherDeviceSession session, QWidget* parent = nullptr);
    static RailTile* kept(providers::ProviderContainer& ref, int count, QWidget* parent = nullptr);

    QString monogram() const { return monogram_; }

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    void showEvent(QShowEvent* event) override;

private:
    RailTile(providers::ProviderContainer& ref, Kind kind, QWidget* parent);
    void retranslate();

    providers::ProviderContainer& ref_;
    Kind kind_;
    RememberedSession entry_;
    OtherDeviceSession session_;
    int count_ = 0;
    QString monogram_;
};

// The kept sessions per host whose host is in the vault, hosts in the order of their first one.
std::vector<std::pair<HostItem, int>> keptHostCounts(const std::vector<KeptSession>& kept);

// "Kept sessions" and a button that ends them: straight away for one host (after the question),
// else through a menu of every session or one host's.
class KeptSessionsHeader : public QWidget {
    Q_OBJECT
public:
    KeptSessionsHeader(providers::ProviderContainer& ref, std::vector<KeptSession> kept, bool phone = false,
                       QWidget* parent = nullptr);

    QmIconButton* terminateAllButton() const { return button_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> open();

    providers::ProviderContainer& ref_;
    std::vector<KeptSession> kept_;
    QmElidedLabel* title_ = nullptr;
    QmIconButton* button_ = nullptr;
};

} // namespace qm
