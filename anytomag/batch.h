// The batch: every input converted by -j worker processes, one conversion
// at a time each, until done or stopped by SIGINT, SIGTERM or SIGHUP. This
// process only hands out the jobs and keeps the console.
#pragma once

#include "settings.h"

namespace anytomag {

// Returns the exit status: 0 all converted, 1 any failed. After a stop
// signal it cleans up and ends by that signal, as an interrupted program
// does; it returns only if the signal does not end it.
int run_batch(const settings& s);

}  // namespace anytomag
