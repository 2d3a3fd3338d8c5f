#include "options.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "files.h"
#include "messages.h"
#include "text.h"

namespace anytomag {

namespace {

struct named_colour {
    const char* name;
    colour value;
};

// Names must be lower case, since parse_colour lowers the user's text before comparing. Their
// order here is the order of the error message.
constexpr named_colour colour_names[] = {
    {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"grey", {128, 128, 128}},
    {"gray", {128, 128, 128}},  {"red", {255, 0, 0}},       {"green", {0, 128, 0}},
    {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},  {"cyan", {0, 255, 255}},
    {"magenta", {255, 0, 255}},
};

// The names of --kernel, in the order the help lists them.
const std::vector<std::pair<std::string, kernel>> kernel_names{
    {"nearest", kernel::nearest}, {"linear", kernel::linear},
    {"cubic", kernel::cubic},     {"lanczos3", kernel::lanczos3},
};

std::string kernel_list() {
    std::string names;
    for (const auto& k : kernel_names) names += (names.empty() ? "" : ", ") + k.first;
    return names;
}

// The processors this process may run on (taskset, cgroups), not all the
// machine has.
unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails where the kernel's mask is larger than cpu_set_t; the count of the standard
    // library then serves.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // hardware_concurrency may return 0 when it cannot tell; max keeps the default of -j at 1 or
    // more.
    return std::max(1u, std::thread::hardware_concurrency());
}

// --memo and --palette: a regular file, which tulve reads to its end; a
// FIFO or a device would block it or never end. The reason names the file.
std::string regular_file(const std::string& path) {
    safe_files::unique_fd fd;
    struct stat st {};
    const safe_files::failure f = safe_files::open_regular(path, fd, st);
    return f ? path + ": " + safe_files::describe(f) : std::string();
}

// "--" ends the options: what follows are inputs.
bool ends_options(const std::string& word) { return word == "--"; }

// The option a word names ("--colors=8" names --colors), or null.
const CLI::Option* option_named(CLI::App& app, const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return nullptr;
    const std::string name = word.substr(0, word.find('='));
    const CLI::Option* o = app.get_option_no_throw(name);
    // A short option written with its value ("-j4").
    if (!o && word[1] != '-') o = app.get_option_no_throw(word.substr(0, 2));
    return o;
}

// An option that takes a value and is given as a word of its own.
bool takes_next(CLI::App& app, const std::string& word) {
    const CLI::Option* o = option_named(app, word);
    if (!o || o->get_items_expected_min() == 0) return false;
    return word.find('=') == std::string::npos && (word[1] == '-' || word.size() == 2);
}

// anytomag's option for one of tulve's switches (decided by its first
// letter, as tulve does), or empty when there is none.
std::string option_for_switch(const std::string& word) {
    const std::string rest = word.substr(2);
    switch (std::toupper(static_cast<unsigned char>(word[1]))) {
    case '8': return "--colors 8";
    case '1': return "--colors 16";
    case 'G': return "--natural";
    case 'M': return rest.empty() ? "--no-memo" : "--memo " + rest;
    case 'P': return "--palette " + (rest.empty() ? std::string("FILE") : rest);
    case 'I': {
        const bool digits = !rest.empty() && rest.size() <= 3 &&
                            std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        return "--icon " + (digits ? std::to_string(std::stoi(rest)) : std::string("N"));
    }
    case '?': return "--help";
    default: return {};
    }
}

// The words before "--" that are not an option's value.
std::vector<std::string> loose_words(CLI::App& app, int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (ends_options(w)) break;
        if (takes_next(app, w)) {
            ++i;
            continue;
        }
        words.push_back(w);
    }
    return words;
}

// A word that is one of tulve's switches (/8, /G, /Pname, -8, ...) rather
// than a file or an option of anytomag: the message that points to
// anytomag's option, or empty.
std::string tulve_switch(CLI::App& app, int argc, char** argv) {
    for (const std::string& w : loose_words(app, argc, argv)) {
        const bool slash = w.size() >= 2 && w[0] == '/' && w.find('/', 1) == std::string::npos;
        const bool dash = w.size() >= 2 && w[0] == '-' && w[1] != '-' && !option_named(app, w);
        if ((!slash && !dash) || access(w.c_str(), F_OK) == 0) continue;
        if (std::toupper(static_cast<unsigned char>(w[1])) == 'A') return format(msg::tulve_attributes, w.c_str());
        if (const std::string o = option_for_switch(w); !o.empty())
            return format(msg::tulve_switch, w.c_str(), o.c_str());
    }
    return {};
}

