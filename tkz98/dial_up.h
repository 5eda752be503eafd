// The main line of a calling run: port, modem, dial, service, report,
// drift, closing lines, hang-up.
#pragma once

namespace tkz {

struct RunState;

[[noreturn]] void dial_up_sequence(RunState& run);

}  // namespace tkz
