#include "batch.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <vector>

#include "console.h"
#include "convert.h"
#include "files.h"
#include "messages.h"
#include "palette.h"
#include "picture.h"
#include "stop.h"
#include "text.h"
#include "tulve.h"

namespace anytomag {

namespace {

namespace cf = safe_files;
using clock = std::chrono::steady_clock;

// After the first stop signal the workers have this long to end; then, or
// at a second signal, they and their tulve processes are killed.
constexpr auto grace = std::chrono::seconds(3);

// The ending signals and those of job control: the children have process
// groups of their own, so a terminal's Ctrl-Z (SIGTSTP) and the shell's fg
// (SIGCONT) reach the batch alone, which passes them on.
sigset_t batch_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop::ending_signals) sigaddset(&set, sig);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

// What one more conversion may need, as GNU parallel's --memfree asks it
// of the system before it starts a job: a few times the peak of a picture
// of the size tulve takes at most (85 MB at 10920 x 12000, its colours
// chosen on a sample or not), more when its colours are chosen.
constexpr uint64_t mib = uint64_t{1} << 20;
constexpr uint64_t conversion_memory = 256 * mib;
constexpr uint64_t palette_conversion_memory = 512 * mib;

// The memory the system can give without swapping (MemAvailable); the
// largest number when it does not say.
uint64_t memory_available() {
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return UINT64_MAX;
    unsigned long long kib = 0;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(f);
    return found ? kib * 1024 : UINT64_MAX;
}

std::string scratch_base() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Every child talks with the batch over one socket of its own, each
// message one packet (SOCK_SEQPACKET), each packet at most this long.
constexpr std::size_t largest_message = 1 << 16;

[[nodiscard]] bool send_message(int sock, const std::string& m) {
    for (;;) {
        if (send(sock, m.data(), m.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(m.size())) return true;
        if (errno != EINTR) return false;
    }
}

// The next message; false at the end (the other side closed) or on error.
[[nodiscard]] bool receive_message(int sock, std::string& m) {
    m.resize(largest_message);
    for (;;) {
        const ssize_t n = recv(sock, m.data(), m.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        m.resize(static_cast<std::size_t>(n));
        return true;
    }
}

// What a worker tells the batch when a job is done: '1' (converted), '2'
// (converted without its preview) or '0', then its line and tulve's console lines, each after a NUL. The batch
// hands a worker its next job as the job's index, 4 bytes; shutting its
// side for writing means there is none.
std::string report_of(const outcome& o) {
    std::string m(1, o.preview_missing ? '2' : o.converted ? '1' : '0');
    m += '\0' + o.line;
    for (const std::string& l : o.tulve_console) m += '\0' + l;
    if (m.size() > largest_message) m.resize(largest_message);
    return m;
}

outcome outcome_of(const std::string& m) {
    outcome o;
    o.converted = !m.empty() && (m[0] == '1' || m[0] == '2');
    o.preview_missing = !m.empty() && m[0] == '2';
    std::vector<std::string> parts;
    for (std::size_t at = 1; at < m.size();) {
        const std::size_t end = std::min(m.find('\0', at + 1), m.size());
        parts.push_back(m.substr(at + 1, end - at - 1));
        at = end;
    }
    if (!parts.empty()) o.line = parts.front();
    if (parts.size() > 1) o.tulve_console.assign(parts.begin() + 1, parts.end());
    return o;
}

// What the process choosing the shared palette tells: 'n' and the name of
// the input it reads now, then 'P' and the colours, 3 bytes each, or 'E'
// and the reason there is none.
std::string palette_answer(const shared_palette& p) {
    if (!p.error.empty()) return "E" + p.error;
    std::string answer = "P";
    for (const auto& c : p.colours) answer.append(reinterpret_cast<const char*>(c.data()), c.size());
    return answer;
}

shared_palette palette_of(const std::string& answer) {
    shared_palette p;
    if (answer[0] == 'E') {
        p.error = answer.substr(1);
    } else if (answer.size() % 3 == 1) {
        for (std::size_t at = 1; at < answer.size(); at += 3)
            p.colours.push_back({uint8_t(answer[at]), uint8_t(answer[at + 1]), uint8_t(answer[at + 2])});
    } else {
        p.error = msg::chooser_ended;
    }
    return p;
}

// A child of the batch: a worker, or the chooser of the shared palette.
struct child {
    enum kind_t { worker, chooser } kind = worker;
    pid_t pid = -1;
    cf::unique_fd sock;  // the batch's end
    long open = -1;      // the job it has, or -1
    bool idle = false;   // waiting for memory before its next job
};

// Starts a child in a process group of its own (so that its tulve goes
// with it), which ends with the batch and starts its own libvips, then runs
// `body` with its end of the socket. An error text, or empty.
[[nodiscard]] std::string start_child(child& c, std::list<child>& all, int signals,
                                      const std::function<void(int)>& body) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return std::strerror(errno);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t batch = getpid();
    c.pid = fork();
    if (c.pid == 0) {
        setpgid(0, 0);
        close(ends[0]), close(signals);
        for (child& other : all) other.sock.reset();
        stop::end_worker_on_signal(batch);
        // A message to the terminal under `stty tostop` must not stop it.
        signal(SIGTTOU, SIG_IGN);
        // A batch killed outright takes its children with it; one that
        // ended before this line would never send the signal.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != batch) _exit(1);
        if (!start_vips("anytomag")) {
            std::fprintf(stderr, "anytomag: %s\n", msg::no_vips);
            _exit(1);
        }
        body(ends[1]);
        _exit(0);
    }
    const int fork_errno = errno;
    close(ends[1]);
    c.sock.reset(ends[0]);
    if (c.pid < 0) {
        c.sock.reset();
        return std::strerror(fork_errno);
    }
    // Also here, so that a signal sent at once reaches the whole group.
    setpgid(c.pid, c.pid);
    return {};
}

// A worker: one job at a time, each as the batch hands it over, until
// there is none or a stop signal came while it published.
void work(int sock, const std::vector<job>& jobs, const settings& s, const context& ctx) {
    for (std::string m; !stop::requested() && receive_message(sock, m) && m.size() == 4;) {
        uint32_t i = 0;
        std::memcpy(&i, m.data(), 4);
        const bool sent = i < jobs.size() && send_message(sock, report_of(convert(jobs[i], s, ctx)));
        stop::reported();
        if (!sent) break;
    }
}

// A child whose batch was killed outright removes what the batch would
// have.
void clean_up_if_orphaned(const context& ctx) {
    std::error_code ec;
    if (stop::orphaned() && !ctx.scratch.empty()) std::filesystem::remove_all(ctx.scratch, ec);
}

// The chooser of the shared palette: every job's picture as its conversion
// loads it, the name of each told to the batch for its progress bar.
void choose(int sock, const std::vector<job>& jobs, const settings& s, const context& ctx) {
    shared_palette p;
    if (ctx.scratch.empty()) {
        p.error = format(msg::no_private, ctx.scratch_base.c_str(), ctx.scratch_error.c_str());
    } else {
        p = choose_shared(s, jobs.size(), [&](std::size_t i, sized_picture& out) {
            if (!jobs[i].error.empty() || stop::requested()) return false;
            if (!send_message(sock, "n" + jobs[i].input.substr(0, largest_message - 1))) return false;
            return load_pixels(jobs[i], s, ctx, out);
        });
    }
    (void)send_message(sock, palette_answer(p));
}

// The signal waiting in the signalfd, or 0.
int read_signal(int signals) {
    signalfd_siginfo info{};
    if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

// The batch process: the shared palette chosen, the jobs handed out, the
// reports taken to the console, and the signals, all in one poll loop.
class batch {
public:
    batch(const std::vector<job>& jobs, const settings& s, context& ctx, console& out, int signals)
        : jobs_(jobs), s_(s), ctx_(ctx), out_(out), signals_(signals) {}

    // Until every child has ended; the stop signal taken, or 0. `ran` is
    // false when no worker could start at all.
    int run(bool& ran) {
        if (s_.shared_palette) start_chooser();
        else start_workers();
        while (!children_.empty()) {
            std::vector<pollfd> fds{{signals_, POLLIN, 0}};
            std::vector<child*> of;
            for (child& c : children_) fds.push_back({c.sock.get(), POLLIN, 0}), of.push_back(&c);
            if (poll(fds.data(), fds.size(), wait_ms()) < 0) {
                if (errno == EINTR) continue;
                // The children can no longer be followed: they are killed,
                // and what they did not report counts as not converted.
                std::fprintf(stderr, "anytomag: %s\n", std::strerror(errno));
                if (!stopping_) stop(SIGTERM);
                kill_all(SIGKILL);
                for (child* c : of) ended(*c);
                break;
            }
            if (stopping_ && !killed_ && clock::now() >= deadline_) kill_all(SIGKILL);
            if (fds[0].revents & POLLIN) take_signal();
            for (std::size_t k = 1; k < fds.size(); ++k)
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) take_message(*of[k - 1]);
            top_up();
            out_.tick();
        }
        ran = workers_started_ > 0 || !start_failed_;
        return caught_;
    }

private:
    int wait_ms() const {
        if (!stopping_ || killed_) return 500;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 500));
    }

