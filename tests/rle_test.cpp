// The RLE4 and RLE8 decoders.
#include <gtest/gtest.h>

#include "readers/messages.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "support/phase1.h"

namespace {

using test::bytes;
using test::cp932;
namespace img = test::img;
namespace msg = readers::msg;

// Palette entry i is (i, 255 - i, 2i): every index its own colour, entry 0
// not black.
img::rgb colour(int i) {
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(2 * i)};
}
constexpr int K = -1;  // a pixel no code reached: black

bytes rle_file(int bits, int width, int height, const bytes& stream) {
    std::vector<img::rgb> palette;
    for (int i = 0; i < (1 << bits); ++i) palette.push_back(colour(i));
    return img::rle_bmp(bits, width, height, stream, palette);
}

// The expected scratch file from palette indexes (K: black), rows of x_mag
// pixels, top line first.
bytes scratch(const std::vector<std::vector<int>>& rows) {
    bytes out;
    for (const auto& row : rows)
        for (int i : row) {
            const img::rgb c = i == K ? img::rgb{} : colour(i);
            out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        }
    return out;
}

std::vector<int> blank(int n) { return std::vector<int>(static_cast<std::size_t>(n), K); }

test::phase1_result decode(int bits, int width, int height, const bytes& stream) {
    return test::run_phase1(rle_file(bits, width, height, stream));
}

bytes phase1_line(int bits, int width, int height, const bytes& marks) {
    return test::bmp_attributes(true, bits, width, height, 1 << bits, true) + "Phase 1/3 " + marks;
}

TEST(Rle, EightBitExampleImage) {
    const bytes stream = img::rle(8).run(3, 5).eol().run(2, 7).eob().str();
    const test::phase1_result r = decode(8, 4, 2, stream);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, phase1_line(8, 4, 2, "."));  // one mark, for line 0
    EXPECT_EQ(r.rgb, scratch({{7, 7, K, K}, {5, 5, 5, K}}));
}

TEST(Rle, RunsAndAbsoluteRuns) {
    struct row {
        const char* what;
        int bits, width;
        bytes stream;
        std::vector<int> line;
    } rows[] = {
        {"RLE4 run alternates nibbles", 4, 5, img::rle(4).run(5, 0x12).str(),
         {1, 2, 1, 2, 1, K, K, K}},
        // 0,5 reads 4 data bytes: the run after it is decoded as a run.
        {"RLE4 absolute 5", 4, 8, img::rle(4).raw(bytes("\0\5\x12\x34\x50\0", 6)).run(1, 0x66).str(),
         {1, 2, 3, 4, 5, 6, K, K}},
        // 0,3 reads 4 bytes and uses the first three.
        {"RLE8 absolute 3", 8, 4, img::rle(8).raw(bytes("\0\3\1\2\3\xEE", 6)).run(1, 9).str(),
         {1, 2, 3, 9}},
        {"RLE8 run", 8, 4, img::rle(8).run(2, 200).run(1, 3).str(), {200, 200, 3, K}},
    };
    for (const row& r : rows) {
        const test::phase1_result res = decode(r.bits, r.width, 1, r.stream);
        EXPECT_EQ(res.status, 0) << r.what;
        EXPECT_EQ(res.rgb, scratch({r.line})) << r.what;
    }
}

// An absolute run of 255 pixels reads 256 bytes (RLE8) or 128 (RLE4); the
// run that follows lands on column 255.
TEST(Rle, LongestAbsoluteRuns) {
    for (int bits : {4, 8}) {
        std::vector<uint8_t> indexes;
        std::vector<int> line;
        const int mask = (1 << bits) - 1;
        for (int i = 0; i < 255; ++i) {
            indexes.push_back(static_cast<uint8_t>((i * 7 + 1) & mask));
            line.push_back((i * 7 + 1) & mask);
        }
        line.push_back(9);
        img::rle stream(bits);
        stream.absolute(indexes).run(1, bits == 4 ? 0x99 : 9);
        EXPECT_EQ(stream.str().size(), bits == 4 ? 2u + 128 + 2 : 2u + 256 + 2);
        const test::phase1_result r = decode(bits, 256, 1, stream.str());
        EXPECT_EQ(r.rgb, scratch({line})) << bits << " bits";
    }
}

TEST(Rle, DeltaMovesRightAndUp) {
    const bytes stream = img::rle(8).run(1, 1).delta(3, 1).run(1, 2).eob().str();
    const test::phase1_result r = decode(8, 8, 3, stream);
    EXPECT_EQ(r.rgb, scratch({blank(8), {K, K, K, K, 2, K, K, K}, {1, K, K, K, K, K, K, K}}));
}

// A run is cut at x_mag (not xsize); later runs on that line write nothing.
TEST(Rle, RunsAreClippedAtTheWorkingWidth) {
    const bytes stream = img::rle(8).run(10, 4).run(2, 5).eol().run(1, 6).str();
    const test::phase1_result r = decode(8, 6, 2, stream);
    EXPECT_EQ(r.rgb, scratch({{6, K, K, K, K, K, K, K}, {4, 4, 4, 4, 4, 4, 4, 4}}));
}

