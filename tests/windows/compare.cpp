// The Windows build against the Linux build: every case of the corpus runs
// with both, each in a fresh folder with the same files and the same
// environment, and the two must agree on every console byte, the exit
// status and every file left (the MAG file included). The Windows build runs
// under Wine, started through launch.exe so that it sees exactly the
// environment of the case. The one difference allowed is the separator that
// completes a TMP value: "\" on Windows.
//
// Then the cases that only Windows shows: a second run on a TMP whose
// scratch files another run holds, a destination that is the source under
// another name, a missing TMP folder, the texts in a console window.
//
// Set by tests/windows/run.sh (make test-windows): TULVE_WINDOWS_EXE
// (tulve.exe), TULVE_WINDOWS_LAUNCH (launch.exe), WINE (the loader),
// WINEPREFIX.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/messages.h"
#include "support/harness.h"
#include "support/hostile_inputs.h"
#include "test_pictures/images.h"

namespace {

using test::bytes;
using test::cp932;
namespace img = test::img;
using strings = std::vector<std::string>;
using files = std::map<std::string, bytes>;  // name -> content; a name ending in "/" is a folder

const strings default_env = {"MACHINE=TEST", "USER=tester"};

struct run_case {
    std::string what;
    strings args;
    files before;
    strings env = default_env;
    long file_size_limit = -1;  // bytes a file may grow to, as the harness sets it
    strings read_only = {};     // files of `before` that are made read-only
};

std::string setting(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string(name) + " is not set (run make test-windows)");
    return v;
}

// The command that starts tulve.exe under Wine with the case's environment,
// and the environment Wine itself needs.
test::run_options windows_options(const strings& env) {
    test::run_options opt;
    opt.program = {setting("WINE"), setting("TULVE_WINDOWS_LAUNCH")};
    opt.program.insert(opt.program.end(), env.begin(), env.end());
    opt.program.push_back("--");
    opt.program.push_back(setting("TULVE_WINDOWS_EXE"));
    opt.env = {"HOME=" + setting("HOME"), "PATH=/usr/bin:/bin",
               "WINEPREFIX=" + setting("WINEPREFIX"), "WINEDEBUG=-all"};
    return opt;
}

test::run_result run_windows(const test::sandbox& box, const strings& args, const strings& env,
                             long file_size_limit = -1) {
    test::run_options opt = windows_options(env);
    opt.file_size_limit = file_size_limit;
    return test::run_tulve(box, args, opt);
}

test::run_result run_linux(const test::sandbox& box, const strings& args, const strings& env,
                           long file_size_limit = -1) {
    test::run_options opt;
    opt.env = env;
    opt.file_size_limit = file_size_limit;
    return test::run_tulve(box, args, opt);
}

void populate(const test::sandbox& box, const run_case& c) {
    for (const auto& [name, content] : c.before) {
        if (!name.empty() && name.back() == '/')
            ::mkdir(box.path(name).c_str(), 0755);
        else
            box.write(name, content);
    }
    for (const std::string& name : c.read_only) ::chmod(box.path(name).c_str(), 0444);
}

// Every file and folder under `dir`, by its path below it; folders end in "/".
void collect(const std::string& dir, const std::string& below, files& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            out[below + name + "/"] = "";
            collect(path, below + name + "/", out);
        } else {
            std::ifstream f(path, std::ios::binary);
            std::ostringstream s;
            s << f.rdbuf();
            out[below + name] = s.str();
        }
    }
    ::closedir(d);
}

files snapshot(const test::sandbox& box) {
    files out;
    collect(box.dir(), "", out);
    return out;
}

// The Linux console as the Windows build prints it: a TMP value without a
// separator at its end gets "\" there instead of "/".
bytes windows_view(bytes out, const strings& env) {
    for (const std::string& e : env) {
        if (e.rfind("TMP=", 0) != 0) continue;
        const std::string value = e.substr(4);
        if (value.empty() || value.back() == '/' || value.back() == '\\') break;
        const std::string linux_line = "TMP=" + value + "/\n";
        const std::size_t at = out.find(linux_line);
        if (at != std::string::npos) out.replace(at, linux_line.size(), "TMP=" + value + "\\\n");
        break;
    }
    return out;
}

