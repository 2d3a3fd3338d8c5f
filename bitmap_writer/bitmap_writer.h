// The bitmaps the companions hand tulve: uncompressed Windows bitmaps of
// 24 bits (a picture) or 4 bits (exactly a palette's colours), with the
// 14-byte file header, the 40-byte BITMAPINFOHEADER, for 4 bits a colour
// table of 16 entries (blue, green, red, 0), then the rows, bottom line
// first, each padded to a multiple of 4 bytes. anytomag, autopalette and the
// web page (compiled to WebAssembly) write every bitmap through this.
// Standard library only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace bitmap_writer {

using colour = std::array<uint8_t, 3>;  // R G B

// Where everything of a bitmap lies; width and height at least 1.
struct layout {
    int width = 0, height = 0;
    int bits = 24;  // 24 or 4

    uint32_t stride() const;        // bytes of one stored row
    uint32_t pixel_offset() const;  // where the rows begin
    uint64_t file_size() const;
    // The file offset of picture line `y` (0 is the top line).
    uint64_t row_offset(int y) const;
};

// Everything before the rows. 4 bits: `palette` fills the 16 entries of the
// colour table, repeated (an 8-colour palette twice).
std::vector<uint8_t> headers(const layout& l, const std::vector<colour>& palette = {});

// One picture line as a stored 24-bit row (stride() bytes): `pixels` holds
// `width` pixels of `step` bytes (3: R G B, 4: R G B A), red first.
void row24(const uint8_t* pixels, int width, int step, uint8_t* row);

// One line of palette indices (0 to 15) as a stored 4-bit row, the left
// pixel in the high nibble.
void row4(const uint8_t* indices, int width, uint8_t* row);

// Whole files in memory, of pixels or indices given top line first.
std::vector<uint8_t> file24(int width, int height, const uint8_t* pixels, int step);
std::vector<uint8_t> file4(int width, int height, const uint8_t* indices, const std::vector<colour>& palette);

}  // namespace bitmap_writer
