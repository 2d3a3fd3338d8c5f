// The geometry step, the buffer requests of alloc and their release by level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/platform.h"
#include "readers/messages.h"
#include "readers/limits.h"
#include "readers/readers.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "support/phase1.h"

namespace {

using test::bytes;
namespace img = test::img;

// A snapshot of the six values the geometry step leaves in the globals of readers, so that a table
// row can state them together and one comparison covers them all. The rows and current() fill it
// by position, so a change in the order of the members must be made in all of those places too.
struct geometry {
    int x_mag, x_mag3, x_pix, x_pixh, readsize, rgbsize;
    bool operator==(const geometry& o) const {
        return x_mag == o.x_mag && x_mag3 == o.x_mag3 && x_pix == o.x_pix && x_pixh == o.x_pixh &&
               readsize == o.readsize && rgbsize == o.rgbsize;
    }
};
// Googletest finds this operator by argument lookup and prints both sides of a failed comparison
// with it, in member order.
std::ostream& operator<<(std::ostream& os, const geometry& g) {
    return os << g.x_mag << ' ' << g.x_mag3 << ' ' << g.x_pix << ' ' << g.x_pixh << ' '
              << g.readsize << ' ' << g.rgbsize;
}

geometry current() {
    using namespace readers;
    return {x_mag, x_mag3, x_pix, x_pixh, readsize, rgbsize};
}

// Inputs of the steps below. platform::main_entry passes a step nothing but argc and argv, so the
// tests set these before the call.
int16_t step_bits, step_width;
uint16_t step_color;
// Runs as the program body under platform::main_entry. The reset comes first so that it cannot
// undo the inputs, and width and depth must be set before geometry_bmp derives the rest from them.
void bmp_step(int, char**) {
    readers::reset();
    readers::xsize = step_width;
    readers::bit = step_bits;
    readers::geometry_bmp();
}
// As bmp_step, but an icon gives its colour count where a bitmap gives its depth.
void icon_step(int, char**) {
    readers::reset();
    readers::xsize = step_width;
    readers::color = step_color;
    readers::geometry_icon();
}

TEST(Geometry, WorkedTableOfTheBitmapRule) {
    struct row {
        int xsize, x_mag, x_mag3, x_pix, x_pixh;
        // Readsize is the packed row rounded up to 4 bytes: width 13 at 24 bits takes 39 bytes, so
        // 40. Rgbsize is three bytes a pixel, with the width rounded up to 32 pixels at 1 bit, 8
        // at 4 bits and 4 otherwise: width 100 gives 128 * 3 = 384, 104 * 3 = 312 and 100 * 3 =
        // 300.
        int sizes[4][2];  // readsize / rgbsize for 1, 4, 8, 24 bits
    } rows[] = {
        {1, 4, 12, 2, 1, {{4, 96}, {4, 24}, {4, 12}, {4, 12}}},
        {5, 8, 24, 2, 1, {{4, 96}, {4, 24}, {8, 24}, {16, 24}}},
        {13, 16, 48, 4, 2, {{4, 96}, {8, 48}, {16, 48}, {40, 48}}},
        {100, 100, 300, 26, 13, {{16, 384}, {52, 312}, {100, 300}, {300, 300}}},
        {640, 640, 1920, 160, 80, {{80, 1920}, {320, 1920}, {640, 1920}, {1920, 1920}}},
    };
    const int16_t depths[] = {1, 4, 8, 24};
    for (const row& r : rows) {
        for (int d = 0; d < 4; ++d) {
            step_width = static_cast<int16_t>(r.xsize);
            step_bits = depths[d];
            ASSERT_EQ(platform::main_entry(0, nullptr, bmp_step), 0);
            EXPECT_EQ(current(), (geometry{r.x_mag, r.x_mag3, r.x_pix, r.x_pixh, r.sizes[d][0],
                                           r.sizes[d][1]}))
                << "width " << r.xsize << ", " << depths[d] << " bits";
        }
    }
}

// Eight colours give the same row sizes as sixteen: width 32 at half a byte a pixel reads 16
// bytes. Two colours pack eight pixels to a byte, so width 16 needs 2 bytes, padded to 4. Width 0
// gives zeros throughout and is no error at this stage.
TEST(Geometry, IconRowSizesByColourCountAndBitmapRuleForTheWidth) {
    struct row {
        int width, colors;
        geometry g;
    } rows[] = {
        {32, 16, {32, 96, 8, 4, 16, 96}},
        {32, 8, {32, 96, 8, 4, 16, 96}},
        {32, 2, {32, 96, 8, 4, 4, 96}},
        {32, 256, {32, 96, 8, 4, 32, 96}},
        {16, 2, {16, 48, 4, 2, 4, 96}},
        // Not a multiple of 8: the working width is rounded as for bitmaps so
        // that 4 * x_pix covers the image and x_pix is even.
        {10, 2, {12, 36, 4, 2, 4, 96}},
        {20, 16, {20, 60, 6, 3, 12, 72}},
        {255, 256, {256, 768, 64, 32, 256, 768}},
        {0, 16, {0, 0, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        step_width = static_cast<int16_t>(r.width);
        step_color = static_cast<uint16_t>(r.colors);
        ASSERT_EQ(platform::main_entry(0, nullptr, icon_step), 0);
        EXPECT_EQ(current(), r.g) << "width " << r.width << ", " << r.colors << " colours";
    }
}

// Images are refused where a geometry value would leave the 16-bit range,
// and decoded at full size just below.
TEST(Geometry, SizesBeyondSixteenBitsAreRefused) {
    // The bound is 32767. Width 10921 is worked as 10924, and 10924 * 3 = 32772 is too much. At 1
    // bit rgbsize decides earlier, because its width is rounded up to 32 pixels: 10913 becomes
    // 10944, and 10944 * 3 = 32832.
    struct row {
        int bits, width;
        bool fits;
    } rows[] = {
        {24, 10920, true},   // x_mag3 32760
        {24, 10921, false},  // x_mag3 32772
        {8, 10920, true},
        {8, 10921, false},
        {1, 10912, true},    // rgbsize 32736
        {1, 10913, false},   // rgbsize 32832
        {4, 10920, true},    // rgbsize 32760
    };
    for (const row& r : rows) {
        const bytes file = img::bmp_picture(r.bits, r.width, 1, {});
        const test::phase1_result res = test::run_phase1(file);
        const bytes attributes = test::bmp_attributes(true, r.bits, r.width, 1, r.bits == 24 ? 0 : 1 << r.bits);
        if (r.fits) {
            EXPECT_EQ(res.status, 0) << r.bits << " bits, width " << r.width;
            // One row of three bytes a pixel at the width rounded up to a multiple of 4, without
            // the wider rounding that rgbsize has at 1 and 4 bits.
            EXPECT_EQ(res.rgb.size(), static_cast<std::size_t>((r.width + 3) / 4 * 4 * 3));
        } else {
            EXPECT_EQ(res.status, 1);
            // The attribute line is printed before this refusal, unlike that of Windows fields
            // that do not fit 16 bits.
            EXPECT_EQ(res.out, attributes + test::cp932(readers::msg::too_large) + "\n")
                << r.bits << " bits, width " << r.width;
        }
    }
}

// The limits that anytomag takes from tulve's header are where tulve itself
// refuses a 24-bit bitmap.
TEST(Geometry, TheSharedLimitsAreWhereTulveRefuses) {
    // The literals pin the limits themselves; the rows below are built from the constants and
    // would move along with them.
    EXPECT_EQ(readers::max_width_24, 10920);
    EXPECT_EQ(readers::max_height, 32767);
    struct row {
        int32_t width, height;
        bool fits;
    } rows[] = {
        {readers::max_width_24, 1, true},
        {readers::max_width_24 + 1, 1, false},
        {4, readers::max_height, true},
        {4, readers::max_height + 1, false},
    };
    for (const row& r : rows) {
        img::bmp_fields s;
        s.bits = 24;
        s.width = r.width;
        s.height = r.height;
        // Pixel data is supplied in full even for the sizes to be refused, so a refusal cannot
        // come from a file that ends early.
        s.data = bytes(static_cast<std::size_t>(readers::working_width(r.width)) * 3 * static_cast<std::size_t>(r.height), '\0');
        const test::phase1_result res = test::run_phase1(img::bmp(s));
        EXPECT_EQ(res.status, r.fits ? 0 : 1) << r.width << " x " << r.height;
        if (!r.fits) {
            EXPECT_NE(res.out.find(test::cp932(readers::msg::too_large)), std::string::npos);
        }
    }
}

// A Windows width or height beyond 16 bits is refused before the attribute
// line could show it cut down, with /A too.
TEST(Geometry, WindowsFieldsBeyondSixteenBitsAreRefusedBeforeTheAttributes) {
    // Cut to 16 bits, several of these would look like ordinary sizes: 65540 becomes 4, 65538
    // becomes 2 and -32769 becomes 32767.
    struct row {
        int32_t width, height;
    } rows[] = {{65536 + 4, 2}, {4, 65536 + 2}, {40000, 1}, {4, -40000}, {-32769, 1}};
    for (const row& r : rows) {
        for (bool view : {false, true}) {
            img::bmp_fields s;
            s.width = r.width;
            s.height = r.height;
            s.data = bytes(64, '\0');
            test::phase1_options o;
            o.view = view;
            const test::phase1_result res = test::run_phase1(img::bmp(s), o);
            EXPECT_EQ(res.status, 1);
            EXPECT_EQ(res.out, test::cp932(std::string(readers::msg::windows_type) +
                                           readers::msg::too_large + "\n"))
                << r.width << " x " << r.height;
        }
    }
}

// Each of the ten requests fails with its own message; whatever was obtained
// before it is released again by the run itself, so that runs in one process
// hold nothing after a failure.
TEST(Alloc, EachRequestFailsWithItsMessage) {
    const bytes file = img::bmp_picture(8, 4, 2, {});
    const bytes attributes = test::bmp_attributes(true, 8, 4, 2, 256);
    for (int k = 0; k < 10; ++k) {
        test::phase1_options o;
        // The first k requests succeed and the next one fails, so k is also the index of the
        // expected message.
        o.fail_allocation_after = k;
        const test::phase1_result res = test::run_phase1(file, o);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, attributes + test::cp932(readers::msg::a[k]) + "\n") << "request " << k;
        EXPECT_EQ(res.held, std::vector<std::string>{}) << "request " << k;
    }
}

TEST(Alloc, ZeroOrNegativeSizesFailTheirRequest) {
    struct row {
        int width, height;
        int request;
    } rows[] = {{0, 2, 0}, {4, 0, 1}, {4, -2, 1}, {-5, 2, 0}};
    // A width of 0 or less already stops request 0. The height first matters in request 1, so a
    // bad height fails there, with the first buffer already obtained.
    for (const row& r : rows) {
        img::bmp_fields s;
        s.bits = 24;
        s.width = r.width;
        s.height = r.height;
        s.data = bytes(64, '\0');
        const test::phase1_result res = test::run_phase1(img::bmp(s));
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, test::bmp_attributes(true, 24, r.width, r.height, 0) +
                               test::cp932(readers::msg::a[r.request]) + "\n")
            << r.width << " x " << r.height;
    }
}

// Leaves all ten buffers held when it returns, so that the test can release them itself. The sizes
// must be set and the geometry worked out before alloc.
void obtain_all(int, char**) {
    readers::reset();
    readers::xsize = 16;
    readers::ysize = 4;
    readers::bit = 8;
    readers::geometry_bmp();
    readers::alloc();
}

TEST(Alloc, ReleaseFollowsTheCleanupLevels) {
    // The lowest level that releases each buffer, in the order of alloc.
    const int thresholds[10] = {1, 4, 5, 6, 7, 9, 10, 11, 12, 13};
    for (int level : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20}) {
        // Every level starts from a full set of buffers, since the pass before it ended with none.
        ASSERT_EQ(platform::main_entry(0, nullptr, obtain_all), 0);
        readers::release(static_cast<int16_t>(level));
        const void* buffers[10] = {readers::rgb,  readers::b_mag,   readers::fbuf,
                                   readers::b_flg, readers::b_flg_a, readers::readbuf,
                                   readers::eyr,  readers::eyg,     readers::eyb,
                                   readers::sqr};
        // Checks both directions: a buffer at or below the level must be gone and its pointer
        // null, and one above it must still be there.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(buffers[i] == nullptr, level >= thresholds[i])
                << "buffer " << i << " at level " << level;
        // Frees what the level under test kept. After a high level nothing is left, so release has
        // to accept buffers that are already gone.
        readers::release(driver::level_all);
    }
}

}  // namespace
