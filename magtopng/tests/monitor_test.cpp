// --monitor from outside: the monitor's shape for 400- and 200-line
// pictures of 16 and 256 colours, the colours it resamples between, and
// the options it does not go with.
#include <gtest/gtest.h>

#include <cstdlib>

#include "png_read.h"
#include "run.h"
#include "test_pictures/mag_write.h"

namespace {

// Stripes of four lines, black and white alternately, on a grey palette:
// the resampling shows between them.
test::mag_fields striped(uint8_t mode, uint16_t width, uint16_t height) {
    test::mag_fields f;
    f.screen_mode = mode;
    f.x1 = static_cast<uint16_t>(width - 1);
    f.y1 = static_cast<uint16_t>(height - 1);
    const std::size_t entries = mode & 0x80 ? 256 : 16;
    for (std::size_t j = 0; j < entries; ++j) f.palette.push_back({0, 0, 0});
    f.palette[1] = {0xFF, 0xFF, 0xFF};
    f.palette[2] = {0x8F, 0x2F, 0x00};  // shows as 136, 34, 0 (16 colours)
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) f.pixels.push_back(static_cast<uint8_t>(x < 8 ? 2 : y / 4 % 2));
    return f;
}

TEST(MagtopngMonitor, TheMonitorsShapeForEveryMode) {
    const struct {
        const char* name;
        uint8_t mode;
        uint16_t width, height;
        uint32_t shown_height;
        uint8_t shown_red;  // of palette entry 2
    } cases[] = {
        {"400 lines", 0x00, 640, 400, 480, 136},
        {"200 lines", 0x01, 640, 200, 480, 136},
        {"256 colours", 0x80, 64, 40, 48, 0x8F},
        {"256 colours, 200 lines", 0x81, 32, 5, 12, 0x8F},
        {"one line", 0x00, 16, 1, 1, 136},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box;
        box.write("a.mag", test::write_mag(striped(c.mode, c.width, c.height)).bytes);
        const mtest::result r = mtest::run_magtopng(box, {"--monitor", "a.mag"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const mtest::png_picture p = mtest::read_png(box.read("a.mag.png"));
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.width, c.width);
        ASSERT_EQ(p.height, c.shown_height);
        ASSERT_EQ(p.rgb.size(), 3u * p.width * p.height);
        auto at = [&](uint32_t x, uint32_t y, int k) { return p.rgb[3 * (y * p.width + x) + static_cast<uint32_t>(k)]; };
        // The flat band keeps its colour as shown, all the way down.
        for (uint32_t y = 0; y < p.height; ++y) {
            EXPECT_EQ(at(3, y, 0), c.shown_red) << y;
            EXPECT_EQ(at(3, y, 2), 0) << y;
        }
        // The stripes: black at the top, white further down, and lines of
        // grey between them where the lines are resampled.
        if (c.height >= 8) {
            EXPECT_EQ(at(20, 0, 1), 0);
            bool grey = false;
            for (uint32_t y = 0; y < p.height; ++y) grey = grey || (at(20, y, 1) > 20 && at(20, y, 1) < 235);
            EXPECT_TRUE(grey);
        }
    }
}

TEST(MagtopngMonitor, StoredColoursAndOptionsItDoesNotGoWith) {
    test::sandbox box;
    box.write("a.mag", test::write_mag(striped(0x00, 16, 8)).bytes);
    mtest::result r = mtest::run_magtopng(box, {"--monitor", "--stored-colors", "a.mag"});
    ASSERT_EQ(r.status, 0) << r.err;
    const mtest::png_picture p = mtest::read_png(box.read("a.mag.png"));
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.rgb[0], 0x8F);
    EXPECT_EQ(p.rgb[1], 0x2F);

    test::sandbox other;
    other.write("a.mag", box.read("a.mag"));
    r = mtest::run_magtopng(other, {"--monitor", "--aspect", "a.mag"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--aspect and --monitor"), std::string::npos) << r.err;
    EXPECT_EQ(other.files(), std::vector<std::string>{"a.mag"});
}

}  // namespace
