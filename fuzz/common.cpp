#include "common.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "driver/driver.h"
#include "platform/platform.h"
#include "readers/readers.h"
#include "test_pictures/mag_decode.h"

namespace fuzz {
namespace {

// Every file of a run stays below this size: a picture of more than about
// 43,000 pixels ends at the write that crosses it, so a large claim costs
// little, while the RGB scratch file can still outgrow the 64 KiB window of
// a buffered handle and the pixel and flag-B files the 2 KiB pieces in which
// the MAG writer copies them.
constexpr rlim_t file_size_limit = 128 << 10;
// The start of every name the program gives its own files: the scratch
// files and the MAG file's temporary name beside its destination.
constexpr const char own_prefix[] = "%tulve%.";

std::string directory;  // the private directory, without symbolic links

// A file of the private directory that a descriptor of the process still
// holds, or "". (The sanitizers' symbolizer keeps pipes open; they do not
// count.)
std::string open_file_in_directory() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return "";
    std::string found;
    while (dirent* e = ::readdir(d)) {
        char link[4096];
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(fd.c_str(), link, sizeof link);
        if (n > 0 && std::string(link, static_cast<std::size_t>(n)).rfind(directory + "/", 0) == 0)
            found.assign(link, static_cast<std::size_t>(n));
    }
    ::closedir(d);
    return found;
}

// A file of the program's own names in `folder` ("" the working directory),
// or "".
std::string own_file_in(const std::string& folder) {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return "";
    std::string found;
    while (const dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, own_prefix, sizeof own_prefix - 1) == 0)
            found = folder.empty() ? e->d_name : folder + "/" + e->d_name;
    ::closedir(d);
    return found;
}

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "\n*** fuzz check failed: %s\n", what.c_str());
    std::abort();
}

std::string slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void remove_directory() {
    if (!directory.empty()) ::nftw(directory.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool is_path_flag(const std::string& arg) {
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                             "-merge_control_file="})
        if (arg.rfind(flag, 0) == 0) return true;
    return false;
}

// The new argument vector, kept for the life of the process.
std::vector<std::string>* words;
std::vector<char*>* word_pointers;

// The arguments with relative paths made absolute against `cwd`, and an
// artifact prefix when none is given.
void absolute_arguments(int* argc, char*** argv, const std::string& cwd) {
    words = new std::vector<std::string>;
    bool prefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i > 0 && is_path_flag(arg)) {
            const std::size_t eq = arg.find('=') + 1;
            if (arg.compare(0, eq, "-artifact_prefix=") == 0) prefix = true;
            if (eq < arg.size() && arg[eq] != '/') arg.insert(eq, cwd + "/");
        } else if (i > 0 && !arg.empty() && arg[0] != '-' && arg[0] != '/') {
            arg = cwd + "/" + arg;
        }
        words->push_back(arg);
    }
    if (!prefix) words->push_back("-artifact_prefix=" + cwd + "/");
    // The program's writes past the file-size limit must fail, not end the
    // fuzzer: libFuzzer would otherwise take SIGXFSZ as a crash.
    words->push_back("-handle_xfsz=0");
    word_pointers = new std::vector<char*>;
    for (std::string& w : *words) word_pointers->push_back(&w[0]);
    word_pointers->push_back(nullptr);
    *argc = static_cast<int>(words->size());
    *argv = word_pointers->data();
}

// libFuzzer logs to standard error, often a file, and a sanitizer's report
// of a fault in a run is written while the run's file-size limit holds,
// which would cut it short. So the process splits in two: the child goes on
// as the fuzzer, its standard error a pipe; the parent, never limited,
// copies the pipe into the file and ends with the child's exit status once
// the child is gone.
void keep_log_whole() {
    struct stat st;
    if (::fstat(2, &st) != 0 || !S_ISREG(st.st_mode)) return;
    int log[2];
    if (::pipe(log) != 0) violation("no pipe for the log");
    const pid_t child = ::fork();
    if (child < 0) violation("cannot fork");
    if (child == 0) {
        ::dup2(log[1], 2);
        ::close(log[0]);
        ::close(log[1]);
        return;
    }
    ::close(log[1]);
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(log[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(2, buf + done, static_cast<std::size_t>(n - done));
            if (w <= 0) break;
            done += w;
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The file-size limit for the life of one run of the program; the soft
// limit as it was comes back after it. Only the program's own files are
// meant: libFuzzer's logs, corpus and merge control files must grow freely,
// and so must those of the processes it starts (fork-mode jobs, merge
// steps), which inherit the limits of the moment.
class limited_files {
public:
    limited_files() {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur <= file_size_limit) return;
        rlimit lower = saved_;
        lower.rlim_cur = file_size_limit;
        active_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~limited_files() {
        if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    }
    limited_files(const limited_files&) = delete;
    limited_files& operator=(const limited_files&) = delete;

private:
    rlimit saved_{};
    bool active_ = false;
};

}  // namespace

void init(int* argc, char*** argv) {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) violation("no working directory");
    absolute_arguments(argc, argv, cwd);
    keep_log_whole();

    // A memory file system makes the many small file operations of a run
    // cheap; TMPDIR, when set, wins.
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/tulve-fuzz-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    char real[PATH_MAX];
    if (!::mkdtemp(buf.data()) || !::realpath(buf.data(), real) || ::chdir(real) != 0)
        violation("no private directory");
    directory = real;
    std::atexit(remove_directory);

    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, 1) < 0) violation("cannot silence standard output");
    ::close(null);

    ::unsetenv("TMP");
    ::setenv("MACHINE", "FUZZ", 1);
    ::setenv("USER", "fuzzer", 1);

    ::signal(SIGXFSZ, SIG_IGN);
}

void put_file(const std::string& name, const uint8_t* data, std::size_t n) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!f) violation("cannot write " + name);
}

void put_file(const std::string& name, const std::string& content) {
    put_file(name, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

bool exists(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

int run(const std::vector<std::string>& args) {
    std::vector<std::string> line = {"tulve"};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : line) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const limited_files limit;
    return platform::main_entry(static_cast<int>(line.size()), argv.data(), driver::run);
}

void check_outcome(int status, const std::string& dest, const std::string& tmp,
                   bool dest_may_remain) {
    if (status != 0 && status != 1) violation("exit status " + std::to_string(status));
    const std::size_t slash = dest.rfind('/');
    const std::string dest_folder = slash == std::string::npos ? "" : dest.substr(0, slash);
    for (const std::string& folder : {tmp, dest_folder})
        if (const std::string f = own_file_in(folder); !f.empty()) {
            ::unlink(f.c_str());
            violation("file left: " + f);
        }
    if (status == 0) {
        if (!exists(dest)) violation("a completed run left no MAG file");
        const test::decoded_mag m = test::decode_mag(slurp(dest));
        if (!m.error.empty()) violation("the MAG file does not decode: " + m.error);
        if (m.width != readers::x_mag || m.height != readers::ysize)
            violation("the MAG file has the wrong size");
        if (driver::mag_color == 8)
            for (uint8_t p : m.pixels)
                if (p >= 8) violation("an 8-colour MAG file uses entry " + std::to_string(p));
    } else if (!dest_may_remain && exists(dest)) {
        violation("a failed run left its MAG file");
    }
    ::unlink(dest.c_str());
    if (const std::string f = open_file_in_directory(); !f.empty())
        violation("a run left a file open: " + f);
}

}  // namespace fuzz
