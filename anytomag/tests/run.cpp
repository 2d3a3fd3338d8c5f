/*
 * Runs the program under test in a child process, makes pictures for it, decodes the MAG files it
 * writes and watches processes. The run variants all end in run_program(), which puts the child
 * into its own process group; ended_in_time() relies on that when it kills the group. Pictures are
 * plain byte arrays that start in filled() and are changed through set(), and the writers here
 * pass them to libvips through image(), which starts the library first. The process helpers read
 * /proc and so need Linux.
 */
#include "run.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <vips/vips8>

#include "test_pictures/mag_decode.h"

namespace anytomag_test {

namespace {

// new_from_memory wraps the bytes of `p` and does not take them over, so `p` must outlive the use
// of the image. The callers here finish writing before they return.
vips::VImage image(const pixels& p) {
    start_vips();
    return vips::VImage::new_from_memory(const_cast<uint8_t*>(p.data.data()), p.data.size(),
                                         p.width, p.height, p.bands, VIPS_FORMAT_UCHAR)
        .copy_memory();
}

}  // namespace

void start_vips() {
    // A local static is initialised once, even with several threads calling. When the initialiser
    // throws it counts as not done, and the next call tries again.
    static const bool started = [] {
        if (VIPS_INIT("anytomag-test")) throw std::runtime_error("libvips cannot start");
        return true;
    }();
    (void)started;
}

std::vector<std::string> environment(const std::string& tmpdir) {
    return {"MACHINE=TEST", "USER=tester", "PATH=/usr/bin:/bin", "TMPDIR=" + tmpdir, "LC_ALL=C"};
}

result run(const std::string& cwd, const std::vector<std::string>& args,
           const std::vector<std::string>& env, const std::function<void(pid_t)>& meanwhile) {
    return run_program(ANYTOMAG_BINARY, cwd, args, env, meanwhile);
}

result run_on_terminal(const std::string& cwd, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
    return run_program(ANYTOMAG_BINARY, cwd, args, env, nullptr, true);
}

result run_with_file_limit(const std::string& cwd, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, long bytes) {
    return run_program(ANYTOMAG_BINARY, cwd, args, env, nullptr, false, bytes);
}

result run_program(const std::string& program, const std::string& cwd,
                   const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::function<void(pid_t)>& meanwhile, bool terminal, long file_limit) {
    test::process_options p;
    p.argv = {program};
    p.argv.insert(p.argv.end(), args.begin(), args.end());
    p.env = env;
    p.cwd = cwd;
    p.terminal = terminal;
    p.file_size_limit = file_limit;
    // Makes the child's process id its group id too, so that kill(-pid) in ended_in_time() reaches
    // the program and the children that stay in its group.
    p.own_group = true;
    p.meanwhile = meanwhile;
    const test::process_result r = test::run_process(p);
    // Filled by position: the order must follow the members of `result`.
    return {r.out, r.err, r.status, r.signal};
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws instead of returning an empty string, so that two missing files cannot compare as
    // equal.
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With `ec` a folder that cannot be opened gives an empty list, not an exception. The
    // iterator's order is unspecified, hence the sort.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void pixels::set(int x, int y, std::initializer_list<uint8_t> v) {
    // Offset of the pixel's first byte: x = 2, y = 1 in a picture 48 wide with 3 bands is (48 + 2)
    // * 3 = 150. Nothing is checked: x and y must lie inside, and `v` must hold `bands` values, as
    // more would run into the next pixel.
    std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)) * static_cast<std::size_t>(bands);
    for (uint8_t c : v) data[at++] = c;
}

pixels filled(int width, int height, std::initializer_list<uint8_t> v) {
    // The number of values sets the bands: {0, 0, 0} makes three. The data has its full size from
    // here on, so set() only overwrites.
    pixels p{width, height, static_cast<int>(v.size()), {}};
    p.data.reserve(static_cast<std::size_t>(width * height) * v.size());
    for (int i = 0; i < width * height; ++i) p.data.insert(p.data.end(), v.begin(), v.end());
    return p;
}

pixels halves(int width, int height, std::initializer_list<uint8_t> left,
              std::initializer_list<uint8_t> right) {
    // The bands come from `right`, so `left` needs as many values. An odd width gives the extra
    // column to the right half: 5 is split into 2 and 3.
    pixels p = filled(width, height, right);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x) p.set(x, y, left);
    return p;
}

