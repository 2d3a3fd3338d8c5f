#include "support/harness.h"

#include "driver/messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <pty.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

sandbox::sandbox() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tulve-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
}

static void remove_tree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                remove_tree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

sandbox::~sandbox() { remove_tree(dir_); }

void sandbox::write(const std::string& name, const bytes& content) const {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) throw std::runtime_error("cannot write " + name);
}

bytes sandbox::read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + name);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool sandbox::exists(const std::string& name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> sandbox::files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

run_result run_tulve(const sandbox& box, const std::vector<std::string>& args,
                     const run_options& options) {
    if (options.as_nobody && geteuid() == 0) chmod(box.dir().c_str(), 0777);
    int out_pipe[2], in_pipe[2];
    if (options.terminal) {
        struct termios raw {};
        cfmakeraw(&raw);
        if (openpty(&out_pipe[0], &out_pipe[1], nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(out_pipe[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Close-on-exec, so that a program started at the same time by another
    // thread does not hold this run's pipes open.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(in_pipe[0], 0);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(in_pipe[0]);
        close(in_pipe[1]);
        if (options.as_nobody && geteuid() == 0) {
            constexpr unsigned nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0 ||
                access(TULVE_BINARY, X_OK) != 0 || access(box.dir().c_str(), W_OK | X_OK) != 0)
                _exit(no_unprivileged_run);
        }
        if (chdir(box.dir().c_str()) != 0) _exit(126);
        if (options.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        std::vector<char*> argv, envp;
        if (options.program.empty()) argv.push_back(const_cast<char*>(TULVE_BINARY));
        for (auto& a : options.program) argv.push_back(const_cast<char*>(a.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(in_pipe[0]);
    if (!options.stdin_text.empty()) {
        ssize_t ignored = ::write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size());
        (void)ignored;
    }
    close(in_pipe[1]);
    run_result r;
    char buf[4096];
    ssize_t n;
    // A terminal's master side reports an error (EIO) instead of the end of
    // the file once the program has closed its side.
    while ((n = ::read(out_pipe[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// One conversion of glibc's iconv; every input byte must convert.
static std::string convert(const char* to, const char* from, const std::string& text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    std::string out(text.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* o = &out[0];
    size_t out_left = out.size();
    size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) throw std::runtime_error("not convertible: " + text);
    out.resize(out.size() - out_left);
    return out;
}

bytes cp932(const std::string& utf8) { return convert("CP932", "UTF-8", utf8); }

std::string utf8_of_cp932(const bytes& cp932_bytes) { return convert("UTF-8", "CP932", cp932_bytes); }

bytes banner() {
    return std::string(driver::msg::banner) + cp932(driver::msg::author);
}

bytes env_line(const std::string& tmp) {
    return "MACHINE=TEST, USER=tester           , TMP=" + tmp + "\n";
}

}  // namespace test
