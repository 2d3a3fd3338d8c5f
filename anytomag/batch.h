// The batch: every input converted by -j worker processes, one conversion
// at a time each, until done or stopped by SIGINT, SIGTERM or SIGHUP. This
// process only hands out the jobs and keeps the console.
#pragma once

#include "settings.h"

namespace anytomag {

// Blocks the stop signals in this thread and every thread started after it
// or process (libvips' included), so that only the watchers take them.
void block_stop_signals();

// Returns the exit status: 0 all converted, 1 any failed, 128 + the signal
// after an interrupt.
int run_batch(const settings& s);

}  // namespace anytomag
