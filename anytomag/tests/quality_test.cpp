// The quality measure's own inputs: a MAG file is read as a PC-98 shows it,
// whichever way it is handed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "magview.h"
#include "quality.h"
#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

TEST(Quality, AMagFileIsShownAsItsDecodedPicture) {
    test::sandbox box, tmp;
    write_picture(box.path("a.png"), gradient(48, 24, 3));
    const result r = run(box.dir(), {"a.png"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_file(box.path("a.mag"));
    magview::picture pic;
    ASSERT_EQ(magview::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pic), "");
    const vips::VImage from_file = quality::shown_file(box.path("a.mag")), decoded = quality::shown(pic);
    ASSERT_EQ(from_file.width(), decoded.width());
    ASSERT_EQ(from_file.height(), decoded.height());
    EXPECT_EQ((from_file - decoded).abs().max(), 0.0);
}

vips::VImage image_of(const pixels& p) {
    return vips::VImage::new_from_memory(const_cast<uint8_t*>(p.data.data()), p.data.size(), p.width, p.height, 3,
                                         VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A dither finer than one level still counts: columns of grey 100 and 101
// blur to about 100.5, half a level from a flat 100 (so about half of the
// difference a flat 101 makes), not to a whole level that hides it.
TEST(Quality, FractionsOfALevelAfterTheBlurCount) {
    start_vips();
    constexpr int side = 32;
    pixels stripes = filled(side, side, {100, 100, 100});
    for (int y = 0; y < side; ++y)
        for (int x = 1; x < side; x += 2) stripes.set(x, y, {101, 101, 101});
    const pixels flat = filled(side, side, {100, 100, 100}), one_up = filled(side, side, {101, 101, 101});
    const double level = quality::compare(image_of(flat), image_of(one_up)).delta_e;
    ASSERT_GT(level, 0.2);
    EXPECT_NEAR(quality::compare(image_of(flat), image_of(stripes)).delta_e, level / 2, level / 8);
}

// SSIM's constants are the usual ones, (0.01 L)^2 and (0.03 L)^2 for L* of
// range 100: against its flat mean, a picture of grey noise whose blurred
// variance is of the order of the second scores where they put it.
TEST(Quality, SsimAgainstAFlatPictureFollowsItsConstants) {
    start_vips();
    constexpr int side = 96;
    pixels noise = filled(side, side, {128, 128, 128});
    uint32_t state = 12345;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            state = state * 1664525u + 1013904223u;
            const auto v = static_cast<uint8_t>(84 + (state >> 24) % 89);  // 84..172, mean 128
            noise.set(x, y, {v, v, v});
        }
    const pixels flat = filled(side, side, {128, 128, 128});
    const quality::score s = quality::compare(image_of(noise), image_of(flat));
    // 0.54 with c2 = 9; 0.34 with 4, 0.68 with 16.
    EXPECT_NEAR(s.ssim, 0.54, 0.05);
}

}  // namespace