std::string shown(const strings& args) {
    std::string s = "tulve";
    for (const std::string& a : args) s += " " + a;
    return s;
}

// ---- The corpus -----------------------------------------------------------------

std::string read_sample(const std::string& name) {
    std::ifstream f(std::string(TULVE_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    if (!f) throw std::runtime_error("cannot read samples/" + name);
    return s.str();
}

std::vector<img::rgb> some_palette(int entries, uint32_t salt) {
    std::vector<img::rgb> p;
    for (int i = 0; i < entries; ++i) {
        const uint32_t v = (static_cast<uint32_t>(i) * 2654435761u) ^ salt;
        p.push_back(
            {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)});
    }
    return p;
}

std::vector<uint32_t> some_pixels(int w, int h, int bits) {
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = static_cast<uint32_t>(x * 37 + y * 91 + x * y * 7);
            px.push_back(bits == 24 ? (v * 0x01030507u) & 0xFFFFFF : v % (1u << bits));
        }
    return px;
}

bytes picture(int bits, int w, int h, uint32_t header = 40) {
    return img::bmp_picture(bits, w, h, some_pixels(w, h, bits),
                            bits <= 8 ? some_palette(1 << bits, 0x5A5A5A) : std::vector<img::rgb>{},
                            header);
}

img::icon_fields icon(int w, int h, uint16_t colours) {
    img::icon_fields f;
    f.width = w;
    f.height = h;
    f.color_count = colours;
    f.palette = some_palette(img::icon_entries(colours), colours);
    f.pixels = some_pixels(w, h, img::icon_bits(colours));
    return f;
}

const strings switch_sets[] = {{}, {"/8"}, {"/G"}, {"/8", "/G"}};

void add_bitmaps(std::vector<run_case>& corpus) {
    for (uint32_t header : {40u, 12u, 108u, 124u})
        for (int bits : {1, 4, 8, 24}) {
            const std::string kind =
                std::to_string(bits) + "-bit, header " + std::to_string(header);
            const bool every_switch = header == 40 || header == 12;
            for (const strings& sw : switch_sets) {
                strings args = {"pict.bmp"};
                args.insert(args.end(), sw.begin(), sw.end());
                corpus.push_back({kind, args, {{"pict.bmp", picture(bits, 13, 7, header)}}});
                if (!every_switch) break;
            }
            corpus.push_back(
                {kind + " /A", {"pict.bmp", "/A"}, {{"pict.bmp", picture(bits, 13, 7, header)}}});
        }
    // Widths around the multiples of 4 and 8, as .dib.
    for (int w : {1, 2, 3, 4, 5, 8, 9, 31, 33})
        corpus.push_back(
            {"width " + std::to_string(w), {"w.dib", "out.mag"}, {{"w.dib", picture(4, w, 3)}}});
    corpus.push_back({"a larger picture", {"big.bmp"}, {{"big.bmp", picture(24, 300, 200)}}});
}

void add_rle(std::vector<run_case>& corpus) {
    using R = img::rle;
    const struct {
        const char* what;
        int bits;
        bytes stream;
    } streams[] = {
        {"RLE8 runs and absolute runs", 8,
         R(8).run(5, 3)
             .absolute({1, 2, 3, 4, 5})
             .eol()
             .run(10, 9)
             .eol()
             .delta(2, 1)
             .run(3, 200)
             .eob()
             .str()},
        {"RLE8 without its end", 8, R(8).run(12, 7).eol().run(4, 1).str()},
        {"RLE4 runs and absolute runs", 4,
         R(4).run(7, 0x12)
             .absolute({3, 4, 5, 6, 7})
             .eol()
             .run(12, 0xF0)
             .eol()
             .delta(3, 1)
             .run(2, 0x55)
             .eob()
             .str()},
        {"RLE4 cut inside a delta", 4, R(4).run(4, 0x12).raw(std::string("\0\2\1", 3)).str()},
    };
    for (const auto& s : streams)
        for (const strings& sw : {strings{}, strings{"/8"}}) {
            strings args = {"pict.rle"};
            args.insert(args.end(), sw.begin(), sw.end());
            corpus.push_back({s.what,
                              args,
                              {{"pict.rle", img::rle_bmp(s.bits, 12, 5, s.stream,
                                                         some_palette(1 << s.bits, 7))}}});
        }
}