    void start_chooser() {
        child& c = children_.emplace_back();
        c.kind = child::chooser;
        const std::string why = start_child(c, children_, signals_, [&](int sock) {
            choose(sock, jobs_, s_, ctx_);
            clean_up_if_orphaned(ctx_);
        });
        if (!why.empty()) {
            children_.pop_back();
            ctx_.shared.error = why;
            start_workers();
        }
    }

    void start_workers() {
        workers_wanted_ = std::min<std::size_t>(s_.jobs, jobs_.size());
        top_up();
        give_up_without_workers();
    }

    // A conversion more may start: -j says so, or the memory available
    // allows it, or none runs (so that the batch always goes on).
    bool memory_allows() const {
        if (!s_.jobs_by_memory) return true;
        const bool busy = std::any_of(children_.begin(), children_.end(),
                                      [](const child& c) { return c.kind == child::worker && c.open >= 0; });
        return !busy || memory_available() >= (chooses_palette(s_) ? palette_conversion_memory : conversion_memory);
    }

    // Idle workers given a job, and workers started up to the number
    // wanted, while the memory allows.
    void top_up() {
        if (stopping_) return;
        for (child& c : children_)
            if (c.kind == child::worker && c.idle && next_ < jobs_.size() && memory_allows()) hand_next(c);
        std::size_t workers = 0;
        for (const child& c : children_) workers += c.kind == child::worker;
        for (; workers < workers_wanted_ && next_ < jobs_.size() && !start_failed_ && memory_allows(); ++workers)
            if (!start_worker()) break;
    }

