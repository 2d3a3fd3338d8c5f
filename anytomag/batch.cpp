#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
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
#include <vector>

#include "console.h"
#include "convert.h"
#include "files.h"
#include "messages.h"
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

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// The stop signals and those of job control: the workers have process
// groups of their own, so a terminal's Ctrl-Z (SIGTSTP) and the shell's fg
// (SIGCONT) reach the batch alone, which passes them on.
sigset_t batch_signals() {
    sigset_t set = stop_signals();
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

std::string scratch_base() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// What a worker tells the batch over its pipe when a job is done: the job's
// index, its outcome's flags, its line and tulve's console lines. Numbers
// are 4 bytes in the machine's order, strings a length and the bytes. The
// batch hands a worker its next job as the job's index, 4 bytes, over the
// worker's other pipe; closing that pipe means there is none.
namespace report {

void put(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void put(std::string& out, const std::string& s) {
    put(out, static_cast<uint32_t>(s.size()));
    out += s;
}

std::string finished(std::size_t index, const outcome& o) {
    std::string m;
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
    [[nodiscard]] bool number(uint32_t& v) {
        if (in_.size() - at_ < 4) return false;
        std::memcpy(&v, in_.data() + at_, 4);
        at_ += 4;
        return true;
    }
    [[nodiscard]] bool text(std::string& s) {
        uint32_t n = 0;
        if (!number(n) || in_.size() - at_ < n) return false;
        s.assign(in_, at_, n);
        at_ += n;
        return true;
    }
    std::size_t used() const { return at_; }

private:
    const std::string& in_;
    std::size_t at_ = 0;
};

}  // namespace report

// The next job's index from the batch; false when there is none.
[[nodiscard]] bool next_job(int fd, uint32_t& index) {
    std::size_t got = 0;
    auto* p = reinterpret_cast<char*>(&index);
    while (got < sizeof index) {
        const ssize_t n = read(fd, p + got, sizeof index - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A worker process, in a process group of its own with the tulve it runs:
// a libvips of its own, started here after the fork, and one job at a
// time, each as the batch hands it over.
[[noreturn]] void work(int jobs_in, int reports_out, const std::vector<job>& jobs, const settings& s,
                       const context& ctx) {
    stop::end_worker_on_signal();
    // A batch killed outright takes its workers with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!start_vips("anytomag")) {
        std::fprintf(stderr, "anytomag: %s\n", msg::no_vips);
        _exit(1);
    }
    for (uint32_t i = 0; next_job(jobs_in, i) && i < jobs.size();) {
        const std::string m = report::finished(i, convert(jobs[i], s, ctx));
        if (!cf::write_all(reports_out, m.data(), m.size())) break;
    }
    _exit(0);
}

struct worker {
    pid_t pid = -1;
    cf::unique_fd jobs_out;   // the batch's end of the job pipe
    cf::unique_fd reports_in; // the batch's end of the report pipe
    std::string pending;      // bytes of an incomplete report
    long open = -1;           // the job it has, or -1
};

// Starts one worker; an error text, or empty.
[[nodiscard]] std::string start_worker(worker& w, std::vector<worker>& all, int signals, const std::vector<job>& jobs,
                         const settings& s, const context& ctx) {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0) return std::strerror(errno);
    if (pipe2(from, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        close(to[0]), close(to[1]);
        return why;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    w.pid = fork();
    if (w.pid == 0) {
        setpgid(0, 0);
        close(to[1]), close(from[0]), close(signals);
        for (worker& other : all) other.jobs_out.reset(), other.reports_in.reset();
        work(to[0], from[1], jobs, s, ctx);
    }
    const int fork_errno = errno;
    close(to[0]), close(from[1]);
    w.jobs_out.reset(to[1]);
    w.reports_in.reset(from[0]);
    if (w.pid < 0) {
        w.jobs_out.reset(), w.reports_in.reset();
        return std::strerror(fork_errno);
    }
    // Also here, so that a signal sent at once reaches the whole group.
    setpgid(w.pid, w.pid);
    return {};
}

// The signal waiting in the signalfd, or 0.
int read_signal(int signals) {
    signalfd_siginfo info{};
    if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

// What the process choosing the shared palette answers: 'P' and the
// colours, 3 bytes each, or 'E' and the reason there is none.
std::string palette_answer(const shared_palette& p) {
    if (!p.error.empty()) return "E" + p.error;
    std::string answer = "P";
    for (const auto& c : p.colours) answer.append(reinterpret_cast<const char*>(c.data()), c.size());
    return answer;
}

// The answer, taken only from a process that ended well after giving it.
shared_palette read_palette_answer(const std::string& answer, int status) {
    shared_palette p;
    const bool whole = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (whole && !answer.empty() && answer[0] == 'E') {
        p.error = answer.substr(1);
    } else if (whole && !answer.empty() && answer[0] == 'P' && answer.size() % 3 == 1) {
        for (std::size_t at = 1; at < answer.size(); at += 3)
            p.colours.push_back({uint8_t(answer[at]), uint8_t(answer[at + 1]), uint8_t(answer[at + 2])});
    } else {
        p.error = WIFSIGNALED(status) ? format(msg::chooser_signal, WTERMSIG(status)) : msg::chooser_ended;
    }
    return p;
}

// --shared-palette: the palette of all the inputs, chosen once before the
// workers start, which get it with `ctx`. It is chosen in a process of its
// own, in a process group of its own, which starts libvips after the fork as
// a worker does. Ctrl-Z and fg reach it through the batch; a stop signal
// kills it at once (it writes only into the batch's folder). Returns the
// stop signal taken, or 0.
int choose_shared_apart(const settings& s, context& ctx, int signals) {
    int from[2];
    if (pipe2(from, O_CLOEXEC) != 0) {
        ctx.shared.error = std::strerror(errno);
        return 0;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        close(from[0]), close(signals);
        stop::end_worker_on_signal();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (!start_vips("anytomag")) {
            std::fprintf(stderr, "anytomag: %s\n", msg::no_vips);
            _exit(1);
        }
        const std::string answer = palette_answer(choose_shared_palette(s, ctx));
        _exit(cf::write_all(from[1], answer.data(), answer.size()) ? 0 : 1);
    }
    const int fork_errno = errno;
    close(from[1]);
    const cf::unique_fd answers(from[0]);
    if (pid < 0) {
        ctx.shared.error = std::strerror(fork_errno);
        return 0;
    }
    setpgid(pid, pid);
    std::string answer;
    int caught = 0;
    bool answered = false;
    while (!answered && caught == 0) {
        pollfd fds[2] = {{signals, POLLIN, 0}, {answers.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            const int sig = read_signal(signals);
            if (sig == SIGTSTP) {
                kill(-pid, SIGSTOP);
                raise(SIGSTOP);
            } else if (sig == SIGCONT) {
                kill(-pid, SIGCONT);
            } else if (sig != 0) {
                caught = sig;
            }
        }
        if (caught == 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[4096];
            const ssize_t n = read(answers.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) answered = true;
            else answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Once it has answered it ends by itself; otherwise it is not needed.
    if (!answered) kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ctx.shared = read_palette_answer(answer, status);
    return caught;
}

// The batch process: the jobs handed out, the reports taken to the
// console, and the stop signals, all in one poll loop.
class batch {
public:
    batch(const std::vector<job>& jobs, const settings& s, console& out)
        : jobs_(jobs), s_(s), out_(out) {}

    // Starts the workers; false when none could start.
    bool start(const context& ctx, int signals) {
        signals_ = signals;
        workers_.resize(std::min<std::size_t>(s_.jobs, std::max<std::size_t>(jobs_.size(), 1)));
        std::size_t started = 0;
        for (worker& w : workers_) {
            const std::string why = start_worker(w, workers_, signals, jobs_, s_, ctx);
            if (!why.empty()) {
                std::fprintf(stderr, "anytomag: %s\n", format(msg::no_worker, why.c_str()).c_str());
                break;
            }
            ++started;
        }
        workers_.resize(started);
        for (worker& w : workers_) hand_next(w);
        return started > 0;
    }

    // Until every worker has ended; the stop signal taken, or 0.
    int run() {
        for (;;) {
            std::vector<pollfd> fds{{signals_, POLLIN, 0}};
            std::vector<worker*> of;
            for (worker& w : workers_)
                if (w.reports_in) fds.push_back({w.reports_in.get(), POLLIN, 0}), of.push_back(&w);
            if (of.empty()) break;
            if (poll(fds.data(), fds.size(), wait_ms()) < 0 && errno != EINTR) {
                // The workers can no longer be followed, nor waited for
                // with their job pipes open: they are killed, and what they
                // did not report counts as not converted.
                std::fprintf(stderr, "anytomag: %s\n", std::strerror(errno));
                stopping_ = true;
                kill_all(SIGKILL);
                break;
            }
            if (stopping_ && !killed_ && clock::now() >= deadline_) kill_all(SIGKILL);
            if (fds[0].revents & POLLIN) take_signal();
            for (std::size_t k = 1; k < fds.size(); ++k)
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) read_reports(*of[k - 1]);
            out_.tick();
        }
        // What is left of the workers' process groups after a stop (a tulve
        // that outlived its worker) goes too. The workers are not reaped
        // yet, so no group's id can have been given to another.
        if (stopping_)
            for (worker& w : workers_) kill(-w.pid, SIGKILL);
        reap();
        return caught_;
    }

private:
    int wait_ms() const {
        if (!stopping_ || killed_) return 500;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 500));
    }

    void hand_next(worker& w) {
        w.open = -1;
        if (stopping_ || next_ >= jobs_.size()) {
            w.jobs_out.reset();
            return;
        }
        const auto index = static_cast<uint32_t>(next_++);
        w.open = index;
        out_.handed(jobs_[index].input);
        // A worker that cannot take it has ended: its report pipe tells so,
        // and the job fails with it.
        if (!cf::write_all(w.jobs_out.get(), &index, sizeof index)) w.jobs_out.reset();
    }

    void take_signal() {
        const int sig = read_signal(signals_);
        if (sig == 0) return;
        if (sig == SIGTSTP) {
            // Suspended as a whole: the workers first, then the batch.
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
        stopping_ = true;
        caught_ = sig;
        deadline_ = clock::now() + grace;
        for (worker& w : workers_) w.jobs_out.reset();
        kill_all(SIGTERM);
        // A suspended worker takes its SIGTERM once it runs again.
        signal_all(SIGCONT);
    }

    void kill_all(int sig) {
        killed_ = killed_ || sig == SIGKILL;
        signal_all(sig);
    }

    // Every worker's process group that is still running.
    void signal_all(int sig) {
        for (worker& w : workers_)
            if (w.reports_in) kill(-w.pid, sig);
    }

    void read_reports(worker& w) {
        char buf[65536];
        const ssize_t n = read(w.reports_in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) {
            w.reports_in.reset();
            w.jobs_out.reset();
            return;
        }
        w.pending.append(buf, static_cast<std::size_t>(n));
        for (;;) {
            report::reader r(w.pending);
            uint32_t index = 0, flags = 0, lines = 0;
            outcome o;
            if (!r.number(index) || !r.number(flags) || !r.text(o.line) || !r.number(lines)) return;
            o.tulve_console.resize(lines);
            for (std::string& l : o.tulve_console)
                if (!r.text(l)) return;
            o.converted = flags & 1, o.interrupted = flags & 2;
            w.pending.erase(0, r.used());
            if (stopping_ && !o.converted) o.interrupted = true;
            out_.finished(o);
            hand_next(w);
        }
    }

    // Every worker waited for. The open job of one that ended on its own (a
    // crash) fails; after a stop it was interrupted, and the temporary
    // outputs of a worker that had to be killed are removed.
    void reap() {
        for (worker& w : workers_) {
            int status = 0;
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (w.open < 0) continue;
            const job& j = jobs_[static_cast<std::size_t>(w.open)];
            if (stopping_) {
                for (const std::string& path : {j.mag, j.png})
                    for (unsigned n = 0; n < cf::staged_tries; ++n)
                        unlink(cf::staged_name(path, static_cast<long>(w.pid), n).c_str());
                continue;
            }
            outcome o;
            o.line = format(msg::failed, j.input.c_str(),
                            WIFSIGNALED(status) ? format(msg::worker_signal, WTERMSIG(status)).c_str()
                                                : msg::worker_ended);
            out_.finished(o);
        }
    }

    const std::vector<job>& jobs_;
    const settings& s_;
    console& out_;
    std::vector<worker> workers_;
    int signals_ = -1;
    std::size_t next_ = 0;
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
    const std::vector<job> jobs = plan(s);

    // The stop and job-control signals wait in a signalfd for the poll
    // loop; a worker unblocks them for itself.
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

    int caught = s.shared_palette ? choose_shared_apart(s, ctx, signals.get()) : 0;
    console out(s.quiet, s.verbose, static_cast<unsigned>(jobs.size()));
    batch b(jobs, s, out);
    bool ran = true;
    if (caught == 0) {
        ran = b.start(ctx, signals.get());
        if (ran) caught = b.run();
        else std::fprintf(stderr, "anytomag: %s\n", msg::no_worker_at_all);
    }
    std::error_code ec;
    if (!ctx.scratch.empty()) std::filesystem::remove_all(ctx.scratch, ec);

    out.close(caught != 0);
    if (caught != 0) {
        end_by(caught);
        return 128 + caught;
    }
    return !ran || out.failed() > 0 || out.converted() + out.failed() < jobs.size() ? 1 : 0;
}

}  // namespace anytomag
