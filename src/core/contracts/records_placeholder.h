#pragma once

// Forwards to the real shared records, which now live in their own headers. Include those
// directly; this header goes once nothing includes it any more.

#include "core/contracts/account_records.h"
#include "core/contracts/session_records.h"
