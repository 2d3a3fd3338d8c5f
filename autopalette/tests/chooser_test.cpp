// The chooser's parts against what they must agree with: CIEDE2000 against
// its published test pairs, the measure against values worked out once,
// the fixed palettes and the error diffusion against tulve itself, the
// shared palette, the error contract and the first look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "autopalette.h"
#include "internal.h"
#include "magview.h"
#include "messages.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace {

using autopalette::colour;
namespace img = test::img;

// Sharma, Wu and Dalal (2005), the test data of their CIEDE2000 paper:
// L*a*b* of the two colours and the difference.
struct pair {
    float lab1[3], lab2[3];
    double delta_e;
};
constexpr pair sharma[] = {
    {{50.0000f, 2.6772f, -79.7751f}, {50.0000f, 0.0000f, -82.7485f}, 2.0425},
    {{50.0000f, 3.1571f, -77.2803f}, {50.0000f, 0.0000f, -82.7485f}, 2.8615},
    {{50.0000f, 2.8361f, -74.0200f}, {50.0000f, 0.0000f, -82.7485f}, 3.4412},
    {{50.0000f, -1.3802f, -84.2814f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},
    {{50.0000f, -1.1848f, -84.8006f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},
    {{50.0000f, -0.9009f, -85.5211f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},
    {{50.0000f, 0.0000f, 0.0000f}, {50.0000f, -1.0000f, 2.0000f}, 2.3669},
    {{50.0000f, -1.0000f, 2.0000f}, {50.0000f, 0.0000f, 0.0000f}, 2.3669},
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0009f}, 7.1792},
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0010f}, 7.1792},
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0011f}, 7.2195},
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0012f}, 7.2195},
    {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0009f, -2.4900f}, 4.8045},
    {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0010f, -2.4900f}, 4.8045},
    {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0011f, -2.4900f}, 4.7461},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 0.0000f, -2.5000f}, 4.3065},
    {{50.0000f, 2.5000f, 0.0000f}, {73.0000f, 25.0000f, -18.0000f}, 27.1492},
    {{50.0000f, 2.5000f, 0.0000f}, {61.0000f, -5.0000f, 29.0000f}, 22.8977},
    {{50.0000f, 2.5000f, 0.0000f}, {56.0000f, -27.0000f, -3.0000f}, 31.9030},
    {{50.0000f, 2.5000f, 0.0000f}, {58.0000f, 24.0000f, 15.0000f}, 19.4535},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.1736f, 0.5854f}, 1.0000},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.2972f, 0.0000f}, 1.0000},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 1.8634f, 0.5757f}, 1.0000},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.2592f, 0.3350f}, 1.0000},
    {{60.2574f, -34.0099f, 36.2677f}, {60.4626f, -34.1751f, 39.4387f}, 1.2644},
    {{63.0109f, -31.0961f, -5.8663f}, {62.8187f, -29.7946f, -4.0864f}, 1.2630},
    {{61.2901f, 3.7196f, -5.3901f}, {61.4292f, 2.2480f, -4.9620f}, 1.8731},
    {{35.0831f, -44.1164f, 3.7933f}, {35.0232f, -40.0716f, 1.5901f}, 1.8645},
    {{22.7233f, 20.0904f, -46.6940f}, {23.0331f, 14.9730f, -42.5619f}, 2.0373},
    {{36.4612f, 47.8580f, 18.3852f}, {36.2715f, 50.5065f, 21.2231f}, 1.4146},
    {{90.8027f, -2.0831f, 1.4410f}, {91.1528f, -1.6435f, 0.0447f}, 1.4441},
    {{90.9257f, -0.5406f, -0.9208f}, {88.6381f, -0.8985f, -0.7239f}, 1.5381},
    {{6.7747f, -0.2908f, -2.4247f}, {5.8714f, -0.0985f, -2.2286f}, 0.6377},
    {{2.0776f, 0.0795f, -1.1350f}, {0.9033f, -0.0636f, -0.5514f}, 0.9082},
};

