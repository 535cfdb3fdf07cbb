#pragma once

// The relay's own failure codes: its machines, pairing and confirmations, and the MCP relay's
// answers. Each member stands for exactly one snake_case code, which stays the form on the wire.
// They reach the program inside the account client's `AccountException` (a missing machine key
// inside a `VaultException`), so they are read with `codeAs<RelayError>` whatever carries them.

#include "core/coded_exception.h"
#include "core/enum_names.h"

#include <optional>

namespace qm {

// The server spells a wrong second factor both ways; "relay_unavailable" refuses a listener.
enum class RelayError {
    forbidden,
    secondFactorRequired,
    secondFactorInvalid,
    invalidSecondFactor,
    cliKeyMissing,
    denied,
    unavailable,
};

// Why a connection over the relay failed: the reason its link status carries (and the connection
// log keeps), read by the interface's reason texts.
enum class RelayLinkReason {
    ticketRefused,
    deviceNotListening,
    noAnswer,
    tooMany,
    presenceError,
    wsError,
    totpRequired,
    notConfirmed,
    unavailable,
    sessionExpired,
    network,
    apiError,
};

// The member of `Code` that `error`'s code names, whichever class carries it.
template <typename Code>
std::optional<Code> codeAs(const CodedException& error)
{
    return enumFromName<Code>(error.code());
}

} // namespace qm

QM_ENUM_NAMES(qm::RelayError, {qm::RelayError::forbidden, "forbidden"},
              {qm::RelayError::secondFactorRequired, "second_factor_required"},
              {qm::RelayError::secondFactorInvalid, "second_factor_invalid"},
              {qm::RelayError::invalidSecondFactor, "invalid_second_factor"},
              {qm::RelayError::cliKeyMissing, "cli_key_missing"}, {qm::RelayError::denied, "denied"},
              {qm::RelayError::unavailable, "relay_unavailable"});

QM_ENUM_NAMES(qm::RelayLinkReason, {qm::RelayLinkReason::ticketRefused, "relay_ticket_refused"},
              {qm::RelayLinkReason::deviceNotListening, "device_not_listening"},
              {qm::RelayLinkReason::noAnswer, "relay_no_answer"}, {qm::RelayLinkReason::tooMany, "relay_too_many"},
              {qm::RelayLinkReason::presenceError, "relay_presence_error"},
              {qm::RelayLinkReason::wsError, "relay_ws_error"},
              {qm::RelayLinkReason::totpRequired, "relay_totp_required"},
              {qm::RelayLinkReason::notConfirmed, "relay_not_confirmed"},
              {qm::RelayLinkReason::unavailable, "relay_unavailable"},
              {qm::RelayLinkReason::sessionExpired, "relay_session_expired"},
              {qm::RelayLinkReason::network, "relay_network"}, {qm::RelayLinkReason::apiError, "relay_api_error"});
