// The switches that change the MAG file, seen in the file itself: the comment
// from a memo file, and palette files replacing the built-in palettes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace {

namespace img = test::img;
using strings = std::vector<std::string>;

// A 24-bit picture of exact colours of `palette`: pixel i has entry
// indices[i].
test::bytes exact_picture(const std::vector<img::rgb>& palette, const std::vector<int>& indices,
                          int width, int height) {
    std::vector<uint32_t> px;
    for (std::size_t i = 0; i < static_cast<std::size_t>(width * height); ++i) {
        const img::rgb& c = palette[static_cast<std::size_t>(indices[i % indices.size()])];
        px.push_back(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
    }
    return img::bmp_picture(24, width, height, px);
}

std::string palette_file(const std::vector<img::rgb>& first16, const std::vector<img::rgb>& next16) {
    std::string s = "/ lines 1..16: the 16-colour palette, 17..32: the 8-colour palette\n";
    for (const auto* block : {&first16, &next16})
        for (const img::rgb& c : *block)
            s += std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "\n";
    return s;
}

// Runs a conversion to out.mag and decodes it.
test::decoded_mag convert(const test::sandbox& box, const strings& args) {
    strings all = {"in.bmp", "out.mag"};
    all.insert(all.end(), args.begin(), args.end());
    const test::run_result r = test::run_tulve(box, all);
    EXPECT_EQ(r.status, 0) << r.out;
    test::decoded_mag m = test::decode_mag(box.read("out.mag"));
    EXPECT_EQ(m.error, "");
    return m;
}

TEST(MemoSwitch, CommentOfTheMagFile) {
    test::sandbox box;
    box.write("in.bmp", exact_picture(img::target16(), {0, 15}, 8, 2));
    box.write("memo.txt", "Hello \x93\xE4\r\nsecond line\n");
    struct {
        strings args;
        std::string comment;
        std::size_t header_pos;
    } cases[] = {
        {{}, test::default_comment, 31 + test::default_comment.size()},
        {{"/M"}, " ", 32},
        {{"/Mmemo.txt"}, "  Hello \x93\xE4", 33 + 8},  // the text is taken byte for byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        const test::decoded_mag m = convert(box, c.args);
        EXPECT_EQ(m.comment, c.comment);
        EXPECT_EQ(m.header_pos, c.header_pos);
    }
}

TEST(PaletteSwitch, SixteenColoursFromTheFile) {
    // The built-in colours in reverse order: every pixel's index turns round.
    const std::vector<img::rgb> builtin = img::target16();
    const std::vector<img::rgb> reversed(builtin.rbegin(), builtin.rend());
    test::sandbox box;
    const std::vector<int> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    box.write("in.bmp", exact_picture(img::target16(), indices, 16, 3));
    box.write("pal.txt", palette_file(reversed, img::target8()));
    const test::decoded_mag m = convert(box, {"/Ppal.txt"});
    ASSERT_EQ(m.pixels.size(), 48u);
    for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(m.pixels[i], 15 - indices[i % 16]) << i;
    EXPECT_EQ(m.palette[0].r, 0xFF);  // the file's first line, stored as levels
    EXPECT_EQ(m.palette[15].g, 0x00);
}

// In 8-colour mode only lines 17..24 take part in the search; lines 25..32
// change the palette stored in the file and not one index.
TEST(PaletteSwitch, EightColourLines25To32OnlyChangeTheStoredPalette) {
    std::vector<img::rgb> upper = img::target8();
    std::vector<img::rgb> other = upper;
    for (std::size_t j = 8; j < 16; ++j) other[j] = {static_cast<uint8_t>(16 * j), 0x40, 0x22};
    test::sandbox box;
    // Some pixels have the colour of other's entry 9 exactly: a search that
    // looked past entry 7 would pick it there.
    std::vector<img::rgb> colours = img::target8();
    colours.push_back(other[9]);
    box.write("in.bmp", exact_picture(colours, {0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 7, 3}, 12, 5));
    box.write("same.txt", palette_file(img::target16(), upper));
    box.write("other.txt", palette_file(img::target16(), other));
    const test::decoded_mag a = convert(box, {"/8", "/Psame.txt"});
    const test::decoded_mag b = convert(box, {"/8", "/Pother.txt"});
    EXPECT_EQ(a.header.screen, 2);
    EXPECT_EQ(a.pixels, b.pixels);
    for (uint8_t index : b.pixels) EXPECT_LT(index, 8);
    for (std::size_t j = 0; j < 8; ++j) EXPECT_EQ(a.palette[j].r, b.palette[j].r) << j;
    EXPECT_EQ(b.palette[9].r, (16 * 9) | 0x0F);
    EXPECT_EQ(b.palette[9].g, 0x4F);
    EXPECT_EQ(a.palette[9].r, 0x00);
}

}  // namespace