TEST(Ciede2000, PublishedTestPairs) {
    int n = 0;
    for (const pair& p : sharma) {
        SCOPED_TRACE(++n);
        EXPECT_NEAR(autopalette::detail::ciede2000(p.lab1, p.lab2), p.delta_e, 2e-4);
        EXPECT_NEAR(autopalette::detail::ciede2000(p.lab2, p.lab1), p.delta_e, 2e-4);
    }
}

// sRGB to Lab at the ends and in between (D65; the values of the usual
// formulas, to the precision of the tables).
TEST(Ciede2000, LabOfSrgb) {
    const struct {
        float rgb[3];
        float lab[3];
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{255, 255, 255}, {100, 0, 0}},
        {{255, 0, 0}, {53.24f, 80.09f, 67.20f}},
        {{0, 0, 255}, {32.30f, 79.19f, -107.86f}},
        {{128, 128, 128}, {53.59f, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<float> px(c.rgb, c.rgb + 3);
        autopalette::detail::lab_in_place(px);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(px[i], c.lab[i], 0.05) << c.rgb[0] << " " << i;
    }
}

// A photo-like picture made in code: gradients and noise.
std::vector<uint8_t> photo(int w, int h) {
    std::vector<uint8_t> rgb;
    uint32_t seed = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 27) - 16;
            const int v[3] = {30 + 200 * x / w + noise, 60 + 150 * y / h + noise, 220 - 180 * x / w + noise / 2};
            for (int c : v) rgb.push_back(static_cast<uint8_t>(std::clamp(c, 0, 255)));
        }
    return rgb;
}

std::vector<uint8_t> flat(int w, int h, colour c) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), c.begin(), c.end());
    return rgb;
}

