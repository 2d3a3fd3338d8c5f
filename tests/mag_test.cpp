// Phase 3 in-process: the flag encoder on pixel-unit arrays of our own, and
// the MAG writer on prepared counters and scratch files, compared byte for
// byte; write and read failures at every step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "mag/mag.h"
#include "mag/messages.h"
#include "readers/readers.h"
#include "reduce/reduce.h"
#include "support/harness.h"
#include "support/workspace.h"

namespace {

using test::bytes;

bytes hex(std::initializer_list<int> v) {
    bytes out;
    for (int b : v) out += static_cast<char>(b);
    return out;
}

void set_units(const std::vector<uint16_t>& units) {
    std::memcpy(readers::b_mag, units.data(), units.size() * sizeof(uint16_t));
}

bytes flags() {
    const long n = static_cast<long>(readers::ysize) * readers::x_pixh;
    return bytes(reinterpret_cast<const char*>(readers::b_flg), static_cast<std::size_t>(n));
}

bytes flag_a(std::size_t n) { return bytes(reinterpret_cast<const char*>(readers::b_flg_a), n); }

test::in_process_result encode() { return test::run_in_process([] { mag::code_mag(); }); }
test::in_process_result encode_and_write() {
    return test::run_in_process([] {
        mag::code_mag();
        mag::write_mag();
    });
}

// The identification block with machine TEST and user "tester".
bytes id_block() { return bytes("MAKI02  TEST tester           "); }
using test::default_comment;

// Built-in 16-colour palette as the file stores it: green, red, blue, each
// non-zero level with its low four bits set.
const bytes palette16 = hex({0x00, 0x00, 0x00, 0x00, 0x00, 0x8F, 0x8F, 0x00, 0x00, 0x8F, 0x00, 0x8F,
                             0x00, 0x8F, 0x00, 0x00, 0x8F, 0x8F, 0x8F, 0x8F, 0x00, 0x8F, 0x8F, 0x8F,
                             0xCF, 0xCF, 0xCF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF,
                             0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF});

// ---- Flag encoder ------------------------------------------------------------

TEST(CodeMag, OneColourImage) {
    test::sandbox box;
    test::workspace ws(box, 16, 4);
    set_units(std::vector<uint16_t>(16, 0x5A3C));
    auto r = encode();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "O");
    EXPECT_EQ(flags(), hex({0x01, 0x11, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(flag_a(2), hex({0xE0, 0x00}));
    EXPECT_EQ(ws.flb(), hex({0x01, 0x11, 0x40}));
    EXPECT_EQ(ws.pix(), hex({0x5A, 0x3C}));
    EXPECT_EQ(mag::flg_i, 8);
    EXPECT_EQ(mag::flg_a_i, 16);
    EXPECT_EQ(mag::flg_b_i, 4);
    EXPECT_EQ(mag::pix_i, 2);
}

TEST(CodeMag, OrderOfTrying) {
    // P Q P Q / Q P Q P: the third unit of line 1 matches position 5 (tried
    // third) and position 2 (tried eighth); 5 wins.
    test::sandbox box;
    test::workspace ws(box, 16, 2);
    const uint16_t P = 0x1111, Q = 0x2222;
    set_units({P, Q, P, Q, Q, P, Q, P});
    ASSERT_EQ(encode().status, 0);
    EXPECT_EQ(flags(), hex({0x00, 0x22, 0x05, 0x77}));
    EXPECT_EQ(flag_a(2), hex({0x70, 0x00}));
    EXPECT_EQ(ws.flb(), hex({0x22, 0x05, 0x77}));
    EXPECT_EQ(ws.pix(), hex({0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
    EXPECT_EQ(mag::flg_b_i, 4);
    EXPECT_EQ(mag::pix_i, 6);
}

TEST(CodeMag, EveryReferencePosition) {
    // All units distinct except unit (4, 16), a copy of the unit at one
    // reference position: that position's number becomes its flag, and it is
    // the only non-zero flag of the image.
    struct {
        int flag, dx, dy;
    } positions[] = {{1, 1, 0},  {2, 2, 0},  {3, 4, 0},  {4, 0, 1},  {5, 1, 1},
                     {6, 0, 2},  {7, 1, 2},  {8, 2, 2},  {9, 0, 4},  {10, 1, 4},
                     {11, 2, 4}, {12, 0, 8}, {13, 1, 8}, {14, 2, 8}, {15, 0, 16}};
    for (const auto& p : positions) {
        SCOPED_TRACE(p.flag);
        test::sandbox box;
        test::workspace ws(box, 32, 17);  // x_pix 8, x_pixh 4
        std::vector<uint16_t> units(8 * 17);
        for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<uint16_t>(i + 1);
        units[16 * 8 + 4] = units[static_cast<std::size_t>((16 - p.dy) * 8 + 4 - p.dx)];
        set_units(units);
        ASSERT_EQ(encode().status, 0);
        bytes expected(8 * 17 / 2, '\0');
        expected[16 * 4 + 2] = static_cast<char>(p.flag << 4);
        EXPECT_EQ(flags(), expected);
        EXPECT_EQ(ws.flb(), bytes(1, static_cast<char>(p.flag << 4)));
        EXPECT_EQ(mag::pix_i, 2 * (8 * 17 - 1));
    }
}

TEST(CodeMag, WideImage) {
    // 16 lines of 2050 units are more than 32767 units apart.
    test::sandbox box;
    test::workspace ws(box, 8200, 17);
    ASSERT_EQ(readers::x_pix, 2050);
    const long n = 17L * 2050;
    std::vector<uint16_t> units(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<uint16_t>(i + 1);
    units[16 * 2050 + 4] = units[4];
    set_units(units);
    ASSERT_EQ(encode().status, 0);
    EXPECT_EQ(ws.flb(), bytes(1, '\xF0'));
    EXPECT_EQ(static_cast<uint8_t>(readers::b_flg[16 * 1025 + 2]), 0xF0);
}

// The flags as the format defines them, unit by unit: the first reference
// position, in the order tried, inside the picture and holding an equal unit.
std::vector<int> model_flags(const std::vector<uint16_t>& u, int x_pix, int lines) {
    static const int tried[15][3] = {{1, 1, 0},  {4, 0, 1},  {5, 1, 1},  {6, 0, 2},   {7, 1, 2},
                                     {9, 0, 4},  {10, 1, 4}, {2, 2, 0},  {8, 2, 2},   {11, 2, 4},
                                     {12, 0, 8}, {13, 1, 8}, {14, 2, 8}, {3, 4, 0},   {15, 0, 16}};
    std::vector<int> f(u.size(), 0);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < x_pix; ++x)
            for (const auto& t : tried) {
                if (x < t[1] || y < t[2]) continue;
                const auto at = [&](int xx, int yy) { return u[static_cast<std::size_t>(yy * x_pix + xx)]; };
                if (at(x, y) == at(x - t[1], y - t[2])) {
                    f[static_cast<std::size_t>(y * x_pix + x)] = t[0];
                    break;
                }
            }
    return f;
}

TEST(CodeMag, FlagsOfRandomImagesMatchTheModel) {
    // Few distinct units, so that most units match several positions; widths
    // from a few units to past the vector steps of 16 and their tails, and
    // heights past the 16 lines of the farthest position.
    uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (const int width : {4, 16, 60, 76, 80, 84, 124, 128, 132, 200, 1000}) {
        for (const int colours : {2, 3, 16}) {
            SCOPED_TRACE(testing::Message() << width << " pixels, " << colours << " units");
            test::sandbox box;
            const int lines = 21;
            test::workspace ws(box, width, lines);
            const int x_pix = readers::x_pix;
            std::vector<uint16_t> units(static_cast<std::size_t>(x_pix * lines));
            for (auto& v : units) v = static_cast<uint16_t>(0x1000 + next() % static_cast<uint32_t>(colours));
            set_units(units);
            ASSERT_EQ(encode().status, 0);
            const std::vector<int> f = model_flags(units, x_pix, lines);
            bytes expected(static_cast<std::size_t>(readers::x_pixh * lines), '\0');
            for (std::size_t k = 0; k < expected.size(); ++k) expected[k] = static_cast<char>(f[2 * k] << 4 | f[2 * k + 1]);
            for (std::size_t k = expected.size(); k-- > static_cast<std::size_t>(readers::x_pixh);)
                expected[k] = static_cast<char>(expected[k] ^ expected[k - static_cast<std::size_t>(readers::x_pixh)]);
            EXPECT_EQ(flags(), expected);
            std::string flag_b;
            std::string bits;
            for (std::size_t k = 0; k < expected.size(); k += 8) {
                int byte = 0;
                for (std::size_t j = k; j < k + 8 && j < expected.size(); ++j) {
                    if (expected[j] == 0) continue;
                    byte |= 0x80 >> (j - k);
                    flag_b += expected[j];
                }
                bits += static_cast<char>(byte);
            }
            EXPECT_EQ(flag_a(bits.size()), bits);
            EXPECT_EQ(ws.flb(), flag_b);
        }
    }
}

TEST(CodeMag, PositionsOutsideTheImageAreNotTried) {
    // Unit 0 of line 1 equals the last unit of line 0, which comes right
    // before it in memory but is not one to its left: nothing may match.
    test::sandbox box;
    test::workspace ws(box, 16, 2);
    set_units({1, 2, 3, 4, 4, 5, 6, 7});
    ASSERT_EQ(encode().status, 0);
    EXPECT_EQ(flags(), bytes(4, '\0'));
    EXPECT_EQ(ws.flb(), "");
    EXPECT_EQ(mag::flg_b_i, 0);
    EXPECT_EQ(mag::pix_i, 16);
}

TEST(CodeMag, VerticalStepUsesTheFlagsAsFirstComputed) {
    // Three lines of one colour: line 1 and 2 both give 41 11 before the
    // step; line 2 combined with line 1's original flags gives 00 00.
    test::sandbox box;
    test::workspace ws(box, 16, 3);
    set_units(std::vector<uint16_t>(12, 7));
    ASSERT_EQ(encode().status, 0);
    EXPECT_EQ(flags(), hex({0x01, 0x11, 0x40, 0x00, 0x00, 0x00}));
}

TEST(CodeMag, CountersAndRounding) {
    struct {
        int width, height;
        int32_t flg_i, flg_a_i;
    } cases[] = {{16, 4, 8, 16}, {8, 17, 17, 32}, {1, 1, 1, 16}, {64, 2, 16, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        test::sandbox box;
        test::workspace ws(box, c.width, c.height);
        // Every unit distinct: no flag B at all.
        const long n = static_cast<long>(c.height) * readers::x_pix;
        std::vector<uint16_t> units(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<uint16_t>(3 * i + 1);
        set_units(units);
        ASSERT_EQ(encode().status, 0);
        EXPECT_EQ(mag::flg_i, c.flg_i);
        EXPECT_EQ(mag::flg_a_i, c.flg_a_i);
        EXPECT_EQ(mag::flg_b_i, 0);
        EXPECT_EQ(mag::pix_i, 2 * n);
        EXPECT_EQ(ws.pix().size(), static_cast<std::size_t>(2 * n));
    }
    // An odd number of flag-B bytes is rounded up; the file keeps the count.
    test::sandbox box;
    test::workspace ws(box, 16, 4);
    set_units({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15});
    ASSERT_EQ(encode().status, 0);
    EXPECT_EQ(ws.flb(), hex({0x01}));
    EXPECT_EQ(mag::flg_b_i, 2);
}

TEST(CodeMag, ProgressMarks) {
    for (auto [rows, marks] : {std::pair{8, 1}, {9, 2}, {551, 69}, {552, 69}, {700, 69}}) {
        test::sandbox box;
        test::workspace ws(box, 8, rows);
        auto r = encode();
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(static_cast<std::size_t>(marks), 'O')) << rows;
    }
}

// ---- Failing handles ----------------------------------------------------------
// Handles are buffered, so a write to a full device fails at the write that
// overflows the buffer, or at the flush. The test measures how many bytes a
// handle on /dev/full takes before it reports the failure, and pre-fills a
// handle so that the failure hits a chosen byte of the file.

long accepted_by_full_device() {
    static long capacity = [] {
        platform::handle h = platform::create_rw("/dev/full");
        EXPECT_NE(h, platform::no_handle);
        long n = 0;
        while (n < (1L << 24) && platform::write(h, "x", 1) == 1) ++n;
        platform::close(h);
        return n;
    }();
    return capacity;
}

// A handle whose writes succeed for the first `good` bytes of the file and
// fail at the write that goes beyond.
platform::handle failing_after(long good) {
    platform::handle h = platform::create_rw("/dev/full");
    long fill = accepted_by_full_device() - good;
    EXPECT_GE(fill, 0);
    const bytes chunk(4096, 'x');
    while (fill > 0) {
        const long n = std::min<long>(fill, static_cast<long>(chunk.size()));
        EXPECT_EQ(platform::write(h, chunk.data(), static_cast<std::size_t>(n)), n);
        fill -= n;
    }
    return h;
}

bytes failure_output(const char* message) { return test::cp932(message) + "\n"; }

// Runs `body` in a child process whose files may grow to `good` bytes only
// (SIGXFSZ ignored), so that a file fails at the write that goes beyond;
// returns the child's console output and exit status.
test::run_result run_limited(long good, void (*body)()) {
    int out[2];
    if (pipe(out) != 0) return {"pipe failed", -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 1);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(good);
        setrlimit(RLIMIT_FSIZE, &limit);
        static void (*child_body)() = body;
        _exit(platform::main_entry(0, nullptr, [](int, char**) { child_body(); }));
    }
    close(out[1]);
    test::run_result r{{}, -1};
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}


TEST(CodeMag, ScratchWriteFailures) {
    struct {
        const char* name;
        platform::handle* slot;
        long good;  // bytes the file takes; -1: fails only at the flush
        const char* message;
        bytes marks;
    } cases[] = {
        // The pending units go out before the second mark.
        {"pixel file at the flush", &driver::fd_pix, -1, mag::msg::m1, "O"},
        {"pixel file at once", &driver::fd_pix, 0, mag::msg::m1, "O"},
        {"flag-B file at the flush", &driver::fd_flb, -1, mag::msg::m2, "OO"},
        {"flag-B file at once", &driver::fd_flb, 0, mag::msg::m2, "OO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box;
        test::workspace ws(box, 16, 9);
        set_units(std::vector<uint16_t>(4 * 9, 0x1234));
        test::workspace::replace(*c.slot, c.good < 0 ? platform::create_rw("/dev/full")
                                                     : failing_after(c.good));
        auto r = encode();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.marks + failure_output(c.message));
        EXPECT_EQ(box.files(), std::vector<std::string>{}) << "scratch files deleted";
    }
}

// A scratch file-size limit that bites in the middle of the first pass: the
// marks before "(m1)" are those of the rows up to the one whose units cross
// the limit, as if every unit were written and tested at once. Each line of
// 1024 pixels stores 256 distinct units, 512 bytes. Flag B is written after
// the last mark: a limit that the pixel file keeps and the flag-B file
// crosses shows every mark before "(m2)".
TEST(CodeMag, FileSizeLimitInTheMiddleOfThePhase) {
    constexpr int rows = 100, line_bytes = 512;
    const struct {
        long limit;
        bool flag_b;  // units that flag B holds, not the pixel file
        const char* message;
        int marks;
    } cases[] = {
        {0, false, mag::msg::m1, 1},
        {8 * line_bytes - 1, false, mag::msg::m1, 1},
        {8 * line_bytes, false, mag::msg::m1, 2},
        {30 * line_bytes + 100, false, mag::msg::m1, 4},
        {97 * line_bytes, false, mag::msg::m1, 13},
        {1000, true, mag::msg::m2, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        test::sandbox box;
        test::workspace ws(box, 1024, rows);
        ASSERT_EQ(readers::x_pix, line_bytes / 2);
        std::vector<uint16_t> units(static_cast<std::size_t>(rows * readers::x_pix));
        for (std::size_t i = 0; i < units.size(); ++i)
            // Distinct units, or two values in a pattern of 7 lines: almost
            // every unit copies one before it and the flag lines differ.
            units[i] = static_cast<uint16_t>(c.flag_b ? (i * i / 7 + i / 256) % 2 : i + 1);
        set_units(units);
        const test::run_result r = run_limited(c.limit, mag::code_mag);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string(static_cast<std::size_t>(c.marks), 'O') + failure_output(c.message));
    }
}

// ---- MAG writer ----------------------------------------------------------------

TEST(WriteMag, OneColourImageGivesTheWholeFile) {
    test::sandbox box;
    test::workspace ws(box, 16, 4);
    ws.create_destination();
    set_units(std::vector<uint16_t>(16, 0x5A3C));
    auto r = encode_and_write();
    ASSERT_EQ(r.status, 0) << r.out;
    platform::flush(driver::fd_d);
    const bytes header = hex({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x03,
                              0x00, 0x50, 0x00, 0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00,
                              0x00, 0x00, 0x56, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
    const bytes expected = id_block() + default_comment + "\x1a" + header + palette16 +
                           hex({0xE0, 0x00}) + hex({0x01, 0x11, 0x40, 0x00}) + hex({0x5A, 0x3C});
    const bytes file = ws.mag();
    EXPECT_EQ(file.size(), 142u);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(file.substr(54, 32), header);
}

// Prepared bodies: flag A of `a` bytes, a flag-B file of `b_file` bytes
// declared as `b`, a pixel file of `p` bytes; each filled with a pattern.
struct bodies {
    int32_t a, b_file, b, p;
};

bytes pattern(int32_t n, int seed) {
    bytes out;
    for (int32_t i = 0; i < n; ++i) out += static_cast<char>((i * 7 + seed * 31 + 1) % 251 + 1);
    return out;
}

void prepare(const bodies& s) {
    const bytes a = pattern(s.a, 1), b = pattern(s.b_file, 2), p = pattern(s.p, 3);
    std::memcpy(readers::b_flg_a, a.data(), a.size());
    ASSERT_EQ(platform::write(driver::fd_flb, b.data(), b.size()), static_cast<long>(b.size()));
    ASSERT_EQ(platform::write(driver::fd_pix, p.data(), p.size()), static_cast<long>(p.size()));
    mag::flg_a_i = 8 * s.a;
    mag::flg_b_i = s.b;
    mag::pix_i = s.p;
    std::memset(readers::fbuf, 0xAA, readers::fbuf_size);  // stale content
}

// What write_mag must produce for prepared bodies after a comment.
bytes expected_file(const bytes& comment, const bodies& s, uint8_t screen = 0, int x_end = 1023,
                    int y_end = 519, const bytes& palette = palette16) {
    bytes h(32, '\0');
    auto le = [&h](std::size_t at, uint32_t v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
    };
    h[3] = static_cast<char>(screen);
    le(8, static_cast<uint32_t>(x_end), 2);
    le(10, static_cast<uint32_t>(y_end), 2);
    le(12, 80, 4);
    le(16, static_cast<uint32_t>(80 + s.a), 4);
    le(20, static_cast<uint32_t>(s.b), 4);
    le(24, static_cast<uint32_t>(80 + s.a + s.b), 4);
    le(28, static_cast<uint32_t>(s.p), 4);
    bytes flag_b = pattern(s.b_file, 2);
    flag_b.resize(static_cast<std::size_t>(s.b), '\0');  // the pad byte is 0
    return id_block() + comment + "\x1a" + h + palette + pattern(s.a, 1) + flag_b +
           pattern(s.p, 3);
}

// Large enough for 16386 bytes of flag A: 1024 x 520 gives x_pix 256.
constexpr int big_w = 1024, big_h = 520;

TEST(WriteMag, BodiesAndPieces) {
    const bodies cases[] = {
        {2, 0, 0, 2},              // empty flag B: equal offsets
        {2, 3, 4, 2},              // odd flag-B count: pad byte 0
        {16384, 2048, 2048, 2048}, // one piece each
        {16386, 2049, 2050, 2050}, // two pieces each, the pad in the second
        {16400, 5000, 5000, 4098}, // three pieces of flag B and of the pixels
    };
    for (const auto& s : cases) {
        SCOPED_TRACE(testing::Message() << s.a << " " << s.b << " " << s.p);
        test::sandbox box;
        test::workspace ws(box, big_w, big_h);
        ws.create_destination();
        prepare(s);
        auto r = test::run_in_process([] { mag::write_mag(); });
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        platform::flush(driver::fd_d);
        EXPECT_EQ(ws.mag(), expected_file(default_comment, s));
    }
}

TEST(WriteMag, Comments) {
    struct {
        int16_t memo_flg;
        const char* memo;
        bytes comment;
        std::size_t header_pos;
    } cases[] = {
        {1, "ignored", " ", 32},
        {0, "ignored", default_comment, 31 + default_comment.size()},
        {-1, "\x83\x81\x83\x82 memo", "  \x83\x81\x83\x82 memo", 33 + 9},
        {-1, "", "  ", 33},
    };
    const bodies s{2, 0, 0, 2};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memo_flg);
        test::sandbox box;
        test::workspace ws(box, big_w, big_h);
        ws.create_destination();
        prepare(s);
        driver::memo_flg = c.memo_flg;
        std::strcpy(driver::memo, c.memo);
        ASSERT_EQ(test::run_in_process([] { mag::write_mag(); }).status, 0);
        platform::flush(driver::fd_d);
        const bytes file = ws.mag();
        EXPECT_EQ(file, expected_file(c.comment, s));
        EXPECT_EQ(file.find('\x1a') + 1, c.header_pos);
    }
}

TEST(WriteMag, EightColoursAndWorkingWidth) {
    // Width 10: x_mag 12, so x end is 11 although lines carry 16 pixels.
    test::sandbox box;
    test::workspace ws(box, 10, 3);
    ws.create_destination();
    driver::mag_color = 8;
    reduce::select_palette();
    prepare({2, 0, 0, 2});
    ASSERT_EQ(test::run_in_process([] { mag::write_mag(); }).status, 0);
    driver::mag_color = 16;
    platform::flush(driver::fd_d);
    bytes palette8;
    for (int rep = 0; rep < 2; ++rep)
        palette8 += hex({0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF,
                         0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(ws.mag(), expected_file(default_comment, {2, 0, 0, 2}, 2, 11, 2, palette8));
}

TEST(WriteMag, PaletteLevels) {
    // Low eight bits of each entry; non-zero bytes get their low four bits.
    test::sandbox box;
    test::workspace ws(box, 4, 1);
    ws.create_destination();
    const int16_t levels[16] = {0, 1, 15, 16, 0x20, 0x7F, 0x80, 0xF0, 0xFF, 0x100, 0x1F0, 2, 3, 4, 5, 6};
    for (int j = 0; j < 16; ++j) {
        reduce::mag16_r[j] = levels[j];
        reduce::mag16_g[j] = static_cast<int16_t>(j == 0 ? 0x40 : 0);
        reduce::mag16_b[j] = 0;
    }
    prepare({2, 0, 0, 2});
    ASSERT_EQ(test::run_in_process([] { mag::write_mag(); }).status, 0);
    platform::flush(driver::fd_d);
    const bytes file = ws.mag();
    const int expected_red[16] = {0x00, 0x0F, 0x0F, 0x1F, 0x2F, 0x7F, 0x8F, 0xFF,
                                  0xFF, 0x00, 0xFF, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
    for (std::size_t j = 0; j < 16; ++j) {
        EXPECT_EQ(static_cast<uint8_t>(file[54 + 32 + 3 * j + 1]), expected_red[j]) << j;
        EXPECT_EQ(static_cast<uint8_t>(file[54 + 32 + 3 * j]), j == 0 ? 0x4F : 0) << j;
    }
}

TEST(WriteMag, FailuresAtEveryStep) {
    // Layout with the default comment: header at 54, bodies from 134.
    const bodies small{2, 3, 4, 2}, big{16386, 2049, 2050, 2050};
    const long a = 54 + 80;
    struct {
        const char* message;
        int16_t memo_flg;
        bodies s;
        long good;  // the destination takes this many bytes
    } cases[] = {
        {mag::msg::m3, 0, small, 0},
        {mag::msg::m4, 0, small, 8},
        {mag::msg::m5, 0, small, 12},
        {mag::msg::m6, 0, small, 13},
        {mag::msg::m7, 1, small, 30},
        {mag::msg::m8, 0, small, 30},
        {mag::msg::m9, -1, small, 32},
        {mag::msg::m10, 0, small, 32},
        {mag::msg::m11, 0, small, 53},
        {mag::msg::m12, 0, small, 54},
        {mag::msg::m13, 0, small, 54 + 32},
        // Flag A of 16386 bytes goes in a piece of 16384 and one of 2;
        // 16384 bytes go in one piece.
        {mag::msg::m14, 0, big, a + 100},
        {mag::msg::m15, 0, big, a + 16384},
        {mag::msg::m15, 0, {16384, 0, 0, 2}, a + 100},
        {mag::msg::m15, 0, small, a},
        {mag::msg::m17, 0, big, a + 16386 + 10},
        {mag::msg::m19, 0, big, a + 16386 + 2048},
        {mag::msg::m19, 0, {2, 2048, 2048, 2}, a + 2 + 10},
        {mag::msg::m19, 0, small, a + 2},
        {mag::msg::m21, 0, big, a + 16386 + 2050 + 10},
        {mag::msg::m23, 0, big, a + 16386 + 2050 + 2048},
        {mag::msg::m23, 0, small, a + 2 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " at " << c.good);
        test::sandbox box;
        test::workspace ws(box, big_w, big_h);
        ws.create_destination();
        prepare(c.s);
        driver::memo_flg = c.memo_flg;
        std::strcpy(driver::memo, "memo");
        const test::run_result r = run_limited(c.good, mag::write_mag);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, failure_output(c.message));
        EXPECT_EQ(box.files(), std::vector<std::string>{});
    }
}

TEST(WriteMag, ScratchReadFailures) {
    // The scratch files hold nothing although bytes are declared.
    struct {
        const char* message;
        bodies declared;
    } cases[] = {
        {mag::msg::m16, {2, 0, 2050, 2}},
        {mag::msg::m18, {2, 0, 2048, 2}},
        {mag::msg::m18, {2, 0, 2, 2}},
        {mag::msg::m20, {2, 0, 0, 2050}},
        {mag::msg::m22, {2, 0, 0, 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::sandbox box;
        test::workspace ws(box, big_w, big_h);
        ws.create_destination();
        prepare({c.declared.a, 0, 0, 0});
        mag::flg_b_i = c.declared.b;
        mag::pix_i = c.declared.p;
        auto r = test::run_in_process([] { mag::write_mag(); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, failure_output(c.message));
        EXPECT_EQ(box.files(), std::vector<std::string>{}) << "the MAG file is deleted";
    }
}

}  // namespace