    // One more worker, with its first job; false when it cannot start.
    bool start_worker() {
        child& c = children_.emplace_back();
        const std::string why = start_child(c, children_, signals_, [&](int sock) {
            work(sock, jobs_, s_, ctx_);
            clean_up_if_orphaned(ctx_);
        });
        if (!why.empty()) {
            children_.pop_back();
            if (!start_failed_)
                std::fprintf(stderr, "anytomag: %s\n", format(msg::no_worker, why.c_str()).c_str());
            start_failed_ = true;
            return false;
        }
        ++workers_started_;
        hand_next(c);
        return true;
    }

    // With no worker left to take them, the jobs never handed out fail,
    // each with its line.
    void give_up_without_workers() {
        if (stopping_ || workers_started_ == 0) return;
        for (const child& c : children_)
            if (c.kind == child::worker) return;
        for (; next_ < jobs_.size(); ++next_) {
            outcome o;
            o.line = format(msg::failed, shown_name(jobs_[next_].input).c_str(), msg::no_worker_left);
            out_.finished(o);
        }
    }

    void hand_next(child& w) {
        w.open = -1;
        w.idle = false;
        if (stopping_ || next_ >= jobs_.size()) {
            shutdown(w.sock.get(), SHUT_WR);
            return;
        }
        if (!memory_allows()) {
            w.idle = true;
            return;
        }
        const auto index = static_cast<uint32_t>(next_++);
        w.open = index;
        out_.handed(shown_name(jobs_[index].input));
        // A worker that cannot take it has ended: its socket tells so, and
        // the job fails with it.
        (void)send_message(w.sock.get(), std::string(reinterpret_cast<const char*>(&index), sizeof index));
    }

    void take_signal() {
        const int sig = read_signal(signals_);
        if (sig == 0) return;
        if (sig == SIGTSTP) {
            // Suspended as a whole: the children first, then the batch.
            signal_all(SIGSTOP);
            raise(SIGSTOP);
            return;
        }
        if (sig == SIGCONT) {
            signal_all(SIGCONT);
            return;
        }
        if (stopping_) {
            kill_all(SIGKILL);
            return;
        }
        stop(sig);
    }

    void stop(int sig) {
        stopping_ = true;
        caught_ = sig;
        deadline_ = clock::now() + grace;
        for (child& c : children_) {
            c.idle = false;
            shutdown(c.sock.get(), SHUT_WR);
            // The chooser writes only into the batch's folder.
            if (c.kind == child::chooser) kill(-c.pid, SIGKILL);
        }
        signal_all(SIGTERM);
        // A suspended child takes its SIGTERM once it runs again.
        signal_all(SIGCONT);
    }

    void kill_all(int sig) {
        killed_ = killed_ || sig == SIGKILL;
        signal_all(sig);
    }

    // Every child's process group.
    void signal_all(int sig) {
        for (const child& c : children_) kill(-c.pid, sig);
    }

