// What tmux and screen print when asked for their sessions.
#include "fuzz_support.h"
#include "ssh/remote_persistence.h"

// Reads the same text as each kind of listing, with no catch, so an exception from a parser ends
// the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace RP = qm::RemotePersistence;
    const QString text = qm::fuzz::text(data, size);
    for (const auto& session : RP::parseTmuxList(text)) {
        // Zero is allowed: a session may have nobody attached.
        if (session.attached < 0) {
            qm::fuzz::broken("negative client count");
        }
    }
    (void)RP::parseScreenList(text);
    (void)RP::parseDetect(text);
    (void)RP::scrollbackToTerminal(text);
    return 0;
}
