#include "app_main.h"

#include "core/core_dumps.h"
#include "runner/runner.h"

#include <csignal>

extern "C" int quillmereAppMain(int argc, char** argv)
{
    // A peer that closes its end while we write (a dropped SSH link, a database going away) must
    // give the writer an error, not end the whole program.
    std::signal(SIGPIPE, SIG_IGN);
#ifdef NDEBUG
    // A crash must not write the unlocked vault's key and the passwords in memory to a core
    // file. Debug builds keep their dumps for the developer.
    qm::disableCoreDumps();
#endif
    return qm::runner::runQuillmere(argc, argv);
}
