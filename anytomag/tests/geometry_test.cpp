// --pc98, --fit, --fill and --size, the kernels and the background, checked
// on the decoded MAG file.
#include <gtest/gtest.h>

#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

constexpr uint32_t black = 0x000000, white = 0xFFFFFF, red = 0xFF0000, green = 0x00FF00,
                   blue = 0x0000FF;

// Colours of the converter's 16-colour palette reduce without error.
constexpr uint32_t palette16[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                  0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                  0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
// As the MAG file stores them: every non-zero component with its low four bits set.
uint32_t stored(uint32_t c) {
    uint32_t s = 0;
    for (int shift : {16, 8, 0})
        if (const uint32_t v = (c >> shift) & 0xFF) s |= (v | 0x0F) << shift;
    return s;
}

mag_picture convert(const pixels& p, const std::vector<std::string>& options) {
    test::sandbox box, tmp;
    write_picture(box.path("in.png"), p);
    std::vector<std::string> args = options;
    args.push_back("in.png");
    const result r = run(box.dir(), args, environment(tmp.dir()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tmp.files().empty());
    return r.status == 0 ? decode(box.read("in.mag")) : mag_picture{"failed", 0, 0, {}};
}

// The lines [y0, y1) all of one colour.
bool rows_are(const mag_picture& m, int y0, int y1, uint32_t colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.at(x, y) != colour) return false;
    return true;
}

TEST(Geometry, Pc98FitsAndPadsWithBandsOfTheBackground) {
    struct band_case {
        std::vector<std::string> options;
        uint32_t band;
    };
    for (const band_case& c : {band_case{{"--pc98"}, black},
                               band_case{{"--pc98", "--background", "white"}, white},
                               band_case{{"--fit", "640x400", "--kernel", "linear"}, black}}) {
        SCOPED_TRACE(c.options.back());
        const mag_picture m = convert(filled(1000, 500, {0, 255, 0}), c.options);
        ASSERT_EQ(m.error, "");
        ASSERT_EQ(m.width, 640);
        ASSERT_EQ(m.height, 400);
        // 1000 x 500 scaled by 0.64 is 640 x 320: 40 lines of band above and below.
        EXPECT_TRUE(rows_are(m, 0, 40, c.band));
        EXPECT_TRUE(rows_are(m, 40, 360, green));
        EXPECT_TRUE(rows_are(m, 360, 400, c.band));
    }
}

// Red up to x 200, green to 800, blue beyond: covering 400 x 400 scales by
// 0.8 and keeps the middle 400 columns, all green.
TEST(Geometry, FillCoversAndCropsCentred) {
    pixels p = filled(1000, 500, {0, 255, 0});
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x)
            if (x < 200 || x >= 800) p.set(x, y, {uint8_t(x < 200 ? 255 : 0), 0, uint8_t(x < 200 ? 0 : 255)});
    for (const char* k : {"lanczos3", "cubic"}) {
        SCOPED_TRACE(k);
        const mag_picture m = convert(p, {"--fill", "400x400", "--kernel", k});
        ASSERT_EQ(m.error, "");
        ASSERT_EQ(m.width, 400);
        ASSERT_EQ(m.height, 400);
        EXPECT_TRUE(rows_are(m, 0, 400, green));
    }
}

TEST(Geometry, SizeScalesToExactlyTheBox) {
    const mag_picture m = convert(halves(1000, 500, {255, 0, 0}, {0, 0, 255}), {"--size", "300x100"});
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.width, 300);
    ASSERT_EQ(m.height, 100);
    for (int y = 0; y < 100; ++y) {
        EXPECT_EQ(m.at(10, y), red);
        EXPECT_EQ(m.at(140, y), red);
        EXPECT_EQ(m.at(160, y), blue);
        EXPECT_EQ(m.at(290, y), blue);
    }
}

// Pixel art: 80 x 50 scaled to 640 x 400 with nearest gives 8 x 8 blocks of
// each source pixel's colour.
TEST(Geometry, NearestKeepsPixelArtBlocks) {
    pixels p = filled(80, 50, {0, 0, 0});
    std::vector<uint32_t> source;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x) {
            const uint32_t c = palette16[(x * 7 + y * 3 + x * y) % 16];
            source.push_back(c);
            p.set(x, y, {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--pc98", "--kernel", "nearest", "--fixed-palette"},
          std::vector<std::string>{"--size", "640x400", "--kernel", "nearest", "--fixed-palette"}}) {
        SCOPED_TRACE(options.front());
        const mag_picture m = convert(p, options);
        ASSERT_EQ(m.error, "");
        ASSERT_EQ(m.width, 640);
        ASSERT_EQ(m.height, 400);
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                wrong += m.at(x, y) != stored(source[static_cast<std::size_t>(y / 8 * 80 + x / 8)]);
        EXPECT_EQ(wrong, 0);
    }
}

