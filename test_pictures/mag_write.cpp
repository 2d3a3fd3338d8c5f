/*
 * Encodes a picture into a whole MAG file and reports where its parts landed. The pixels are first
 * packed into 16-bit words, padding included; each word then becomes either a reference flag or
 * two bytes of pixel data, and the flag lines are reduced to flag A and flag B. The header can be
 * written only after the bodies are laid out, because it holds their offsets. The reference tables
 * are the ones the decoder uses.
 */
#include "test_pictures/mag_write.h"

#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace test {
namespace {

using img::put16;
using img::put32;

// The stored words of every line: the flag bytes holding x0..x1, two words
// each, the pixels outside x0..x1 set to the padding value.
std::vector<std::vector<uint16_t>> stored_words(const mag_fields& f, bool wide) {
    // Columns are widened to whole flag bytes: x 3..100 at 16 colours becomes 0..103, or 26 words
    // a line.
    const int per_word = wide ? 2 : 4, bits = 16 / per_word, span = 2 * per_word;
    const int first = f.x0 / span * span, last = f.x1 / span * span + span - 1;
    const int width = f.x1 - f.x0 + 1, height = f.y1 - f.y0 + 1;
    std::vector<std::vector<uint16_t>> lines(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = first; x <= last; x += per_word) {
            uint16_t word = 0;
            for (int k = 0; k < per_word; ++k) {
                const int col = x + k;
                // For columns outside x0..x1 this index is meaningless (it may wrap, or hit a
                // neighbouring line), so it may be used only behind the range test below.
                const auto i = static_cast<std::size_t>(y * width + col - f.x0);
                uint8_t v = f.padding;
                if (col >= f.x0 && col <= f.x1) v = i < f.pixels.size() ? f.pixels[i] : 0;
                // The leftmost pixel ends up in the highest bits: indexes 1, 2, 3, 4 at 16 colours
                // give 0x1234. Bits too high for the depth are dropped.
                word = static_cast<uint16_t>(word << bits | (v & ((1 << bits) - 1)));
            }
            lines[static_cast<std::size_t>(y)].push_back(word);
        }
    return lines;
}

}  // namespace

// Needs x1 >= x0 and y1 >= y0, since the first line is read for the words per line. The lengths of
// the machine and user strings are not checked; other lengths shift the fields behind them.
mag_file write_mag(const mag_fields& f) {
    const bool wide = f.screen_mode & 0x80;
    const auto words = stored_words(f, wide);
    const std::size_t per_line = words[0].size();

    // Flags: the first equal word at positions 1..15, else 0 and the word
    // goes to the pixel data.
    std::string pixel_data;
    std::vector<std::vector<uint8_t>> flags(words.size(), std::vector<uint8_t>(per_line / 2, 0));
    for (std::size_t y = 0; y < words.size(); ++y)
        for (std::size_t x = 0; x < per_line; ++x) {
            int flag = 0;
            for (int r = 1; f.references && r < 16 && flag == 0; ++r) {
                const std::size_t dx = static_cast<std::size_t>(mag_ref_dx[r]);
                const std::size_t dy = static_cast<std::size_t>(mag_ref_dy[r]);
                // The two bounds tests come first because the subtractions are unsigned and would
                // wrap at the left and top edges.
                if (dx <= x && dy <= y && words[y - dy][x - dx] == words[y][x]) flag = r;
            }
            if (flag == 0) {
                pixel_data += static_cast<char>(words[y][x] >> 8);
                pixel_data += static_cast<char>(words[y][x] & 0xFF);
            }
            // The left word of a pair takes the high four bits, the right one the low four.
            flags[y][x / 2] = static_cast<uint8_t>(flags[y][x / 2] | flag << (x % 2 ? 0 : 4));
        }

    // Each flag line combined with the one above; flag A marks the bytes
    // that are not zero, flag B holds them.
    std::string flag_a, flag_b;
    std::size_t bit = 0;
    for (std::size_t y = 0; y < flags.size(); ++y)
        for (std::size_t k = 0; k < flags[y].size(); ++k, ++bit) {
            // The plain flags of the line above are used, not its combined bytes, so `flags` must
            // stay unchanged here. Equal neighbouring lines give 0 and cost no flag B byte.
            const uint8_t v = static_cast<uint8_t>(flags[y][k] ^ (y ? flags[y - 1][k] : 0));
            // Must come before the skip of zero bytes: they still take a bit in flag A, and the
            // decoder counts those bits across line ends.
            if (bit % 8 == 0) flag_a += '\0';
            if (v == 0) continue;
            flag_a.back() = static_cast<char>(flag_a.back() | (0x80 >> (bit % 8)));
            flag_b += static_cast<char>(v);
        }

    mag_file out;
    std::string& b = out.bytes;
    b = "MAKI02  " + f.machine + f.user + f.comment + '\x1a';
    out.header = b.size();
    const std::size_t entries = wide ? 256 : 16;
    std::string palette;
    for (std::size_t j = 0; j < entries; ++j) {
        const std::array<uint8_t, 3> c = j < f.palette.size() ? f.palette[j] : std::array<uint8_t, 3>{};
        palette += {static_cast<char>(c[1]), static_cast<char>(c[0]), static_cast<char>(c[2])};
    }

    // The bodies, in the order asked, after the header and palette.
    std::size_t at = 32 + palette.size();
    std::string bodies;
    // Letters other than a and b stand for the pixel data. Without gaps, the first body of a
    // 16-colour file starts at 32 + 48 = 80 from the header.
    for (char which : f.order) {
        const std::string& body = which == 'a' ? flag_a : which == 'b' ? flag_b : pixel_data;
        std::size_t& pos = which == 'a' ? out.flag_a : which == 'b' ? out.flag_b : out.pixels;
        bodies += std::string(f.gap, '\xee');
        at += f.gap;
        pos = at;
        bodies += body;
        at += body.size();
    }
    out.flag_a_size = flag_a.size();
    out.flag_b_size = flag_b.size();
    out.pixel_size = pixel_data.size();

    b += '\0';
    b += static_cast<char>(f.machine_code);
    b += static_cast<char>(f.machine_flag);
    b += static_cast<char>(f.screen_mode);
    for (uint16_t v : {f.x0, f.y0, f.x1, f.y1}) put16(b, v);
    // The header wants offsets counted from itself, so these writes must precede the conversion to
    // file positions below.
    put32(b, static_cast<uint32_t>(out.flag_a));
    put32(b, static_cast<uint32_t>(out.flag_b));
    put32(b, static_cast<uint32_t>(out.flag_b_size));
    put32(b, static_cast<uint32_t>(out.pixels));
    put32(b, static_cast<uint32_t>(out.pixel_size));
    b += palette + bodies;
    // Positions so far count from the header; make them file positions.
    out.flag_a += out.header;
    out.flag_b += out.header;
    out.pixels += out.header;
    return out;
}

}  // namespace test
