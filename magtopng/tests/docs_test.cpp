// The pictures in docs/ that the README shows: the three MAG conversions are
// what tulve makes of the sample today, as tools/make_docs.sh has magtopng
// write them (in the colours a PC-98 shows), and docs/sample.png is the
// sample bitmap itself.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "png_read.h"
#include "support/harness.h"
#include "test_pictures/mag_decode.h"

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error, so callers test what they decode from it.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

const std::string source_dir = TULVE_SOURCE_DIR;
const char* const regenerate = "docs/ is out of date: run sh tools/make_docs.sh";

TEST(MagtopngDocs, PicturesShowWhatTheProgramMakes) {
    // Each name serves twice: as the MAG file tulve is told to write in the sandbox and as the PNG
    // of the same name in docs/.
    const struct {
        const char* name;
        std::vector<std::string> switches;
    } cases[] = {{"sample-16", {}}, {"sample-8", {"/8"}}, {"sample-g", {"/G"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box;
        box.write("sample.bmp", read_file(source_dir + "/samples/sample.bmp"));
        std::vector<std::string> args = {"sample.bmp", std::string(c.name) + ".mag"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        test::run_options env;
        env.env = {"MACHINE=PC98", "USER=docs"};
        ASSERT_EQ(test::run_tulve(box, args, env).status, 0);
        const test::decoded_mag m = test::decode_mag(box.read(std::string(c.name) + ".mag"));
        ASSERT_EQ(m.error, "");
        const mtest::png_picture p = mtest::read_png(read_file(source_dir + "/docs/" + c.name + ".png"));
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.width, 320u) << regenerate;
        ASSERT_EQ(p.height, 200u) << regenerate;
        EXPECT_EQ(p.bit_depth, 4);
        // Must stop the test here on a mismatch, since the loop below indexes the PNG's palette up
        // to entry 15.
        ASSERT_EQ(p.palette.size(), 16u);
        for (std::size_t j = 0; j < 16; ++j) {
            // The top four bits of each stored byte, times 17.
            std::array<uint8_t, 3> want = {m.palette[j].r, m.palette[j].g, m.palette[j].b};
            // For example 0x8F gives 8 * 17 = 136 and 0xF0 gives 15 * 17 = 255, so the results
            // span the full 0 to 255.
            for (uint8_t& v : want) v = static_cast<uint8_t>((v >> 4) * 17);
            EXPECT_EQ(p.palette[j], want) << regenerate;
        }
        EXPECT_EQ(p.indices, m.pixels) << regenerate;
        const mtest::png_text* comment = p.text("Comment");
        ASSERT_NE(comment, nullptr);
        EXPECT_EQ(comment->text, m.comment);
    }
}

// No program runs here: both files come from the source tree, and colour type 2 means RGB samples,
// so bytes are compared without a palette.
TEST(MagtopngDocs, SourcePictureIsTheSampleBitmap) {
    // The bitmap's rows: bottom line first, blue, green, red.
    const std::string bmp = read_file(source_dir + "/samples/sample.bmp");
    const mtest::png_picture p = mtest::read_png(read_file(source_dir + "/docs/sample.png"));
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.color_type, 2);
    ASSERT_EQ(p.width, 320u);
    ASSERT_EQ(p.height, 200u);
    ASSERT_EQ(p.rgb.size(), std::size_t{320 * 200 * 3});
    // The pixel data's offset, low byte first: 0x36 0x00 gives 54. Two bytes do for offsets below
    // 65,536. The casts to uint8_t come first because a signed char of 0x80 or more would spread
    // its sign into the upper bits.
    const std::size_t start = static_cast<uint8_t>(bmp[10]) | static_cast<std::size_t>(static_cast<uint8_t>(bmp[11])) << 8;
    long differ = 0;
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x)
            for (std::size_t k = 0; k < 3; ++k)
                differ += p.rgb[(y * 320 + x) * 3 + k] != static_cast<uint8_t>(bmp[start + (199 - y) * 960 + 3 * x + 2 - k]);
    EXPECT_EQ(differ, 0);
}

}  // namespace
