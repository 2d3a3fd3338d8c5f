#include "run.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace mtest {

result run_magtopng(const test::sandbox& box, const std::vector<std::string>& args,
                    const run_options& lim) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(box.dir().c_str()) != 0) _exit(126);
        if (lim.address_space >= 0) {
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(lim.address_space);
            setrlimit(RLIMIT_AS, &rl);
        }
        if (lim.file_size >= 0) {
            // As a shell's `ulimit -f` leaves it: SIGXFSZ at its default,
            // which ends the program unless it ignores the signal itself.
            signal(SIGXFSZ, SIG_DFL);
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(lim.file_size);
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        std::vector<char*> argv = {const_cast<char*>(MAGTOPNG_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        char lang[] = "LC_ALL=C";
        char* envp[] = {lang, nullptr};
        execve(MAGTOPNG_BINARY, argv.data(), envp);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    std::thread signaller;
    if (lim.signal != 0)
        signaller = std::thread([pid, &lim] {
            std::this_thread::sleep_for(std::chrono::milliseconds(lim.signal_after_ms));
            kill(pid, lim.signal);  // the child is not reaped before this thread is joined
        });
    result r;
    // Both pipes at once, so that neither can fill up and stop the child.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    for (int open_pipes = 2; open_pipes > 0;) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    if (signaller.joinable()) signaller.join();
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace mtest
