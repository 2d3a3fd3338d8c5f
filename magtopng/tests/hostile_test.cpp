// Hostile MAG files, one for each check of the decoder: each gives its own
// one-line message and status 1, leaves no PNG behind and leaves an earlier
// PNG of that name untouched. A header that claims a huge picture is
// refused before any memory for it is taken.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "run.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_write.h"

namespace {

using test::bytes;

// AddressSanitizer reserves terabytes of address space: no limit under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Reached by compilers that have __has_feature, such as Clang; GCC sets __SANITIZE_ADDRESS__
// instead. The two #if lines stay nested because a preprocessor without __has_feature cannot parse
// the call, not even behind an &&.
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif
#else
constexpr bool under_sanitizer = false;
#endif
using test::img::poke16;
using test::img::poke32;

// A comma goes before a digit when the count of digits left is a multiple of 3; the test of i
// keeps one from leading, as in 123,456. The 8 digits of 67108864 get theirs at i = 2 and i = 5:
// 67,108,864.
std::string num(std::size_t n) {  // 4112 as "4,112", as the messages write it
    std::string d = std::to_string(n), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

// A 16 x 4 picture of random runs, bodies in the order given.
test::mag_file base(const std::string& order = "abp", uint8_t mode = 0, bool references = true) {
    // The fixed seed makes equal arguments give equal bytes, so a case can call base() afresh and
    // still know its sizes and offsets.
    std::mt19937 rng(5);
    test::mag_fields f;
    f.screen_mode = mode;
    f.order = order;
    f.references = references;
    // Pixels go in groups of three: group 0 (pixels 0 to 2) is random, groups 1 to 4 (3 to 14) are
    // colour 7, group 5 is random again. The count of 64 has to match the 16 x 4 size, which is
    // not set here but left at the default of mag_fields.
    for (int i = 0; i < 64; ++i) f.pixels.push_back(static_cast<uint8_t>(i / 3 % 5 == 0 ? rng() % 16 : 7));
    return test::write_mag(f);
}

struct hostile {
    const char* what;
    // One call yields both, because many messages quote offsets and sizes of the very file being
    // built. The message leaves out the program and file name and the newline, which the test
    // adds.
    std::function<bytes(std::string& message)> make;  // the file, and the message it must give
    std::vector<std::string> options = {};
};

const std::vector<hostile>& cases() {
    static const std::vector<hostile> all = {
        {"empty file",
         [](std::string& m) {
             m = "not a MAG file (it does not begin with \"MAKI02  \")";
             return bytes();
         }},
        {"another signature",
         [](std::string& m) {
             m = "not a MAG file (it does not begin with \"MAKI02  \")";
             bytes f = base().bytes;
             // Index 5 is the 2 of MAKI02, so a single wrong character near the end of the name
             // has to be noticed.
             f[5] = '1';
             return f;
         }},
        {"cut inside the user name",
         [](std::string& m) {
             m = "the file ends at byte 20, inside the machine and user fields (bytes 8 to 29)";
             return base().bytes.substr(0, 20);
         }},
        {"no end byte",
         [](std::string& m) {
             // The first 30 bytes are the signature and the machine and user fields; the text
             // after them holds no 0x1A, so a search for it runs to the end of the file.
             m = "no end byte 0x1A after the comment: the header is missing";
             return base().bytes.substr(0, 30) + "a comment that never ends";
         }},
        {"cut inside the header",
         [](std::string& m) {
             const test::mag_file f = base();
             m = "the file ends at byte " + num(f.header + 10) + ", inside the header (bytes " +
                 num(f.header) + " to " + num(f.header + 31) + ")";
             return f.bytes.substr(0, f.header + 10);
         }},
        {"cut inside the palette",
         [](std::string& m) {
             // 16 entries of 3 bytes make 48, bytes 32 to 79 from the header's start; the
             // 256-colour case below has 768, bytes 32 to 799.
             const test::mag_file f = base();
             m = "the file ends at byte " + num(f.header + 52) + ", inside the palette (bytes " +
                 num(f.header + 32) + " to " + num(f.header + 79) + ")";
             return f.bytes.substr(0, f.header + 52);
         }},
        {"cut inside the 256-colour palette",
         [](std::string& m) {
             const test::mag_file f = base("abp", 0x80);
             m = "the file ends at byte " + num(f.header + 500) + ", inside the 256-colour palette (bytes " +
                 num(f.header + 32) + " to " + num(f.header + 799) + ")";
             return f.bytes.substr(0, f.header + 500);
         }},
        {"x1 < x0",
         [](std::string& m) {
             test::mag_file f = base();
             // The corners are 16-bit fields counted from the header's start: x0 at 4, y0 at 6, x1
             // at 8, y1 at 10. The 32-bit offsets poked further down are at 12 (flag A), 16 (flag
             // B) and 24 (pixels).
             poke16(f.bytes, f.header + 4, 20);
             poke16(f.bytes, f.header + 8, 10);
             m = "x1 (10) is less than x0 (20)";
             return f.bytes;
         }},
        {"y1 < y0",
         [](std::string& m) {
             test::mag_file f = base();
             poke16(f.bytes, f.header + 6, 3);
             poke16(f.bytes, f.header + 10, 2);
             m = "y1 (2) is less than y0 (3)";
             return f.bytes;
         }},
        {"65536 x 65536",
         [](std::string& m) {
             test::mag_file f = base();
             // Corners are inclusive, so 65535 means 65,536 columns. The product is 2 to the 32nd,
             // which would wrap to 0 in 32 bits and slip under the limit.
             poke16(f.bytes, f.header + 8, 65535);
             poke16(f.bytes, f.header + 10, 65535);
             m = "the picture is 65,536 x 65,536 = 4,294,967,296 pixels, more than the 67,108,864 allowed";
             return f.bytes;
         }},
        {"more pixels than --max-pixels",
         [](std::string& m) {
             // The limit of 63 is one below the picture's 64 pixels, which tests the comparison
             // right at its edge.
             m = "the picture is 16 x 4 = 64 pixels, more than the 63 allowed";
             return base().bytes;
         },
         {"--max-pixels", "63"}},
        {"flag A offset outside the file",
         [](std::string& m) {
             test::mag_file f = base();
             poke32(f.bytes, f.header + 12, 1000000);
             m = "flag A offset 1,000,000 points to byte " + num(f.header + 1000000) +
                 ", past the end of the file (" + num(f.bytes.size()) + " bytes)";
             return f.bytes;
         }},
        {"flag B offset outside the file",
         [](std::string& m) {
             test::mag_file f = base();
             // Offsets count from the header, so the sum needs more than 32 bits; wrapped, it
             // would give the byte just before the header, which is inside the file.
             poke32(f.bytes, f.header + 16, 0xFFFFFFFF);
             m = "flag B offset 4,294,967,295 points to byte " + num(f.header + 0xFFFFFFFFull) +
                 ", past the end of the file (" + num(f.bytes.size()) + " bytes)";
             return f.bytes;
         }},
        {"pixel offset outside the file",
         [](std::string& m) {
             test::mag_file f = base();
             // Chosen so that header plus offset is the file's size plus 1, barely outside, where
             // the flag A case is far outside.
             const std::size_t offset = f.bytes.size() - f.header + 1;
             poke32(f.bytes, f.header + 24, static_cast<uint32_t>(offset));
             m = "pixel data offset " + num(offset) + " points to byte " + num(f.bytes.size() + 1) +
                 ", past the end of the file (" + num(f.bytes.size()) + " bytes)";
             return f.bytes;
         }},
        {"flag A runs out",
         [](std::string& m) {
             // The order puts flag A last in the file, so dropping the final byte shortens that
             // part alone. The next two cases do the same with flag B and the pixels last.
             const test::mag_file f = base("pba");
             m = "flag A data ends at byte " + num(f.bytes.size() - 1) + " but the header needs " +
                 num(f.bytes.size());
             return f.bytes.substr(0, f.bytes.size() - 1);
         }},
        {"flag B runs out",
         [](std::string& m) {
             const test::mag_file f = base("apb");
             m = "flag B data ends at byte " + num(f.bytes.size() - 1) + " but the header needs " +
                 num(f.bytes.size());
             return f.bytes.substr(0, f.bytes.size() - 1);
         }},
        {"pixel data runs out",
         [](std::string& m) {
             const test::mag_file f = base("abp");
             m = "pixel data ends at byte " + num(f.bytes.size() - 1) + " but the header needs " +
                 num(f.bytes.size());
             return f.bytes.substr(0, f.bytes.size() - 1);
         }},
        // With flag 0 alone flag A is all clear and flag B empty, at the end
        // of the file: a set bit and an appended flag-B byte put one flag in.
        {"a reference above the first line",
         [](std::string& m) {
             test::mag_file f = base("apb", 0, false);
             f.bytes[f.flag_a] = static_cast<char>(0x02);  // line 3, flag byte 0
             // The high half of a flag byte is for the first word of its pair and the low half for
             // the second, so 0x0c leaves word 0 at flag 0 and gives word 1 flag 12.
             f.bytes += '\x0c';                            // word 1: flag 12, 8 lines up
             m = "line 3, word 1: flag 12 copies from above the first line";
             return f.bytes;
         }},
        {"a reference left of the line",
         [](std::string& m) {
             test::mag_file f = base("apb", 0, false);
             f.bytes[f.flag_a] = static_cast<char>(0x20);  // line 1, flag byte 0
             f.bytes += '\x30';                            // word 0: flag 3, 4 words left
             m = "line 1, word 0: flag 3 copies from left of the line's first word";
             return f.bytes;
         }},
    };
    return all;
}

TEST(MagtopngHostile, EachCheckHasItsMessageAndLeavesNoPng) {
    for (const hostile& c : cases()) {
        SCOPED_TRACE(c.what);
        std::string message;
        // Has to run before the comparisons below, as it is what fills in message.
        const bytes file = c.make(message);
        // The first pass shows that no PNG appears, the second that one already there survives.
        for (bool earlier : {false, true}) {
            test::sandbox box;
            box.write("bad.mag", file);
            if (earlier) box.write("bad.mag.png", "an earlier picture");
            std::vector<std::string> args = c.options;
            args.push_back("bad.mag");
            const mtest::result r = mtest::run_magtopng(box, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            // The whole of stderr is compared, so a second line or a missing newline fails too.
            EXPECT_EQ(r.err, "magtopng: bad.mag: " + message + "\n");
            const std::vector<std::string> left =
                earlier ? std::vector<std::string>{"bad.mag", "bad.mag.png"} : std::vector<std::string>{"bad.mag"};
            // The full listing is compared, so a temporary file left behind would also fail. It
            // cannot tell whether an earlier PNG was rewritten, hence the look at its content
            // below.
            EXPECT_EQ(box.files(), left);
            if (earlier) {
                EXPECT_EQ(box.read("bad.mag.png"), "an earlier picture");
            }
        }
    }
}

// The file is small, the header claims 65536 x 65536 and the limit is
// lifted: the claim is checked against the file before memory is taken, so
// the run stays within an address space far smaller than the claim.
TEST(MagtopngHostile, ClaimedSizeTakesNoMemory) {
    test::mag_file f = base();
    poke16(f.bytes, f.header + 8, 65535);
    poke16(f.bytes, f.header + 10, 65535);
    test::sandbox box;
    box.write("huge.mag", f.bytes);
    mtest::run_options lim;
    // 256 MiB, while the claimed picture would need 2 GiB even at 4 bits a pixel.
    if (!under_sanitizer) lim.address_space = 256l << 20;
    // The limit given is the largest 64-bit number, so the pixel count cannot be what refuses the
    // file and the flag A check is reached.
    const mtest::result r = mtest::run_magtopng(box, {"--max-pixels", "18446744073709551615", "huge.mag"}, lim);
    EXPECT_EQ(r.status, 1);
    // 8,192 flag bytes a line for 65,536 lines: 67,108,864 bytes of flag A.
    EXPECT_EQ(r.err, "magtopng: huge.mag: flag A data ends at byte " + num(f.bytes.size()) +
                         " but the header needs " + num(f.flag_a + 67108864) + "\n");
    EXPECT_EQ(box.files(), std::vector<std::string>{"huge.mag"});
}

}  // namespace
