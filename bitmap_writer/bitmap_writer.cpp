/*
 * Builds uncompressed Windows bitmaps of 24 or 4 bits a pixel in memory. The sizes and offsets
 * come from layout, so headers, line positions and padding agree. A whole file starts as the
 * headers, is grown to its full size, and then has each line packed in place by row24 or row4.
 * Source lines run from the top down, while the file stores the bottom one first.
 */
#include "bitmap_writer.h"

#include <cstring>

namespace bitmap_writer {

namespace {

constexpr uint32_t file_header = 14, info_header = 40;
constexpr uint32_t table_entries = 16;    // the colour table of 4 bits
constexpr uint32_t pels_per_metre = 2835;  // 72 dots per inch

void put16(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Low byte first: 2835 is 0x0B13 and goes out as 13 0B 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The rows written into a whole file, each line by `put`.
template <class Put>
std::vector<uint8_t> whole(const layout& l, const std::vector<colour>& palette, Put put) {
    std::vector<uint8_t> out = headers(l, palette);
    // Growing comes before any row pointer is taken, since it may move the buffer.
    out.resize(static_cast<std::size_t>(l.file_size()), 0);
    for (int y = 0; y < l.height; ++y) put(y, out.data() + static_cast<std::size_t>(l.row_offset(y)));
    return out;
}

}  // namespace

// Rounds a line up to whole 32-bit words: 5 pixels of 4 bits are 20 bits, (20 + 31) / 32 = 1 word,
// so 4 bytes.
uint32_t layout::stride() const { return (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31) / 32 * 4; }

uint32_t layout::pixel_offset() const { return file_header + info_header + (bits == 4 ? 4 * table_entries : 0); }

uint64_t layout::file_size() const { return pixel_offset() + uint64_t{stride()} * static_cast<uint32_t>(height); }

uint64_t layout::row_offset(int y) const {
    return pixel_offset() + uint64_t{stride()} * static_cast<uint32_t>(height - 1 - y);
}

std::vector<uint8_t> headers(const layout& l, const std::vector<colour>& palette) {
    const uint32_t image = l.stride() * static_cast<uint32_t>(l.height);
    std::vector<uint8_t> h;
    h.push_back('B'), h.push_back('M');
    put32(h, static_cast<uint32_t>(l.file_size()));  // bfSize
    put32(h, 0);                                     // bfReserved1, bfReserved2
    put32(h, l.pixel_offset());                      // bfOffBits
    put32(h, info_header);                           // biSize
    put32(h, static_cast<uint32_t>(l.width));        // biWidth
    put32(h, static_cast<uint32_t>(l.height));       // biHeight: positive, bottom line first
    put16(h, 1);                                     // biPlanes
    put16(h, static_cast<uint32_t>(l.bits));         // biBitCount
    put32(h, 0);                                     // biCompression: none
    put32(h, image);                                 // biSizeImage
    put32(h, pels_per_metre), put32(h, pels_per_metre);
    put32(h, 0), put32(h, 0);                        // biClrUsed, biClrImportant: all of the table
    if (l.bits == 4)
        for (std::size_t i = 0; i < table_entries; ++i) {
            // The table has 16 entries whatever the palette's size, as pixel_offset counts on 64
            // bytes: 8 colours repeat from entry 8, and an empty palette must not reach the
            // modulo.
            const colour c = palette.empty() ? colour{} : palette[i % palette.size()];
            h.push_back(c[2]), h.push_back(c[1]), h.push_back(c[0]), h.push_back(0);
        }
    return h;
}

void row24(const uint8_t* pixels, int width, int step, uint8_t* row) {
    const auto w = static_cast<std::size_t>(width), s = static_cast<std::size_t>(step);
    for (std::size_t x = 0; x < w; ++x) {
        row[3 * x] = pixels[s * x + 2];
        row[3 * x + 1] = pixels[s * x + 1];
        row[3 * x + 2] = pixels[s * x];
    }
    // Zeroes the padding, so row must have room for the whole stride: 5 pixels fill 15 of 16
    // bytes.
    std::memset(row + 3 * w, 0, layout{width, 1, 24}.stride() - 3 * w);
}

void row4(const uint8_t* indices, int width, uint8_t* row) {
    // Clearing comes first because the loop ORs half bytes in; it also zeroes the padding.
    std::memset(row, 0, layout{width, 1, 4}.stride());
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        const auto v = static_cast<uint8_t>(indices[x] & 0x0F);
        // The left pixel takes the high half: indices 10 and 3 give 0xA3.
        row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x % 2 ? v : v << 4));
    }
}

std::vector<uint8_t> file24(int width, int height, const uint8_t* pixels, int step) {
    const std::size_t line = static_cast<std::size_t>(width) * static_cast<std::size_t>(step);
    return whole(layout{width, height, 24}, {}, [&](int y, uint8_t* row) {
        row24(pixels + line * static_cast<std::size_t>(y), width, step, row);
    });
}

std::vector<uint8_t> file4(int width, int height, const uint8_t* indices, const std::vector<colour>& palette) {
    const auto line = static_cast<std::size_t>(width);
    return whole(layout{width, height, 4}, palette, [&](int y, uint8_t* row) {
        row4(indices + line * static_cast<std::size_t>(y), width, row);
    });
}

}  // namespace bitmap_writer
