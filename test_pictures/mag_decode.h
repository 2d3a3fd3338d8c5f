// The project's second MAG decoder, written from the file layout: the
// identification block up to the end byte 0x1A, the 32-byte header, the
// palette, flag A, flag B, the exclusive or with the flag line above, the
// fifteen reference positions and the pixel data. It decodes 16 and 8
// colours (four bits a pixel) and 256 colours (eight bits), any first and
// last column, and checks every offset it follows against the file and
// against the header's body sizes. Independent of magview on purpose: the
// two decoders check each other, so they share no code and are not to be merged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct mag_header {
    uint8_t top = 0, machine = 0, flags = 0, screen = 0;
    uint16_t x_start = 0, y_start = 0, x_end = 0, y_end = 0;
    uint32_t flag_a_offset = 0, flag_b_offset = 0, flag_b_size = 0;
    uint32_t pixel_offset = 0, pixel_size = 0;
};

struct mag_colour {
    uint8_t r = 0, g = 0, b = 0;
};

struct decoded_mag {
    std::string error;  // empty when the file decoded
    std::string machine, user, comment;
    std::size_t header_pos = 0;  // file position of the MAG header
    mag_header header;
    std::vector<mag_colour> palette;  // 16 entries, 256 with screen-mode bit 7
    int width = 0, height = 0;   // x end - x start + 1, y end - y start + 1
    int units = 0;               // 16-bit words per encoded line
    std::vector<uint8_t> pixels; // width * height indices, top line first
    // How often each flag (0..15) stood for a unit.
    std::array<long, 16> flag_uses{};
    // Bytes the decoding took from each body.
    uint32_t flag_a_used = 0, flag_b_used = 0, pixel_used = 0;

    uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

decoded_mag decode_mag(const std::string& file);

// The reference position of each flag 1..15, counted in 16-bit words (4
// pixels, or 2 at 256 colours) to the left and lines up; entry 0 is unused.
inline constexpr int mag_ref_dx[16] = {0, 1, 2, 4, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
inline constexpr int mag_ref_dy[16] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16};

}  // namespace test
