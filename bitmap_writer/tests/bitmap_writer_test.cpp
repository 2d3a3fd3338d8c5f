// The bitmaps written for tulve are, byte for byte, what the fixture writer
// of test_pictures/ (an independent writer of the format) makes of the same
// picture, and a file written line by line at the row offsets, as anytomag
// streams it, is the whole file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_writer.h"
#include "test_pictures/images.h"

namespace {

namespace img = test::img;
using bitmap_writer::colour;

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// R G B (and A when `step` is 4) of pixel i.
uint8_t component(std::size_t i, int c) { return static_cast<uint8_t>(i * 37 + static_cast<std::size_t>(c) * 91 + 5); }

// Widths 1 to 9: every padding of a row, at both depths.
TEST(BitmapWriter, TwentyFourBitsAreTheFixtureWritersBitmap) {
    for (int width = 1; width <= 9; ++width)
        for (const int step : {3, 4}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", step " + std::to_string(step));
            const int height = 3;
            std::vector<uint8_t> pixels;
            std::vector<uint32_t> expected;
            for (std::size_t i = 0; i < static_cast<std::size_t>(width * height); ++i) {
                for (int c = 0; c < step; ++c) pixels.push_back(c == 3 ? 255 : component(i, c));
                expected.push_back(uint32_t{component(i, 0)} << 16 | uint32_t{component(i, 1)} << 8 | component(i, 2));
            }
            EXPECT_EQ(text(bitmap_writer::file24(width, height, pixels.data(), step)),
                      img::bmp_picture(24, width, height, expected));
        }
}

TEST(BitmapWriter, FourBitsAreTheFixtureWritersBitmapWithThePaletteRepeated) {
    for (const std::size_t colours : {std::size_t{16}, std::size_t{8}}) {
        std::vector<colour> palette;
        for (std::size_t i = 0; i < colours; ++i)
            palette.push_back({static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 17), static_cast<uint8_t>(i * 5)});
        std::vector<img::rgb> table;
        for (std::size_t i = 0; i < 16; ++i) {
            const colour& c = palette[i % colours];
            table.push_back({c[0], c[1], c[2]});
        }
        for (int width = 1; width <= 9; ++width) {
            SCOPED_TRACE(std::to_string(colours) + " colours, width " + std::to_string(width));
            const int height = 2;
            std::vector<uint8_t> indices;
            for (std::size_t i = 0; i < static_cast<std::size_t>(width * height); ++i)
                indices.push_back(static_cast<uint8_t>((i * 7) % colours));
            EXPECT_EQ(text(bitmap_writer::file4(width, height, indices.data(), palette)),
                      img::bmp_picture(4, width, height, std::vector<uint32_t>(indices.begin(), indices.end()), table));
        }
    }
}

// Lines top first, each written at its offset in the bottom-up file.
TEST(BitmapWriter, LinesAtTheirOffsetsMakeTheWholeFile) {
    const int width = 5, height = 4;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width * height) * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
    const bitmap_writer::layout l{width, height, 24};
    std::vector<uint8_t> file = bitmap_writer::headers(l);
    ASSERT_EQ(file.size(), l.pixel_offset());
    file.resize(static_cast<std::size_t>(l.file_size()), 0xEE);
    std::vector<uint8_t> row(l.stride(), 0xEE);
    for (int y = 0; y < height; ++y) {
        bitmap_writer::row24(pixels.data() + 3 * static_cast<std::size_t>(width * y), width, 3, row.data());
        std::copy(row.begin(), row.end(), file.begin() + static_cast<std::ptrdiff_t>(l.row_offset(y)));
    }
    EXPECT_EQ(file, bitmap_writer::file24(width, height, pixels.data(), 3));
}

}  // namespace
