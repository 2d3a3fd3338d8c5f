/*
 * Sets the program's global state by hand to what a later phase expects, and runs program code
 * inside the test process with its output captured. The buffers, sizes, names and handles live in
 * the namespaces readers, reduce and driver, so two workspaces alive at once would overwrite each
 * other's pointers. The constructor has to come first, since write_rgb() and create_destination()
 * use the handle and the name it sets.
 */
#include "support/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "driver/driver.h"
#include "mag/mag.h"
#include "readers/readers.h"
#include "reduce/reduce.h"

namespace test {
namespace {

// The longest path accepted has name_size - 1 characters, which leaves room for the terminating
// NUL that strcpy adds.
void set_name(char (&field)[driver::name_size], const std::string& path) {
    if (path.size() >= driver::name_size) throw std::runtime_error("path too long: " + path);
    std::strcpy(field, path.c_str());
}

template <typename T>
void obtain(T*& p, long count) {
    p = static_cast<T*>(platform::zalloc(static_cast<std::size_t>(count) * sizeof(T)));
    if (!p) throw std::runtime_error("out of memory");
}

template <typename T>
void give_back(T*& p) {
    // A null pointer counts as already given back, and storing null here keeps the global from
    // dangling once the workspace is gone.
    if (p) platform::release(p);
    p = nullptr;
}

void close(platform::handle& h) {
    if (h != platform::no_handle) platform::close(h);
    h = platform::no_handle;
}

}  // namespace

workspace::workspace(const sandbox& box, int xsize, int ysize) : box_(box) {
    using namespace readers;
    reduce::reset();
    readers::reset();
    readers::xsize = static_cast<int16_t>(xsize);
    readers::ysize = static_cast<int16_t>(ysize);
    // Width 9 gives x_mag 12 (the next multiple of 4), x_mag3 36, x_pix 4 (a quarter, 3, made
    // even) and x_pixh 2. The results are stored in 16 bits, so x_mag may not exceed 10920, where
    // x_mag3 is 32760.
    x_mag = static_cast<int16_t>((xsize + 3) & ~3);
    x_mag3 = static_cast<int16_t>(3 * x_mag);
    x_pix = static_cast<int16_t>(((x_mag >> 2) + 1) & ~1);
    x_pixh = static_cast<int16_t>(x_pix >> 1);
    readsize = x_mag3;
    rgbsize = x_mag3;
    bit = 24;

    const long units = static_cast<long>(ysize) * x_pix;
    obtain(rgb, rgbsize);
    obtain(b_mag, units);
    obtain(fbuf, fbuf_size);
    obtain(b_flg, static_cast<long>(ysize) * x_pixh);
    // One element for every eight units, rounded up, but at least 2: 20 units give 3, while 2
    // units would give 1 and get 2.
    obtain(b_flg_a, std::max(2L, (units + 7) / 8));
    obtain(readbuf, readsize);
    obtain(eyr, x_mag + 1);
    obtain(eyg, x_mag + 1);
    obtain(eyb, x_mag + 1);
    obtain(sqr, sqr_size);
    obtain(driver::memo, driver::memo_size);

    driver::memo_flg = 0;
    driver::mag_color = 16;
    driver::gamma_flg = 0;
    std::memcpy(driver::machine, "TEST", 5);
    std::memcpy(driver::user, "tester           ", 18);
    // Both selections depend on the flags set above: gamma_flg 0 gives the identity curve,
    // mag_color 16 the 16-colour palette.
    reduce::select_gamma();
    reduce::select_palette();

    set_name(driver::name_mag, box.path("out.mag"));
    set_name(driver::name_rgb, box.path("rgb"));
    set_name(driver::name_pix, box.path("pix"));
    set_name(driver::name_flb, box.path("flb"));
    driver::fd_s = platform::no_handle;
    driver::fd_d = platform::no_handle;
    driver::fd_rgb = platform::create_scratch(driver::name_rgb);
    driver::fd_pix = platform::create_scratch(driver::name_pix);
    driver::fd_flb = platform::create_scratch(driver::name_flb);
    if (driver::fd_rgb == platform::no_handle || driver::fd_pix == platform::no_handle ||
        driver::fd_flb == platform::no_handle)
        throw std::runtime_error("cannot create the scratch files");
}

workspace::~workspace() {
    using namespace readers;
    give_back(rgb);
    give_back(b_mag);
    give_back(fbuf);
    give_back(b_flg);
    give_back(b_flg_a);
    give_back(readbuf);
    give_back(eyr);
    give_back(eyg);
    give_back(eyb);
    give_back(sqr);
    give_back(driver::memo);
    close(driver::fd_rgb);
    close(driver::fd_pix);
    close(driver::fd_flb);
    close(driver::fd_d);
}

void workspace::write_rgb(const bytes& content) const {
    platform::seek(driver::fd_rgb, 0);
    long n = platform::write(driver::fd_rgb, content.data(), content.size());
    if (n != static_cast<long>(content.size()) || !platform::flush(driver::fd_rgb))
        throw std::runtime_error("cannot write the RGB scratch file");
}

void workspace::create_destination() const {
    replace(driver::fd_d, platform::create_rw(driver::name_mag));
}

void workspace::replace(platform::handle& slot, platform::handle h) {
    // Checked before the old handle is closed, so a failed creation throws and leaves the slot as
    // it was.
    if (h == platform::no_handle) throw std::runtime_error("no handle to put in");
    close(slot);
    slot = h;
}

namespace {
// main_entry() is handed a plain function, which cannot carry captures, so the body travels
// through this pointer. It holds one body at a time: calls of run_in_process() must not nest or
// overlap.
const std::function<void()>* current_body;
void trampoline(int, char**) { (*current_body)(); }
}  // namespace

in_process_result run_in_process(const std::function<void()>& body) {
    current_body = &body;
    testing::internal::CaptureStdout();
    int status = platform::main_entry(0, nullptr, trampoline);
    platform::flush_console();
    bytes out = testing::internal::GetCapturedStdout();
    current_body = nullptr;
    return {status, out};
}

in_process_result run_tulve_here(const sandbox& box, const std::vector<std::string>& args) {
    ::setenv("MACHINE", "TEST", 1);
    ::setenv("USER", "tester", 1);
    ::unsetenv("TMP");
    std::vector<std::string> words = {"tulve"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not change from here until the
    // run has ended.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    char here[4096];
    if (!::getcwd(here, sizeof here) || ::chdir(box.dir().c_str()) != 0) ADD_FAILURE() << "chdir";
    const in_process_result r =
        run_in_process([&] { driver::run(static_cast<int>(words.size()), argv.data()); });
    if (::chdir(here) != 0) ADD_FAILURE() << "chdir back";
    return r;
}

}  // namespace test
