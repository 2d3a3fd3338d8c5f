#include "tulve.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "files.h"
#include "stop.h"

extern char** environ;

namespace anytomag {

namespace {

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
// mask, so that the batch's SIGTERM to the worker's process group ends it
// too. SIGXFSZ stays ignored, so that under a file-size limit tulve fails its write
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
    for (int sig : stop::ending_signals) sigaddset(&defaults, sig);
    sigaddset(&defaults, SIGPIPE);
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
    // A worker told to stop while its batch is gone starts nothing more.
    if (stop::requested()) {
        run.start_error = std::strerror(EINTR);
        return run;
    }
    if (const int err = spawn(pid, tulve, folder, argv, env)) {
        run.start_error = std::strerror(err);
        return run;
    }
    stop::running(pid);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    stop::running(0);
    // A run whose end was not seen keeps status -1: a failure.
    if (ended == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (ended == pid && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    // tulve's console is a few lines; a file that cannot be read leaves
    // the failure without tulve's message, never the run without a result.
    if (const safe_files::failure f = safe_files::read_file(folder + "/console", run.console))
        run.console.clear();
    return run;
}

}  // namespace anytomag
