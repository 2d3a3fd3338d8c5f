/*
 * Builds one test::run_process call from the arguments and limits, and hands back its output,
 * error text and status; a requested signal is sent from a callback that receives the child's pid.
 */
#include "run.h"

#include <signal.h>

#include <chrono>
#include <thread>

namespace mtest {

result run_magtopng(const test::sandbox& box, const std::vector<std::string>& args,
                    const run_options& lim) {
    test::process_options p;
    p.argv = {MAGTOPNG_BINARY};
    p.argv.insert(p.argv.end(), args.begin(), args.end());
    p.env = {"LC_ALL=C"};
    p.cwd = box.dir();
    p.address_space = lim.address_space;
    p.file_size_limit = lim.file_size;
    // With signal 0 no callback is set, so signal_after_ms has no effect; the callback holds lim
    // by reference and must not outlive this call.
    if (lim.signal != 0)
        p.meanwhile = [&lim](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(lim.signal_after_ms));
            kill(pid, lim.signal);  // the child is not reaped before this returns
        };
    const test::process_result r = test::run_process(p);
    return {r.out, r.err, r.status};
}

}  // namespace mtest
