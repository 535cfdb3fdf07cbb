#include "ui/screens/common/second_factor_note.h"

namespace qm {

const state::Provider<SecondFactorNoteFactory> secondFactorNoteProvider{
    "secondFactorNote", [](state::Ref&) { return SecondFactorNoteFactory{}; }};

} // namespace qm
