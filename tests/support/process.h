// The one process runner of every test suite (tulve's, magtopng's,
// anytomag's): starts a program with exactly the given arguments,
// environment, working directory and limits, feeds its standard input and
// collects standard output and standard error apart until it exits.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace test {

struct process_options {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::string> env;   // the whole environment ("NAME=value"), in this order
    std::string cwd;                // working directory
    std::string stdin_text;         // all of standard input (a pipe, closed after it)
    // Standard output on a raw pseudo-terminal (100 columns, 30 lines)
    // instead of a pipe: no line feed becomes CR LF.
    bool terminal = false;
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, -1 for none
    // SIGXFSZ ignored, so that a write beyond the limit fails instead of
    // ending the program; otherwise at its default, as a shell's `ulimit -f`
    // leaves it.
    bool ignore_file_size_signal = false;
    // SIGCHLD ignored, as a careless caller may leave it to its children.
    bool ignore_child_signal = false;
    long address_space = -1;  // RLIMIT_AS in bytes, -1 for none
    // Under root, the child becomes user and group 65534 (nobody) and exits
    // with `no_unprivileged_run` when it cannot reach the program or `cwd`.
    bool as_nobody = false;
    bool own_group = false;  // the child leads a process group of its own
    // Called with the child's process id while it runs (to signal it, say);
    // the output is collected meanwhile.
    std::function<void(pid_t)> meanwhile;
};

// Exit status of a run whose child could not become nobody or, as nobody,
// cannot reach the program or its folder (a checkout in a private home).
constexpr int no_unprivileged_run = 125;

struct process_result {
    std::string out, err;  // standard output and standard error, byte for byte
    int status = -1;       // exit status; 128 + signal when killed by one
    int signal = 0;        // the signal that ended it, if one did
};

process_result run_process(const process_options& options);

}  // namespace test