// The measure's figures for a few reductions, worked out once: the blur,
// the Lab conversion, the CIEDE2000 mean and the SSIM of the lightness all
// show in them, on every sampled pixel and at every step.
TEST(Scorer, GoldenValues) {
    constexpr int w = 64, h = 40;
    const std::vector<uint8_t> rgb = photo(w, h);
    const autopalette::picture pic{rgb.data(), w, h};
    const auto fixed = autopalette::detail::fixed_palette(16);
    const auto shown = magview::pc98_colours(fixed);
    const std::vector<uint8_t> diffused = autopalette::detail::diffuse(pic, fixed, 16);
    // Every pixel the first colour that is not black, and the diffusion
    // with each index's neighbour swapped every other column (a pattern the
    // blur must mix).
    std::vector<uint8_t> one(diffused.size(), 1), swapped = diffused;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    const struct {
        const char* name;
        const std::vector<uint8_t>& indices;
        long step;
        double delta_e, ssim;
    } cases[] = {
        {"diffused", diffused, 2, 4.792542, 0.728494},
        {"diffused, first look", diffused, 4, 5.162866, 0.797381},
        {"one colour", one, 2, 50.263123, 0.384347},
        {"swapped", swapped, 2, 6.958176, 0.502007},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const autopalette::detail::score s = autopalette::detail::scorer(pic, c.step)(c.indices, shown);
        EXPECT_NEAR(s.delta_e, c.delta_e, 1e-5);
        EXPECT_NEAR(s.ssim, c.ssim, 1e-5);
    }
    // The source against itself.
    std::vector<uint8_t> exact(rgb.size() / 3);
    autopalette::detail::palette own;
    for (std::size_t i = 0; i < exact.size() && own.size() < 16; ++i) {
        const colour c{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        own.push_back(c);
    }
    const std::vector<uint8_t> flat_rgb = flat(w, h, own[3]);
    const autopalette::picture same{flat_rgb.data(), w, h};
    const autopalette::detail::score self = autopalette::detail::scorer(same)(std::vector<uint8_t>(exact.size(), 3), own);
    EXPECT_NEAR(self.delta_e, 0, 1e-4);
    EXPECT_NEAR(self.ssim, 1, 1e-6);
}

// tulve's fixed palettes as it stores them in a MAG file (each component v
// as v | 0x0F, 0 as 0), and its error diffusion, pixel for pixel, as tulve
// reduces a 24-bit bitmap.
TEST(Fixed, PaletteAndDiffusionAreTulves) {
    constexpr int w = 37, h = 23;  // an odd width: the diffusion's last pixel
    const std::vector<uint8_t> rgb = photo(w, h);
    std::vector<uint32_t> pixels;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        pixels.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    for (const int colors : {16, 8}) {
        SCOPED_TRACE(colors);
        test::sandbox box;
        box.write("p.bmp", img::bmp_picture(24, w, h, pixels));
        std::vector<std::string> args{"p.bmp"};
        if (colors == 8) args.push_back("/8");
        ASSERT_EQ(test::run_tulve(box, args).status, 0);
        const test::decoded_mag m = test::decode_mag(box.read("p.mag"));
        ASSERT_EQ(m.error, "");
        const autopalette::detail::palette fixed = autopalette::detail::fixed_palette(colors);
        ASSERT_EQ(fixed.size(), static_cast<std::size_t>(colors));
        for (std::size_t i = 0; i < fixed.size(); ++i) {
            const auto stored = [](uint8_t v) { return static_cast<uint8_t>(v ? v | 0x0F : 0); };
            EXPECT_EQ(m.palette[i].r, stored(fixed[i][0])) << i;
            EXPECT_EQ(m.palette[i].g, stored(fixed[i][1])) << i;
            EXPECT_EQ(m.palette[i].b, stored(fixed[i][2])) << i;
        }
        const autopalette::picture pic{rgb.data(), w, h};
        // The MAG file's lines are whole units of 8 pixels.
        ASSERT_EQ(m.width, 40);
        ASSERT_EQ(m.height, h);
        const std::vector<uint8_t> ours = autopalette::detail::diffuse(pic, fixed, colors);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(ours[static_cast<std::size_t>(y * w + x)], m.pixels[static_cast<std::size_t>(y * 40 + x)])
                    << x << "," << y;
    }
}

// One palette for a red and a blue picture: each keeps its own colour, and
// each is dithered onto that entry alone.
TEST(Shared, EachPictureKeepsItsColour) {
    const colour red{204, 34, 68}, blue{17, 51, 221};  // on the grid, every component its own
    const std::vector<uint8_t> a = flat(40, 30, red), b = flat(30, 20, blue);
    autopalette::options o;
    autopalette::shared_chooser chooser(o);
    ASSERT_TRUE(chooser.add({a.data(), 40, 30}));
    ASSERT_TRUE(chooser.add({b.data(), 30, 20}));
    std::string error;
    const std::vector<colour> shared = chooser.choose(error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(shared.size(), 16u);
    for (const colour& c : {red, blue}) EXPECT_NE(std::find(shared.begin(), shared.end(), c), shared.end());
    for (const auto& [rgb, width, height, c] :
         {std::tuple{a, 40, 30, red}, std::tuple{b, 30, 20, blue}}) {
        for (const autopalette::dither d : {autopalette::dither::tulve, autopalette::dither::fs, autopalette::dither::eye}) {
            o.method = d;
            const autopalette::tulve_input in = autopalette::prepare_with({rgb.data(), width, height}, o, shared);
            ASSERT_EQ(in.error, "");
            EXPECT_EQ(in.palette, shared);
            if (d == autopalette::dither::tulve) continue;
            // Every pixel of the bitmap the picture's colour.
            const std::size_t stride = ((static_cast<std::size_t>(width) + 1) / 2 + 3) & ~std::size_t{3};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint8_t byte = in.bitmap[118 + stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 2)];
                    EXPECT_EQ(shared[x % 2 ? byte & 15 : byte >> 4], c) << x << "," << y;
                }
        }
    }
}

