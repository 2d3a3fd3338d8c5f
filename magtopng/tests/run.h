// Runs the built magtopng in a sandbox directory with a controlled
// environment (LC_ALL=C alone), standard output and standard error apart,
// through the test suite's process runner.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace mtest {

struct result {
    std::string out, err;
    int status = -1;  // 128 + signal when killed
};

struct run_options {
    long address_space = -1;  // RLIMIT_AS in bytes, -1 for none
    long file_size = -1;      // RLIMIT_FSIZE in bytes (SIGXFSZ as by default), -1 for none
    int signal = 0;           // sent to the program `signal_after_ms` after its start
    int signal_after_ms = 0;
};

result run_magtopng(const test::sandbox& box, const std::vector<std::string>& args,
                    const run_options& opt = {});

}  // namespace mtest