void add_icons(std::vector<run_case>& corpus) {
    const bytes three = img::ico({icon(16, 16, 2), icon(32, 32, 16), icon(24, 20, 256)});
    for (const char* number : {"/I001", "/I002", "/I003", "/I004"})
        corpus.push_back({"icons", {"icons.ico", number}, {{"icons.ico", three}}});
    corpus.push_back({"icons /A", {"icons.ico", "/A"}, {{"icons.ico", three}}});
    corpus.push_back({"8-colour icon /8 /G",
                      {"eight.ico", "/8", "/G"},
                      {{"eight.ico", img::ico({icon(12, 10, 8)})}}});
}

void add_samples(std::vector<run_case>& corpus) {
    const files samples = {{"sample.bmp", read_sample("sample.bmp")},
                           {"icons.ico", read_sample("icons.ico")},
                           {"memo.txt", read_sample("memo.txt")},
                           {"palette.txt", read_sample("palette.txt")}};
    const strings lines[] = {
        {"sample.bmp"},
        {"sample.bmp", "sample8.mag", "/8"},
        {"sample.bmp", "photo.mag", "/G"},
        {"sample.bmp", "/Mmemo.txt", "/Ppalette.txt"},
        {"sample.bmp", "nomemo.mag", "/M"},
        {"sample.bmp", "/A"},
        {"icons.ico", "/A"},
        {"icons.ico", "icon2.mag", "/I002"},
    };
    for (const strings& args : lines) corpus.push_back({"samples", args, samples});
}

