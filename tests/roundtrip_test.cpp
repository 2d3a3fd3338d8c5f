// Round trip through the whole program: source images whose every pixel is
// an exact colour of the target palette reduce without error, so decoding
// the MAG file (with the test suite's own decoder) must give back exactly
// the source's palette indices, for every source format and depth, random
// sizes, pictures of few colours with long runs and of many colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace {

using test::bytes;
using test::img::rgb;
using test::img::target16;
using test::img::target8;

enum class source { bmp, rle4, rle8, ico };
enum class style {
    noise,  // every pixel random: many colours, few matches
    units,  // each aligned 4-pixel group one of a few patterns: every flag
    runs,   // horizontal runs, lines often repeated: long runs
};

struct round_case {
    source kind;
    int bits;  // bitmap depth, or the icon's colour count
    style look;
    bool eight;  // /8
    int width, height;
    uint32_t seed;
};

std::string describe(const round_case& c) {
    static const char* kinds[] = {"bmp", "rle4", "rle8", "ico"};
    static const char* looks[] = {"noise", "units", "runs"};
    return std::string(kinds[static_cast<int>(c.kind)]) + " " + std::to_string(c.bits) + " " +
           looks[static_cast<int>(c.look)] + (c.eight ? " /8 " : " ") + std::to_string(c.width) +
           "x" + std::to_string(c.height) + " seed " + std::to_string(c.seed);
}

// Draws from a fixed-seed engine; the modulo keeps results the same on
// every standard library.
struct dice {
    explicit dice(uint32_t seed) : engine(seed) {}
    int operator()(int n) { return static_cast<int>(engine() % static_cast<uint32_t>(n)); }
    // One element of a non-empty container.
    template <class C>
    const auto& pick(const C& c) { return c[engine() % c.size()]; }
    std::mt19937 engine;
};

// A picture of `symbols` values (file palette indices, or target indices
// for 24 bits), top line first.
std::vector<uint32_t> picture(const round_case& c, int symbols, dice& roll) {
    const int w = c.width, h = c.height;
    std::vector<uint32_t> px(static_cast<std::size_t>(w * h));
    // A small alphabet for the structured looks.
    std::vector<uint32_t> alphabet;
    for (int i = 0, n = 2 + roll(3); i < n; ++i) alphabet.push_back(static_cast<uint32_t>(roll(symbols)));
    auto at = [&](int x, int y) -> uint32_t& { return px[static_cast<std::size_t>(y * w + x)]; };
    switch (c.look) {
    case style::noise:
        for (auto& v : px) v = static_cast<uint32_t>(roll(symbols));
        break;
    case style::units: {
        std::vector<std::array<uint32_t, 4>> patterns(static_cast<std::size_t>(2 + roll(2)));
        for (auto& p : patterns)
            for (auto& v : p) v = roll.pick(alphabet);
        for (int y = 0; y < h; ++y)
            for (int x0 = 0; x0 < w; x0 += 4) {
                const auto& p = roll.pick(patterns);
                for (int k = 0; k < 4 && x0 + k < w; ++k) at(x0 + k, y) = p[static_cast<std::size_t>(k)];
            }
        break;
    }
    case style::runs:
        for (int y = 0; y < h; ++y) {
            if (y > 0 && roll(2) == 0) {
                for (int x = 0; x < w; ++x) at(x, y) = at(x, y - 1);
                continue;
            }
            for (int x = 0; x < w;) {
                const uint32_t v = roll.pick(alphabet);
                for (int n = 1 + roll(40); n > 0 && x < w; --n, ++x) at(x, y) = v;
            }
        }
        break;
    }
    return px;
}

struct built {
    bytes file;
    std::string name;
    std::vector<int> expected;  // target index of every pixel, top line first
};

