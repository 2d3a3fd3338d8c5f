// Times whole runs of one command, or of several side by side: warm-up runs
// first (not counted), then measured rounds in which every command runs once,
// in the order given, so that each round compares the commands under the
// same load of the machine. Each run is started with fork/exec and reaped
// with wait4, which gives the child's processor times (user and system) and
// its peak resident set. Prints one line per command:
//
//   RUNS MEDIAN_S MIN_S MAX_S PEAK_RSS_KIB CPU_S USER_S SYS_S
//
// (wall-clock median, minimum and maximum; the median of user + system
// time, and the user and system time of the run at that median, the lower
// of the two middle runs for an even count), and with two or more commands
// one more line,
//
//   ratio CPU_RATIO WALL_RATIO
//
// the medians over the rounds of the first command's time divided by the
// second's.
//
//   runner [-w WARMUPS] [-n RUNS] [-l LOGFILE] [-r OUTPUT] -- PROGRAM [ARGS...]
//          [++ [-l LOGFILE] [-r OUTPUT] PROGRAM [ARGS...]]...
//
// A command's standard output and error go to its LOGFILE (/dev/null without
// -l), rewritten for every run. OUTPUT, when given, is removed before each
// run of its command, outside the timing, so that no run pays for
// truncating the file the run before it wrote. A run that does not exit with status 0 stops
// the measurement: the runner reports it on standard error and exits 1.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct sample {
    double wall, user, sys;
    long rss_kib;
    double cpu() const { return user + sys; }
};

struct command {
    std::vector<char*> argv;  // null-terminated
    const char* log = "/dev/null";
    const char* output = nullptr;
    std::vector<sample> samples;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: runner [-w WARMUPS] [-n RUNS] [-l LOGFILE] [-r OUTPUT] -- PROGRAM [ARGS...] "
                 "[++ [-l LOGFILE] [-r OUTPUT] PROGRAM [ARGS...]]...\n");
    std::exit(2);
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

sample run_once(const command& c) {
    char* const* argv = c.argv.data();
    if (c.output) unlink(c.output);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        int fd = open(c.log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(c.log);
            _exit(127);
        }
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            std::exit(1);
        }
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFEXITED(status)) {
            std::fprintf(stderr, "runner: %s exited with status %d\n", argv[0], WEXITSTATUS(status));
        } else {
            std::fprintf(stderr, "runner: %s was killed by signal %d\n", argv[0], WTERMSIG(status));
        }
        std::exit(1);
    }
    return {std::chrono::duration<double>(end - start).count(), seconds(usage.ru_utime), seconds(usage.ru_stime),
            usage.ru_maxrss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
std::vector<double> each(const std::vector<sample>& s, F f) {
    std::vector<double> out;
    for (const sample& x : s) out.push_back(f(x));
    return out;
}

int count(const char* text) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 1000) usage();
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
    int warmups = 1, runs = 7;
    std::vector<command> commands(1);
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) usage();
        if (a == "-w") {
            warmups = count(argv[++i]);
        } else if (a == "-n") {
            runs = count(argv[++i]);
        } else if (a == "-l") {
            commands[0].log = argv[++i];
        } else if (a == "-r") {
            commands[0].output = argv[++i];
        } else {
            usage();
        }
    }
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "++") == 0) {
            commands.back().argv.push_back(nullptr);
            commands.emplace_back();
            while (i + 2 < argc && (std::strcmp(argv[i + 1], "-l") == 0 || std::strcmp(argv[i + 1], "-r") == 0)) {
                (argv[i + 1][1] == 'l' ? commands.back().log : commands.back().output) = argv[i + 2];
                i += 2;
            }
            continue;
        }
        commands.back().argv.push_back(argv[i]);
    }
    commands.back().argv.push_back(nullptr);
    if (runs < 1) usage();
    for (const command& c : commands)
        if (c.argv.size() < 2) usage();

    for (int w = 0; w < warmups; ++w)
        for (const command& c : commands) run_once(c);
    for (int r = 0; r < runs; ++r)
        for (command& c : commands) c.samples.push_back(run_once(c));

    for (const command& c : commands) {
        const std::vector<double> wall = each(c.samples, [](const sample& s) { return s.wall; });
        long peak = 0;
        for (const sample& s : c.samples) peak = std::max(peak, s.rss_kib);
        std::vector<sample> by_cpu = c.samples;
        std::sort(by_cpu.begin(), by_cpu.end(), [](const sample& a, const sample& b) { return a.cpu() < b.cpu(); });
        const sample& middle = by_cpu[(by_cpu.size() - 1) / 2];
        std::printf("%zu %.6f %.6f %.6f %ld %.6f %.6f %.6f\n", wall.size(), median(wall),
                    *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()), peak,
                    median(each(c.samples, [](const sample& s) { return s.cpu(); })), middle.user, middle.sys);
    }
    if (commands.size() >= 2) {
        std::vector<double> cpu, wall;
        for (std::size_t r = 0; r < commands[0].samples.size(); ++r) {
            const sample& a = commands[0].samples[r];
            const sample& b = commands[1].samples[r];
            cpu.push_back(b.cpu() > 0 ? a.cpu() / b.cpu() : 0);
            wall.push_back(b.wall > 0 ? a.wall / b.wall : 0);
        }
        std::printf("ratio %.4f %.4f\n", median(cpu), median(wall));
    }
    return 0;
}
