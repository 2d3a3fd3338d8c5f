/*
 * Prints the batch's result lines and keeps the progress bar out of their way. Methods that print
 * a line first erase the bar, then write and flush, then draw it again, so a line never lands on
 * top of it. The counters raised by finished() and skipped() feed both the bar and the summary.
 * Write errors on standard output are remembered as they occur, and close() turns them into its
 * result, so it has to come last.
 */
#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "messages.h"
#include "text.h"

namespace anytomag {

namespace {

constexpr int bar_cells = 24;

// Kept outside the class because output_closed() is static and has no console to store it in;
// close() reads it.
int closed_output_error = 0;

int terminal_width() {
    winsize w{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
    return 80;
}

// Hours appear only from 3600 seconds on: 65 gives 1:05, 3725 gives 1:02:05.
std::string clock_text(long seconds) {
    return seconds >= 3600 ? format("%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60)
                           : format("%ld:%02ld", seconds / 60, seconds % 60);
}

}  // namespace

console::console(bool quiet, bool verbose, unsigned total)
    : quiet_(quiet), verbose_(verbose), bar_(!quiet && isatty(STDOUT_FILENO)), total_(total),
      start_(std::chrono::steady_clock::now()) {}

void console::output_closed() { closed_output_error = EBADF; }

void console::flush_out() {
    // The first error is kept, as later ones would hide the cause; EIO stands in when errno is
    // zero, since zero means no error here.
    if (std::fflush(stdout) != 0 && out_error_ == 0) out_error_ = errno ? errno : EIO;
    // Lines lost are counted once; the rest need not be tried again.
    if (out_error_ != 0) clearerr(stdout);
}

void console::clear_bar() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stdout);
    flush_out();
    drawn_ = false;
}

// [########----------------] 12/64  0:03 elapsed, 0:12 left  photo.jpg
void console::draw_bar() {
    if (!bar_) return;
    const unsigned done = converted_ + failed_;
    const long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - start_).count());
    // Multiplied before dividing, or the integer quotient would stay 0 until the end: 16 of 64
    // gives 24 * 16 / 64 = 6 cells.
    const int filled = total_ ? static_cast<int>(bar_cells * done / total_) : 0;
    std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(bar_cells - filled), '-') + "] " +
                       format("%u/%u  %s elapsed", done, total_, clock_text(elapsed).c_str());
    // Assumes the remaining inputs take the average time so far: 4 of 12 done in 10 s leaves 10 *
    // 8 / 4 = 20 s. With none done it would divide by zero.
    if (done > 0)
        text += ", " + clock_text(elapsed * static_cast<long>(total_ - done) / static_cast<long>(done)) +
                " left";
    text += "  " + current_;
    // One column stays free so the bar does not wrap; a carriage return could not get back to the
    // row above.
    const std::size_t width = static_cast<std::size_t>(terminal_width() - 1);
    if (text.size() > width) text.resize(width);
    std::fputs(("\r" + text + "\x1b[K").c_str(), stdout);
    flush_out();
    drawn_ = true;
}

void console::handed(const std::string& input) {
    current_ = input;
    draw_bar();
}

void console::finished(const outcome& o) {
    // Left uncounted, so close() includes it in what was left.
    if (o.interrupted) return;
    clear_bar();
    (o.converted ? converted_ : failed_)++;
    without_preview_ += o.preview_missing ? 1 : 0;
    // A part that failed is told where failures are, also with --quiet.
    if (!o.converted || o.preview_missing) {
        // Standard output is buffered apart from standard error; flushing first keeps the lines in
        // order.
        flush_out();
        std::fprintf(stderr, "anytomag: %s\n", o.line.c_str());
        std::fflush(stderr);
    } else if (!quiet_) {
        std::printf("%s\n", o.line.c_str());
    }
    if (verbose_)
        for (const std::string& l : o.tulve_console) std::printf("    %s\n", l.c_str());
    flush_out();
    draw_bar();
}

void console::skipped(const job& j) {
    ++skipped_;
    if (quiet_) return;
    clear_bar();
    std::printf("%s\n", format(msg::skipped, j.input.c_str(), j.skip.c_str()).c_str());
    flush_out();
    draw_bar();
}

void console::choosing(const std::string& input) {
    current_ = format(msg::choosing, input.c_str());
    draw_bar();
}

void console::tick() {
    draw_bar();
}

bool console::close(bool interrupted) {
    clear_bar();
    if (interrupted) {
        std::fprintf(stderr, "anytomag: ");
        std::fprintf(stderr, msg::interrupted, converted_, failed_, total_ - converted_ - failed_);
        std::fprintf(stderr, "\n");
    } else if (!quiet_) {
        std::string line;
        if (without_preview_ == 0)
            line = skipped_ ? format(msg::summary_skipped, converted_, failed_, skipped_)
                            : format(msg::summary, converted_, failed_);
        else
            line = skipped_ ? format(msg::summary_partial_skipped, converted_, without_preview_, failed_, skipped_)
                            : format(msg::summary_partial, converted_, without_preview_, failed_);
        std::printf("%s\n", line.c_str());
    }
    // Buffered lines may fail only here, so the error is examined afterwards.
    flush_out();
    if (out_error_ == 0) out_error_ = closed_output_error;
    if (out_error_ != 0) std::fprintf(stderr, "anytomag: %s\n", format(msg::output_error, std::strerror(out_error_)).c_str());
    std::fflush(stderr);
    return out_error_ == 0;
}

}  // namespace anytomag