void add_command_lines(std::vector<run_case>& corpus) {
    const files one = {{"a.bmp", picture(8, 6, 4)}};
    const strings lines[] = {
        {},
        {"/?"},
        {"-?x"},
        {"a.bmp", "/X"},
        {"a.bmp", "/"},
        {"a.bmp", "/P"},
        {"a.bmp", "/I5"},
        {"a.bmp", "/I000"},
        {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
        {"PICT"},
        {"a.txt"},
        {"a.bmp", std::string(70, 'x') + ".mag"},
        {"a.bmp", "-g", "-8", "-m"},
        {"a.bmp", "x.mag", "y.mag"},
        {"a.mag"},  // the default destination is the source itself
        {"a.bmp", "a.bmp"},
        {"*.bmp", "/A"},  // no wildcard is expanded
    };
    files with_txt = one;
    with_txt["a.txt"] = "x";
    with_txt["a.mag"] = "not a picture";
    for (const strings& args : lines) corpus.push_back({"command line", args, with_txt});
}

void add_memo_and_palette(std::vector<run_case>& corpus) {
    const bytes pict = picture(24, 8, 4);
    std::string palette;
    for (int i = 0; i < 32; ++i)
        palette += std::to_string(i * 8) + ", 0x" + std::to_string(i % 10) + ",0" +
                   std::to_string(i % 8) + "\r\n";
    const struct {
        const char* what;
        strings args;
        files extra;
    } cases[] = {
        {"memo in Shift-JIS with CR LF",
         {"p.bmp", "/Mm.txt"},
         {{"m.txt", "\x8a\x47 memo\r\nsecond\r\n"}}},
        {"memo without line end", {"p.bmp", "/Mm.txt"}, {{"m.txt", "no line end"}}},
        {"memo ended by Ctrl-Z", {"p.bmp", "/Mm.txt"}, {{"m.txt", "\x1a rest"}}},
        {"memo empty", {"p.bmp", "/Mm.txt"}, {{"m.txt", ""}}},
        {"memo missing", {"p.bmp", "/Mnone.txt"}, {}},
        {"memo is a folder", {"p.bmp", "/Mdir"}, {{"dir/", ""}}},
        {"palette with CR LF, hex and octal", {"p.bmp", "/Pp.txt"}, {{"p.txt", palette}}},
        {"palette short", {"p.bmp", "/Pp.txt"}, {{"p.txt", palette.substr(0, 200)}}},
        {"palette line wrong", {"p.bmp", "/Pp.txt"}, {{"p.txt", "/ comment\n1,2,3\n4, 5 ,6\n"}}},
        {"palette component 256", {"p.bmp", "/Pp.txt", "/8"}, {{"p.txt", "0,0,256\n"}}},
        {"palette missing", {"p.bmp", "/Pnone.txt"}, {}},
        {"palette is a folder", {"p.bmp", "/Pdir"}, {{"dir/", ""}}},
    };
    for (const auto& c : cases) {
        files before = c.extra;
        before["p.bmp"] = pict;
        corpus.push_back({c.what, c.args, before});
    }
}

void add_files_and_tmp(std::vector<run_case>& corpus) {
    const bytes pict = picture(8, 9, 5);
    const files one = {{"p.bmp", pict}};
    files with_dir = one;
    with_dir["sub/"] = "";
    corpus.push_back({"destination in a missing folder", {"p.bmp", "nodir/x.mag"}, one});
    // Refused unless the runs have the rights of root, on both systems.
    corpus.push_back({"read-only destination", {"p.bmp", "ro.mag"}, {{"p.bmp", pict}, {"ro.mag", "x"}},
                      default_env, -1, {"ro.mag"}});
    corpus.push_back({"destination is a folder", {"p.bmp", "sub"}, with_dir});
    corpus.push_back({"source is a folder", {"sub.bmp"}, {{"sub.bmp/", ""}}});
    corpus.push_back({"source missing", {"none.bmp"}, {}});
    corpus.push_back(
        {"TMP names a folder", {"p.bmp"}, with_dir, {"MACHINE=TEST", "USER=tester", "TMP=sub"}});
    corpus.push_back({"TMP names a missing folder",
                      {"p.bmp"},
                      one,
                      {"MACHINE=TEST", "USER=tester", "TMP=nodir"}});
    corpus.push_back({"TMP too long",
                      {"p.bmp"},
                      one,
                      {"MACHINE=TEST", "USER=tester", "TMP=" + std::string(55, 't')}});
    corpus.push_back({"TMP empty", {"p.bmp"}, one, {"MACHINE=TEST", "USER=tester", "TMP="}});
    // The block's own order decides: the first entry of a name wins.
    corpus.push_back({"two entries of each name",
                      {"p.bmp"},
                      with_dir,
                      {"USER=first", "TMP=sub", "MACHINE=ONE", "USER=second", "TMP=nodir", "MACHINE=TWO"}});
    corpus.push_back({"no MACHINE, no USER", {"p.bmp"}, one, {}});
    corpus.push_back(
        {"long MACHINE and USER",
         {"p.bmp"},
         one,
         {"MACHINE=PC-9801VX", "USER=" + std::string(30, 'u'), "machine=x", "TMPDIR=x"}});
    corpus.push_back(
        {"a scratch name taken by a folder", {"p.bmp"}, {{"p.bmp", pict}, {"%tulve%.pix/", ""}}});
    corpus.push_back({"leftover scratch files",
                      {"p.bmp"},
                      {{"p.bmp", pict}, {"%tulve%.rgb", std::string(999, 'x')}}});
}

// A MAG file of an earlier run under the destination's name: a failed run
// leaves it as it was, a completed one replaces it, and a scratch file that
// cannot be created leaves an empty destination only where there was none.
void add_earlier_mag(std::vector<run_case>& corpus) {
    const bytes pict = picture(8, 9, 5);
    const bytes old = "MAKI02  an earlier picture\x1a";
    const files one = {{"p.bmp", pict}}, both = {{"p.bmp", pict}, {"p.mag", old}};
    const strings no_tmp_folder = {"MACHINE=TEST", "USER=tester", "TMP=nodir"};
    corpus.push_back({"unsupported extension over a MAG file", {"p.jpg"}, {{"p.jpg", pict}, {"p.mag", old}}});
    corpus.push_back({"cut bitmap over a MAG file", {"p.bmp"}, {{"p.bmp", pict.substr(0, 70)}, {"p.mag", old}}});
    corpus.push_back({"MAG file cannot grow, over a MAG file", {"p.bmp"}, both, default_env, 200});
    corpus.push_back({"missing TMP folder over a MAG file", {"p.bmp"}, both, no_tmp_folder});
    corpus.push_back({"missing TMP folder, no MAG file", {"p.bmp"}, one, no_tmp_folder});
    corpus.push_back({"completed run over a MAG file", {"p.bmp"}, both});
    corpus.push_back({"destination named as a scratch file", {"p.bmp", "%tulve%.pix"}, one});
    corpus.push_back({"destination named as a scratch file that exists",
                      {"p.bmp", "%tulve%.pix"},
                      {{"p.bmp", pict}, {"%tulve%.pix", old}}});
}

// Files that cannot grow past a limit: the RGB scratch file in phase 1, the
// MAG file in phase 3.
void add_write_failures(std::vector<run_case>& corpus) {
    const bytes pict = picture(24, 100, 100);  // 30000 bytes of RGB rows
    for (long limit : {0L, 100L, 20000L, 29999L})
        corpus.push_back({"files limited to " + std::to_string(limit) + " bytes",
                          {"p.bmp"},
                          {{"p.bmp", pict}},
                          default_env,
                          limit});
    const bytes small = picture(24, 40, 4);  // an RGB file of 480 bytes, a larger MAG file
    for (long limit : {490L, 600L, 700L})
        corpus.push_back({"files limited to " + std::to_string(limit) + " bytes",
                          {"s.bmp"},
                          {{"s.bmp", small}},
                          default_env,
                          limit});
}

void add_cut_files(std::vector<run_case>& corpus) {
    // A small 4-bit bitmap cut at every length, and larger files at the
    // boundaries of their parts.
    const bytes small = picture(4, 5, 3);
    for (std::size_t n = 0; n < small.size(); ++n)
        corpus.push_back({"4-bit bitmap cut at " + std::to_string(n),
                          {"cut.bmp"},
                          {{"cut.bmp", small.substr(0, n)}}});
    const bytes eight = picture(8, 9, 5), os2 = picture(24, 7, 3, 12),
                rle = img::rle_bmp(
                    8, 12, 5,
                    img::rle(8).run(5, 3).absolute({1, 2, 3, 4}).eol().run(9, 2).eob().str(),
                    some_palette(256, 1));
    const bytes icons = img::ico({icon(16, 16, 2), icon(8, 8, 256)});
    const struct {
        const char* name;
        const bytes& file;
    } files_to_cut[] = {{"cut.bmp", eight}, {"cut.bmp", os2}, {"cut.rle", rle}, {"cut.ico", icons}};
    for (const auto& f : files_to_cut)
        for (std::size_t n : {std::size_t{1}, std::size_t{13}, std::size_t{14}, std::size_t{17},
                              std::size_t{26}, std::size_t{40}, std::size_t{54}, std::size_t{300},
                              std::size_t{1078}, f.file.size() / 2, f.file.size() - 1})
            if (n < f.file.size())
                corpus.push_back({std::string(f.name) + " cut at " + std::to_string(n),
                                  {f.name, std::string(f.name) == "cut.ico" ? "/I002" : "/16"},
                                  {{f.name, f.file.substr(0, n)}}});
}

void add_hostile_tables(std::vector<run_case>& corpus) {
    for (const test::hostile::table& t : test::hostile::bad_input_tables()) {
        strings args = {t.source};
        args.insert(args.end(), t.switches.begin(), t.switches.end());
        for (const test::hostile::input& c : t.cases)
            corpus.push_back({c.what, args, {{t.source, c.file}}});
    }
}

std::vector<run_case> corpus() {
    std::vector<run_case> all;
    add_bitmaps(all);
    add_rle(all);
    add_icons(all);
    add_samples(all);
    add_command_lines(all);
    add_memo_and_palette(all);
    add_files_and_tmp(all);
    add_earlier_mag(all);
    add_write_failures(all);
    add_cut_files(all);
    add_hostile_tables(all);
    return all;
}

struct outcome {
    test::run_result linux_run, windows_run;
    files linux_files, windows_files;
    bool again = false;
};

outcome run_both(const run_case& c) {
    outcome o;
    {
        test::sandbox box;
        populate(box, c);
        o.linux_run = run_linux(box, c.args, c.env, c.file_size_limit);
        o.linux_files = snapshot(box);
    }
    // Very rarely, with many Wine programs starting at once, a run's console
    // bytes do not arrive at all; such a run is repeated once, in a fresh
    // folder, and counted.
    for (int attempt = 0; attempt < 2; ++attempt) {
        test::sandbox box;
        populate(box, c);
        o.windows_run = run_windows(box, c.args, c.env, c.file_size_limit);
        o.windows_files = snapshot(box);
        o.again = attempt > 0;
        if (!o.windows_run.out.empty() || o.linux_run.out.empty()) break;
        std::printf("[ again  ] %s: %s: no console bytes, exit status %d\n", c.what.c_str(),
                    shown(c.args).c_str(), o.windows_run.status);
    }
    return o;
}

TEST(WindowsBuild, SameAsLinuxOnTheCorpus) {
    const std::vector<run_case> cases = corpus();
    // Wine starts a program in a good tenth of a second; the cases run on a
    // few threads.
    std::vector<outcome> outcomes(cases.size());
    const unsigned workers = std::max(2u, std::min(6u, std::thread::hardware_concurrency() / 2));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&, w] {
            for (std::size_t i = w; i < cases.size(); i += workers)
                outcomes[i] = run_both(cases[i]);
        });
    for (std::thread& t : pool) t.join();

    std::size_t differ = 0, mag_files = 0, again = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const run_case& c = cases[i];
        const outcome& o = outcomes[i];
        SCOPED_TRACE(c.what + ": " + shown(c.args));
        const bool same = o.windows_run.status == o.linux_run.status &&
                          o.windows_run.out == windows_view(o.linux_run.out, c.env) &&
                          o.windows_files == o.linux_files;
        EXPECT_EQ(o.windows_run.status, o.linux_run.status);
        EXPECT_EQ(o.windows_run.out, windows_view(o.linux_run.out, c.env));
        EXPECT_EQ(o.windows_files, o.linux_files);
        differ += !same;
        again += o.again;
        for (const auto& [name, content] : o.linux_files)
            mag_files += name.size() > 4 && name.compare(name.size() - 4, 4, ".mag") == 0 &&
                         content.compare(0, 8, "MAKI02  ") == 0;
    }
    std::printf(
        "[ corpus ] %zu cases, %zu MAG files written, %zu differ (%zu Windows runs repeated)\n",
        cases.size(), mag_files, differ, again);
}