built build(const round_case& c) {
    dice roll(c.seed);
    const auto target = c.eight ? target8() : target16();
    const int colours = c.eight ? 8 : 16;
    built b;
    if (c.kind == source::bmp && c.bits == 24) {
        const auto px = picture(c, colours, roll);
        std::vector<uint32_t> rgb24;
        for (uint32_t t : px) {
            const rgb& k = target[t];
            rgb24.push_back(static_cast<uint32_t>(k.r) << 16 | k.g << 8 | k.b);
            b.expected.push_back(static_cast<int>(t));
        }
        b.file = test::img::bmp_picture(24, c.width, c.height, rgb24);
        b.name = "PICT.BMP";
        return b;
    }
    // Paletted: every file palette entry is some target colour.
    const int bits = c.kind == source::ico ? test::img::icon_bits(static_cast<uint16_t>(c.bits))
                     : c.kind == source::rle4 ? 4
                     : c.kind == source::rle8 ? 8
                                              : c.bits;
    const int entries = c.kind == source::ico ? c.bits : 1 << bits;
    std::vector<int> map(static_cast<std::size_t>(entries));
    std::vector<rgb> palette;
    for (int& m : map) {
        m = roll(colours);
        palette.push_back(target[static_cast<std::size_t>(m)]);
    }
    const auto px = picture(c, entries, roll);
    for (uint32_t v : px) b.expected.push_back(map[v]);
    switch (c.kind) {
    case source::ico: {
        test::img::icon_fields icon;
        icon.width = c.width;
        icon.height = c.height;
        icon.color_count = static_cast<uint16_t>(c.bits);
        icon.palette = palette;
        icon.pixels = px;
        b.file = test::img::ico({icon});
        b.name = "PICT.ICO";
        break;
    }
    case source::rle4:
    case source::rle8: {
        b.file = test::img::rle_bmp(bits, c.width, c.height,
                                    test::img::rle_stream(bits, c.width, c.height, px), palette);
        b.name = "PICT.RLE";
        break;
    }
    case source::bmp:
        b.file = test::img::bmp_picture(bits, c.width, c.height, px, palette);
        b.name = "PICT.BMP";
        break;
    }
    return b;
}

bytes stored_palette(const std::vector<rgb>& p) {
    bytes out;
    auto level = [](uint8_t v) { return static_cast<char>(v ? v | 0x0F : 0); };
    for (const rgb& k : p) {
        out += level(k.g);
        out += level(k.r);
        out += level(k.b);
    }
    return out;
}

