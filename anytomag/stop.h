// How a worker process stops. Until an input's outputs are published,
// everything a conversion writes lies in its private folder or in staged
// files, which the batch removes; so a stop signal ends a worker at once,
// whatever it is doing (a libvips computation, a read, waiting for tulve).
// Only while it renames its outputs into place does the signal wait, so
// that what was published is reported.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace anytomag::stop {

// The signals that end the batch, and with it its workers and their tulve.
inline constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

// In a worker process, whose parent is `batch`: the ending signals end it
// as above. A worker whose batch is gone (killed outright) instead kills
// its tulve and is told so by requested(), so that it can clean up.
void end_worker_on_signal(pid_t batch);

// True when the batch is gone (the worker's parent is another).
bool orphaned();

// The tulve a worker runs, killed with the worker; 0 when none runs.
void running(pid_t tulve);

// While it lives, an ending signal is only noted. One at a time. Once
// something is published (keep()), signals wait on until the batch has
// been told (reported()), so that what was published is never counted as
// not converted.
class publishing {
public:
    publishing();
    ~publishing();
    publishing(const publishing&) = delete;
    publishing& operator=(const publishing&) = delete;
    void keep() { kept_ = true; }

private:
    bool kept_ = false;
};

// The report of a job is sent: a noted signal ends the worker now.
void reported();

// True once an ending signal was noted: the worker publishes nothing more
// and ends after its report.
bool requested();

}  // namespace anytomag::stop
