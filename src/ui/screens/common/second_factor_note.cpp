/*
 * Yields an empty factory by default; calling it untested throws std::bad_function_call.
 */
#include "ui/screens/common/second_factor_note.h"

namespace qm {

const providers::Provider<SecondFactorNoteFactory> secondFactorNoteProvider{
    "secondFactorNote", [](providers::Ref&) { return SecondFactorNoteFactory{}; }};

} // namespace qm
