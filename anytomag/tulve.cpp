#include "tulve.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "files.h"

extern char** environ;

namespace anytomag {

namespace {

// The tulve processes of this batch, so that an interrupt can stop them.
namespace running {
std::mutex lock;
std::set<pid_t> pids;
bool stopping = false;
}  // namespace running

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string own_folder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    path.resize(static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// This program's environment with TMP replaced by "." (the working folder).
std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMP=", 4) != 0) env.emplace_back(*e);
    env.emplace_back("TMP=.");
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The child gets default handling of the stop signals and an empty signal
// mask: the batch blocks SIGINT and SIGTERM in its own threads. SIGXFSZ
// stays ignored, so that under a file-size limit tulve fails its write
// with its own message instead of being killed.
int spawn(pid_t& pid, const std::string& tulve, const std::string& folder,
          std::vector<std::string>& argv, std::vector<std::string>& env) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "console", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args = pointers(argv), envp = pointers(env);
    const int err = posix_spawn(&pid, tulve.c_str(), &files, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    return err;
}

}  // namespace

std::string find_tulve(std::string& looked_in) {
    looked_in = own_folder();
    if (!looked_in.empty() && executable(looked_in + "/tulve")) return looked_in + "/tulve";
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/tulve";
        if (executable(candidate)) return candidate;
    }
    return {};
}

tulve_run run_tulve(const std::string& tulve, const std::string& folder,
                    const std::vector<std::string>& args) {
    tulve_run run;
    std::vector<std::string> argv{"tulve"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = child_environment();
    pid_t pid = 0;
    {
        std::lock_guard<std::mutex> hold(running::lock);
        if (running::stopping) {
            run.signal = SIGTERM;
            return run;
        }
    }
    // Started outside the lock, so that conversions start side by side; a
    // stop that came meanwhile is passed on at once.
    if (const int err = spawn(pid, tulve, folder, argv, env)) {
        run.start_error = std::strerror(err);
        return run;
    }
    {
        std::lock_guard<std::mutex> hold(running::lock);
        running::pids.insert(pid);
        if (running::stopping) kill(pid, SIGTERM);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> hold(running::lock);
        running::pids.erase(pid);
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.console = read_file(folder + "/console");
    return run;
}

void stop_all_tulve_runs() {
    std::lock_guard<std::mutex> hold(running::lock);
    running::stopping = true;
    for (pid_t pid : running::pids) kill(pid, SIGTERM);
}

}  // namespace anytomag
