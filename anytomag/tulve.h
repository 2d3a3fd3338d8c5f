// Running tulve: where it is, and one run of it in a private folder. tulve
// stays in the worker's process group, so the batch's stop signal to the
// group ends it with the worker.
#pragma once

#include <string>
#include <vector>

namespace anytomag {

// tulve beside this program (the installed pair, or the build tree), else
// the first on PATH; empty when there is none. `looked_in` gets the folder
// of this program.
std::string find_tulve(std::string& looked_in);

struct tulve_run {
    std::string start_error;  // tulve could not be started (errno text)
    int status = -1;          // its exit status, when it exited
    int signal = 0;           // the signal that ended it, if one did
    std::string console;      // standard output and error, code page 932
};

// Runs `tulve args...` in `folder`, with the environment of this program
// except TMP, which is the folder itself (tulve's scratch files have fixed
// names, so every run needs a folder of its own). The console goes to
// folder/console.
tulve_run run_tulve(const std::string& tulve, const std::string& folder,
                    const std::vector<std::string>& args);

}  // namespace anytomag