// Runs one case; adds the flags the decoder met to `uses`.
void round_trip(const round_case& c, std::array<long, 16>& uses, bool gamma = false) {
    SCOPED_TRACE(describe(c) + (gamma ? " /G" : ""));
    const built b = build(c);
    test::sandbox box;
    box.write(b.name, b.file);
    std::vector<std::string> args = {b.name};
    if (c.eight) args.push_back("/8");
    if (gamma) args.push_back("/G");
    const auto r = test::run_tulve(box, args);
    ASSERT_EQ(r.status, 0) << r.out;
    const test::decoded_mag m = test::decode_mag(box.read("PICT.mag"));
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.comment, test::default_comment);
    EXPECT_EQ(m.header.screen, c.eight ? 2 : 0);
    EXPECT_EQ(m.header.x_start, 0);
    EXPECT_EQ(m.header.y_start, 0);
    const int x_mag = (c.width + 3) & ~3;
    ASSERT_EQ(m.width, x_mag);
    ASSERT_EQ(m.height, c.height);
    bytes palette;
    for (const auto& k : m.palette) {
        palette += static_cast<char>(k.g);
        palette += static_cast<char>(k.r);
        palette += static_cast<char>(k.b);
    }
    EXPECT_EQ(palette, stored_palette(c.eight ? target8() : target16()));
    // Every byte of the bodies is used; flag B may end in one pad byte.
    EXPECT_EQ(m.pixel_used, m.header.pixel_size);
    EXPECT_TRUE(m.flag_b_used == m.header.flag_b_size || m.flag_b_used + 1 == m.header.flag_b_size)
        << m.flag_b_used << " of " << m.header.flag_b_size;
    EXPECT_EQ(m.header.flag_b_offset - m.header.flag_a_offset, (m.flag_a_used + 1) & ~1u);

    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < x_mag; ++x) {
            const int want = x < c.width ? b.expected[static_cast<std::size_t>(y * c.width + x)] : 0;
            if (m.at(x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << int{m.at(x, y)} << ", want " << want;
        }
    EXPECT_EQ(wrong, 0);
    for (std::size_t f = 0; f < 16; ++f) uses[f] += m.flag_uses[f];
}

std::vector<round_case> cases_for(source kind, int bits, bool eight, int max_w, int max_h,
                                  uint32_t seed) {
    std::vector<round_case> out;
    dice roll(seed);
    const int fixed[][2] = {{1, 1}, {5, 3}, {max_w, max_h}};
    for (style look : {style::noise, style::units, style::runs}) {
        for (const auto& wh : fixed) out.push_back({kind, bits, look, eight, wh[0], wh[1], seed++});
        for (int i = 0; i < 2; ++i)
            out.push_back({kind, bits, look, eight, 1 + roll(max_w), 1 + roll(max_h), seed++});
    }
    return out;
}

TEST(RoundTrip, BitmapsOfEveryDepth) {
    std::array<long, 16> uses{};
    for (int bits : {1, 4, 8, 24})
        for (const auto& c : cases_for(source::bmp, bits, false, 300, 200, 1000u * static_cast<uint32_t>(bits)))
            round_trip(c, uses);
    // Across the set every reference position was used at least once.
    for (std::size_t f = 1; f < 16; ++f) EXPECT_GT(uses[f], 0) << "flag " << f;
    EXPECT_GT(uses[0], 0);
}

TEST(RoundTrip, EightColours) {
    std::array<long, 16> uses{};
    for (int bits : {1, 4, 8, 24})
        for (const auto& c : cases_for(source::bmp, bits, true, 300, 200, 5000u + static_cast<uint32_t>(bits)))
            round_trip(c, uses);
    // The 8-colour tone curve keeps 0 and 255, so /G changes nothing here.
    round_trip({source::bmp, 24, style::noise, true, 37, 23, 77}, uses, true);
}

TEST(RoundTrip, RunLengthBitmaps) {
    std::array<long, 16> uses{};
    for (source kind : {source::rle4, source::rle8})
        for (bool eight : {false, true})
            for (const auto& c : cases_for(kind, 0, eight, 300, 200, kind == source::rle4 ? 7000u : 8000u))
                round_trip(c, uses);
}

TEST(RoundTrip, Icons) {
    std::array<long, 16> uses{};
    for (int count : {2, 8, 16, 256})
        for (const auto& c : cases_for(source::ico, count, count == 8, 64, 64, 9000u + static_cast<uint32_t>(count)))
            round_trip(c, uses);
}

// The widest pictures: a line of 2,730 units fills the flag encoder's
// buffers of one line nearly to their end (10,920 is the widest 24-bit
// bitmap tulve takes, 10,900 one whose last unit is partly padding).
TEST(RoundTrip, WidestPictures) {
    std::array<long, 16> uses{};
    for (int width : {10900, 10920})
        for (style look : {style::units, style::noise})
            round_trip({source::bmp, 24, look, false, width, 24, static_cast<uint32_t>(width) + (look == style::noise)}, uses);
}

// A picture whose MAG file has every offset and size of the header above
// 64 KiB, so the high halves of the 32-bit fields count: 8000 x 600, the left
// half black and white pixels at random (exact palette colours: many copies,
// flag lines that differ, a flag B of more than 64 KiB), the right half
// noise (units of their own: pixel data of more than 64 KiB). Each field must
// say where its section lies in the file and how long it is.
TEST(RoundTrip, HeaderFieldsAbove64KiB) {
    constexpr int w = 8000, h = 600;
    std::mt19937 rng(5);
    std::vector<uint32_t> px(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = i % w < w / 2 ? (rng() % 2 ? 0xFFFFFFu : 0u) : static_cast<uint32_t>(rng() & 0xFFFFFF);
    test::sandbox box;
    box.write("big.bmp", test::img::bmp_picture(24, w, h, px));
    ASSERT_EQ(test::run_tulve(box, {"big.bmp"}).status, 0);
    const bytes file = box.read("big.mag");
    const test::decoded_mag m = test::decode_mag(file);
    ASSERT_EQ(m.error, "");
    const test::mag_header& hd = m.header;
    const uint32_t flag_bytes = static_cast<uint32_t>(m.units / 2 * m.height);
    const uint32_t flag_a_size = ((flag_bytes + 7) / 8 + 1) & ~1u;
    EXPECT_EQ(hd.flag_a_offset, 80u);
    EXPECT_EQ(hd.flag_b_offset, hd.flag_a_offset + flag_a_size);
    EXPECT_EQ(hd.flag_b_size, (m.flag_b_used + 1) & ~1u);
    EXPECT_EQ(hd.pixel_offset, hd.flag_b_offset + hd.flag_b_size);
    EXPECT_EQ(hd.pixel_size, m.pixel_used);
    EXPECT_EQ(m.header_pos + hd.pixel_offset + hd.pixel_size, file.size());
    for (uint32_t v : {hd.flag_b_offset, hd.flag_b_size, hd.pixel_offset, hd.pixel_size}) EXPECT_GT(v, 0xFFFFu);
}

}  // namespace
