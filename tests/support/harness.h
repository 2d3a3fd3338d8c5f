// Runs the built program as a user would: in a fresh scratch directory, with
// a controlled environment, capturing standard output byte for byte.
#pragma once

#include <string>
#include <vector>

#include "driver/version.h"
#include "support/process.h"

namespace test {

using bytes = std::string;  // raw file and console bytes

// A fresh, empty directory, removed with everything in it afterwards.
class sandbox {
public:
    sandbox();
    ~sandbox();
    sandbox(const sandbox&) = delete;
    sandbox& operator=(const sandbox&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const bytes& content) const;
    bytes read(const std::string& name) const;
    bool exists(const std::string& name) const;  // also true for dangling links
    // Names in the directory, sorted ("." and ".." left out).
    std::vector<std::string> files() const;

private:
    std::string dir_;
};

struct run_result {
    bytes out;   // everything written to standard output
    int status;  // exit status; 128 + signal when killed
};

struct run_options {
    // The whole environment of the child ("NAME=value"), in this order.
    std::vector<std::string> env = {"MACHINE=TEST", "USER=tester"};
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes; SIGXFSZ is ignored
    std::string stdin_text;
    // Under root, the child drops to user and group 65534 (nobody), so that
    // file permissions apply to it; the sandbox is opened to every user.
    bool as_nobody = false;
    // Standard output is a pseudo-terminal instead of a pipe. It is raw, so
    // the bytes arrive as written (no line feed becomes CR LF).
    bool terminal = false;
    // The command that runs the program, its arguments following: empty for
    // the built tulve. The comparison with the Windows build puts Wine here.
    std::vector<std::string> program;
};

// Runs `tulve args...` with the sandbox as working directory (through
// run_process; standard error is not kept).
run_result run_tulve(const sandbox& box, const std::vector<std::string>& args,
                     const run_options& options = {});

// The code page 932 bytes of a UTF-8 text, converted independently of the
// program (glibc's iconv).
bytes cp932(const std::string& utf8);
// The other way: the UTF-8 text of code page 932 bytes, also by iconv.
std::string utf8_of_cp932(const bytes& cp932_bytes);

// The banner that opens every run.
bytes banner();

// The comment of a MAG file written without /M: two blanks, then
// "Coded by TULVE v" with the version and a blank.
inline const bytes default_comment = "  Coded by TULVE v" TULVE_VERSION " ";

// The console line of machine code, user name and TMP for the default
// options: "MACHINE=TEST, USER=tester           , TMP=\n".
bytes env_line(const std::string& tmp = "");

}  // namespace test
