// Times whole runs of a command: warm-up runs first (not counted), then
// measured runs, each started with fork/exec and reaped with wait4, which
// gives the child's peak resident set. Prints one line:
//
//   RUNS MEDIAN_S MIN_S MAX_S PEAK_RSS_KIB
//
//   runner [-w WARMUPS] [-n RUNS] [-l LOGFILE] -- PROGRAM [ARGS...]
//
// The command's standard output and error go to LOGFILE (/dev/null without
// -l), rewritten for every run. A run that does not exit with status 0 stops
// the measurement: the runner reports it on standard error and exits 1.
//
//   c++ -std=c++17 -O2 -o runner bench/runner.cpp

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
    double seconds;
    long rss_kib;
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: runner [-w WARMUPS] [-n RUNS] [-l LOGFILE] -- PROGRAM [ARGS...]\n");
    std::exit(2);
}

sample run_once(char** argv, const char* log) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(log);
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
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

int count(const char* text) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 1000) usage();
    return int(v);
}

}  // namespace

int main(int argc, char** argv) {
    int warmups = 1, runs = 7;
    const char* log = "/dev/null";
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
            log = argv[++i];
        } else {
            usage();
        }
    }
    if (i >= argc || runs < 1) usage();
    char** command = argv + i;

    for (int w = 0; w < warmups; ++w) run_once(command, log);
    std::vector<sample> samples;
    for (int r = 0; r < runs; ++r) samples.push_back(run_once(command, log));

    std::vector<double> t;
    long peak = 0;
    for (const sample& s : samples) {
        t.push_back(s.seconds);
        peak = std::max(peak, s.rss_kib);
    }
    std::sort(t.begin(), t.end());
    const std::size_t n = t.size();
    const double median = n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    std::printf("%zu %.6f %.6f %.6f %ld\n", n, median, t.front(), t.back(), peak);
    return 0;
}
