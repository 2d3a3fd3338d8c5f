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
    const auto n = static_cast<std::size_t>(std::min(entries, 16));
    int pal[3][16];
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t c = 0; c < 3; ++c) pal[c][j] = p[j][c];
    std::vector<uint8_t> index(w * h);
    // Entry x: the quarter error pixel x of the row above left; one more,
    // always 0, for the last pixel's neighbour above right.
    std::vector<int> ey(3 * (w + 1), 0);
    for (std::size_t y = 0; y < h; ++y) {
        int ex[3] = {0, 0, 0};
        const uint8_t* row = pic.rgb + 3 * w * y;
        int* e = ey.data();
        for (std::size_t x = 0; x < w; ++x, e += 3) {
            int v[3];
            for (std::size_t c = 0; c < 3; ++c) v[c] = std::clamp(row[3 * x + c] + ex[c] + e[c] + e[3 + c], -769, 1023);
            // The nearest entry by the sum of squares, the lowest index on
            // ties: the distance (at most 3 x 1792 ** 2) with the index in
            // its low four bits, the smallest of them.
            int key = 0x7FFFFFFF;
            for (std::size_t j = 0; j < n; ++j) {
                const int dr = v[0] - pal[0][j], dg = v[1] - pal[1][j], db = v[2] - pal[2][j];
                key = std::min(key, (dr * dr + dg * dg + db * db) << 4 | static_cast<int>(j));
            }
            const int best = key & 15;
            index[w * y + x] = static_cast<uint8_t>(best);
            for (std::size_t c = 0; c < 3; ++c) {
                ex[c] = half(v[c] - pal[c][best]);
                e[c] = half(ex[c]);
            }
        }
    }
    return index;
}

}  // namespace autopalette::detail
