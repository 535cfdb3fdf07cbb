/*
 * Hands the command line to `quillmereAppMain` and returns its result as the exit code.
 */
#include "app_main.h"

int main(int argc, char** argv)
{
    return quillmereAppMain(argc, argv);
}