// Red stops short of 255: at width 48 the last column has 47 * 255 / 48 = 249. Green and blue wrap
// at 256.
pixels gradient(int width, int height, int seed) {
    pixels p = filled(width, height, {0, 0, 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.set(x, y, {uint8_t(x * 255 / width), uint8_t((y + seed * 17) % 256), uint8_t((x * y + seed) % 256)});
    return p;
}

pixels photo(int width, int height, unsigned seed) {
    pixels p = filled(width, height, {0, 0, 0});
    // Unsigned arithmetic wraps, so the same seed gives the same grain in every run.
    unsigned state = seed * 2654435761u + 1;
    auto grain = [&state] {
        state = state * 1664525u + 1013904223u;
        // The top four bits, 0 to 15, become -8 to 7. The low bits of such a generator repeat
        // after short periods.
        return static_cast<int>(state >> 28) - 8;
    };
    // Clamped before the cast, because converting a double outside the range of uint8_t is
    // undefined.
    auto px = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = double(y) / height, s = double(x) / width;
            // The skyline stays between 0.40 and 0.70 of the height: 0.55 give or take 0.10 and
            // 0.05.
            const double hill = 0.55 + 0.1 * std::sin(6.3 * s + seed) + 0.05 * std::sin(17 * s);
            // Drawn once per pixel and added to all three components, so the noise changes
            // brightness more than hue.
            const int g = grain();
            if (t < hill)
                p.set(x, y, {px(40 + 150 * t + g), px(90 + 120 * t + g), px(175 + 60 * t + g)});
            else
                p.set(x, y, {px(60 + 100 * s * (1 - t) + g), px(110 + 60 * t + g), px(40 + g)});
        }
    return p;
}

void write_picture(const std::string& path, const pixels& p, int orientation) {
    vips::VImage im = image(p);
    if (orientation) im.set(VIPS_META_ORIENTATION, orientation);
    im.write_to_file(path.c_str());
}

void write_picture16(const std::string& path, const pixels& p) {
    // 255 * 257 = 65535, so the full 8-bit range maps onto the full 16-bit one. The arithmetic
    // yields floating point, hence the cast back, and the interpretation then marks the values as
    // 16-bit colour or grey.
    vips::VImage im = (image(p) * 257).cast(VIPS_FORMAT_USHORT);
    im = im.copy(vips::VImage::option()->set(
        "interpretation", p.bands >= 3 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16));
    im.write_to_file(path.c_str());
}

std::string encoded(const pixels& p, const std::string& suffix) {
    void* buf = nullptr;
    std::size_t size = 0;
    image(p).write_to_buffer(suffix.c_str(), &buf, &size);
    std::string bytes(static_cast<const char*>(buf), size);
    // libvips allocates the buffer with GLib and leaves it to the caller, so it is copied and then
    // released with g_free.
    g_free(buf);
    return bytes;
}

mag_picture decode(const std::string& mag_bytes) {
    const test::decoded_mag d = test::decode_mag(mag_bytes);
    mag_picture m;
    m.error = d.error;
    // On an error the size stays 0 and `rgb` empty, so callers must look at `error` or the size
    // before they use at().
    if (!d.error.empty()) return m;
    m.width = d.width, m.height = d.height;
    for (uint8_t i : d.pixels) {
        const test::mag_colour& c = d.palette[i];
        m.rgb.push_back(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
    }
    return m;
}

}  // namespace anytomag_test

namespace anytomag_test {

namespace {

// The fields of /proc/PID/stat after the command's name ("S 1234 ..."),
// or empty when there is no such process. Read through getline: a process
// that ends between the open and the read fails the read (ESRCH), which a
// stream buffer read directly would throw from a watcher's callback.
std::string stat_fields(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string all;
    std::getline(stat, all);
    // The command's name may itself hold spaces and parentheses, so only the last ')' ends it. The
    // state letter starts two characters later; a file that could not be opened leaves `all` empty
    // and gives an empty result.
    const std::size_t paren = all.rfind(')');
    return paren == std::string::npos || paren + 2 > all.size() ? std::string() : all.substr(paren + 2);
}

}  // namespace

std::string process_state(long pid) {
    const std::string fields = stat_fields(std::to_string(pid));
    return fields.empty() ? "gone" : fields.substr(0, 1);
}

std::vector<long> children_of(long pid) {
    std::vector<long> children;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // Only all-digit names in /proc are processes; this skips entries such as "self" and
        // "meminfo".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::istringstream fields(stat_fields(name));
        std::string state;
        long parent = 0;
        // A process that ended during the walk has no fields, so the extraction fails and it is
        // left out.
        if (fields >> state >> parent && parent == pid) children.push_back(std::stol(name));
    }
    return children;
}

bool eventually(const std::function<bool()>& ready) {
    // Counts only the sleeps, 6000 of 10 ms, so a slow `ready` stretches the minute.
    for (int waited = 0; waited < 60000; waited += 10) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ended_in_time(pid_t pid) {
    // Far above any conversion of the tests, so that a slow machine never
    // fails a row.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child to be reaped by whoever started it. With WNOHANG the call
        // also returns 0 while the child still runs, and only the zero left in si_pid tells the
        // two apart.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    return false;
}

}  // namespace anytomag_test
