// The 256-colour writer against both decoders (magview and test_pictures'
// own), on random pictures of many shapes, the smallest and widest ones, and
// against a plain model of the smallest file the format allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "mag256.h"
#include "magview.h"
#include "test_pictures/mag_decode.h"
#include "test_pictures/mag_write.h"

namespace {

// Random indices in runs, some lines repeating an earlier one, so that
// every kind of reference occurs; `colours` 1 gives a flat picture.
std::vector<uint8_t> random_pixels(std::mt19937& rng, uint32_t w, uint32_t h, uint32_t colours) {
    std::vector<uint8_t> px(std::size_t{w} * h);
    for (std::size_t i = 0; i < px.size();) {
        const auto v = static_cast<uint8_t>(rng() % colours);
        for (auto n = 1 + rng() % 9; n > 0 && i < px.size(); --n) px[i++] = v;
    }
    for (uint32_t y = 1; y < h; ++y)
        if (rng() % 3 == 0) {
            const uint32_t from = y - 1 - static_cast<uint32_t>(rng() % std::min(y, 16u));
            std::copy_n(px.begin() + long{from} * w, w, px.begin() + long{y} * w);
        }
    return px;
}

mag256::picture random_picture(std::mt19937& rng, uint32_t w, uint32_t h, uint32_t colours) {
    mag256::picture p;
    p.width = w;
    p.height = h;
    p.pixels = random_pixels(rng, w, h, colours);
    for (auto& c : p.palette) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    return p;
}

std::string encoded(const mag256::picture& p, const mag256::fields& f) {
    std::string file;
    const std::string why = mag256::encode(p, f, file);
    EXPECT_EQ(why, "");
    return file;
}

// Both decoders read back exactly the picture and fields, and the file is
// its parts with nothing between or after them.
void expect_round_trip(const mag256::picture& p, const mag256::fields& f) {
    const std::string file = encoded(p, f);
    ASSERT_FALSE(file.empty());

    magview::picture v;
    ASSERT_EQ(magview::decode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), v), "");
    EXPECT_EQ(v.colors, 256u);
    EXPECT_EQ(v.screen_mode, 0x80);
    EXPECT_EQ(v.x0, f.x0);
    EXPECT_EQ(v.y0, f.y0);
    EXPECT_EQ(v.width, p.width);
    EXPECT_EQ(v.height, p.height);
    EXPECT_EQ(v.machine_code, f.machine_code);
    EXPECT_EQ(v.machine_flag, f.machine_flag);
    EXPECT_EQ(v.machine, f.machine);
    EXPECT_EQ(v.user, f.user);
    EXPECT_EQ(v.comment, f.comment);
    ASSERT_EQ(v.palette.size(), 256u);
    for (std::size_t j = 0; j < 256; ++j) EXPECT_EQ(v.palette[j], p.palette[j]) << j;
    EXPECT_TRUE(v.pixels == p.pixels);

    const test::decoded_mag m = test::decode_mag(file);
    ASSERT_EQ(m.error, "");
    EXPECT_TRUE(m.pixels == p.pixels);
    EXPECT_EQ(m.header.flag_b_size, m.flag_b_used);
    EXPECT_EQ(m.header.pixel_size, m.pixel_used);
    EXPECT_EQ(m.header.flag_a_offset, 32u + 768u);
    EXPECT_EQ(m.header.flag_b_offset, m.header.flag_a_offset + m.flag_a_used);
    EXPECT_EQ(m.header.pixel_offset, m.header.flag_b_offset + m.flag_b_used);
    EXPECT_EQ(file.size(), m.header_pos + m.header.pixel_offset + m.pixel_used);
}

TEST(Mag256, RandomPicturesReadBackByBothDecoders) {
    std::mt19937 rng(31);
    const struct {
        uint32_t w, h;
        uint16_t x0, y0;
        uint32_t colours;
    } cases[] = {
        {640, 400, 0, 0, 256}, {640, 400, 0, 0, 7},  {64, 40, 0, 0, 2},   {101, 33, 3, 0, 256},
        {37, 50, 1, 17, 5},    {5, 70, 2, 0, 3},     {200, 19, 6, 1000, 1}, {13, 13, 65000, 60000, 40},
        {4, 4, 0, 0, 256},     {8, 3, 4, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x0) + "," +
                     std::to_string(c.y0) + ", " + std::to_string(c.colours) + " colours");
        mag256::fields f;
        f.x0 = c.x0;
        f.y0 = c.y0;
        f.machine = "PC98";
        f.user = " \x83\x65\x83\x58\x83\x67           ";
        f.comment = "  a comment \x8a\xbf\x8e\x9a";
        f.machine_code = 0x03;
        f.machine_flag = 0x40;
        expect_round_trip(random_picture(rng, c.w, c.h, c.colours), f);
    }
}

// The smallest pictures, every first column of a flag byte for the narrow
// ones, and the widest a MAG screen holds.
TEST(Mag256, DegenerateSizes) {
    std::mt19937 rng(32);
    const struct {
        uint32_t w, h;
    } shapes[] = {{1, 1}, {1, 9}, {2, 1}, {2, 20}, {3, 1}, {3, 17}, {5, 2}};
    for (const auto& s : shapes)
        for (uint16_t x0 = 0; x0 < 4; ++x0) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " at " + std::to_string(x0));
            mag256::fields f;
            f.x0 = x0;
            expect_round_trip(random_picture(rng, s.w, s.h, 256), f);
        }
    for (uint32_t w : {65536u, 65535u, 65533u}) {
        SCOPED_TRACE(w);
        mag256::fields f;
        f.x0 = static_cast<uint16_t>(65536 - w);
        expect_round_trip(random_picture(rng, w, 3, 256), f);
    }
    mag256::fields bottom;
    bottom.y0 = 65535;
    bottom.x0 = 65535;
    expect_round_trip(random_picture(rng, 1, 1, 256), bottom);
}

