// Whether the service is to be called on this run.
#pragma once

namespace tkz {

struct RunState;

// Returns only when the service is to be called; otherwise corrects the
// clock by the learnt drift and ends the run.
void due_check(RunState& run);

}  // namespace tkz
