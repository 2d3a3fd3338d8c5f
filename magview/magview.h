// magview: a decoder for MAG files ("MAKI02  "), all of them, not only the
// ones tulve writes: 16 and 256 colours, any x0/x1, the header wherever the
// comment ends, the three bodies at the offsets the header gives. A MAG file
// is outside input: every offset, size and count is checked against the
// file before it is used, and memory follows the picture's real size.
//
// Used by magtopng, by anytomag's preview, by the web page (compiled to
// WebAssembly) and by the demo and docs pictures. Depends on the standard
// library only (cp932.h: the C library's iconv); PNG output lives in
// magview_png.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace magview {

struct limits {
    // Pictures of more pixels than this are refused before any memory for
    // them is taken (a header can claim up to 65536 x 65536).
    uint64_t max_pixels = 64ull * 1024 * 1024;
};

using palette = std::vector<std::array<uint8_t, 3>>;  // R G B

struct picture {
    // As the header gives them: the picture is exactly x0..x1 by y0..y1.
    uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t width = 0, height = 0;   // x1 - x0 + 1, y1 - y0 + 1
    uint8_t machine_code = 0;         // header byte 1
    uint8_t machine_flag = 0;         // header byte 2
    uint8_t screen_mode = 0;          // header byte 3, the raw bits
    unsigned colors = 16;             // 16, or 256 with screen-mode bit 7
    bool lines200 = false;            // screen-mode bit 0: pixels twice as tall as wide
    bool colors8 = false;             // screen-mode bit 1
    bool digital = false;             // screen-mode bit 2
    magview::palette palette;         // `colors` entries, R G B
    std::vector<uint8_t> pixels;      // width * height palette indices, top line first
    std::string machine;              // the 4 bytes after the signature
    std::string user;                 // the 18 bytes after them, as stored (code page 932)
    std::string comment;              // up to the 0x1A byte, as stored (code page 932)
};

// A stored palette component as a PC-98 shows it. Its display has 4 bits a
// component and takes the top four of the stored byte, 0 to 15 standing for
// 0 to 255 in steps of 17; tulve stores 128 as 143 (it sets the low four bits
// of every component that is not 0), which the machine shows as 136.
constexpr uint8_t pc98_shade(uint8_t stored) { return static_cast<uint8_t>((stored >> 4) * 17); }

// Every component of a palette as a PC-98 shows it.
palette pc98_colours(palette p);

// A decoded picture's palette as a PC-98 shows it: shaded in the 16- and
// 8-colour modes, as stored in the 256-colour mode, which shows 8 bits a
// component.
palette pc98_colours(const picture& pic);

// The number of bytes that tell a MAG file, and whether `head` (at least
// that many bytes of a file's start) begins as one.
inline constexpr std::size_t signature_size = 8;
bool is_mag(const uint8_t* head, std::size_t size);

// Decodes a whole MAG file held in memory. Returns an empty string on
// success and fills `out`; otherwise a one-line English message saying what
// is wrong (for example "flag B data ends at byte 4,112 but the header needs
// 5,000"), and `out` is left in an unspecified state.
std::string decode(const uint8_t* data, std::size_t size, picture& out,
                   const limits& lim = limits{});

}  // namespace magview
