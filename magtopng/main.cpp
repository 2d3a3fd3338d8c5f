// magtopng: each MAG file named on the command line becomes a paletted PNG,
// decoded by magview and written through libspng. One file that fails does
// not stop the others; the exit status tells whether any did.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "magview.h"
#include "magview_png.h"
#include "messages.h"

namespace magtopng {
namespace {

struct settings {
    std::vector<std::string> inputs;
    std::string out_dir;  // empty: beside each input
    bool aspect = false;
    uint64_t max_pixels = magview::limits{}.max_pixels;
};

// --max-pixels: digits alone, at least 1, within 64 bits.
std::string check_count(const std::string& v) {
    errno = 0;
    const bool digits = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long long n = digits ? std::strtoull(v.c_str(), nullptr, 10) : 0;
    return digits && n > 0 && errno == 0 ? std::string() : std::string(text::bad_max);
}

enum status { ok = 0, failed = 1, usage = 2 };

void report(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", text::program, file.c_str(), why.c_str());
}

// FILE.mag becomes FILE.png: the last extension of the name is replaced
// (one is added when there is none), in DIR when one is given.
std::string output_path(const std::string& input, const std::string& out_dir) {
    const std::size_t slash = input.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = input.substr(start);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    name += ".png";
    if (out_dir.empty()) return input.substr(0, start) + name;
    return out_dir + (out_dir.back() == '/' ? "" : "/") + name;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The whole file: MAG files are small next to the pictures they hold, and
// the decoder checks every offset against this size. Opened without
// blocking, so that a FIFO is refused at once instead of waiting for a
// writer (O_NONBLOCK does not change reads of a regular file).
std::string read_file(const std::string& path, std::vector<uint8_t>& data, struct stat& st) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_text(text::cannot_open);
    std::string why;
    if (fstat(fd, &st) != 0) {
        why = errno_text(text::cannot_read);
    } else if (!S_ISREG(st.st_mode)) {
        why = text::not_a_file;
    } else {
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        for (;;) {
            if (got == data.size()) data.resize(got + 65536);
            const ssize_t n = read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = errno_text(text::cannot_read);
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        data.resize(got);
    }
    close(fd);
    return why;
}

bool same_file(const struct stat& input, const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_dev == input.st_dev && st.st_ino == input.st_ino;
}

// One input to its PNG; an empty string when it worked.
std::string convert_file(const std::string& input, const std::string& output, const settings& s) {
    std::vector<uint8_t> data;
    struct stat st;
    std::string why = read_file(input, data, st);
    if (!why.empty()) return why;
    if (same_file(st, output)) return text::same_file;
    magview::picture pic;
    magview::limits lim;
    lim.max_pixels = s.max_pixels;
    why = magview::decode(data.data(), data.size(), pic, lim);
    if (!why.empty()) return why;
    std::vector<uint8_t>().swap(data);  // the file is no longer needed
    magview::png_options opt;
    opt.aspect = s.aspect;
    return magview::write_png(pic, output, opt);
}

std::string convert(const std::string& input, const std::string& output, const settings& s) {
    try {
        return convert_file(input, output, s);
    } catch (const std::bad_alloc&) {
        return text::no_memory;
    }
}

// Ctrl-C, SIGTERM and SIGHUP wait while a file is converted, so that the
// PNG being written is either complete or removed; they end the program
// as usual when the file is done.
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

int run(const settings& s) {
    // A file-size limit (ulimit -f) makes a write fail with EFBIG, which is
    // reported and cleaned up like any other, instead of ending the program
    // with its temporary file left behind.
    signal(SIGXFSZ, SIG_IGN);
    int result = ok;
    std::set<std::string> written;
    const sigset_t stops = stop_signals();
    for (const std::string& input : s.inputs) {
        sigprocmask(SIG_BLOCK, &stops, nullptr);
        const std::string output = output_path(input, s.out_dir);
        std::string why;
        if (written.count(output))
            why = text::taken_before + output + text::taken_after;
        else
            why = convert(input, output, s);
        if (why.empty()) {
            written.insert(output);
        } else {
            report(input, why);
            result = failed;
        }
        sigprocmask(SIG_UNBLOCK, &stops, nullptr);  // a stop that came meanwhile acts here
    }
    return result;
}

}  // namespace
}  // namespace magtopng

int main(int argc, char** argv) {
    using namespace magtopng;
    settings s;
    CLI::App app{text::description, text::program};
    app.add_option("FILE", s.inputs, text::opt_files)->type_name("FILE.mag")->required();
    app.add_option("-o,--output-dir", s.out_dir, text::opt_out)
        ->type_name("DIR")
        ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
    app.add_flag("--aspect", s.aspect, text::opt_aspect);
    app.add_option("--max-pixels", s.max_pixels, text::opt_max)
        ->type_name("N")
        ->check(CLI::Validator(check_count, ""));
    app.set_version_flag("--version", std::string(text::program) + " " + MAGTOPNG_VERSION,
                         text::opt_version);
    app.footer(text::footer);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version: standard output
        const bool no_files = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr;
        std::fprintf(stderr, "%s: %s%s\n", text::program, no_files ? text::no_input : e.what(),
                     text::see_help);
        return usage;
    }
    return run(s);
}