// ---- Only on Windows --------------------------------------------------------------

const std::string temp_open = cp932(driver::msg::temp_open);
const std::string dest_is_source = cp932(driver::msg::dest_is_source);

bool ends_with(const bytes& s, const bytes& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Everything a FIFO gives until its writer closes it; when nobody writes to
// it (any more), what it holds, at once.
bytes drain(const std::string& fifo) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "";
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bytes out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

// A picture whose MAG file is larger than a pipe holds: noise.
bytes noise(int w, int h) {
    std::vector<uint32_t> px;
    uint32_t v = 12345;
    for (int i = 0; i < w * h; ++i) px.push_back((v = v * 1103515245u + 12345u) >> 8 & 0xFFFFFF);
    return img::bmp_picture(24, w, h, px);
}

// A second run while the first holds the scratch files of the same TMP fails
// at their creation and leaves its destination empty; the first completes.
// The first run's destination is a FIFO that nobody reads yet, so it stays in
// its MAG writer, its scratch files open, until the test reads the FIFO.
TEST(WindowsOnly, SecondRunOnALockedTmpFails) {
    test::sandbox box;
    const bytes pict = noise(640, 400);
    box.write("one.bmp", pict);
    box.write("two.bmp", pict);
    ::mkdir(box.path("tmp").c_str(), 0755);
    ASSERT_EQ(::mkfifo(box.path("one.mag").c_str(), 0644), 0);
    const strings env = {"MACHINE=TEST", "USER=tester", "TMP=tmp"};

    test::run_result first;
    std::thread first_run([&] { first = run_windows(box, {"one.bmp", "one.mag"}, env); });
    for (int i = 0; i < 600 && !box.exists("tmp/%tulve%.flb"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool holding = box.exists("tmp/%tulve%.flb");
    test::run_result second;
    if (holding) second = run_windows(box, {"two.bmp", "two.mag"}, env);
    // Let the first run finish: its MAG file is the Linux build's.
    const bytes mag = drain(box.path("one.mag"));
    first_run.join();
    ASSERT_TRUE(holding) << "the first run never created its scratch files: " << first.out;

    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(ends_with(second.out, "TMP=tmp\\\n" + temp_open)) << second.out;
    EXPECT_EQ(box.read("two.mag"), "");
    EXPECT_EQ(first.status, 0) << first.out;
    test::sandbox linux_box;
    linux_box.write("one.bmp", pict);
    ASSERT_EQ(run_linux(linux_box, {"one.bmp"}, default_env).status, 0);
    EXPECT_EQ(mag, linux_box.read("one.mag"));
    for (const char* name : {"tmp/%tulve%.rgb", "tmp/%tulve%.pix", "tmp/%tulve%.flb"})
        EXPECT_FALSE(box.exists(name)) << name;
}

// The same file by another spelling, path or hard link is refused before
// anything is written; the source stays intact.
TEST(WindowsOnly, DestinationThatIsTheSourceUnderAnotherName) {
    const bytes pict = picture(8, 9, 5);
    const strings destinations = {"PICT.BMP", ".\\sub\\..\\pict.bmp", "hard.mag", "Pict.Bmp"};
    for (const std::string& dest : destinations) {
        SCOPED_TRACE(dest);
        test::sandbox box;
        box.write("pict.bmp", pict);
        ::mkdir(box.path("sub").c_str(), 0755);
        ASSERT_EQ(::link(box.path("pict.bmp").c_str(), box.path("hard.mag").c_str()), 0);
        const test::run_result r = run_windows(box, {"pict.bmp", dest}, default_env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, test::banner() + dest_is_source);
        EXPECT_EQ(box.read("pict.bmp"), pict);
    }
}

// TMP names a folder that does not exist: the scratch files cannot be
// created, and the destination stays behind, empty.
TEST(WindowsOnly, MissingTmpFolder) {
    test::sandbox box;
    box.write("pict.bmp", picture(8, 9, 5));
    const test::run_result r =
        run_windows(box, {"pict.bmp"}, {"MACHINE=TEST", "USER=tester", "TMP=C:\\no\\such\\folder"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, test::banner() + test::env_line("C:\\no\\such\\folder\\") + temp_open);
    EXPECT_EQ(box.files(), (strings{"pict.bmp", "pict.mag"}));
    EXPECT_EQ(box.read("pict.mag"), "");
}

// In a console window the texts show as written, whatever the console's
// code page: Wine's console on a UTF-8 terminal passes on what the program
// wrote to the window in UTF-16 (amid cursor sequences of its own), and
// the cursor sequence of the progress line became carriage returns.
TEST(WindowsOnly, ConsoleWindowShowsTheTexts) {
    test::sandbox box;
    box.write("p.bmp", picture(8, 9, 5));
    test::run_options opt = windows_options(default_env);
    opt.env.push_back("LANG=C.UTF-8");
    opt.terminal = true;
    const test::run_result failed = test::run_tulve(box, {"none.bmp"}, opt);
    std::string message = driver::msg::source_open;
    message.pop_back();  // the line end, which the console writes as CR LF
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find(message), std::string::npos) << failed.out;
    EXPECT_EQ(failed.out.find(cp932(message)), std::string::npos);

    const test::run_result done = test::run_tulve(box, {"p.bmp"}, opt);
    EXPECT_EQ(done.status, 0);
    EXPECT_NE(done.out.find("ﾌｧｲﾙ名 = p.bmp"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("Phase 3/3"), std::string::npos);
    EXPECT_NE(done.out.find("done."), std::string::npos);
    EXPECT_EQ(done.out.find("\x1b[80D"), std::string::npos);
}

}  // namespace