// Without --kernel an enlargement picks its kernel: pixel art (a sprite of a
// few flat colours) stays sharp, anything else is smoothed; the result line
// says which, and how to have the other.
TEST(Geometry, EnlargementPicksTheKernelAndSaysSo) {
    pixels sprite = filled(14, 25, {0, 0, 0});
    for (int y = 1; y < 24; ++y)
        for (int x = 1; x < 13; ++x) sprite.set(x, y, {uint8_t(y < 12 ? 255 : 0), 0, uint8_t(y < 12 ? 0 : 255)});
    struct kernel_case {
        const char* name;
        pixels picture;
        std::vector<std::string> options;
        const char* note;  // after the size in the result line; "" for none
        bool sharp;        // only the picture's own colours, in 16 x 16 blocks
    };
    const kernel_case cases[] = {
        {"pixel art", sprite, {"--pc98"}, ", enlarged sharp, as pixel art (--kernel lanczos3 smooths it)\n", true},
        {"pixel art, --size", sprite, {"--size", "140x250"}, ", enlarged sharp, as pixel art", true},
        {"pixel art, kernel given", sprite, {"--pc98", "--kernel", "lanczos3"}, "", false},
        {"a photograph", gradient(64, 40, 3), {"--pc98"},
         ", enlarged smoothly (--kernel nearest keeps pixels sharp)\n", false},
        {"made smaller", gradient(1280, 800, 3), {"--pc98"}, "", false},
    };
    for (const kernel_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box, tmp;
        write_picture(box.path("in.gif"), c.picture);
        std::vector<std::string> args = c.options;
        args.push_back("in.gif");
        const result r = run(box.dir(), args, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string line = r.out.substr(0, r.out.find('\n') + 1);
        if (*c.note) EXPECT_NE(line.find(std::string(" bytes)") + c.note), std::string::npos) << line;
        else EXPECT_EQ(line.substr(line.size() - 8), " bytes)\n");
        if (c.picture.width != 14) continue;
        const mag_picture m = decode(box.read("in.mag"));
        ASSERT_EQ(m.error, "");
        const int scale = m.height / 25, left = (m.width - 14 * scale) / 2;
        int off = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = left; x < left + 14 * scale; ++x) {
                const std::size_t i = 3 * static_cast<std::size_t>((y / scale) * 14 + (x - left) / scale);
                const uint32_t want = uint32_t(sprite.data[i]) << 16 | uint32_t(sprite.data[i + 1]) << 8 |
                                      sprite.data[i + 2];
                off += m.at(x, y) != want;
            }
        if (c.sharp) EXPECT_EQ(off, 0);
        else EXPECT_GT(off, 0);
    }
}

// A large JPEG is shrunk while it is decoded, and still turned upright: stored
// 2000 x 1200 with orientation 6, red on the left, it stands 1200 x 2000 and
// fits 640 x 400 as 240 x 400, red on top.
TEST(Geometry, LargeJpegShrunkAndTurned) {
    test::sandbox box, tmp;
    write_picture(box.path("big.jpg"), halves(2000, 1200, {255, 0, 0}, {0, 0, 255}), 6);
    const result r = run(box.dir(), {"--pc98", "big.jpg"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    const mag_picture m = decode(box.read("big.mag"));
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.width, 640);
    ASSERT_EQ(m.height, 400);
    for (int y = 0; y < 400; y += 10) {
        EXPECT_EQ(m.at(150, y), black);
        EXPECT_EQ(m.at(490, y), black);
    }
    for (int x = 210; x < 430; x += 10) {
        EXPECT_EQ(m.at(x, 20), red);
        EXPECT_EQ(m.at(x, 380), blue);
    }
}

// Without a geometry option a picture larger than the screen is fitted
// inside it, neither padded nor ever enlarged; --keep-size keeps every size.
TEST(Geometry, DefaultFitsLargerPicturesIntoTheScreen) {
    struct default_case {
        int width, height;
        std::vector<std::string> options;
        int mag_width, mag_height;  // tulve rounds the width up to a multiple of 4
    };
    const default_case cases[] = {
        {1000, 500, {}, 640, 320},
        {640, 427, {}, 600, 400},
        {2000, 4000, {}, 200, 400},
        {123, 45, {}, 124, 45},
        {640, 400, {}, 640, 400},
        {1000, 500, {"--keep-size"}, 1000, 500},
        {123, 45, {"--keep-size"}, 124, 45},
    };
    for (const default_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.options.size());
        const mag_picture m = convert(filled(c.width, c.height, {255, 0, 0}), c.options);
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.width, c.mag_width);
        EXPECT_EQ(m.height, c.mag_height);
        EXPECT_EQ(m.at(0, 0), red);
        EXPECT_EQ(m.at(m.width / 2, m.height - 1), red);
    }
}

// A picture beyond tulve's limits kept at its size is refused with the
// limit named.
TEST(Geometry, KeptSizeWithinTulvesLimits) {
    test::sandbox box, tmp;
    write_picture(box.path("wide.png"), filled(10921, 2, {0, 0, 0}));
    const result r = run(box.dir(), {"--keep-size", "wide.png"}, environment(tmp.dir()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("wide.png: the picture is 10921 x 2; tulve takes at most 10920 x 32767"),
              std::string::npos) << r.err;
    EXPECT_EQ(box.files(), std::vector<std::string>{"wide.png"});
    EXPECT_TRUE(tmp.files().empty());
}

}  // namespace
