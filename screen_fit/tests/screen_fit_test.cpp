// The geometry rule on a table of pictures and options, and the pixel-art
// measure on drawn pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "screen_fit.h"

namespace {

using screen_fit::mode;

// Each row names a mode, a box and a picture, then every field of the placement that place() must
// return, so a change to rounding or centring shows up as a mismatch in a particular field.
TEST(Place, EachModeOnATableOfSizes) {
    struct place_case {
        mode m;
        int box_w, box_h, w, h;
        // The rows fill these members by position, so reordering them silently changes what the
        // table means.
        int out_w, out_h, x, y, scaled_w, scaled_h;
        bool scaled, enlarged;
    };
    // Scaled sides round to nearest: 640x427 shrunk to 400 lines gives 640 * 400 / 427 = 599.5,
    // hence 600. A side never falls below 1, as 10000x2 shows. Offsets are half the difference
    // between box and scaled picture: 14x25 fitted is 224 wide, so x = (640 - 224) / 2 = 208, and
    // 101x100 filled is 634 tall, so y = (400 - 634) / 2 = -117.
    const place_case cases[] = {
        // The default: a picture within the screen is kept, a larger one
        // fitted inside it without padding.
        {mode::shrink, 640, 400, 320, 200, 320, 200, 0, 0, 320, 200, false, false},
        {mode::shrink, 640, 400, 640, 400, 640, 400, 0, 0, 640, 400, false, false},
        {mode::shrink, 640, 400, 14, 25, 14, 25, 0, 0, 14, 25, false, false},
        {mode::shrink, 640, 400, 640, 427, 600, 400, 0, 0, 600, 400, true, false},
        {mode::shrink, 640, 400, 4096, 4096, 400, 400, 0, 0, 400, 400, true, false},
        {mode::shrink, 640, 400, 10000, 2, 640, 1, 0, 0, 640, 1, true, false},
        {mode::keep, 640, 400, 4096, 4096, 4096, 4096, 0, 0, 4096, 4096, false, false},
        // Fit: padded to the box, centred, enlarged when smaller.
        {mode::fit, 640, 400, 1000, 500, 640, 400, 0, 40, 640, 320, true, false},
        {mode::fit, 640, 400, 14, 25, 640, 400, 208, 0, 224, 400, true, true},
        {mode::fit, 640, 400, 641, 400, 640, 400, 0, 0, 640, 399, true, false},
        {mode::fit, 640, 400, 640, 400, 640, 400, 0, 0, 640, 400, false, false},
        // Fill: covers the box, cropped centred.
        {mode::fill, 400, 400, 1000, 500, 400, 400, -200, 0, 800, 400, true, false},
        {mode::fill, 640, 400, 101, 100, 640, 400, 0, -117, 640, 634, true, true},
        // Size: exactly the box, either way.
        {mode::size, 300, 100, 1000, 500, 300, 100, 0, 0, 300, 100, true, false},
        {mode::size, 300, 600, 1000, 500, 300, 600, 0, 0, 300, 600, true, true},
    };
    for (const place_case& c : cases) {
        // The mode prints as its position in the enum, from 0 for keep to 4 for size.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.m) << " " << c.w << "x" << c.h);
        const screen_fit::placement p = screen_fit::place(c.m, c.box_w, c.box_h, c.w, c.h);
        EXPECT_EQ(p.width, c.out_w);
        EXPECT_EQ(p.height, c.out_h);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.scaled_width, c.scaled_w);
        EXPECT_EQ(p.scaled_height, c.scaled_h);
        EXPECT_EQ(p.scaled, c.scaled);
        EXPECT_EQ(p.enlarged, c.enlarged);
    }
}

