// magtopng: each MAG file named on the command line becomes a paletted PNG,
// decoded by magview and written through libspng. One file that fails does
// not stop the others; the exit status tells whether any did.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "files.h"
#include "magview.h"
#include "magview_png.h"
#include "messages.h"
#include "monitor_view.h"

namespace magtopng {
namespace {

struct settings {
    std::vector<std::string> inputs;
    std::string out_dir;  // empty: beside each input
    bool aspect = false;
    bool monitor = false;  // the monitor's shape (monitor_view), an RGB PNG
    bool stored_colors = false;  // the palette's bytes, not what a PC-98 shows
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

bool same_file(const struct stat& input, const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_dev == input.st_dev && st.st_ino == input.st_ino;
}

// The monitor's view, written whole under a temporary name and renamed.
std::string write_monitor_view(const magview::picture& pic, const std::string& output) {
    std::string bytes;
    try {
        bytes = monitor_view::png(pic);
    } catch (const vips::VError& e) {
        return e.what();
    }
    safe_files::staged_file png;
    safe_files::failure f = png.create(output);
    if (!f && !safe_files::write_all(png.fd(), bytes.data(), bytes.size())) return std::strerror(errno);
    if (!f) f = png.commit();
    return f ? safe_files::describe(f) : std::string();
}

// One input to its PNG; an empty string when it worked.
std::string convert_file(const std::string& input, const std::string& output, const settings& s) {
    // The whole file: MAG files are small next to the pictures they hold,
    // and the decoder checks every offset against this size.
    std::string data;
    struct stat st {};
    if (const safe_files::failure f = safe_files::read_file(input, data, &st))
        return safe_files::describe(f);
    if (same_file(st, output)) return text::same_file;
    magview::picture pic;
    magview::limits lim;
    lim.max_pixels = s.max_pixels;
    const std::string why =
        magview::decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), pic, lim);
    if (!why.empty()) return why;
    std::string().swap(data);  // the file is no longer needed
    if (!s.stored_colors) pic.palette = magview::pc98_colours(pic);
    if (s.monitor) return write_monitor_view(pic, output);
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
    safe_files::output_claims written;
    const sigset_t stops = stop_signals();
    for (const std::string& input : s.inputs) {
        sigprocmask(SIG_BLOCK, &stops, nullptr);
        const std::string output = safe_files::preview_name(input, s.out_dir);
        std::string why;
        if (written.claimed_by(output))
            why = text::taken_before + output + text::taken_after;
        else
            why = convert(input, output, s);
        if (why.empty()) {
            written.claim(output, input);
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
    app.add_option("-o,--output-dir", s.out_dir, text::opt_out)->type_name("DIR");
    app.add_flag("--aspect", s.aspect, text::opt_aspect);
    app.add_flag("--monitor", s.monitor, text::opt_monitor);
    app.add_flag("--stored-colors", s.stored_colors, text::opt_stored);
    // The default since it became one; still taken from earlier scripts.
    bool pc98_colors = false;
    app.add_flag("--pc98-colors", pc98_colors, text::opt_pc98);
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
    if (pc98_colors && s.stored_colors) {
        std::fprintf(stderr, "%s: %s%s\n", text::program, text::two_colourings, text::see_help);
        return usage;
    }
    if (s.aspect && s.monitor) {
        std::fprintf(stderr, "%s: %s%s\n", text::program, text::two_shapes, text::see_help);
        return usage;
    }
    // The folder is made once the command line has passed every check, so
    // a mistyped command leaves nothing behind.
    if (const std::error_code ec = safe_files::make_folder(s.out_dir)) {
        std::fprintf(stderr, "%s: -o %s: %s: %s%s\n", text::program, s.out_dir.c_str(), text::no_out_dir,
                     ec.message().c_str(), text::see_help);
        return usage;
    }
    // libvips only for the monitor's view; one thread, as nothing runs
    // beside a conversion.
    if (s.monitor) {
        if (VIPS_INIT(argv[0])) {
            std::fprintf(stderr, "%s: %s\n", text::program, text::no_vips);
            return failed;
        }
        vips_concurrency_set(1);
        vips_cache_set_max(0);
    }
    return run(s);
}
