#include "stop.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace anytomag::stop {

namespace {

// The status of a worker that a signal ended; the batch, which sent the
// signal, does not read it.
constexpr int stopped_status = 3;

volatile sig_atomic_t in_publishing = 0;
volatile sig_atomic_t signal_seen = 0;

void on_stop(int sig) {
    signal_seen = sig;
    if (!in_publishing) _exit(stopped_status);
}

}  // namespace

void end_worker_on_signal() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&set, sig);
    }
    // Job control as usual: the batch's SIGSTOP and SIGCONT act at once.
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

publishing::publishing() { in_publishing = in_publishing + 1; }

publishing::~publishing() {
    in_publishing = in_publishing - 1;
    if (in_publishing == 0 && signal_seen) _exit(stopped_status);
}

bool publishing::requested() { return signal_seen != 0; }

}  // namespace anytomag::stop