// An option that needs a value given without one, last or before another
// option ("-o" alone): the message, or empty.
std::string missing_value(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (ends_options(w)) break;
        if (!takes_next(app, w)) continue;
        if (i + 1 == argc || ends_options(argv[i + 1]) || option_named(app, argv[i + 1])) {
            const CLI::Option* o = option_named(app, w);
            // The type name without a check's description ("N:INT in [1 - 999]").
            const std::string type = o->get_type_name();
            return format(msg::needs_value, w.c_str(), w.c_str(), type.substr(0, type.find(':')).c_str());
        }
        ++i;
    }
    return {};
}

// Edits from one word to the other (insert, delete, replace, swap two
// neighbours).
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The first word that looks like an option anytomag has not, with the
// nearest of its options: a message, or empty.
std::string unknown_option(CLI::App& app, int argc, char** argv) {
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : o->get_snames()) names.push_back("-" + n);
    }
    for (const std::string& w : loose_words(app, argc, argv)) {
        if (w.size() < 2 || w[0] != '-' || option_named(app, w) || access(w.c_str(), F_OK) == 0) continue;
        const std::string name = w.substr(0, w.find('='));
        std::string best;
        std::size_t best_distance = std::max<std::size_t>(2, name.size() / 3) + 1;
        for (const std::string& n : names) {
            const std::size_t d = n.compare(0, name.size(), name) == 0 ? 1 : distance(name, n);
            if (d < best_distance) best = n, best_distance = d;
        }
        if (!best.empty()) return format(msg::nearest_option, name.c_str(), best.c_str());
    }
    return {};
}

// A word of the command line that starts with '-' and names a file: the
// user meant the file. Options end at "--".
std::string file_like_dash(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        // A lone "-" is passed over, and a word such as "--fit=9x9" counts only if a file of that
        // very name exists.
        if (a.size() > 1 && a[0] == '-' && access(a.c_str(), F_OK) == 0) return a;
    }
    return {};
}

