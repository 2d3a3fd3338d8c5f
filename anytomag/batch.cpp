#include "batch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "console.h"
#include "convert.h"
#include "messages.h"
#include "text.h"
#include "tulve.h"

namespace anytomag {

namespace {

// SIGUSR1 only wakes the watcher when the batch is over.
constexpr int wake_signal = SIGUSR1;

sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, wake_signal}) sigaddset(&set, sig);
    return set;
}

// Waits for a stop signal until the batch is over; on one, stops the batch.
void watch_signals(context& ctx, const std::atomic<bool>& over, std::atomic<int>& caught) {
    const sigset_t set = watched_signals();
    for (int sig = 0;;) {
        if (sigwait(&set, &sig) != 0) continue;
        if (sig == wake_signal) {
            if (over.load()) return;
            continue;
        }
        caught = sig;
        ctx.stop = true;
        stop_all_tulve_runs();
        return;
    }
}

std::string scratch_base() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

unsigned file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

}  // namespace

void block_stop_signals() {
    const sigset_t set = watched_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int run_batch(const settings& s) {
    context ctx;
    std::string looked_in;
    ctx.tulve = find_tulve(looked_in);
    if (ctx.tulve.empty()) {
        std::fprintf(stderr, "anytomag: %s\n", format(msg::no_tulve, looked_in.c_str()).c_str());
        return 1;
    }
    ctx.scratch_base = scratch_base();
    ctx.file_mode = file_mode();
    const std::vector<job> jobs = plan(s);
    console out(s.quiet, s.verbose, static_cast<unsigned>(jobs.size()));

    std::atomic<bool> over{false};
    std::atomic<int> caught{0};
    std::thread watcher(watch_signals, std::ref(ctx), std::ref(over), std::ref(caught));

    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable idle;
    unsigned busy = static_cast<unsigned>(std::min<std::size_t>(s.jobs, jobs.size()));
    std::vector<std::thread> workers;
    for (unsigned w = busy; w > 0; --w)
        workers.emplace_back([&] {
            for (std::size_t i; !ctx.stop.load() && (i = next++) < jobs.size();) {
                out.started(jobs[i].input);
                out.finished(convert(jobs[i], s, ctx));
            }
            std::lock_guard<std::mutex> hold(lock);
            if (--busy == 0) idle.notify_all();
        });
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!idle.wait_for(hold, std::chrono::milliseconds(500), [&] { return busy == 0; })) {
            hold.unlock();
            out.tick();
            hold.lock();
        }
    }
    for (std::thread& t : workers) t.join();
    over = true;
    pthread_kill(watcher.native_handle(), wake_signal);
    watcher.join();

    out.close(caught.load() != 0);
    if (caught.load() != 0) return 128 + caught.load();
    return out.failed() > 0 ? 1 : 0;
}

}  // namespace anytomag
