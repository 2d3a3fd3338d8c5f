// The reductions against a model: a plain pixel-by-pixel error diffusion
// written here from the description of the algorithm (nearest entry by the
// sum of three squares with strict comparison in index order, the clamp, the
// halvings toward minus infinity). Random pictures, random palettes full of
// equal entries and equal distances, error lines preloaded far outside the
// clamp, every width from 1 up and heights that leave groups of any size:
// the program's indices and error lines must equal the model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "readers/readers.h"
#include "reduce/reduce.h"
#include "support/harness.h"
#include "support/workspace.h"

namespace {

struct model_result {
    std::vector<int> index;        // row-major, width * height
    std::vector<int> ey_r, ey_g, ey_b;  // error lines after the last row
};

int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

model_result model(int width, int height, const std::vector<uint8_t>& rgb_rows, int x_mag3,
                   const int pal[16][3], int entries, const std::vector<int> ey_start[3]) {
    model_result m;
    std::vector<int> ey[3] = {ey_start[0], ey_start[1], ey_start[2]};
    for (int y = 0; y < height; ++y) {
        int ex[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x) {
            int n[3];
            for (int c = 0; c < 3; ++c) {
                const auto at = static_cast<std::size_t>(x);
                const int v = rgb_rows[static_cast<std::size_t>(y * x_mag3 + 3 * x + c)] + ex[c] +
                              ey[c][at] + ey[c][at + 1];
                n[c] = std::min(1023, std::max(-769, v));
            }
            long best = 2147483647;
            int best_j = 0;
            for (int j = 0; j < entries; ++j) {
                long d = 0;
                for (int c = 0; c < 3; ++c) d += static_cast<long>(n[c] - pal[j][c]) * (n[c] - pal[j][c]);
                if (d < best) {
                    best = d;
                    best_j = j;
                }
            }
            m.index.push_back(best_j);
            for (int c = 0; c < 3; ++c) {
                ex[c] = floor_half(n[c] - pal[best_j][c]);
                ey[c][static_cast<std::size_t>(x)] = floor_half(ex[c]);
            }
        }
    }
    m.ey_r = ey[0];
    m.ey_g = ey[1];
    m.ey_b = ey[2];
    return m;
}

TEST(ReductionModel, RandomPicturesAndPalettes) {
    std::mt19937 rng(20240611);
    auto roll = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<std::pair<int, int>> sizes;
    for (int w = 1; w <= 24; ++w) sizes.push_back({w, 1 + roll(9)});
    sizes.push_back({333, 7});
    sizes.push_back({1000, 5});

    int cases = 0;
    for (int colours : {16, 8}) {
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(std::to_string(colours) + " colours, " + std::to_string(width) + " x " +
                         std::to_string(height));
            test::sandbox box;
            test::workspace ws(box, width, height);
            // A palette of few levels, so that equal entries and equal
            // distances are common; every other case the built-in one.
            int pal[16][3];
            const bool own = cases++ % 2 == 1;
            int16_t* tables[3] = {colours == 16 ? reduce::mag16_r : reduce::mag8_r,
                                  colours == 16 ? reduce::mag16_g : reduce::mag8_g,
                                  colours == 16 ? reduce::mag16_b : reduce::mag8_b};
            for (int j = 0; j < 16; ++j)
                for (int c = 0; c < 3; ++c) {
                    if (own) tables[c][j] = static_cast<int16_t>(std::min(255, 51 * roll(6)));
                    pal[j][c] = tables[c][j];
                }
            // Colours of few levels too, with extremes; padding columns random.
            const int x_mag3 = readers::x_mag3;
            std::vector<uint8_t> rows(static_cast<std::size_t>(height * x_mag3));
            for (uint8_t& b : rows) b = static_cast<uint8_t>(roll(3) == 0 ? roll(256) : std::min(255, 32 * roll(9)));
            test::bytes content(rows.begin(), rows.end());
            ws.write_rgb(content);
            // Error lines as if a line above had left large shares: the
            // first row meets the clamp at both ends.
            std::vector<int> ey_start[3];
            int16_t* ey[3] = {readers::eyr, readers::eyg, readers::eyb};
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x <= readers::x_mag; ++x) {
                    const int v = x <= width ? roll(2001) - 1000 : 0;
                    ey[c][x] = static_cast<int16_t>(v);
                    ey_start[c].push_back(v);
                }
            const model_result want = model(width, height, rows, x_mag3, pal, colours, ey_start);

            driver::mag_color = static_cast<int16_t>(colours);
            reduce::select_palette();
            const auto r = test::run_in_process([colours] {
                reduce::make_sqr();
                colours == 8 ? reduce::data_mag8() : reduce::data_mag16();
            });
            ASSERT_EQ(r.status, 0) << r.out;

            int wrong = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < 4 * readers::x_pix; ++x) {
                    const int got = readers::b_mag[y * readers::x_pix + x / 4] >> reduce::unit_shift(x) & 15;
                    const int expect = x < width ? want.index[static_cast<std::size_t>(y * width + x)] : 0;
                    if (got != expect && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << ", want " << expect;
                }
            EXPECT_EQ(wrong, 0);
            for (std::size_t x = 0; x <= static_cast<std::size_t>(width); ++x) {
                EXPECT_EQ(readers::eyr[x], want.ey_r[x]) << "red " << x;
                EXPECT_EQ(readers::eyg[x], want.ey_g[x]) << "green " << x;
                EXPECT_EQ(readers::eyb[x], want.ey_b[x]) << "blue " << x;
            }
        }
    }
}

}  // namespace
