// The dither that models the eye: the same bytes with any number of
// threads, closer to the source than the dithers before it, and little
// lightness grain where the source is flat.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "autopalette.h"
#include "internal.h"

namespace {

// A photo-like picture made in code: gradients, a flat patch, noise.
std::vector<uint8_t> photo(int w, int h) {
    std::vector<uint8_t> rgb(3 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x));
            const bool patch = x > w / 2 && y > h / 2;
            const int v[3] = {patch ? 150 : 40 + 180 * x / w + noise, patch ? 140 : 90 + 100 * y / h + noise,
                              patch ? 120 : 200 - 120 * x / w + noise};
            for (std::size_t c = 0; c < 3; ++c) rgb[i + c] = static_cast<uint8_t>(std::clamp(v[c], 0, 255));
        }
    return rgb;
}

std::vector<uint8_t> flat(int w, int h, autopalette::colour c) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), c.begin(), c.end());
    return rgb;
}

autopalette::options eye(int threads, bool adaptive = true) {
    autopalette::options o;
    o.method = autopalette::dither::eye;
    o.threads = threads;
    o.adaptive = adaptive;
    return o;
}

// Every tile round holds several tiles at this size, so threads share them.
constexpr int width = 150, height = 110;

TEST(Eye, SameBytesWithAnyNumberOfThreads) {
    const std::vector<uint8_t> rgb = photo(width, height);
    const autopalette::picture pic{rgb.data(), width, height};
    for (const bool adaptive : {true, false}) {
        const autopalette::tulve_input one = autopalette::prepare(pic, eye(1, adaptive));
        ASSERT_EQ(one.error, "");
        EXPECT_EQ(one.used, autopalette::dither::eye);
        ASSERT_FALSE(one.bitmap.empty());
        for (const int threads : {2, 3, 8}) {
            const autopalette::tulve_input more = autopalette::prepare(pic, eye(threads, adaptive));
            EXPECT_EQ(more.bitmap, one.bitmap) << threads << " threads";
            EXPECT_EQ(more.palette_file, one.palette_file) << threads << " threads";
            EXPECT_EQ(more.palette, one.palette) << threads << " threads";
        }
    }
}

// The picture as the bitmap holds it: one index a pixel, top line first.
std::vector<uint8_t> indices_of(const autopalette::tulve_input& in, int w, int h) {
    const std::size_t stride = ((static_cast<std::size_t>(w) + 1) / 2 + 3) & ~std::size_t{3};
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t b = in.bitmap[118 + stride * static_cast<std::size_t>(h - 1 - y) + static_cast<std::size_t>(x / 2)];
            out.push_back(static_cast<uint8_t>(x % 2 ? b & 15 : b >> 4));
        }
    return out;
}

// Closer than libimagequant's dithering on a photo, and a flat colour off
// the PC-98's grid mixed from the grid colours around it, where the other
// dithers fall back on the nearest one.
TEST(Eye, ComesCloserThanTheOtherDithers) {
    const struct {
        std::vector<uint8_t> rgb;
        double fs_over_eye;  // at least this ratio of ΔE00
    } cases[] = {{photo(width, height), 1.2}, {flat(64, 48, {0x26, 0xf0, 0x68}), 3.0}};
    for (const auto& c : cases) {
        const int w = c.rgb.size() == 3u * 64 * 48 ? 64 : width, h = w == 64 ? 48 : height;
        const autopalette::picture pic{c.rgb.data(), w, h};
        const autopalette::tulve_input e = autopalette::prepare(pic, eye(1));
        autopalette::options o;
        o.method = autopalette::dither::fs;
        const autopalette::tulve_input f = autopalette::prepare(pic, o);
        const autopalette::detail::scorer score(pic);
        const auto se = score(indices_of(e, w, h), e.palette), sf = score(indices_of(f, w, h), f.palette);
        EXPECT_LT(se.delta_e * c.fs_over_eye, sf.delta_e) << w << " x " << h;
        EXPECT_GT(se.ssim, 0.9);
    }
}

// The variance of L* over a rectangle of the picture of `indices` into
// `shown`, blurred as the near eye blurs it (7 20 7, across and down): the
// grain a viewer sees.
double lightness_grain(const std::vector<uint8_t>& indices, const autopalette::detail::palette& shown, int w,
                       int x0, int y0, int x1, int y1) {
    constexpr float taps[3] = {7 / 34.0f, 20 / 34.0f, 7 / 34.0f};
    std::vector<float> px;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                float v = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        v += taps[dy + 1] * taps[dx + 1] * shown[indices[static_cast<std::size_t>((y + dy) * w + x + dx)]][c];
                px.push_back(v);
            }
    autopalette::detail::lab_in_place(px);
    double sum = 0, squares = 0;
    const double n = static_cast<double>(px.size() / 3);
    for (std::size_t i = 0; i < px.size(); i += 3) sum += px[i], squares += px[i] * px[i];
    return squares / n - (sum / n) * (sum / n);
}

// Where the source is flat, the eye's dither mixes colours of one
// lightness: the photo's flat patch, and a flat colour off the grid, show
// little grain (CIEDE2000 alone leaves 1.5 and 0.25 there).
TEST(Eye, FlatAreasShowLittleLightnessGrain) {
    const struct {
        std::vector<uint8_t> rgb;
        int w, h, x0, y0;  // the flat area: from (x0, y0) to 2 pixels from the far edges
        double most;
    } cases[] = {{photo(width, height), width, height, width / 2 + 4, height / 2 + 4, 1.0},
                 {flat(64, 48, {0x26, 0xf0, 0x68}), 64, 48, 2, 2, 0.05}};
    for (const auto& c : cases) {
        const autopalette::picture pic{c.rgb.data(), c.w, c.h};
        const autopalette::tulve_input e = autopalette::prepare(pic, eye(1));
        ASSERT_EQ(e.error, "");
        EXPECT_LT(lightness_grain(indices_of(e, c.w, c.h), e.palette, c.w, c.x0, c.y0, c.w - 2, c.h - 2), c.most)
            << c.w << " x " << c.h;
    }
}

}  // namespace
