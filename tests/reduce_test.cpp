// Phase 2 in-process: an RGB scratch file of our own is reduced, and the
// pixel-unit array, the error lines and the console are inspected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "readers/readers.h"
#include "reduce/messages.h"
#include "reduce/reduce.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "support/workspace.h"

namespace {

struct px {
    uint8_t r, g, b;
};

// RGB scratch rows of x_mag3 bytes; columns beyond the image get `pad`.
test::bytes rgb_rows(int width, int height, const std::vector<px>& pixels, uint8_t pad = 0) {
    const int x_mag = (width + 3) & ~3;
    test::bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < x_mag; ++x) {
            if (x < width) {
                const px& p = pixels[static_cast<std::size_t>(y * width + x)];
                out += static_cast<char>(p.r);
                out += static_cast<char>(p.g);
                out += static_cast<char>(p.b);
            } else {
                out.append(3, static_cast<char>(pad));
            }
        }
    return out;
}

int index_at(int x, int y) {
    const uint16_t unit = readers::b_mag[y * readers::x_pix + x / 4];
    return unit >> reduce::unit_shift(x) & 15;
}

test::in_process_result reduce_now(int colours) {
    driver::mag_color = static_cast<int16_t>(colours);
    reduce::select_palette();
    return test::run_in_process([colours] {
        reduce::make_sqr();
        if (colours == 8)
            reduce::data_mag8();
        else
            reduce::data_mag16();
    });
}

TEST(MakeSqr, TableOfSquares) {
    test::sandbox box;
    test::workspace ws(box, 1, 1);
    reduce::make_sqr();
    const uint32_t* s = readers::sqr;
    EXPECT_EQ(s[0], 1048576u);
    EXPECT_EQ(s[1], 1046529u);
    EXPECT_EQ(s[1024], 0u);
    EXPECT_EQ(s[1023], 1u);
    EXPECT_EQ(s[1025], 1u);
    EXPECT_EQ(s[2047], 1046529u);
    for (int d = -1023; d <= 1023; ++d) ASSERT_EQ(s[d + 1024], static_cast<uint32_t>(d * d)) << d;
}

struct dither_case {
    const char* name;
    int colours, width, height;
    std::vector<px> pixels;
    int16_t preload;           // error left in eyr/eyg/eyb[0..1] "by the line above"
    std::vector<int> indices;  // expected, row-major
    std::vector<int16_t> ey;   // the error lines after the last row, columns 0..width-1
    std::vector<int16_t> ey_g = {}, ey_b = {};  // when green and blue differ from red
};