// The monitor's 5:6 pixels: a 4:3 picture fills 640 x 400 with fit and fill
// alike, one of square pixels at 16:10 gets bars above and below; and the
// lines the monitor shows.
TEST(Place, OnTheMonitor) {
    struct monitor_case {
        mode m;
        int w, h;
        int x, y, scaled_w, scaled_h;
        bool scaled, enlarged;
    };
    // Widths are first stretched by 6/5: 1280x800 counts as 1536x800, so fit gives 800 * 640 /
    // 1536 = 333 lines with y = 33 (half of 67, rounded down), while fill gives 1536 * 400 / 800 =
    // 768 columns with x = -64.
    const monitor_case cases[] = {
        {mode::fill, 800, 600, 0, 0, 640, 400, true, false},
        {mode::fit, 800, 600, 0, 0, 640, 400, true, false},
        {mode::fit, 640, 480, 0, 0, 640, 400, true, false},
        {mode::fit, 1280, 800, 0, 33, 640, 333, true, false},
        {mode::fill, 1280, 800, -64, 0, 768, 400, true, false},
        {mode::fit, 320, 240, 0, 0, 640, 400, true, true},
        {mode::shrink, 500, 300, 0, 0, 600, 300, true, false},
        {mode::size, 100, 100, 0, 0, 640, 400, true, true},
    };
    for (const monitor_case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.m) << " " << c.w << "x" << c.h);
        const screen_fit::placement p = screen_fit::place_on_monitor(c.m, 640, 400, c.w, c.h);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.scaled_width, c.scaled_w);
        EXPECT_EQ(p.scaled_height, c.scaled_h);
        EXPECT_EQ(p.scaled, c.scaled);
        EXPECT_EQ(p.enlarged, c.enlarged);
    }
    // The factor 6/5 turns 640 into 768 and 5 into 6; 1 gives 1.2 and stays 1. With 200 lines the
    // doubling comes on top: 200 * 2 * 6 / 5 = 480.
    EXPECT_EQ(screen_fit::monitor_width(640), 768);
    EXPECT_EQ(screen_fit::monitor_width(1), 1);
    EXPECT_EQ(screen_fit::monitor_height(400, false), 480);
    EXPECT_EQ(screen_fit::monitor_height(200, true), 480);
    EXPECT_EQ(screen_fit::monitor_height(5, false), 6);
    EXPECT_EQ(screen_fit::monitor_height(1, false), 1);
}

// Never larger than the screen and never enlarged, whatever the shape.
TEST(Place, ShrinkStaysWithinTheScreen) {
    // Steps of 37 and 41 mix narrow, flat, small and large pictures without trying every size.
    for (int w = 1; w <= 2000; w += 37)
        for (int h = 1; h <= 2000; h += 41) {
            const screen_fit::placement p = screen_fit::place(mode::shrink, 640, 400, w, h);
            ASSERT_LE(p.width, 640) << w << "x" << h;
            ASSERT_LE(p.height, 400) << w << "x" << h;
            ASSERT_FALSE(p.enlarged) << w << "x" << h;
            // A picture that was scaled must touch at least one side of the box; this catches one
            // shrunk further than needed, which the upper limits alone would let through.
            ASSERT_TRUE(p.width == 640 || p.height == 400 || !p.scaled) << w << "x" << h;
        }
}

// Builds the buffer pixel_art() reads: three bytes a pixel, top row first. The plain function
// pointer accepts only lambdas that capture nothing.
std::vector<uint8_t> drawn(int w, int h, uint32_t (*colour)(int x, int y)) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            // The casts keep the low 8 bits, so 0xFF8040 is stored as FF, 80, 40.
            rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    return rgb;
}

TEST(PixelArt, FlatFewColoursOnlyAreArt) {
    struct art_case {
        const char* name;
        uint32_t (*colour)(int x, int y);
        bool art;
    };
    // The rows probe both limits at 14x25. The blocks use exactly 16 colours, since x / 2 + y / 2
    // runs from 0 to 18. The gradient has 350 different colours, more than 256. The dither has no
    // two adjacent pixels alike, yet two colours are few enough.
    const art_case cases[] = {
        {"sprite: outline and flat fills",
         [](int x, int y) -> uint32_t {
             // Columns 0 and 13 and rows 0 and 24 are the outline, which ties this row to the
             // 14x25 size used below.
             return x == 0 || y == 0 || x == 13 || y == 24 ? 0x000000 : y < 12 ? 0xFF8040 : 0x2040C0;
         }, true},
        {"16 colours in blocks of 2",
         [](int x, int y) -> uint32_t { return static_cast<uint32_t>((x / 2 + y / 2) % 16) * 0x101010; }, true},
        {"a smooth gradient of many colours",
         [](int x, int y) -> uint32_t { return static_cast<uint32_t>(x * 9) << 16 | static_cast<uint32_t>(y * 5) << 8; },
         false},
        {"a photograph's 256 colours: neighbours differ",
         [](int x, int y) -> uint32_t {
             // The product wraps at 32 bits and its top byte becomes a grey level, so there are at
             // most 256 colours but they jump between neighbours.
             return (static_cast<uint32_t>(x * 31 + y * 17) * 2654435761u >> 24) * 0x010101;
         }, false},
        {"two colours, dithered: sharp too",
         [](int x, int y) -> uint32_t { return (x + y) % 2 ? 0xFFFFFF : 0x000000; }, true},
    };
    for (const art_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rgb = drawn(14, 25, c.colour);
        EXPECT_EQ(screen_fit::pixel_art(rgb.data(), 14, 25), c.art);
    }
}

}  // namespace
