// What tulve reads: its palette file and a 4-bit bitmap.
#include <cstdio>

#include "autopalette.h"

namespace autopalette {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// tulve reads 32 data lines "r,g,b": lines 1-16 replace its 16-colour
// palette, lines 17-32 its 8-colour one, whichever the run uses. An 8-colour
// run searches lines 17-24 and stores lines 17-32 in the MAG file.
std::string palette_file_text(const std::vector<colour>& palette) {
    const std::size_t n = palette.size();
    std::string text;
    char line[16];
    for (std::size_t k = 0; k < 32; ++k) {
        const colour& c = palette[k % n];
        std::snprintf(line, sizeof line, "%u,%u,%u\n", c[0], c[1], c[2]);
        text += line;
    }
    return text;
}

// The file header (14 bytes), BITMAPINFOHEADER (40), 16 colour-table entries
// (blue, green, red, 0), then the rows, the bottom line first, each padded
// to a multiple of 4 bytes; two pixels a byte, the left one in the high
// nibble.
std::vector<uint8_t> indexed_bitmap(int width, int height, const std::vector<uint8_t>& indices,
                                    const std::vector<colour>& palette) {
    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    const uint32_t stride = ((w + 1) / 2 + 3) & ~3u;
    const uint32_t offset = 14 + 40 + 16 * 4;
    std::vector<uint8_t> out;
    out.reserve(offset + stride * h);
    out.push_back('B'), out.push_back('M');
    put32(out, offset + stride * h);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, w);
    put32(out, h);  // positive: bottom line first
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);  // no compression
    put32(out, stride * h);
    put32(out, 2835), put32(out, 2835);  // 72 dots per inch
    put32(out, 16), put32(out, 16);
    for (std::size_t i = 0; i < 16; ++i) {
        const colour& c = palette[i % palette.size()];
        out.push_back(c[2]), out.push_back(c[1]), out.push_back(c[0]), out.push_back(0);
    }
    for (uint32_t y = h; y-- > 0;) {
        std::vector<uint8_t> row(stride, 0);
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = indices[static_cast<std::size_t>(y) * w + x] & 0x0F;
            row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x % 2 ? v : v << 4));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace autopalette