// "640x400" (or 640X400); an error text otherwise.
[[nodiscard]] std::string parse_box(const std::string& option, const std::string& text, geometry& g) {
    const std::string shown = option + " " + text;
    // Splits at the first x: "640x400x2" gives "640" and "400x2", and the second fails the digit
    // test.
    const std::size_t x = text.find_first_of("xX");
    auto number = [](const std::string& t, int& out) {
        // Six digits at most keep std::stoi from throwing on overflow; an empty side, as in
        // "640x", is refused here too.
        if (t.empty() || t.size() > 6 ||
            !std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return false;
        out = std::stoi(t);
        return true;
    };
    // The npos test has to come first: npos + 1 wraps to 0, so a bare "640" would otherwise pass
    // as 640x640.
    if (x == std::string::npos || !number(text.substr(0, x), g.width) ||
        !number(text.substr(x + 1), g.height))
        return format(msg::bad_box, shown.c_str());
    if (g.width < 1 || g.width > max_width || g.height < 1 || g.height > max_height)
        return format(msg::box_limits, shown.c_str(), max_width, max_height);
    return {};
}

// Tries the names first, then the # form, both without regard to case; c is left as it was when
// neither matches.
[[nodiscard]] std::string parse_colour(const std::string& text, colour& c) {
    std::string lower = text;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const named_colour& n : colour_names)
        if (lower == n.name) {
            c = n.value;
            return {};
        }
    const bool hex = lower.size() == 7 && lower[0] == '#' &&
                     std::all_of(lower.begin() + 1, lower.end(),
                                 [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
    if (hex) {
        // For "#ff8000" the pairs at 1, 3 and 5 are ff, 80 and 00, giving 255, 128 and 0.
        for (std::size_t i = 0; i < 3; ++i)
            c[i] = static_cast<uint8_t>(std::stoi(lower.substr(1 + 2 * i, 2), nullptr, 16));
        return {};
    }
    std::string names;
    for (const named_colour& n : colour_names) names += std::string(names.empty() ? "" : ", ") + n.name;
    return format(msg::bad_colour, ("--background " + text).c_str(), names.c_str());
}

// -o DIR made, once every other check has passed; an error text, or empty.
std::string make_folder(const std::string& dir) {
    const std::error_code ec = safe_files::make_folder(dir);
    return ec ? format(msg::no_out_dir, dir.c_str(), ec.message().c_str()) : std::string();
}

int usage_error(const std::string& text) {
    std::fprintf(stderr, "anytomag: %s\n%s\n", text.c_str(), msg::usage_hint);
    return 2;
}

}  // namespace

int parse_command_line(int argc, char** argv, settings& s) {
    CLI::App app{msg::description, "anytomag"};
    app.footer(msg::footer);
    const std::string dash = file_like_dash(argc, argv);
    std::string nearest;  // for an option anytomag has not
    app.failure_message([&dash, &nearest](const CLI::App*, const CLI::Error& e) {
        std::string text = std::string("anytomag: ") + e.what() + "\n";
        if (!nearest.empty() && dynamic_cast<const CLI::ExtrasError*>(&e)) text = "anytomag: " + nearest + "\n";
        if (!dash.empty()) text += format(msg::dash_hint, dash.c_str(), dash.c_str()) + "\n";
        return text + msg::usage_hint + "\n";
    });
    app.set_version_flag("--version", std::string("anytomag ") + TULVE_VERSION);

    std::string fit, fill, size, background;
    bool pc98 = false, keep_size = false;
    const unsigned processors = usable_processors();
    s.jobs = processors;

    app.add_option("INPUT", s.inputs, "Pictures to convert (whatever libvips loads)")
        ->type_name("")
        ->required();
    auto* o_fit = app.add_option("--fit", fit, "Scale to fit inside WxH, pad centred with the background")
                      ->type_name("WxH");
    auto* o_fill = app.add_option("--fill", fill, "Scale to cover WxH, crop centred")->type_name("WxH");
    auto* o_size = app.add_option("--size", size, "Scale to exactly WxH")->type_name("WxH");
    auto* o_pc98 = app.add_flag("--pc98", pc98, "The PC-98 screen: --fit 640x400");
    auto* o_keep = app.add_flag("--keep-size", keep_size,
                                "Keep every picture's size (default: one larger than 640x400 is fitted inside it, "
                                "not padded)");
    o_fit->excludes(o_fill, o_size, o_pc98, o_keep);
    o_fill->excludes(o_size, o_pc98, o_keep);
    o_size->excludes(o_pc98, o_keep);
    o_pc98->excludes(o_keep);
    auto* o_monitor = app.add_flag("--monitor", s.geo.monitor,
                                   "Fit and fill for the PC-98 monitor's pixels, 5 wide to 6 tall (with --pc98 a 4:3 "
                                   "picture fills 640x400); --preview shows it as the monitor does");
    o_monitor->excludes(o_keep);
    auto* o_kernel = app.add_option("--kernel", s.resample, "Resampling: " + kernel_list() +
                                        " (default: lanczos3, and nearest to enlarge pixel art)")
        ->type_name("NAME")
        ->transform(CLI::CheckedTransformer(kernel_names).description(""))
        ->default_str("lanczos3");
    app.add_option("--background", background, "Colour of padding and transparency: #rrggbb or a name")
        ->type_name("COLOR")
        ->default_str("black");
    auto* o_colors = app.add_option("--colors,--colours,--colour", s.colors,
                                    "16 or 8 colours (tulve, /8), or 256 (the 256-colour mode: "
                                    "the picture's own colours, dithered for the eye; beyond 2 million pixels, "
                                    "diffused a line at a time)")
                         ->type_name("N")
                         ->check(CLI::IsMember({16, 8, 256}))
                         ->default_str("16");
    auto* o_natural = app.add_flag("--natural", s.natural, "tulve: natural-image mode (/G)");
    auto* o_memo = app.add_option("--memo", s.memo, "tulve: the comment from the first line of FILE (/M)")
                       ->type_name("FILE")
                       ->check(CLI::Validator(regular_file, ""));
    app.add_flag("--no-memo", s.no_memo, "tulve: no comment (/M)")->excludes(o_memo);
    auto* o_palette = app.add_option("--palette", s.palette, "tulve: the target palettes from FILE (/P)")
        ->type_name("FILE")
        ->check(CLI::Validator(regular_file, ""));
    std::string dither_name;
    bool fixed_palette = false;
    auto* o_auto = app.add_flag("--auto-palette", s.auto_palette,
                                "Each picture in its own 16 (or 8) of the PC-98's 4096 colours (the default)");
    auto* o_fixed = app.add_flag("--fixed-palette", fixed_palette,
                                 "tulve's own 16 (or 8) colours; a bitmap or icon that tulve reads, kept at its "
                                 "size, goes to tulve as it is");
    auto* o_shared = app.add_flag("--shared-palette", s.shared_palette,
                                  "One palette of the PC-98's 4096 colours for all the inputs");
    o_fixed->excludes(o_auto, o_shared);
    auto* o_dither = app.add_option("--dither", dither_name,
                                    "tulve (its error diffusion), fs (libimagequant's dithering) or eye (a dither "
                                    "that models the eye, the closest); default: the best for each picture "
                                    "(without eye beyond 1 megapixel, for speed), tulve with --fixed-palette")
                         ->type_name("NAME")
                         ->check(CLI::IsMember({"tulve", "fs", "eye"}));
    app.add_option("--icon", s.icon, "Icon N of an icon file (/I)")
        ->type_name("N")
        ->check(CLI::Range(1, 999))
        ->default_str("1");
    app.add_option("-o", s.out_dir, "Write NAME.mag into DIR, made if missing (default: beside the input)")
        ->type_name("DIR");
    app.add_flag("--dos-names", s.dos_names,
                 "Name each MAG file as MS-DOS does, 8 characters and .mag, unique in its folder");
    app.add_flag("--preview", s.preview, "Also write NAME.mag.png, decoded from the MAG file");
    app.add_option("--max-pixels", s.max_pixels, "Refuse pictures of more than N pixels, before decoding them")
        ->type_name("N")
        ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 40))
        ->default_str(std::to_string(s.max_pixels));
    app.add_flag("--accept-damaged", s.accept_damaged,
                 "Convert a damaged or cut picture as far as it decodes, instead of failing");
    app.add_option("-j", s.jobs, "Conversions in parallel")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u))
        ->default_str(std::to_string(processors));
    auto* o_quiet = app.add_flag("-q,--quiet", s.quiet, "Print errors only");
    app.add_flag("-v,--verbose", s.verbose, "Also show tulve's own console")->excludes(o_quiet);

    // tulve would apply a palette file or its tone curve to what was chosen
    // for the picture as it is.
    for (auto* o : {o_auto, o_shared, o_dither}) {
        o->excludes(o_palette);
        o->excludes(o_natural);
    }

    // Words the parser would take for something else, told first.
    for (const std::string& bad : {tulve_switch(app, argc, argv), missing_value(app, argc, argv)})
        if (!bad.empty()) return usage_error(bad);
    nearest = unknown_option(app, argc, argv);
    try {
        app.parse(argc, argv);
        // 256 colours are the picture's own, chosen, dithered and written
        // without tulve: its tone curve, palette file and fixed colours do
        // not apply, and the dither is the 256-colour mode's own.
        if (s.colors == 256)
            for (auto* o : {o_natural, o_palette, o_fixed, o_dither})
                if (o->count() > 0) throw CLI::ExcludesError(o_colors->get_name() + " 256", o->get_name());
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }

    geometry& g = s.geo;
    std::string bad;
    if (keep_size) g.mode = fit_mode::keep;
    if (pc98) g = {fit_mode::fit, screen_fit::screen_width, screen_fit::screen_height, g.monitor};
    if (!fit.empty()) bad = parse_box("--fit", fit, g), g.mode = fit_mode::fit;
    if (!fill.empty()) bad = parse_box("--fill", fill, g), g.mode = fit_mode::fill;
    if (!size.empty()) bad = parse_box("--size", size, g), g.mode = fit_mode::size;
    if (bad.empty() && !background.empty()) bad = parse_colour(background, s.background);
    if (!bad.empty()) return usage_error(bad);
    s.kernel_given = o_kernel->count() > 0;
    s.memo_name = s.memo, s.palette_name = s.palette;
    s.jobs_by_memory = app.count("-j") == 0;
    s.picture_threads = std::max(1u, processors / s.jobs);
    // The picture's own colours unless tulve's are asked for, or tulve is to
    // reduce with a palette file or its tone curve.
    s.auto_palette = s.shared_palette || (!fixed_palette && s.palette.empty() && !s.natural);
    if (!dither_name.empty())
        s.dither_mode = dither_name == "fs"    ? settings::dither::fs
                        : dither_name == "eye" ? settings::dither::eye
                                               : settings::dither::tulve;
    std::error_code ec;
    for (std::string* file : {&s.memo, &s.palette})
        if (!file->empty()) *file = std::filesystem::absolute(*file, ec).string();
    bad = make_folder(s.out_dir);
    if (!bad.empty()) return usage_error(bad);
    return -1;
}

}  // namespace anytomag
