// The batch's console: one line per input (results on standard output,
// failures on standard error), and on a terminal a progress bar below them,
// redrawn in place. Kept by the batch process alone.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "convert.h"

namespace anytomag {

class console {
public:
    console(bool quiet, bool verbose, unsigned total);

    void handed(const std::string& input);  // a worker took it: the bar names it
    void choosing(const std::string& input);  // the shared palette's chooser reads it
    void finished(const outcome& o);
    void skipped(const job& j);  // no picture to convert: a note, no failure
    void tick();  // redraws the bar (elapsed time) now and then
    // The last line: the summary, or after an interrupt what was left.
    // False when standard output could not take every line (said so on
    // standard error).
    [[nodiscard]] bool close(bool interrupted);

    // Standard output was closed by the caller: every line is lost, which
    // close() reports.
    static void output_closed();

    unsigned converted() const { return converted_; }
    unsigned failed() const { return failed_; }
    unsigned without_preview() const { return without_preview_; }

private:
    void clear_bar();
    void draw_bar();
    void flush_out();

    bool quiet_, verbose_, bar_;
    unsigned total_, converted_ = 0, failed_ = 0, skipped_ = 0, without_preview_ = 0;
    std::string current_;
    bool drawn_ = false;
    int out_error_ = 0;  // the first error writing standard output
    std::chrono::steady_clock::time_point start_;
};

}  // namespace anytomag
