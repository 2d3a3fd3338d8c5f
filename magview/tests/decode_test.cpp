// The decoder against the test suite's own MAG decoder (tests/support/
// mag_decode), which shares no code or table with it: on what tulve writes
// (every source depth, 8 colours, icons) and on files of the test suite's
// MAG writer that tulve never writes (256 colours, x0 and x1 inside a flag
// byte, y0 not 0, the bodies in another order, every screen-mode bit).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "magview.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"
#include "test_pictures/mag_write.h"

namespace {

using test::bytes;

magview::picture decode(const bytes& file, std::string& why) {
    magview::picture pic;
    why = magview::decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), pic);
    return pic;
}

// Both decoders read the same picture from `file`.
void expect_same(const bytes& file) {
    const test::decoded_mag m = test::decode_mag(file);
    ASSERT_EQ(m.error, "");
    std::string why;
    const magview::picture p = decode(file, why);
    ASSERT_EQ(why, "");
    EXPECT_EQ(p.machine, m.machine);
    EXPECT_EQ(p.user, file.substr(12, 18));
    EXPECT_EQ(p.comment, m.comment);
    EXPECT_EQ(p.x0, m.header.x_start);
    EXPECT_EQ(p.y0, m.header.y_start);
    EXPECT_EQ(p.x1, m.header.x_end);
    EXPECT_EQ(p.y1, m.header.y_end);
    EXPECT_EQ(p.screen_mode, m.header.screen);
    EXPECT_EQ(p.machine_code, m.header.machine);
    EXPECT_EQ(p.machine_flag, m.header.flags);
    ASSERT_EQ(p.width, static_cast<uint32_t>(m.width));
    ASSERT_EQ(p.height, static_cast<uint32_t>(m.height));
    ASSERT_EQ(p.palette.size(), m.palette.size());
    for (std::size_t j = 0; j < p.palette.size(); ++j) {
        EXPECT_EQ(p.palette[j][0], m.palette[j].r) << j;
        EXPECT_EQ(p.palette[j][1], m.palette[j].g) << j;
        EXPECT_EQ(p.palette[j][2], m.palette[j].b) << j;
    }
    EXPECT_EQ(p.pixels, m.pixels);
}

// Pictures of random palette indices, in runs so that references occur.
std::vector<uint32_t> random_picture(std::mt19937& rng, int w, int h, uint32_t colours) {
    std::vector<uint32_t> px(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < px.size();) {
        const auto v = static_cast<uint32_t>(rng() % colours);
        for (auto n = 1 + rng() % 12; n > 0 && i < px.size(); --n) px[i++] = v;
    }
    // Some lines repeat an earlier one, for the vertical references.
    for (int y = 1; y < h; ++y)
        if (rng() % 3 == 0) {
            const int from = y - 1 - static_cast<int>(rng() % static_cast<uint32_t>(std::min(y, 16)));
            std::copy_n(px.begin() + static_cast<long>(from) * w, w, px.begin() + static_cast<long>(y) * w);
        }
    return px;
}

TEST(MagviewDecode, TulveOutputsReadAsTheTestSuiteReadsThem) {
    std::mt19937 rng(11);
    const struct {
        const char* name;
        int bits;  // bitmap depth, or icon colour count
        bool icon, eight;
        int w, h;
    } cases[] = {
        {"PICT.BMP", 1, false, false, 1, 1},    {"PICT.BMP", 4, false, false, 10, 7},
        {"PICT.BMP", 8, false, false, 301, 53}, {"PICT.BMP", 24, false, false, 64, 40},
        {"PICT.BMP", 24, false, true, 77, 31},  {"PICT.BMP", 8, false, true, 8, 200},
        {"PICT.ICO", 2, true, false, 16, 16},   {"PICT.ICO", 16, true, false, 32, 32},
        {"PICT.ICO", 256, true, false, 48, 48}, {"PICT.ICO", 8, true, true, 24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bits) + (c.eight ? " /8 " : " ") +
                     std::to_string(c.w) + "x" + std::to_string(c.h));
        const uint32_t colours = c.icon ? static_cast<uint32_t>(c.bits) : c.bits == 24 ? 1u << 24 : 1u << c.bits;
        const auto px = random_picture(rng, c.w, c.h, colours);
        const auto palette = test::img::random_palette(rng);
        const bytes source = c.icon ? test::img::ico_picture(static_cast<uint16_t>(c.bits), c.w, c.h, px, palette)
                                    : test::img::bmp_picture(c.bits, c.w, c.h, px, palette);
        test::sandbox box;
        box.write(c.name, source);
        std::vector<std::string> args = {c.name};
        if (c.eight) args.push_back("/8");
        ASSERT_EQ(test::run_tulve(box, args).status, 0);
        expect_same(box.read("PICT.mag"));
    }
}

