#include "stop.h"

#include <signal.h>
#include <unistd.h>

namespace anytomag::stop {

namespace {

// The status of a worker that a signal ended; the batch, which sent the
// signal, does not read it.
constexpr int stopped_status = 3;

volatile sig_atomic_t in_publishing = 0;
volatile sig_atomic_t signal_seen = 0;
volatile pid_t tulve_pid = 0;
pid_t batch_pid = 0;

void on_stop(int sig) {
    signal_seen = sig;
    if (tulve_pid > 0) kill(tulve_pid, SIGKILL);
    // Orphaned, the worker removes what the batch would have removed.
    if (orphaned()) return;
    if (!in_publishing) _exit(stopped_status);
}

}  // namespace

void end_worker_on_signal(pid_t batch) {
    batch_pid = batch;
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&set, sig);
    }
    // Job control as usual: the batch's SIGSTOP and SIGCONT act at once.
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool orphaned() { return getppid() != batch_pid; }

void running(pid_t tulve) {
    tulve_pid = tulve;
    // A signal taken while tulve was being started did not reach it.
    if (tulve > 0 && signal_seen) kill(tulve, SIGKILL);
}

publishing::publishing() { in_publishing = 1; }

publishing::~publishing() {
    if (!kept_) in_publishing = 0;
}

void reported() {
    in_publishing = 0;
    if (signal_seen && !orphaned()) _exit(stopped_status);
}

bool requested() { return signal_seen != 0; }

}  // namespace anytomag::stop
