// The built-in target palettes and tone curves, and their selection.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "reduce/reduce.h"

namespace {

struct colour {
    int r, g, b;
};

colour entry(const int16_t* r, const int16_t* g, const int16_t* b, int j) {
    return {r[j], g[j], b[j]};
}

void expect_colour(colour c, int r, int g, int b, int j) {
    EXPECT_EQ(c.r, r) << "entry " << j;
    EXPECT_EQ(c.g, g) << "entry " << j;
    EXPECT_EQ(c.b, b) << "entry " << j;
}

TEST(Palettes, SixteenColours) {
    reduce::reset();
    for (int j = 0; j < 16; ++j) {
        colour c = entry(reduce::mag16_r, reduce::mag16_g, reduce::mag16_b, j);
        // Entry 7 fits the bit rule below as well; entry 8 is the one that departs from it, since
        // 8 has bits 0 to 2 clear and would come out black like entry 0.
        if (j == 7) {
            expect_colour(c, 128, 128, 128, j);
        } else if (j == 8) {
            expect_colour(c, 192, 192, 192, j);
        } else {
            // Bit 0 blue, bit 1 green, bit 2 red; level 128 below 8, 255 above.
            const int level = j < 8 ? 128 : 255;
            // Entry 6 is binary 110, so red and green at 128 and no blue; entry 12 is 1100, so red
            // alone at 255.
            expect_colour(c, j & 4 ? level : 0, j & 2 ? level : 0, j & 1 ? level : 0, j);
        }
    }
}

// Bit 3 plays no part in the expected colour, so entry 11 is the same 0, 255, 255 as entry 3.
TEST(Palettes, EightColoursRepeatAfterEntrySeven) {
    reduce::reset();
    for (int j = 0; j < 16; ++j)
        expect_colour(entry(reduce::mag8_r, reduce::mag8_g, reduce::mag8_b, j), j & 4 ? 255 : 0,
                      j & 2 ? 255 : 0, j & 1 ? 255 : 0, j);
}

struct curve_case {
    int in, out16, out8;
};

// The inputs include both sides of the first step of each curve: 17 and 18 for gamma16, 25 and 26
// for gamma8.
TEST(ToneCurves, Examples) {
    reduce::reset();
    const curve_case cases[] = {
        {0, 0, 0},     {17, 0, 0},      {18, 1, 0},      {25, 2, 0},      {26, 2, 1},
        {64, 32, 16},  {128, 106, 85},  {192, 181, 170}, {254, 253, 253}, {255, 255, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reduce::gamma16[c.in], c.out16) << c.in;
        EXPECT_EQ(reduce::gamma8[c.in], c.out8) << c.in;
    }
}

TEST(ToneCurves, ShapeOfBothCurves) {
    reduce::reset();
    for (const int16_t* curve : {reduce::gamma16, reduce::gamma8}) {
        for (int i = 0; i < 256; ++i) {
            // Neither curve may brighten a value or fall as the input grows; with curve[254] below
            // 255, full level is then reached from input 255 alone.
            EXPECT_LE(curve[i], i) << i;
            if (i > 0) {
                EXPECT_GE(curve[i], curve[i - 1]) << i;
            }
        }
        EXPECT_EQ(curve[255], 255);
        EXPECT_LT(curve[254], 255);
    }
    // The regular upper parts: +7 every 6 steps, +4 every 3 steps.
    for (int i = 64; i + 6 <= 250; i += 6) EXPECT_EQ(reduce::gamma16[i + 6] - reduce::gamma16[i], 7) << i;
    // Twelve steps of 3 lead from 92 to 128 and add 48, so gamma8[92] must be 37 given the 85 at
    // 128. The last pair compared is 251 and 254.
    for (int i = 92; i + 3 <= 254; i += 3) EXPECT_EQ(reduce::gamma8[i + 3] - reduce::gamma8[i], 4) << i;
    for (int i = 0; i <= 17; ++i) EXPECT_EQ(reduce::gamma16[i], 0) << i;
    for (int i = 0; i <= 25; ++i) EXPECT_EQ(reduce::gamma8[i], 0) << i;
}

struct selection_case {
    int16_t gamma_flg, mag_color;
    bool identity;            // the curve in use passes every value unchanged
    const int16_t* curve;     // the table in use
    const int16_t* palette_r; // the palette in use
};

// With gamma_flg 0 the identity is written into gamma16 itself, so that table is expected even for
// 8 colours.
TEST(Selection, ToneCurveAndPalette) {
    const selection_case cases[] = {
        {0, 16, true, reduce::gamma16, reduce::mag16_r},
        {0, 8, true, reduce::gamma16, reduce::mag8_r},
        {-1, 16, false, reduce::gamma16, reduce::mag16_r},
        {-1, 8, false, reduce::gamma8, reduce::mag8_r},
    };
    for (const auto& c : cases) {
        // Undoes the identity fill of the case before; the third case needs the built-in gamma16
        // back to find 106 at 128.
        reduce::reset();
        driver::gamma_flg = c.gamma_flg;
        driver::mag_color = c.mag_color;
        reduce::select_gamma();
        reduce::select_palette();
        SCOPED_TRACE(testing::Message() << "gamma_flg " << c.gamma_flg << ", colours " << c.mag_color);
        EXPECT_EQ(reduce::gamma, c.curve);
        EXPECT_EQ(reduce::mag_r, c.palette_r);
        EXPECT_EQ(reduce::mag_g, c.palette_r == reduce::mag16_r ? reduce::mag16_g : reduce::mag8_g);
        EXPECT_EQ(reduce::mag_b, c.palette_r == reduce::mag16_r ? reduce::mag16_b : reduce::mag8_b);
        EXPECT_EQ(reduce::gamma[128], c.identity ? 128 : reduce::gamma == reduce::gamma8 ? 85 : 106);
        for (int i = 0; c.identity && i < 256; ++i) ASSERT_EQ(reduce::gamma[i], i);
        // The 8-colour curve is never overwritten.
        EXPECT_EQ(reduce::gamma8[128], 85);
    }
    // The flags are globals that outlive the test, so they go back to 0 and 16 by hand.
    driver::gamma_flg = 0;
    driver::mag_color = 16;
}

TEST(Selection, ResetRestoresOverwrittenTables) {
    reduce::reset();
    reduce::mag16_r[3] = 77;
    reduce::mag8_b[15] = 1;
    driver::gamma_flg = 0;
    reduce::select_gamma();  // identity fill of gamma16
    reduce::reset();
    // Entry 3 has the red bit clear and entry 15 the blue bit set, hence 0 here and 255 below.
    EXPECT_EQ(reduce::mag16_r[3], 0);
    EXPECT_EQ(reduce::mag8_b[15], 255);
    EXPECT_EQ(reduce::gamma16[128], 106);
    EXPECT_EQ(reduce::gamma, reduce::gamma16);
    EXPECT_EQ(reduce::mag_r, reduce::mag16_r);
}

}  // namespace
