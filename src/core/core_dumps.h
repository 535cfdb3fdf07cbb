#pragma once

// Secrets in memory (the vault key, passwords being typed) must not reach a core file.

namespace qm {

// Turns core dumps off for this process: a zero core size limit, and the process marked not
// dumpable (which also keeps other processes of the user from attaching a debugger to it).
// True when both took effect. For the application's executable only: tests and debugging
// sessions keep their dumps.
bool disableCoreDumps() noexcept;

} // namespace qm
