#pragma once

namespace qm::runner {

// The program from start to end, in this order: the toolkit (1 when no window can be made, as
// without a display), the command-line arguments, the single-instance hand-off (0 at once when a
// running instance took this start's link), the data folder (1 at once, with nothing written, when
// another running copy that the hand-off did not reach holds it), the main window, hidden, at (10, 10)
// and 1280 × 720 logical pixels, which the toolkit scales by the screen's factor, the platform
// plug-ins in their order, the application over them, and the event loop. The window appears with
// the application's first frame. Returns the exit code: 0 after a normal end.
//
// With QM_RUNNER_PROBE set it reports on standard output what the runner did, a line each:
// "runner window x=.. y=.. width=.. height=.. physical-x=.. physical-y=.. physical-width=..
// physical-height=..", "runner shown root=<0|1>" and "runner link <address>" for each link that a
// later start handed over.
int runQuillmere(int argc, char** argv);

// The allocator's setting for the whole run, made before anything allocates: blocks of 1 MiB and
// more (images, pages of a view) always get mappings of their own, which go back to the system
// when freed. glibc otherwise raises that threshold to the size of the first such block freed, and
// from then on freed images stay in the heap: a few megabytes kept for the life of the program.
// Smaller blocks stay in the heap, where a stream's buffers are reused without a mapping each, and
// a heap keeps up to 2 MiB free at its end rather than giving it back after every large free.
void keepLargeBlocksMapped();

} // namespace qm::runner
