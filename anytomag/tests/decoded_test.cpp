// What tulve refuses goes through libvips: today's bitmaps and icons, PNG
// with transparency, a JPEG turned by its EXIF orientation. Each MAG file
// shows the picture upright, transparency on the background colour.
#include <gtest/gtest.h>

#include <functional>

#include "run.h"
#include "support/harness.h"
#include "test_pictures/images.h"

namespace {

using namespace anytomag_test;
namespace img = test::img;

constexpr uint32_t black = 0x000000, white = 0xFFFFFF, red = 0xFF0000, green = 0x00FF00,
                   blue = 0x0000FF, yellow = 0xFFFF00;

// Rows of 4 bytes a pixel (blue, green, red, alpha), the bottom line first.
std::string bgra_rows(const pixels& p) {
    std::string rows;
    for (int y = p.height - 1; y >= 0; --y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = &p.data[static_cast<std::size_t>((y * p.width + x) * 4)];
            rows += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]),
                     static_cast<char>(c[3])};
        }
    return rows;
}

// 32 bits with an alpha mask in a V4 header, as today's editors write them.
std::string bitmap32_alpha(const pixels& p) {
    img::bmp_fields f;
    f.header_size = 108, f.bits = 32, f.width = p.width, f.height = p.height, f.compression = 3;
    f.data = bgra_rows(p);
    std::string file = img::bmp(f);
    const uint32_t masks[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0x73524742};
    for (std::size_t i = 0; i < 5; ++i) img::poke32(file, 54 + 4 * i, masks[i]);
    return file;
}

// 24 bits stored top line first (a negative height).
std::string bitmap_top_down(int width, int height, uint32_t top, uint32_t bottom) {
    std::vector<uint32_t> rows;  // given bottom line first: stored first, so on top
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) rows.push_back(y < height / 2 ? top : bottom);
    img::bmp_fields f;
    f.width = width, f.height = -height, f.pixels = rows;
    return img::bmp(f);
}

// 16 bits, 5-6-5, the masks after a 40-byte header.
std::string bitmap565(int width, int height, uint16_t pixel) {
    img::bmp_fields f;
    f.bits = 16, f.width = width, f.height = height, f.compression = 3;
    std::string data;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) img::put32(data, m);
    const int stride = (2 * width + 3) & ~3;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) img::put16(row, pixel);
        row.resize(static_cast<std::size_t>(stride), '\0');
        data += row;
    }
    f.data = data;
    f.off_bits = 14 + 40 + 12;
    return img::bmp(f);
}

// An icon of colour count 0: 32 bits a pixel with alpha, or a PNG inside.
std::string icon32(const pixels& p) {
    std::string image;
    img::put32(image, 40);
    img::put32(image, static_cast<uint32_t>(p.width));
    img::put32(image, static_cast<uint32_t>(2 * p.height));
    img::put16(image, 1);
    img::put16(image, 32);
    image.resize(40, '\0');
    image += bgra_rows(p);
    image += std::string(static_cast<std::size_t>(img::row_bytes(1, p.width) * p.height), '\0');
    img::icon_fields f{p.width, p.height, 0, {}, {}, image};
    return img::ico({f});
}

// A 16-colour icon first, then one of colour count 0: --icon 2 picks the
// second, which tulve refuses.
std::string icons_second_true(const pixels& p) {
    img::icon_fields first{16, 16, 16, img::target16(), std::vector<uint32_t>(256, 12), {}};
    std::string second = icon32(p);
    // icon32 wrote a whole file of one icon: its image starts after the
    // 6-byte header and the 16-byte entry.
    img::icon_fields f{p.width, p.height, 0, {}, {}, second.substr(22)};
    return img::ico({first, f});
}

std::string icon_png(const pixels& p) {
    img::icon_fields f{p.width, p.height, 0, {}, {}, encoded(p, ".png")};
    return img::ico({f});
}

// Share of the pixels of the rectangle that have the colour.
double share(const mag_picture& m, int x0, int y0, int x1, int y1, uint32_t colour) {
    int hits = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) hits += m.at(x, y) == colour;
    return double(hits) / ((x1 - x0) * (y1 - y0));
}

struct decoded_case {
    const char* name;
    const char* file;
    std::function<std::string()> bytes;
    std::vector<std::string> options;
    int width, height;
    // Two regions: the left (or top) and right (or bottom) halves.
    bool top_bottom;
    uint32_t first, second;
};

