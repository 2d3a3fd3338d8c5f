// What the fuzz targets share. Each target runs the whole program in-process,
// as `tulve` would run from the shell, on files in a private directory: the
// program's exits unwind to platform::main_entry, and the fatal-error exit
// releases what the run holds, so one process survives any number of runs.
//
// After every run the outcome is checked and a violation aborts, so that the
// fuzzer reports it like a crash:
//   - exit status 0 or 1, nothing else;
//   - no file of the program's own names is left, whatever the outcome:
//     neither a scratch file nor the MAG file's temporary name;
//   - a completed run leaves a MAG file that the test suite's decoder reads
//     back at the size of the working geometry; a failed one leaves none
//     (unless the caller says the destination may stay: a scratch file that
//     could not be created leaves an empty destination behind);
//   - no file descriptor is left open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Once per process, from LLVMFuzzerInitialize: private directory (the
// working directory from then on, on a memory file system where there is
// one), standard output to /dev/null, a fixed environment without TMP, and
// SIGXFSZ ignored. It also runs in processes that never run the program
// (libFuzzer's fork-mode supervisor, the outer process of a merge), so it
// sets no file-size limit: `run` does, for the run alone. A standard error
// that is a file is fed through a pipe by a parent process, so that the
// limit never cuts a sanitizer's report of a run. libFuzzer reads its
// arguments after this, so relative corpus and artifact paths are made
// absolute here, and crash artifacts go to the directory the fuzzer was
// started in.
void init(int* argc, char*** argv);

void put_file(const std::string& name, const uint8_t* data, std::size_t n);
void put_file(const std::string& name, const std::string& content);
bool exists(const std::string& name);

// Runs `tulve args...` in-process and returns its exit status. Every file
// is limited to 128 KiB while it runs (RLIMIT_FSIZE), so that a picture
// declared large fails at its first write beyond: the whole program runs
// for every input, and a large claim stays cheap.
int run(const std::vector<std::string>& args);

// The checks above for a run whose destination is `dest` and whose scratch
// files go to the directory `tmp` ("" the working directory). Removes the
// destination afterwards.
void check_outcome(int status, const std::string& dest, const std::string& tmp = "",
                   bool dest_may_remain = false);

}  // namespace fuzz
