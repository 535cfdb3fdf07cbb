#pragma once

// The one entry function of the application library; the runner calls it with its arguments.
extern "C" int quillmereAppMain(int argc, char** argv);