    void take_message(child& c) {
        std::string m;
        if (!receive_message(c.sock.get(), m)) return ended(c);
        if (c.kind == child::chooser) {
            if (m[0] == 'n') out_.choosing(shown_name(m.substr(1)));
            else ctx_.shared = palette_of(m), chosen_ = true;
            return;
        }
        outcome o = outcome_of(m);
        if (stopping_ && !o.converted) o.interrupted = true;
        out_.finished(o);
        hand_next(c);
    }

    // A child whose socket closed: its process group killed at once (a
    // tulve that outlived its worker), the child waited for and what it
    // left undone dealt with. A worker that ended on its own (a crash)
    // fails its job and a new one takes its place; after a stop its job
    // was interrupted, and the staged outputs of a killed one are removed.
    void ended(child& c) {
        kill(-c.pid, SIGKILL);
        int status = 0;
        while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        const child gone = std::move(c);
        children_.remove_if([&](const child& x) { return x.pid == gone.pid; });
        if (gone.kind == child::chooser) {
            if (!chosen_)
                ctx_.shared.error = WIFSIGNALED(status) ? format(msg::chooser_signal, WTERMSIG(status))
                                                        : msg::chooser_ended;
            if (!stopping_) start_workers();
            return;
        }
        if (gone.open >= 0) {
            const job& j = jobs_[static_cast<std::size_t>(gone.open)];
            if (stopping_) {
                for (const std::string& path : {j.mag, j.png})
                    for (unsigned n = 0; n < cf::staged_tries; ++n)
                        unlink(cf::staged_name(path, static_cast<long>(gone.pid), n).c_str());
                return;
            }
            outcome o;
            o.line = format(msg::failed, shown_name(j.input).c_str(),
                            WIFSIGNALED(status) ? format(msg::worker_signal, WTERMSIG(status)).c_str()
                                                : msg::worker_ended);
            out_.finished(o);
        }
        top_up();
        give_up_without_workers();
    }

    const std::vector<job>& jobs_;
    const settings& s_;
    context& ctx_;
    console& out_;
    const int signals_;
    std::list<child> children_;
    std::size_t next_ = 0;
    unsigned workers_started_ = 0;
    std::size_t workers_wanted_ = 0;
    bool start_failed_ = false, chosen_ = false;
    bool stopping_ = false, killed_ = false;
    int caught_ = 0;
    clock::time_point deadline_;
};

// Ends this process by `sig`, with its default action, as an interrupted
// program does, so that a calling shell or xargs sees it.
void end_by(int sig) {
    std::fflush(stdout);
    std::fflush(stderr);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

int run_batch(const settings& s) {
    context ctx;
    std::string looked_in;
    ctx.tulve = find_tulve(looked_in);
    if (ctx.tulve.empty()) {
        std::fprintf(stderr, "anytomag: %s\n", format(msg::no_tulve, looked_in.c_str()).c_str());
        return 1;
    }
    // What is skipped is told at once; the rest is converted.
    std::vector<job> jobs, skipped;
    for (job& j : plan(s)) (j.skip.empty() ? jobs : skipped).push_back(std::move(j));

    // The ending and job-control signals wait in a signalfd for the poll
    // loop; a child unblocks them for itself.
    const sigset_t taken = batch_signals();
    sigprocmask(SIG_BLOCK, &taken, nullptr);
    const cf::unique_fd signals(signalfd(-1, &taken, SFD_CLOEXEC));
    if (!signals) {
        std::fprintf(stderr, "anytomag: %s\n", std::strerror(errno));
        return 1;
    }

    // One folder for the batch, holding every private folder: removed at the
    // end whatever happened to the workers.
    ctx.scratch_base = scratch_base();
    std::string scratch = ctx.scratch_base + "/anytomag-XXXXXX";
    if (mkdtemp(scratch.data())) ctx.scratch = scratch;
    else ctx.scratch_error = std::strerror(errno);

    console out(s.quiet, s.verbose, static_cast<unsigned>(jobs.size()));
    for (const job& j : skipped) out.skipped(j);
    bool ran = true;
    const int caught = batch(jobs, s, ctx, out, signals.get()).run(ran);
    if (!ran) std::fprintf(stderr, "anytomag: %s\n", msg::no_worker_at_all);
    std::error_code ec;
    if (!ctx.scratch.empty()) std::filesystem::remove_all(ctx.scratch, ec);

    const bool written = out.close(caught != 0);
    if (caught != 0) {
        end_by(caught);
        return 128 + caught;
    }
    return !ran || !written || out.failed() > 0 || out.without_preview() > 0 || out.converted() + out.failed() < jobs.size() ? 1 : 0;
}

}  // namespace anytomag
