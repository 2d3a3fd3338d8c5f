// The batch: every input converted, -j at a time, until done or stopped by
// SIGINT, SIGTERM or SIGHUP.
#pragma once

#include "settings.h"

namespace anytomag {

// Blocks the stop signals in this thread and every thread started after it
// (libvips' included), so that only the batch's own watcher takes them.
void block_stop_signals();

// Returns the exit status: 0 all converted, 1 any failed, 128 + the signal
// after an interrupt.
int run_batch(const settings& s);

}  // namespace anytomag
