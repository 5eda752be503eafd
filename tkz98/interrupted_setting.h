// A setting of the clock whose run ended before its record was in place.
#pragma once

namespace tkz {

struct RunState;

// The clock is set the moment the service's mark arrives, and its record
// can only follow: a run killed between the two leaves the history's new
// file beside it, written before the wait for the mark.  Takes that
// record in place of the one read, when such a file is there: the
// record of the setting itself where it was known before the mark (the
// setting learnt nothing), or else the old record with the time of its
// last setting unknown, so that no correction is made across an interval
// whose start is not known and the next call starts a new one.  Says so in
// one line, and in the log where it is kept.  The history is written with it at the run's end.
void recover_interrupted_setting(RunState& run);

}  // namespace tkz