TEST(Reduction, DitheringExamples) {
    const px grey64{64, 64, 64}, black{0, 0, 0};
    const dither_case cases[] = {
        // Equal distance 12288 to entries 0..7: the lowest wins; error 64
        // sends 32 right and 16 down.
        {"grey 64", 16, 1, 1, {grey64}, 0, {0}, {16}},
        // The right neighbour gets 32: 32 - 0 leaves 16 right, 8 down.
        {"grey 64 carries right", 16, 2, 1, {grey64, black}, 0, {0, 0}, {16, 8}},
        // Tie between entry 7 (128) and entry 8 (192) at 3072.
        {"grey 160 tie", 16, 1, 1, {{160, 160, 160}}, 0, {7}, {8}},
        {"exact colour", 16, 2, 1, {{0, 255, 255}, {192, 192, 192}}, 0, {11, 8}, {0, 0}},
        // Components apart: (128, 0, 128) is nearest; errors 72, 10, 2.
        {"mixed components", 16, 1, 1, {{200, 10, 130}}, 0, {5}, {18}, {2}, {0}},
        // -1 is passed on as -1 right and -1 down; +1 as 0 everywhere.
        {"error -1", 16, 2, 1, {{127, 127, 127}, black}, 0, {7, 0}, {-1, -1}},
        {"error +1", 16, 2, 1, {{129, 129, 129}, black}, 0, {7, 0}, {0, 0}},
        // The below and below-left shares: pixel 1 of row 0 leaves 16 at
        // column 1; row 1 pixel 0 gets 16 (-> 4 down), pixel 1 gets 8 + 16.
        {"shares downwards", 16, 2, 2, {black, grey64, black, black}, 0, {0, 0, 0, 0}, {4, 6}},
        // Working values far outside: clamped to 1023 (nearest 255, error
        // 768) and to -769 (nearest 0, error -769) before the error is taken.
        {"clamp high", 16, 1, 1, {{255, 255, 255}}, 1000, {15}, {192}},
        {"clamp low", 16, 1, 1, {black}, -1000, {0}, {-193}},
        // 8 colours: 128 goes up to 255 (48387 < 49152), 127 down to 0.
        {"8 colours 128", 8, 1, 1, {{128, 128, 128}}, 0, {7}, {-32}},
        {"8 colours 127", 8, 1, 1, {{127, 127, 127}}, 0, {0}, {31}},
        // Grey 192 is entry 8 of the 16 colours; 8 colours never look there.
        {"8 colours grey 192", 8, 1, 1, {{192, 192, 192}}, 0, {7}, {-16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box;
        test::workspace ws(box, c.width, c.height);
        ws.write_rgb(rgb_rows(c.width, c.height, c.pixels));
        for (int16_t* ey : {readers::eyr, readers::eyg, readers::eyb}) ey[0] = ey[1] = c.preload;
        auto r = reduce_now(c.colours);
        ASSERT_EQ(r.status, 0) << r.out;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(index_at(x, y), c.indices[static_cast<std::size_t>(y * c.width + x)]) << x << "," << y;
        const auto& ey_g = c.ey_g.empty() ? c.ey : c.ey_g;
        const auto& ey_b = c.ey_b.empty() ? c.ey : c.ey_b;
        for (std::size_t x = 0; x < static_cast<std::size_t>(c.width); ++x) {
            EXPECT_EQ(readers::eyr[x], c.ey[x]) << "red " << x;
            EXPECT_EQ(readers::eyg[x], ey_g[x]) << "green " << x;
            EXPECT_EQ(readers::eyb[x], ey_b[x]) << "blue " << x;
        }
        // The entry behind the last pixel is read but never written.
        EXPECT_EQ(readers::eyr[c.width], c.width == 1 ? c.preload : 0);
    }
}

TEST(Reduction, SixteenAndEightColoursOfEveryEntry) {
    // Every palette colour in a row, exact: no error, each takes its entry.
    for (int colours : {16, 8}) {
        SCOPED_TRACE(colours);
        test::sandbox box;
        test::workspace ws(box, 16, 1);
        const int16_t *r = colours == 16 ? reduce::mag16_r : reduce::mag8_r,
                      *g = colours == 16 ? reduce::mag16_g : reduce::mag8_g,
                      *b = colours == 16 ? reduce::mag16_b : reduce::mag8_b;
        std::vector<px> row;
        for (int j = 0; j < 16; ++j)
            row.push_back({static_cast<uint8_t>(r[j]), static_cast<uint8_t>(g[j]), static_cast<uint8_t>(b[j])});
        ws.write_rgb(rgb_rows(16, 1, row));
        ASSERT_EQ(reduce_now(colours).status, 0);
        for (int x = 0; x < 16; ++x) EXPECT_EQ(index_at(x, 0), colours == 16 ? x : x & 7) << x;
    }
}

TEST(Reduction, EightColoursUseOnlyTheFirstEightEntries) {
    test::sandbox box;
    test::workspace ws(box, 4, 1);
    // A palette file could make entries 8..15 the exact match: never chosen.
    for (int j = 8; j < 16; ++j) reduce::mag8_r[j] = reduce::mag8_g[j] = reduce::mag8_b[j] = 100;
    ws.write_rgb(rgb_rows(4, 1, {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}, {100, 100, 100}}));
    ASSERT_EQ(reduce_now(8).status, 0);
    for (int x = 0; x < 4; ++x) EXPECT_LT(index_at(x, 0), 8) << x;
}

TEST(Reduction, UnitsBeyondTheWidthStayZero) {
    // Width 5: x_mag 8, x_pix 2 (8 pixels a line). The scratch file's
    // padding columns hold white, which must not leak into the image.
    test::sandbox box;
    test::workspace ws(box, 5, 3);
    ASSERT_EQ(readers::x_pix, 2);
    const px white{255, 255, 255};
    ws.write_rgb(rgb_rows(5, 3, std::vector<px>(15, white), 255));
    ASSERT_EQ(reduce_now(16).status, 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(readers::b_mag[2 * y], 0xFFFF) << y;
        EXPECT_EQ(readers::b_mag[2 * y + 1], 0xF000) << y;
    }
}

TEST(Reduction, ProgressMarks) {
    struct {
        int rows;
        std::size_t marks;
    } cases[] = {{1, 1}, {8, 1}, {9, 2}, {545, 69}, {552, 69}, {600, 69}};
    for (const auto& c : cases) {
        test::sandbox box;
        test::workspace ws(box, 1, c.rows);
        ws.write_rgb(test::bytes(static_cast<std::size_t>(c.rows * readers::x_mag3), '\0'));
        auto r = reduce_now(16);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(c.marks, 'o')) << c.rows << " rows";
    }
}