TEST(Decoded, WhatTulveRefusesConverts) {
    const decoded_case cases[] = {
        {"32 bits with alpha, flattened onto the background", "alpha.bmp",
         [] { return bitmap32_alpha(halves(40, 20, {255, 255, 255, 0}, {255, 0, 0, 255})); },
         {}, 40, 20, false, black, red},
        {"32 bits with alpha on a white background", "alpha.bmp",
         [] { return bitmap32_alpha(halves(40, 20, {0, 0, 0, 0}, {0, 0, 255, 255})); },
         {"--background", "white"}, 40, 20, false, white, blue},
        {"top-down", "topdown.bmp", [] { return bitmap_top_down(24, 16, red, blue); },
         {}, 24, 16, true, red, blue},
        {"bitfield header, 16 bits", "bits565.bmp", [] { return bitmap565(16, 8, 0x07E0); },
         {}, 16, 8, true, green, green},
        {"icon of colour count 0, 32 bits", "true.ico",
         [] { return icon32(halves(32, 32, {0, 0, 255, 255}, {255, 255, 255, 0})); },
         {}, 32, 32, false, blue, black},
        {"icon of colour count 0, PNG inside", "png.ico",
         [] { return icon_png(halves(48, 48, {0, 255, 0, 255}, {255, 0, 0, 255})); },
         {}, 48, 48, false, green, red},
        {"second icon, colour count 0, chosen with --icon", "two.ico",
         [] { return icons_second_true(halves(32, 32, {255, 255, 0, 255}, {0, 0, 255, 255})); },
         {"--icon", "2"}, 32, 32, false, yellow, blue},
        {"PNG with transparency", "clear.png",
         [] { return encoded(halves(64, 10, {0, 0, 0, 0}, {255, 255, 0, 255}), ".png"); },
         {"--background", "#ffffff"}, 64, 10, false, white, yellow},
    };
    for (const decoded_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::sandbox box, tmp;
        box.write(c.file, c.bytes());
        std::vector<std::string> args = c.options;
        args.push_back(c.file);
        const result r = run(box.dir(), args, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string name = c.file;
        const mag_picture m = decode(box.read(name.substr(0, name.rfind('.')) + ".mag"));
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        if (c.top_bottom) {
            EXPECT_EQ(share(m, 0, 0, m.width, m.height / 2, c.first), 1.0);
            EXPECT_EQ(share(m, 0, m.height / 2, m.width, m.height, c.second), 1.0);
        } else {
            EXPECT_EQ(share(m, 0, 0, m.width / 2, m.height, c.first), 1.0);
            EXPECT_EQ(share(m, m.width / 2, 0, m.width, m.height, c.second), 1.0);
        }
        EXPECT_TRUE(tmp.files().empty());
    }
}

// 16 bits a component come out as 8-bit sRGB.
TEST(Decoded, SixteenBitPng) {
    test::sandbox box, tmp;
    write_picture16(box.path("deep.png"), halves(32, 8, {255, 0, 255, 255}, {0, 255, 255, 0}));
    const result r = run(box.dir(), {"deep.png"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    const mag_picture m = decode(box.read("deep.mag"));
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(share(m, 0, 0, 16, 8, 0xFF00FF), 1.0);
    EXPECT_EQ(share(m, 16, 0, 32, 8, black), 1.0);  // transparent, on the background
}

TEST(Decoded, JpegTurnedUprightByItsOrientation) {
    test::sandbox box, tmp;
    // Stored 64 x 40, red on the left, blue on the right; orientation 6 turns
    // it a quarter clockwise, so the red half comes on top.
    write_picture(box.path("turned.jpg"), halves(64, 40, {255, 0, 0}, {0, 0, 255}), 6);
    const result r = run(box.dir(), {"turned.jpg"}, environment(tmp.dir()));
    ASSERT_EQ(r.status, 0) << r.err;
    const mag_picture m = decode(box.read("turned.mag"));
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.width, 40);
    EXPECT_EQ(m.height, 64);
    EXPECT_GT(share(m, 0, 0, 40, 28, red), 0.95);
    EXPECT_GT(share(m, 0, 36, 40, 64, blue), 0.95);
}

}  // namespace
