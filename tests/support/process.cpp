#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <thread>

namespace test {

namespace {

void limit(int resource, long bytes) {
    if (bytes < 0) return;
    struct rlimit rl;
    rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(bytes);
    setrlimit(resource, &rl);
}

// Everything from a pipe until its end.
std::string drain(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// Everything from a terminal until the program has exited and nothing more
// comes: the test holds the terminal's other side open meanwhile, since the
// last output can be lost once its last writer closes it.
std::string drain_terminal(int fd, const std::atomic<bool>& exited) {
    std::string text;
    char buf[4096];
    for (;;) {
        const bool done = exited.load();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                text.append(buf, static_cast<std::size_t>(n));
                continue;
            }
        }
        if (done) break;
    }
    close(fd);
    return text;
}

// In the child, after fork: becomes what the options ask and runs the
// program; never returns.
[[noreturn]] void become(const process_options& o, int out, int err, int in, char* const* argv,
                         char* const* envp) {
    if (o.own_group) setpgid(0, 0);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    if (o.as_nobody && geteuid() == 0) {
        constexpr unsigned nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0 ||
            access(argv[0], X_OK) != 0 || access(o.cwd.c_str(), W_OK | X_OK) != 0)
            _exit(no_unprivileged_run);
    }
    if (chdir(o.cwd.c_str()) != 0) _exit(126);
    if (o.file_size_limit >= 0) signal(SIGXFSZ, o.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
    limit(RLIMIT_FSIZE, o.file_size_limit);
    if (o.ignore_child_signal) signal(SIGCHLD, SIG_IGN);
    limit(RLIMIT_AS, o.address_space);
    execve(argv[0], argv, envp);
    _exit(127);
}

}  // namespace

process_result run_process(const process_options& o) {
    // Every descriptor close-on-exec, so that a program started at the same
    // time by another thread does not hold this run's pipes open.
    int out[2], err[2], in[2];
    if (o.terminal) {
        struct termios raw {};
        cfmakeraw(&raw);
        struct winsize size {};
        size.ws_col = 100, size.ws_row = 30;
        if (openpty(&out[0], &out[1], nullptr, &raw, &size) != 0) throw std::runtime_error("openpty failed");
        fcntl(out[0], F_SETFD, FD_CLOEXEC);
        fcntl(out[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> words = o.argv, envs = o.env;
    std::vector<char*> argv, envp;
    for (std::string& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) become(o, out[1], err[1], in[0], argv.data(), envp.data());
    if (o.own_group) setpgid(pid, pid);
    if (!o.terminal) close(out[1]);
    close(err[1]);
    close(in[0]);

    process_result r;
    std::atomic<bool> exited{false};
    std::thread feed([&] {
        signal(SIGPIPE, SIG_IGN);  // a program that stops reading ends the feed
        for (std::size_t done = 0; done < o.stdin_text.size();) {
            const ssize_t n = write(in[1], o.stdin_text.data() + done, o.stdin_text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(in[1]);
    });
    std::thread err_reader([&] { r.err = drain(err[0]); });
    std::thread out_reader([&] { r.out = o.terminal ? drain_terminal(out[0], exited) : drain(out[0]); });
    // A callback that throws ends the program and is rethrown once the
    // readers are joined: a joinable thread left behind would abort the
    // whole test binary.
    std::exception_ptr failed;
    try {
        if (o.meanwhile) o.meanwhile(pid);
    } catch (...) {
        failed = std::current_exception();
        kill(o.own_group ? -pid : pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    exited = true;
    feed.join();
    out_reader.join();
    err_reader.join();
    if (o.terminal) close(out[1]);
    if (failed) std::rethrow_exception(failed);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}

}  // namespace test