TEST(Reduction, ShortScratchFile) {
    const px white{255, 255, 255};
    {
        // A short last row is accepted: the bytes not read keep the previous
        // row's colour (white), the first pixel is read anew (black).
        test::sandbox box;
        test::workspace ws(box, 2, 2);
        test::bytes rows = rgb_rows(2, 1, {white, white});
        rows += std::string(3, '\0');
        ws.write_rgb(rows);
        auto r = reduce_now(16);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(index_at(0, 1), 0);
        EXPECT_EQ(index_at(1, 1), 15);
    }
    {
        // A row that is missing altogether ends the run at level 20.
        test::sandbox box;
        test::workspace ws(box, 2, 3);
        ws.write_rgb(rgb_rows(2, 2, {white, white, white, white}));
        auto r = reduce_now(16);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "o" + test::cp932(reduce::msg::phase2_read) + "\n");
        EXPECT_EQ(box.files(), std::vector<std::string>{}) << "the scratch files are deleted";
    }
}

}  // namespace

namespace {

// A whole run in this process; returns the MAG file.
test::bytes run_here(const test::sandbox& box, const std::vector<std::string>& args) {
    const test::in_process_result r = test::run_tulve_here(box, args);
    EXPECT_EQ(r.status, 0) << r.out;
    return box.read("out.mag");
}

// The reduction's tables are kept from one run to the next while their
// source is the same. A palette file whose 16-colour and 8-colour halves are
// equal gives both colour counts the same palette entries, so the colour
// count alone tells the tables apart: in-process runs alternating 16 and 8
// colours each write what a fresh process writes.
TEST(Reduction, TablesOfOneRunAreNotReusedForAnotherColourCount) {
    test::sandbox box;
    std::vector<uint32_t> pixels;
    uint32_t v = 3;
    for (int i = 0; i < 48 * 20; ++i) pixels.push_back((v = v * 1664525u + 1013904223u) >> 8);
    box.write("src.bmp", test::img::bmp_picture(24, 48, 20, pixels));
    std::string half;
    for (int j = 0; j < 16; ++j)
        half += std::to_string(j * 17) + "," + std::to_string(255 - j * 13) + "," +
                std::to_string((j * 71) % 256) + "\n";
    box.write("pal.txt", half + half);
    for (const std::string colours : {"/16", "/8", "/16", "/8"}) {
        SCOPED_TRACE(colours);
        std::vector<std::string> args = {"src.bmp", "out.mag", "/Ppal.txt"};
        if (colours == "/8") args.push_back("/8");
        const test::run_result fresh = test::run_tulve(box, args);
        ASSERT_EQ(fresh.status, 0) << fresh.out;
        const test::bytes expected = box.read("out.mag");
        ::unlink(box.path("out.mag").c_str());
        EXPECT_EQ(run_here(box, args), expected);
        ::unlink(box.path("out.mag").c_str());
    }
}

}  // namespace
