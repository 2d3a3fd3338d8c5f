#include "batch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "console.h"
#include "convert.h"
#include "messages.h"
#include "picture.h"
#include "text.h"
#include "tulve.h"

namespace anytomag {

namespace {

// SIGUSR1 only wakes a watcher when its process is done.
constexpr int wake_signal = SIGUSR1;

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

sigset_t watched_signals() {
    sigset_t set = stop_signals();
    sigaddset(&set, wake_signal);
    return set;
}

// Waits for a stop signal until `over`; on one, records it and calls `stop`.
// A stop signal that came before the end, and is still waiting behind the
// wake signal, counts as well.
void watch_signals(const std::atomic<bool>& over, std::atomic<int>& caught,
                   const std::function<void()>& stop) {
    const sigset_t set = watched_signals();
    for (int sig = 0;;) {
        if (sigwait(&set, &sig) != 0) continue;
        if (sig == wake_signal) {
            if (!over.load()) continue;
            const sigset_t stops = stop_signals();
            const timespec now{0, 0};
            sig = sigtimedwait(&stops, nullptr, &now);
            if (sig <= 0) return;
        }
        caught = sig;
        stop();
        return;
    }
}

// A thread that watches for stop signals while it lives.
class watcher {
public:
    explicit watcher(std::function<void()> stop)
        : thread_(watch_signals, std::cref(over_), std::ref(caught_), std::move(stop)) {}
    ~watcher() { finish(); }
    // Ends the watch; the stop signal caught, or 0.
    int finish() {
        if (thread_.joinable()) {
            over_ = true;
            pthread_kill(thread_.native_handle(), wake_signal);
            thread_.join();
        }
        return caught_.load();
    }

private:
    std::atomic<bool> over_{false};
    std::atomic<int> caught_{0};
    std::thread thread_;
};

std::string scratch_base() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

unsigned file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

// What a worker process tells the batch, over its pipe: 'S' and the job's
// index when it starts one, 'F', the index and the outcome when it is done.
// Numbers are 4 bytes in the machine's order, strings are a length and the
// bytes.
namespace report {

void put(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void put(std::string& out, const std::string& s) {
    put(out, static_cast<uint32_t>(s.size()));
    out += s;
}

std::string started(std::size_t index) {
    std::string m(1, 'S');
    put(m, static_cast<uint32_t>(index));
    return m;
}

std::string finished(std::size_t index, const outcome& o) {
    std::string m(1, 'F');
    put(m, static_cast<uint32_t>(index));
    put(m, uint32_t{o.converted} | uint32_t{o.interrupted} << 1);
    put(m, o.line);
    put(m, static_cast<uint32_t>(o.tulve_console.size()));
    for (const std::string& l : o.tulve_console) put(m, l);
    return m;
}

// Reads one message from the front of `in`; false while it is incomplete.
class reader {
public:
    explicit reader(const std::string& in) : in_(in) {}
    bool number(uint32_t& v) {
        if (in_.size() - at_ < 4) return false;
        std::memcpy(&v, in_.data() + at_, 4);
        at_ += 4;
        return true;
    }
    bool text(std::string& s) {
        uint32_t n = 0;
        if (!number(n) || in_.size() - at_ < n) return false;
        s.assign(in_, at_, n);
        at_ += n;
        return true;
    }
    bool kind(char& c) {
        if (at_ >= in_.size()) return false;
        c = in_[at_++];
        return true;
    }
    std::size_t used() const { return at_; }

private:
    const std::string& in_;
    std::size_t at_ = 0;
};

}  // namespace report

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A worker process: libvips of its own (forked from a started one), one
// conversion at a time, the next
// job taken from the counter all workers share. Conversions in separate
// processes share no lock of libvips or of the C library's memory.
[[noreturn]] void work(int fd, const std::vector<job>& jobs, const settings& s, context& ctx,
                       std::atomic<std::size_t>& next) {
    if (!start_vips("anytomag")) {
        std::fprintf(stderr, "anytomag: libvips cannot start\n");
        _exit(1);
    }
    {
        watcher w([&] {
            ctx.stop = true;
            stop_all_tulve_runs();
        });
        for (std::size_t i; !ctx.stop.load() && (i = next++) < jobs.size();) {
            write_all(fd, report::started(i));
            write_all(fd, report::finished(i, convert(jobs[i], s, ctx)));
        }
    }
    close(fd);
    _exit(0);
}

struct worker {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;        // bytes of an incomplete message
    std::set<std::size_t> open;  // jobs started and not finished
};

// Takes the complete messages of one worker to the console.
void read_reports(worker& w, const std::vector<job>& jobs, console& out) {
    for (;;) {
        report::reader r(w.pending);
        char kind = 0;
        uint32_t index = 0, flags = 0, lines = 0;
        if (!r.kind(kind) || !r.number(index) || index >= jobs.size()) return;
        if (kind == 'S') {
            w.open.insert(index);
            out.started(jobs[index].input);
        } else {
            outcome o;
            if (!r.number(flags) || !r.text(o.line) || !r.number(lines)) return;
            o.tulve_console.resize(lines);
            for (std::string& l : o.tulve_console)
                if (!r.text(l)) return;
            o.converted = flags & 1, o.interrupted = flags & 2;
            w.open.erase(index);
            out.finished(o);
        }
        w.pending.erase(0, r.used());
    }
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

    // The job counter, shared with the worker processes.
    void* shared = mmap(nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::fprintf(stderr, "anytomag: %s\n", std::strerror(errno));
        return 1;
    }
    auto* next = new (shared) std::atomic<std::size_t>(0);

    // The workers are forked while this process has one thread; each starts
    // libvips of its own (about 20 ms), since a process forked after libvips
    // has started threads inherits their locks but not the threads.
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<worker> workers(std::min<std::size_t>(s.jobs, std::max<std::size_t>(jobs.size(), 1)));
    for (worker& w : workers) {
        int p[2];
        if (pipe(p) != 0) break;
        w.pid = fork();
        if (w.pid == 0) {
            close(p[0]);
            for (const worker& other : workers)
                if (other.fd >= 0) close(other.fd);
            work(p[1], jobs, s, ctx, *next);
        }
        close(p[1]);
        if (w.pid < 0) {
            close(p[0]);
            break;
        }
        w.fd = p[0];
    }

    int caught = 0;
    {
        watcher watch([&] {
            for (const worker& w : workers)
                if (w.pid > 0) kill(w.pid, SIGTERM);
        });
        for (;;) {
            std::vector<pollfd> fds;
            std::vector<worker*> of;
            for (worker& w : workers)
                if (w.fd >= 0) fds.push_back({w.fd, POLLIN, 0}), of.push_back(&w);
            if (fds.empty()) break;
            if (poll(fds.data(), fds.size(), 500) <= 0) {
                out.tick();
                continue;
            }
            for (std::size_t k = 0; k < fds.size(); ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[65536];
                const ssize_t n = read(fds[k].fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    close(of[k]->fd);
                    of[k]->fd = -1;
                    continue;
                }
                of[k]->pending.append(buf, static_cast<std::size_t>(n));
                read_reports(*of[k], jobs, out);
            }
        }
        // The workers may end on the same Ctrl-C before the watcher has
        // taken it: the answer comes once the watcher has ended.
        caught = watch.finish();
    }

    // A worker that ended without finishing its job (a crash) fails that job.
    for (worker& w : workers) {
        if (w.pid <= 0) continue;
        int status = 0;
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (caught == 0)
            for (std::size_t index : w.open) {
                outcome o;
                o.line = format(msg::failed, jobs[index].input.c_str(),
                                WIFSIGNALED(status) ? format(msg::worker_signal, WTERMSIG(status)).c_str()
                                                    : msg::worker_ended);
                out.finished(o);
            }
    }
    munmap(shared, sizeof(std::atomic<std::size_t>));

    out.close(caught != 0);
    if (caught != 0) return 128 + caught;
    return out.failed() > 0 || out.converted() + out.failed() < jobs.size() ? 1 : 0;
}

}  // namespace anytomag