// Four colours that libimagequant weighs alike: its palette comes in the
// order of the colours (its own sort leaves such ties to the C library),
// and every pixel's index still names its colour.
TEST(Quantize, FewColoursInColourOrder) {
    const colour four[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    const int w = 14, h = 25;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), four[(x * 3 + y * y) % 4].begin(), four[(x * 3 + y * y) % 4].end());
    std::vector<uint8_t> index;
    std::string error;
    const autopalette::detail::palette p = autopalette::detail::quantize_fs({rgb.data(), w, h}, 16, index, error, true);
    ASSERT_EQ(error, "");
    EXPECT_EQ(p, (autopalette::detail::palette{four[2], four[1], four[0], four[3]}));
    ASSERT_EQ(index.size(), rgb.size() / 3);
    for (std::size_t i = 0; i < index.size(); ++i)
        EXPECT_EQ(p[index[i]], (colour{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]})) << i;
    const autopalette::detail::palette ends = autopalette::detail::quantize({{rgb.data(), w, h}}, 16, {{0, 0, 0}, {255, 255, 255}}, error);
    ASSERT_EQ(error, "");
    EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
}

TEST(Errors, EmptyPictureAndWrongCounts) {
    const std::vector<uint8_t> rgb = flat(4, 4, {1, 2, 3});
    autopalette::options o;
    o.method = autopalette::dither::best;
    EXPECT_EQ(autopalette::prepare({nullptr, 4, 4}, o).error, autopalette::text::empty_picture);
    EXPECT_EQ(autopalette::prepare({rgb.data(), 0, 4}, o).error, autopalette::text::empty_picture);
    EXPECT_EQ(autopalette::prepare({rgb.data(), 4, 0}, o).error, autopalette::text::empty_picture);
    o.colors = 12;
    EXPECT_EQ(autopalette::prepare({rgb.data(), 4, 4}, o).error, autopalette::text::wrong_count);
    EXPECT_EQ(autopalette::prepare_with({rgb.data(), 4, 4}, o, std::vector<colour>(12)).error,
              autopalette::text::wrong_count);
    std::string error;
    EXPECT_TRUE(autopalette::choose_shared({{rgb.data(), 4, 4}}, o, error).empty());
    EXPECT_EQ(error, autopalette::text::wrong_count);
    o.colors = 16;
    EXPECT_EQ(autopalette::prepare_with({rgb.data(), 4, 4}, o, std::vector<colour>(8)).error,
              autopalette::text::palette_size);
    error.clear();
    EXPECT_TRUE(autopalette::choose_shared({}, o, error).empty());
    EXPECT_EQ(error, autopalette::text::no_picture);
    autopalette::shared_chooser none(o);
    error.clear();
    EXPECT_TRUE(none.choose(error).empty());
    EXPECT_NE(error, "");
    autopalette::shared_chooser empty(o);
    EXPECT_FALSE(empty.add({nullptr, 4, 4}));
    error.clear();
    EXPECT_TRUE(empty.choose(error).empty());
    EXPECT_EQ(error, autopalette::text::empty_picture);
    // And a sound one succeeds.
    const autopalette::tulve_input in = autopalette::prepare({rgb.data(), 4, 4}, o);
    EXPECT_EQ(in.error, "");
    EXPECT_EQ(in.palette.size(), 16u);
}

// libimagequant's dithering is taken at once (for a picture too large for
// the eye's dither) below 2.5 ΔE00 and from an SSIM of 0.95, not otherwise.
TEST(FirstLook, Thresholds) {
    using autopalette::detail::good_at_first_look;
    EXPECT_TRUE(good_at_first_look({2.4999, 0.95}));
    EXPECT_TRUE(good_at_first_look({0.5, 0.999}));
    EXPECT_FALSE(good_at_first_look({2.5, 0.99}));
    EXPECT_FALSE(good_at_first_look({1.0, 0.9499}));
}

}  // namespace
