/*
 * Decodes a MAG file held in a string into palette indexes, and gives up with a message in `error`
 * as soon as a field or body does not fit. Control runs straight through decode_mag:
 * identification and comment, header, palette, range checks of the three bodies, then the units
 * line by line, and last the cut to the visible columns. The flag lines and the grid of decoded
 * units carry state from one line to the next, so lines must be decoded top to bottom and units
 * left to right.
 */
#include "test_pictures/mag_decode.h"

#include "test_pictures/images.h"

namespace test {
namespace {

using img::peek16;
using img::peek32;

// Subtracts instead of adding, so that a large n cannot wrap around. The first test must stay
// first, since it keeps f.size() - at from going below zero. An empty range at the very end of the
// file fits.
bool fits(const std::string& f, std::size_t at, std::size_t n) {
    return at <= f.size() && n <= f.size() - at;
}

}  // namespace

decoded_mag decode_mag(const std::string& f) {
    decoded_mag m;
    auto fail = [&](const std::string& why) {
        m.error = why;
        return m;
    };
    // The 30 bytes are the signature (8), the machine name (4) and the user field (18), whose
    // first byte is skipped below.
    if (f.size() < 30 || f.compare(0, 8, "MAKI02  ") != 0) return fail("no MAKI02 signature");
    m.machine = f.substr(8, 4);
    m.user = f.substr(13, 17);
    // Searching from byte 30 keeps a 0x1A inside the machine or user field from ending the comment
    // early.
    std::size_t end = f.find('\x1a', 30);
    if (end == std::string::npos) return fail("no end byte after the comment");
    m.comment = f.substr(30, end - 30);
    m.header_pos = end + 1;
    const std::size_t h = m.header_pos;
    if (!fits(f, h, 32)) return fail("file ends inside the header");

    mag_header& hd = m.header;
    hd.top = static_cast<uint8_t>(f[h]);
    hd.machine = static_cast<uint8_t>(f[h + 1]);
    hd.flags = static_cast<uint8_t>(f[h + 2]);
    hd.screen = static_cast<uint8_t>(f[h + 3]);
    hd.x_start = peek16(f, h + 4);
    hd.y_start = peek16(f, h + 6);
    hd.x_end = peek16(f, h + 8);
    hd.y_end = peek16(f, h + 10);
    hd.flag_a_offset = peek32(f, h + 12);
    hd.flag_b_offset = peek32(f, h + 16);
    hd.flag_b_size = peek32(f, h + 20);
    hd.pixel_offset = peek32(f, h + 24);
    hd.pixel_size = peek32(f, h + 28);
    // Both ends are inclusive, so equal start and end is a picture one pixel wide or high, not an
    // empty one.
    if (hd.x_end < hd.x_start || hd.y_end < hd.y_start) return fail("empty picture");

    // 256 colours: 256 palette entries, 8 bits a pixel, 2 pixels a word.
    const bool wide = hd.screen & 0x80;
    const int entries = wide ? 256 : 16, per_word = wide ? 2 : 4, bits = 16 / per_word;
    if (!fits(f, h + 32, 3 * static_cast<std::size_t>(entries))) return fail("file ends inside the palette");
    m.palette.resize(static_cast<std::size_t>(entries));
    for (std::size_t j = 0; j < m.palette.size(); ++j) {
        // The file stores the components as green, red, blue.
        m.palette[j].g = static_cast<uint8_t>(f[h + 32 + 3 * j]);
        m.palette[j].r = static_cast<uint8_t>(f[h + 33 + 3 * j]);
        m.palette[j].b = static_cast<uint8_t>(f[h + 34 + 3 * j]);
    }

    m.width = hd.x_end - hd.x_start + 1;
    m.height = hd.y_end - hd.y_start + 1;
    // Encoded lines start and end on whole flag bytes: a flag byte covers
    // two words, 8 pixels (4 at 256 colours).
    const int span = 2 * per_word;
    // Example with 16 colours and x 3..100: span is 8, first 0, last 103, which gives 26 units and
    // 13 flag bytes a line.
    const int first = hd.x_start / span * span, last = hd.x_end / span * span + span - 1;
    m.units = (last - first + 1) / per_word;
    const int flag_bytes = m.units / 2;

    const std::size_t a = h + hd.flag_a_offset, b = h + hd.flag_b_offset, p = h + hd.pixel_offset;
    // Flag A has one bit per flag byte and no padding between lines: 13 flag bytes on 31 lines are
    // 403 bits, hence 51 bytes.
    const auto a_size = static_cast<std::size_t>(flag_bytes * m.height + 7) / 8;
    if (!fits(f, a, a_size)) return fail("flag A outside the file");
    if (!fits(f, b, hd.flag_b_size)) return fail("flag B outside the file");
    if (!fits(f, p, hd.pixel_size)) return fail("pixel data outside the file");

    std::vector<uint16_t> grid(static_cast<std::size_t>(m.units * m.height));
    std::vector<uint8_t> line(static_cast<std::size_t>(flag_bytes), 0);  // flag bytes of the line above
    uint32_t bit = 0;
    for (int y = 0; y < m.height; ++y) {
        for (std::size_t k = 0; k < line.size(); ++k, ++bit) {
            uint8_t fb = 0;
            if (static_cast<uint8_t>(f[a + bit / 8]) & (0x80 >> (bit % 8))) {
                if (m.flag_b_used >= hd.flag_b_size) return fail("flag B exhausted");
                fb = static_cast<uint8_t>(f[b + m.flag_b_used++]);
            }
            // A clear flag A bit leaves fb at 0, so the flag byte of the line above is repeated.
            // The first line combines with zeros.
            line[k] ^= fb;
            for (int half = 0; half < 2; ++half) {
                const int x = 2 * static_cast<int>(k) + half;
                const auto flag = static_cast<std::size_t>(half == 0 ? line[k] >> 4 : line[k] & 15);
                ++m.flag_uses[flag];
                uint16_t unit;
                if (flag == 0) {
                    if (m.pixel_used + 2 > hd.pixel_size) return fail("pixel data exhausted");
                    // Pixel words are stored high byte first, unlike the little-endian header
                    // fields.
                    unit = static_cast<uint16_t>(static_cast<uint8_t>(f[p + m.pixel_used]) << 8 |
                                                 static_cast<uint8_t>(f[p + m.pixel_used + 1]));
                    m.pixel_used += 2;
                } else {
                    // The reference tables point left on the same line or to a line above, so a
                    // position inside the grid has already been decoded.
                    if (x < mag_ref_dx[flag] || y < mag_ref_dy[flag])
                        return fail("flag " + std::to_string(flag) + " refers outside the picture");
                    unit = grid[static_cast<std::size_t>((y - mag_ref_dy[flag]) * m.units + x - mag_ref_dx[flag])];
                }
                grid[static_cast<std::size_t>(y * m.units + x)] = unit;
            }
        }
    }
    m.flag_a_used = static_cast<uint32_t>(a_size);

    m.pixels.resize(static_cast<std::size_t>(m.width * m.height));
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            // Skips the padding columns. With x_start 3 and first 0, pixel 0 is column 3, the
            // lowest four bits of word 0 at 16 colours.
            const int col = x + (hd.x_start - first);
            const uint16_t unit = grid[static_cast<std::size_t>(y * m.units + col / per_word)];
            m.pixels[static_cast<std::size_t>(y * m.width + x)] =
                static_cast<uint8_t>(unit >> (16 - bits * (col % per_word + 1)) & ((1 << bits) - 1));
        }
    return m;
}

}  // namespace test
