// A call made for a time daemon (host setting TKZ_REFCLOCK): the daemon's
// reference clock is checked before dialling, each of the service's marks
// after the first time line becomes one sample handed to it, and the run
// records that it measured.  The clock, the date and the hardware clock
// are never set and no correction is made: the daemon disciplines the
// clock from the samples.
#pragma once

#include <cstdint>
#include <span>

namespace tkz {

struct RunState;

// Whether the run hands its measurement to a time daemon.
bool feeds_daemon(const RunState& run);
// Before dialling: the reference clock can take samples, or the run ends
// with the one line that names it and says why.
void check_reference_clock(RunState& run);
// After the first good time line (run.target_time holds its time plus its
// second): a sample at each following mark, as many as the host setting
// asks for, until a line is not one second after the one before, no mark
// comes, or the daemon refuses one.  Without a single sample the exchange
// fails.
void measure_marks(RunState& run);
// The median of the samples' offsets, in microseconds; 0 for none.
int64_t median_offset(std::span<const int64_t> offsets);
// Records the measurement at once (the log line says it measured and the
// median offset; the history counts the call and learns nothing) and
// reports it on the console.
void record_measurement(RunState& run);
void report_measurement(RunState& run);

}  // namespace tkz