TEST(MagviewDecode, FilesTulveNeverWrites) {
    std::mt19937 rng(12);
    for (const test::mag_kind& c : test::kinds_tulve_never_writes) {
        SCOPED_TRACE(c.name);
        test::mag_fields f;
        f.screen_mode = c.screen_mode;
        f.x0 = c.x0, f.y0 = c.y0, f.x1 = c.x1, f.y1 = c.y1;
        f.order = c.order;
        f.gap = f.order == "abp" ? 0 : 5;
        f.references = c.references;
        f.padding = 1;
        const uint32_t colours = c.screen_mode & 0x80 ? 256 : 16;
        for (const auto& k : test::img::random_palette(rng))
            if (f.palette.size() < colours) f.palette.push_back({k.r, k.g, k.b});
        const int w = c.x1 - c.x0 + 1, h = c.y1 - c.y0 + 1;
        for (uint32_t v : random_picture(rng, w, h, colours)) f.pixels.push_back(static_cast<uint8_t>(v));
        const test::mag_file file = test::write_mag(f);
        expect_same(file.bytes);
        std::string why;
        EXPECT_EQ(decode(file.bytes, why).pixels, f.pixels);
    }
}

// The header bytes as they are: the machine code and flag passed on, and
// each screen-mode bit read alone (none, then each bit by itself).
TEST(MagviewDecode, MachineBytesAndEachScreenModeBit) {
    const struct {
        uint8_t mode;
        unsigned colors;
        bool lines200, colors8, digital;
    } cases[] = {
        {0x00, 16, false, false, false}, {0x01, 16, true, false, false},
        {0x02, 16, false, true, false},  {0x04, 16, false, false, true},
        {0x80, 256, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.mode});
        test::mag_fields f;
        f.screen_mode = c.mode;
        f.machine_code = 0x68;
        f.machine_flag = 0x5A;
        std::string why;
        const magview::picture p = decode(test::write_mag(f).bytes, why);
        ASSERT_EQ(why, "");
        EXPECT_EQ(p.machine_code, 0x68);
        EXPECT_EQ(p.machine_flag, 0x5A);
        EXPECT_EQ(p.screen_mode, c.mode);
        EXPECT_EQ(p.colors, c.colors);
        EXPECT_EQ(p.palette.size(), c.colors);
        EXPECT_EQ(p.lines200, c.lines200);
        EXPECT_EQ(p.colors8, c.colors8);
        EXPECT_EQ(p.digital, c.digital);
    }
}

}  // namespace

namespace {

// The colours a PC-98 shows: 4 bits a component in the 16- and 8-colour
// modes (the stored byte's top four times 17: tulve's 0x8F as 136, 0 as 0,
// 0xFF as 255), the stored bytes in the 256-colour mode.
TEST(MagviewShade, Pc98ColoursTakeTheTopFourBitsBelow256Colours) {
    const magview::palette stored = {{0x00, 0x8F, 0xFF}, {0xCF, 0x10, 0x1F}};
    const magview::palette shown = {{0, 136, 255}, {204, 17, 17}};
    EXPECT_EQ(magview::pc98_colours(stored), shown);
    for (const uint8_t mode : {uint8_t{0x00}, uint8_t{0x02}, uint8_t{0x80}}) {
        SCOPED_TRACE(int{mode});
        test::mag_fields f;
        f.screen_mode = mode;
        f.palette = stored;
        std::string why;
        const magview::picture p = decode(test::write_mag(f).bytes, why);
        ASSERT_EQ(why, "");
        magview::palette expected(p.palette.size());  // black after the first two
        const magview::palette& first = mode == 0x80 ? stored : shown;
        std::copy(first.begin(), first.end(), expected.begin());
        EXPECT_EQ(magview::pc98_colours(p), expected);
    }
}

}  // namespace
