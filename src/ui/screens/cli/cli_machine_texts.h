#pragma once

// What every CLI machine screen shares: the one list of paired machines, the text of any failure
// of the relay-machines service, the action runner that reports an action's outcome in one toast
// and reloads the list, the end-sessions question and a few labels.

#include "core/contracts/relay_records.h"
#include "core/utc_time.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

class AppLocalizations;
struct Qm;
struct QmTextStyle;

// The paired machines; empty without the service or while not signed in.
extern const providers::FutureProvider<std::vector<RelayMachine>> relayMachinesProvider;

QString relayErrorText(const AppLocalizations& l10n, const std::exception_ptr& error);
// A failure's text form: "Class(code)" for a coded one, else its message.
QString cliFailureDetail(const std::exception_ptr& error);

// Online only while the server says so and the machine has not expired at `now`.
bool cliShownOnline(const RelayMachine& machine, UtcTime now);
QString cliOnlineText(const AppLocalizations& l10n, const RelayMachine& machine, UtcTime now);
QString cliExpiryText(const AppLocalizations& l10n, const RelayMachine& machine, UtcTime now);
QString relayPlatformLabel(const QString& platform, const std::optional<QString>& arch);
QString cliKindLabel(const AppLocalizations& l10n, CliMachineKind kind);

// Runs `action`; says `successText` or the failure in a toast while `context` is shown, and
// reloads the machine list in every case. Never throws.
QCoro::Task<> runRelayAction(QWidget* context, providers::ProviderContainer& container,
                             std::function<QCoro::Task<>()> action, QString successText);

// Asks, then ends the running sessions of `machineId`, or of every machine without one.
QCoro::Task<> confirmEndAllSessions(QWidget* context, providers::ProviderContainer& container, int count,
                                    std::optional<QString> machineId = std::nullopt);

// The 8-pixel dot: filled while online, outlined otherwise.
class CliOnlineMark : public QWidget {
public:
    CliOnlineMark(bool online, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {8, 8}; }
    bool online() const { return online_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool online_;
};

// Small monospaced text in the muted colour of the theme where it is shown.
QmTextStyle cliMutedMono(const Qm& tokens);

// Opens a CLI dialog that only its buttons close; completes when it closes.
QCoro::Task<> showCliModal(QWidget* context, std::function<QWidget*(QWidget* route)> build, int maxWidth);

// Takes a view out of a rebuild: hidden, nameless (lookups by name no longer find it) and deleted
// once the event that may still run inside it is over.
void retireCliView(QWidget* view);

// Machine names and other texts a remote machine chose, made safe to show on one line: bidi
// controls and line breaks neutralised.
QString cliPlainName(const QString& text);

} // namespace qm
