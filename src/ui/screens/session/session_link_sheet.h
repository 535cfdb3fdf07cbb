#pragma once

// Session links from the interface side: the sheet in which the user picks the hosts (or this
// computer) that a connected session may reach, their aliases and the duration; running the link
// and reporting it; the terminal hint line; the agent signature prompt; and the texts of link
// reasons and mechanisms.

#include "core/contracts/session_linker.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "l10n/generated/app_localizations.h"
#include "providers/provider.h"
#include "ui/kit/qm_icons.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

class QmButton;
class QmInteractive;
class QmSelectBase;
class QmTextField;
class VaultRepository;
struct QmColors;

inline constexpr std::chrono::hours kDefaultLinkDuration{8};
// The durations offered, in hours.
inline constexpr int kLinkDurationHours[] = {1, 4, 8, 24};

// The sheet's reason texts for link codes; no code gives "unknown cause", an unknown code itself.
QString sessionLinkReasonText(const AppLocalizations& l10n, const std::optional<QString>& code);
QString linkMechanismText(const AppLocalizations& l10n, LinkMechanism mechanism);
// A lower-case letter or digit, then up to 39 lower-case letters, digits or hyphens.
bool isValidLinkAlias(const QString& alias);

// The glyphs of links.
namespace LinkIcons {
QmIcon link();
QmIcon addLink();
QmIcon brokenLink();
QmIcon agentKey();
QmIcon ephemeralKey();
QmIcon hourglass();
QmIcon error();
} // namespace LinkIcons

// One target row of the sheet.
struct LinkChoice {
    std::optional<QString> hostId; // none for this computer
    QString label;                 // empty for this computer
    QString endpoint;              // empty for this computer
    LinkTargetPlan plan;
    bool device = false;
    bool selected = false;
    QString alias;

    bool enabled() const { return plan.mechanism.has_value(); }
};

// This computer first, then every vault host by label (compared in lower case); an alias already
// active on the session gets "-2" appended.
std::vector<LinkChoice> buildLinkChoices(const VaultRepository& vault, const SessionLinker& linker,
                                         TerminalSession& session);

struct LinkSheetResult {
    std::vector<LinkTargetRequest> requests;
    std::chrono::hours duration = kDefaultLinkDuration;
};

// The sheet's content: submitted with the requests and duration, or closed.
class LinkSheet : public QWidget {
    Q_OBJECT
public:
    LinkSheet(QString sessionTitle, QString sessionEndpoint, std::vector<LinkChoice> choices, QWidget* parent = nullptr);

    const std::vector<LinkChoice>& choices() const { return choices_; }
    std::chrono::hours duration() const { return duration_; }
    // Every selected row's trimmed alias is valid and no two are the same.
    bool aliasesValid() const;
    bool canSubmit() const;

    // For tests and assistive technology: the row controls, the alias field of a row (null while
    // it is not selected), the duration box and the submit button.
    QmInteractive* row(int index) const { return rows_.at(index); }
    QmTextField* aliasField(int index) const { return aliasFields_.at(index); }
    QmSelectBase* durationSelect() const;
    QmButton* submitButton() const { return submit_; }
    void setDuration(std::chrono::hours duration);
    void setAlias(int index, const QString& alias);
    void toggle(int index);
    void submit();

Q_SIGNALS:
    void submitted(const qm::LinkSheetResult& result);
    void closeRequested();

private:
    void refresh();

    std::vector<LinkChoice> choices_;
    std::chrono::hours duration_ = kDefaultLinkDuration;
    std::vector<QmInteractive*> rows_;
    std::vector<QmTextField*> aliasFields_;
    std::vector<QWidget*> aliasRows_;
    QWidget* durationBox_ = nullptr;
    QmButton* submit_ = nullptr;
};

// Opens the sheet for the session; the link made, or none when dismissed or without a linker.
QCoro::Task<std::optional<SessionLink>> showLinkSheet(QWidget* context, providers::ProviderContainer& ref,
                                                      TerminalSessionPtr session);
// Asks the linker for the link, writes the hint line and toasts the outcome.
QCoro::Task<std::optional<SessionLink>> runLink(QWidget* context, providers::ProviderContainer& ref,
                                                TerminalSessionPtr session, std::vector<LinkTargetRequest> requests,
                                                std::chrono::hours duration = kDefaultLinkDuration);
// The session the host context menu links to: the navigation target's session, else the last
// session, provided it is connected and on a vault host (not a local terminal); none without a
// linker.
TerminalSessionPtr currentLinkableSession(providers::ProviderContainer& ref, const std::optional<QString>& targetSessionId,
                                          const std::optional<QString>& lastSessionId);
// Links one host to that session under the alias its plan proposes.
QCoro::Task<std::optional<SessionLink>> linkHostToCurrentSession(QWidget* context, providers::ProviderContainer& ref,
                                                                 HostItem host, std::optional<QString> targetSessionId,
                                                                 std::optional<QString> lastSessionId);
// The faint line written into the session's terminal (shown only, never sent to the host).
void writeLinkHint(const AppLocalizations& l10n, TerminalSession& session, const SessionLink& link);
// The toast after the session was closed or terminated.
void toastLinkOutcomeAfterClose(QWidget* context, TerminalSession& session);
// Puts the signature prompt on the linker; once `context` is gone every request is refused.
void installAgentSignDecider(QWidget* context, providers::ProviderContainer& ref);

} // namespace qm
