#include "app_main.h"

#include "ui/app/boot.h"

#include <csignal>

extern "C" int quillmereAppMain(int argc, char** argv)
{
    // A peer that closes its end while we write (a dropped SSH link, a database going away) must
    // give the writer an error, not end the whole program.
    std::signal(SIGPIPE, SIG_IGN);
    return qm::appMain(argc, argv);
}