TEST(Mag256, RefusesWhatCannotBeWritten) {
    mag256::picture p;
    p.width = 4;
    p.height = 2;
    p.pixels.assign(8, 1);
    mag256::fields right;
    right.x0 = 65533;
    mag256::fields low;
    low.y0 = 65535;
    mag256::fields machine;
    machine.machine = "PC9801";
    mag256::fields user;
    user.user = " name";
    mag256::fields comment;
    comment.comment = "a\x1a";
    mag256::picture empty;
    mag256::picture short_pixels = p;
    short_pixels.pixels.pop_back();
    const struct {
        const mag256::picture& pic;
        const mag256::fields& f;
        const char* why;
    } cases[] = {
        {empty, mag256::fields{}, "the picture is empty (0 x 0)"},
        {short_pixels, mag256::fields{}, "the picture has 7 pixels, not 4 x 2"},
        {p, right, "the picture ends at column 65,536, line 1: a MAG screen ends at 65,535"},
        {p, low, "the picture ends at column 3, line 65,536: a MAG screen ends at 65,535"},
        {p, machine, "the machine field is 6 bytes, not 4"},
        {p, user, "the user field is 5 bytes, not 18"},
        {p, comment, "the comment holds the end byte 0x1A"},
    };
    for (const auto& c : cases) {
        std::string file = "left over";
        EXPECT_EQ(mag256::encode(c.pic, c.f, file), c.why);
        EXPECT_EQ(file, "");
    }
}

// The plain model of the smallest file: a word is stored only when no
// reference holds it, and each column of flag bytes, over every choice of
// matching references (all 256 byte values as states), costs the fewest
// bytes that differ from the byte above. Pictures from column 0 and a
// whole number of flag bytes wide, so that no padding is involved.
struct smallest {
    std::size_t flag_b = 0, pixel_data = 0;
};

smallest model(const mag256::picture& p) {
    const std::size_t words = p.width / 2, bytes = words / 2;
    auto word = [&](std::size_t y, std::size_t j) {
        return p.pixels[y * p.width + 2 * j] << 8 | p.pixels[y * p.width + 2 * j + 1];
    };
    auto flags_of = [&](std::size_t y, std::size_t j) {
        std::vector<int> f;
        for (int r = 1; r < 16; ++r) {
            const auto dx = static_cast<std::size_t>(test::mag_ref_dx[r]);
            const auto dy = static_cast<std::size_t>(test::mag_ref_dy[r]);
            if (dx <= j && dy <= y && word(y - dy, j - dx) == word(y, j)) f.push_back(r);
        }
        return f;
    };
    smallest s;
    constexpr long unreachable = 1L << 40;
    for (std::size_t k = 0; k < bytes; ++k) {
        std::array<long, 256> cost;
        cost.fill(unreachable);
        cost[0] = 0;  // the line above the first is 0
        for (std::size_t y = 0; y < p.height; ++y) {
            std::vector<int> l = flags_of(y, 2 * k), r = flags_of(y, 2 * k + 1);
            if (l.empty()) l = {0}, s.pixel_data += 2;
            if (r.empty()) r = {0}, s.pixel_data += 2;
            const long best = *std::min_element(cost.begin(), cost.end());
            std::array<long, 256> next;
            next.fill(unreachable);
            for (int a : l)
                for (int b : r) {
                    const int v = a << 4 | b;
                    next[static_cast<std::size_t>(v)] = std::min(cost[static_cast<std::size_t>(v)], best + 1);
                }
            cost = next;
        }
        s.flag_b += static_cast<std::size_t>(*std::min_element(cost.begin(), cost.end()));
    }
    return s;
}

TEST(Mag256, AsSmallAsTheFormatAllows) {
    std::mt19937 rng(33);
    const struct {
        uint32_t w, h, colours;
    } cases[] = {{64, 40, 2}, {64, 40, 3}, {128, 64, 12}, {32, 100, 256}, {20, 200, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + ", " + std::to_string(c.colours));
        const mag256::picture p = random_picture(rng, c.w, c.h, c.colours);
        const std::string file = encoded(p, mag256::fields{});
        const test::decoded_mag m = test::decode_mag(file);
        ASSERT_EQ(m.error, "");
        const smallest s = model(p);
        EXPECT_EQ(m.header.flag_b_size, s.flag_b);
        EXPECT_EQ(m.header.pixel_size, s.pixel_data);

        // The first matching reference alone, as other writers choose, is
        // never smaller.
        test::mag_fields plain;
        plain.screen_mode = 0x80;
        plain.x1 = static_cast<uint16_t>(c.w - 1);
        plain.y1 = static_cast<uint16_t>(c.h - 1);
        plain.pixels = p.pixels;
        plain.user = std::string(18, ' ');
        plain.machine = "PC98";
        plain.comment = "";
        EXPECT_LE(file.size(), test::write_mag(plain).bytes.size());
    }
}

}  // namespace
