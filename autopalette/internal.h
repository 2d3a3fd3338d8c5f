// The chooser's parts, shared by its files; not part of the library's API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "autopalette.h"

namespace autopalette::detail {

using palette = std::vector<colour>;

// tulve's fixed palettes as it reduces against them and stores them.
palette fixed_palette(int colors);
// The same as a PC-98 shows them, which is on the 4096 grid.
palette shown_palette(const palette& p);
// Each component moved to the nearest multiple of 17.
palette on_grid(palette p);

// libimagequant. A palette of at most `colors` entries on the grid for the
// pictures, with the `fixed` colours among them; empty on failure, with
// `error` set.
palette quantize(const std::vector<picture>& pictures, int colors, const palette& fixed,
                 std::string& error);
// libimagequant's dithering of the picture onto exactly `p` (no entry
// changed): one index a pixel into `p`, top line first.
std::vector<uint8_t> remap_fs(const picture& pic, const palette& p, std::string& error);

// tulve's error diffusion, as tulve does it: nearest of the first `entries`
// colours of `p` by the sum of squares, lowest index on ties, half the error
// to the right, a quarter below and below left, halvings rounded down, the
// working value clamped to -769..1023.
std::vector<uint8_t> diffuse(const picture& pic, const palette& p, int entries);

// The measure used to choose: both pictures blurred (a Gaussian of sigma 1
// pixel, as the eye mixes a dither), in CIE Lab, the mean CIE94 difference.
// Plain arithmetic and square roots only, so every platform gets the same
// figures.
class scorer {
public:
    explicit scorer(const picture& source);
    // The mean difference of the picture of `indices` into `shown` (the
    // colours as displayed) from the source.
    double operator()(const std::vector<uint8_t>& indices, const palette& shown) const;

private:
    int width_, height_;
    std::vector<float> lab_;  // the blurred source, 3 floats a pixel
};

}  // namespace autopalette::detail
