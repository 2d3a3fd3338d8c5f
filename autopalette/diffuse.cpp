// tulve's error diffusion, pixel by pixel, to score a palette under the
// dither tulve will apply to it.
#include <algorithm>

#include "internal.h"

namespace autopalette::detail {

namespace {

// A shift right of a negative number rounds toward minus infinity, as tulve's
// halvings do.
constexpr int half(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

}  // namespace

std::vector<uint8_t> diffuse(const picture& pic, const palette& p, int entries) {
    const auto w = static_cast<std::size_t>(pic.width);
    const auto h = static_cast<std::size_t>(pic.height);
    std::vector<uint8_t> index(w * h);
    // Entry x: the quarter error pixel x of the row above left; one more,
    // always 0, for the last pixel's neighbour above right.
    std::vector<int> ey(3 * (w + 1), 0);
    const auto n = static_cast<std::size_t>(entries);
    for (std::size_t y = 0; y < h; ++y) {
        int ex[3] = {0, 0, 0};
        const uint8_t* row = pic.rgb + 3 * w * y;
        for (std::size_t x = 0; x < w; ++x) {
            int v[3];
            for (std::size_t c = 0; c < 3; ++c)
                v[c] = std::clamp(row[3 * x + c] + ex[c] + ey[3 * x + c] + ey[3 * x + 3 + c], -769, 1023);
            int best = 0;
            long best_d = 0x7FFFFFFF;
            for (std::size_t j = 0; j < n; ++j) {
                const long dr = v[0] - p[j][0], dg = v[1] - p[j][1], db = v[2] - p[j][2];
                const long d = dr * dr + dg * dg + db * db;
                if (d < best_d) best_d = d, best = static_cast<int>(j);
            }
            index[w * y + x] = static_cast<uint8_t>(best);
            for (std::size_t c = 0; c < 3; ++c) {
                ex[c] = half(v[c] - p[static_cast<std::size_t>(best)][c]);
                ey[3 * x + c] = half(ex[c]);
            }
        }
    }
    return index;
}

}  // namespace autopalette::detail
