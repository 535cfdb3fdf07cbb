#include "app_main.h"

#include "ui/app/boot.h"

extern "C" int quillmereAppMain(int argc, char** argv)
{
    return qm::appMain(argc, argv);
}