TEST(Rle, EndOfTheStream) {
    // No end-of-bitmap code: the end of the file ends the image quietly.
    test::phase1_result r = decode(8, 4, 2, img::rle(8).run(1, 3).str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rgb, scratch({blank(4), {3, K, K, K}}));
    // Only an end-of-bitmap code: black, although palette entry 0 is not.
    r = decode(4, 4, 2, img::rle(4).eob().run(4, 0x11).str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rgb, scratch({blank(4), blank(4)}));
    // An empty stream.
    r = decode(8, 4, 1, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rgb, scratch({blank(4)}));
}

// Marks come with end-of-line codes only: the bottom line gets none, and
// lines above the top get none either.
TEST(Rle, ProgressMarks) {
    struct row {
        int height, eols;
        bytes marks;
    } rows[] = {{9, 8, "."}, {17, 16, ".."}, {16, 100, ".."}, {600, 599, bytes(69, '.')}};
    for (const row& r : rows) {
        img::rle stream(8);
        for (int i = 0; i < r.eols; ++i) stream.eol();
        const test::phase1_result res = decode(8, 4, r.height, stream.str());
        EXPECT_EQ(res.out, phase1_line(8, 4, r.height, r.marks)) << r.height << " lines";
    }
}

// Positions outside the image drop their pixels, however far the stream
// carries them: nothing lands elsewhere in the scratch file.
TEST(Rle, HostileStreamsStayInsideTheImage) {
    img::rle past_top(8);
    for (int i = 0; i < 5; ++i) past_top.eol();
    past_top.run(4, 1).delta(0, 255).run(4, 2);
    EXPECT_EQ(decode(8, 4, 2, past_top.str()).rgb, scratch({blank(4), blank(4)}));

    // Deltas adding up to 65536 lines would bring a 16-bit line back to where
    // it started.
    img::rle deltas_top(4);
    deltas_top.run(1, 0x33);
    for (int i = 0; i < 257; ++i) deltas_top.delta(0, 255);
    deltas_top.delta(0, 1);
    deltas_top.run(4, 0x11).eol().run(4, 0x22);
    EXPECT_EQ(decode(4, 4, 2, deltas_top.str()).rgb, scratch({blank(4), {3, K, K, K}}));

    // Deltas adding up to 65536 columns: x never wraps back into the line.
    img::rle past_right(8);
    for (int i = 0; i < 257; ++i) past_right.delta(255, 0);
    past_right.delta(1, 0);
    past_right.run(4, 1).raw(bytes("\0\3\1\1\1\0", 6)).eol().run(2, 3);
    EXPECT_EQ(decode(8, 4, 2, past_right.str()).rgb, scratch({{3, 3, K, K}, blank(4)}));
}

// A read that delivers part of what it asks is obeyed, the missing bytes
// taken from what pbuf held before.
TEST(Rle, PartialReadsUseTheEarlierBytes) {
    // Code 1,7 leaves 7 in pbuf[1]; the lone byte 2 becomes the code 2,7.
    EXPECT_EQ(decode(8, 4, 1, img::rle(8).run(1, 7).raw("\2").str()).rgb,
              scratch({{7, 7, 7, K}}));
    // Absolute run 0,5 with 2 of its 6 bytes: the rest is pbuf's earlier
    // content, the palette area (entry 0: blue 0, green 255, red 0, 0; entry
    // 1: blue 2, ...): indexes 1, 2, 0, 0, 2.
    EXPECT_EQ(decode(8, 8, 1, bytes("\0\5\1\2", 4)).rgb, scratch({{1, 2, 0, 0, 2, K, K, K}}));
}

TEST(Rle, ReadFailuresOfDataBytes) {
    struct row {
        int bits;
        bytes stream;
        const char* code;
    } rows[] = {
        {8, bytes("\0\2", 2), msg::b24}, {4, bytes("\0\2", 2), msg::b18},
        {8, bytes("\0\5", 2), msg::b25}, {4, bytes("\0\5", 2), msg::b19},
    };
    for (const row& r : rows) {
        const test::phase1_result res = decode(r.bits, 4, 1, img::rle(r.bits).run(1, 1).str() + r.stream);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, phase1_line(r.bits, 4, 1, "") + cp932(r.code) + "\n") << r.code;
    }
}

TEST(Rle, PrefillWriteFailure) {
    for (int bits : {4, 8}) {
        test::sandbox box;
        box.write("src.bmp", rle_file(bits, 64, 64, img::rle(bits).eob().str()));
        test::run_options opt;
        opt.file_size_limit = 1000;  // the scratch file needs 12288 bytes
        const test::run_result r = test::run_tulve(box, {"src.bmp"}, opt);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(test::after_name_line(r.out, "src.bmp"),
                  phase1_line(bits, 64, 64, "") + cp932(bits == 4 ? msg::b15 : msg::b22) + "\n");
        EXPECT_EQ(box.files(), std::vector<std::string>{"src.bmp"});
    }
}

}  // namespace
