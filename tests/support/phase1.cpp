/*
 * Runs one reader inside the test process by filling the driver's global variables, opening its
 * files and calling it through run_in_process. The result combines status and console bytes with
 * the buffers still held and the scratch file's content, gathered in an order that keeps each
 * available until it is recorded. Because the state is global, two calls of run_phase1 must not
 * overlap. The remaining functions build or cut out console text, and run_reader covers the same
 * ground with the real program in a child process.
 */
#include "support/phase1.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "driver/driver.h"
#include "platform/platform.h"
#include "readers/readers.h"
#include "reduce/reduce.h"
#include "support/harness.h"
#include "support/workspace.h"

namespace test {
namespace {

void set_name(char* field, const std::string& value) {
    // A value of exactly name_size characters is refused too, since strcpy also writes the
    // terminating null; the longest accepted is name_size - 1.
    if (value.size() >= static_cast<std::size_t>(driver::name_size))
        throw std::runtime_error("path too long for a name field: " + value);
    std::strcpy(field, value.c_str());
}

bytes read_all(int fd) {
    bytes out;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    // A read error ends the loop just as the end of the file does, leaving what was read so far.
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace

phase1_result run_phase1(const bytes& file, const phase1_options& o) {
    sandbox box;
    const std::string source = o.icon ? "src.ico" : "src.bmp";
    box.write(source, file);

    set_name(driver::name_input, box.path(source));
    driver::name_mag[0] = driver::name_memo[0] = driver::name_pallet[0] = '\0';
    driver::memo_flg = 0;
    driver::mag_color = static_cast<int16_t>(o.mag_color);
    driver::gamma_flg = o.gamma ? -1 : 0;
    driver::view_flg = o.view ? -1 : 0;
    driver::icon_no = static_cast<int16_t>(o.icon_no);
    driver::memo = nullptr;
    set_name(driver::tmppath, box.dir() + "/");
    set_name(driver::name_rgb, box.path("%tulve%.rgb"));
    driver::name_pix[0] = driver::name_flb[0] = '\0';

    // These calls take no arguments and work on global state, so they follow the assignments above
    // and come before the reader starts.
    reduce::reset();
    reduce::select_gamma();
    readers::reset();
    driver::fd_s = platform::open_read(driver::name_input);
    driver::fd_d = driver::fd_pix = driver::fd_flb = platform::no_handle;
    driver::fd_rgb = platform::create_scratch(driver::name_rgb);
    if (driver::fd_s == platform::no_handle || driver::fd_rgb == platform::no_handle)
        throw std::runtime_error("cannot open the files of phase 1");
    // A second look at the scratch file that survives its deletion.
    const int peek = ::open(driver::name_rgb, O_RDONLY | O_CLOEXEC);

    // Set right before the run and switched off with -1 right after it, so that the failure is
    // confined to the reader and does not reach later work.
    platform::fail_allocation_after(o.fail_allocation_after);
    const in_process_result run = run_in_process([&o] { o.icon ? readers::icon() : readers::bmp(); });
    platform::fail_allocation_after(-1);
    phase1_result r;
    r.status = run.status;
    r.out = run.out;
    // The pointers are copied here, after the run and before release(), so they show what the
    // reader left behind. They are compared with null and not followed.
    const struct {
        const char* name;
        const void* block;
    } buffers[] = {{"rgb", readers::rgb},         {"b_mag", readers::b_mag},
                   {"fbuf", readers::fbuf},       {"b_flg", readers::b_flg},
                   {"b_flg_a", readers::b_flg_a}, {"readbuf", readers::readbuf},
                   {"eyr", readers::eyr},         {"eyg", readers::eyg},
                   {"eyb", readers::eyb},         {"sqr", readers::sqr}};
    for (const auto& b : buffers)
        if (b.block) r.held.push_back(b.name);

    // What the driver does after phase 1 or what error() did already: both
    // are harmless a second time.
    readers::release(driver::level_all);
    platform::close(driver::fd_rgb);
    platform::close(driver::fd_s);
    driver::fd_rgb = driver::fd_s = platform::no_handle;
    // Reading through peek works even if the name is gone: the system keeps a deleted file's data
    // until its last descriptor is closed.
    r.rgb = read_all(peek);
    ::close(peek);
    return r;
}

bytes bmp_attributes(bool windows, int bits, int width, int height, int pnum, bool compressed) {
    // The literals are UTF-8 and the finished line is converted as a whole, so the result can be
    // compared directly with console bytes.
    return cp932(std::string(windows ? "BMPﾌｧｲﾙ (Windowsﾀｲﾌﾟ)  " : "BMPﾌｧｲﾙ (OS/2ﾀｲﾌﾟ)  ") +
                 (compressed ? "圧縮形式, " : "") + "ﾋﾞｯﾄ幅 = " + std::to_string(bits) +
                 ", 画像ｻｲｽﾞ= " + std::to_string(width) + "×" + std::to_string(height) +
                 ", ﾊﾟﾚｯﾄ数 = " + std::to_string(pnum) + "\n");
}

bytes after_name_line(const bytes& out, const std::string& source) {
    // `source` is added unconverted, so it must already be in the bytes the console shows; plain
    // ASCII names are the same in both encodings.
    const bytes line = cp932("ﾌｧｲﾙ名 = ") + source + "\n";
    const std::size_t at = out.find(line);
    return at == bytes::npos ? bytes() : out.substr(at + line.size());
}

reader_run run_reader(const std::string& source, const bytes& file,
                      std::vector<std::string> switches) {
    sandbox box;
    box.write(source, file);
    // The source name goes ahead of the switches: "src.bmp" with {"/8"} runs as `tulve src.bmp
    // /8`.
    switches.insert(switches.begin(), source);
    const run_result r = run_tulve(box, switches);
    // files() is evaluated before the sandbox is destroyed, so it still sees what the run left,
    // including the source file if it was kept.
    return {after_name_line(r.out, source), r.status, box.files()};
}

}  // namespace test
