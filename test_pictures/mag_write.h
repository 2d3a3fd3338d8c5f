// A second MAG writer, beside tulve's, for the files tulve never writes:
// 256 colours, any x0..x1 and y0..y1, any screen-mode bits, the three bodies
// in any order with gaps, any comment. It encodes with the reference
// positions tried in numeric order (tulve tries them in another order), or
// with flag 0 alone, and records where everything went so that hostile files
// can be made by editing the bytes afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct mag_fields {
    std::string machine = "TEST";                 // 4 bytes
    std::string user = " writer            ";     // 18 bytes: a space, then the name
    std::string comment = "test picture";         // any bytes but 0x1A
    uint8_t machine_code = 0, machine_flag = 0;
    uint8_t screen_mode = 0;                      // bit 7: 256 colours
    uint16_t x0 = 0, y0 = 0, x1 = 15, y1 = 3;
    // 16 or 256 entries (by bit 7), R G B; missing entries are black.
    std::vector<std::array<uint8_t, 3>> palette;
    // (x1 - x0 + 1) * (y1 - y0 + 1) indices, top line first; missing ones 0.
    // The stored columns before x0 and after x1 get `padding`.
    std::vector<uint8_t> pixels;
    uint8_t padding = 0;
    bool references = true;  // false: every word is stored (flag 0)
    // Order of the bodies in the file, by letter: "abp" is flag A, flag B,
    // pixel data; "pab" puts the pixel data first. `gap` bytes of 0xEE stand
    // before each body.
    std::string order = "abp";
    std::size_t gap = 0;
};

struct mag_file {
    std::string bytes;
    std::size_t header = 0;                  // file position of the 32-byte header
    std::size_t flag_a = 0, flag_b = 0, pixels = 0;  // file positions of the bodies
    std::size_t flag_a_size = 0, flag_b_size = 0, pixel_size = 0;
};

mag_file write_mag(const mag_fields& fields);

// One MAG file of each kind that tulve never writes (and one of tulve's own
// kind, written this writer's way), shared by the decoders' tests and the
// fuzz seeds.
struct mag_kind {
    const char* name;  // also the seed's file name
    uint8_t screen_mode;
    uint16_t x0, y0, x1, y1;
    const char* order;  // mag_fields::order
    bool references;    // mag_fields::references
};
inline constexpr mag_kind kinds_tulve_never_writes[] = {
    {"16-colours-from-0", 0x00, 0, 0, 63, 19, "abp", true},
    {"256-colours", 0x80, 0, 0, 63, 19, "abp", true},
    {"x0-3-x1-100", 0x00, 3, 0, 100, 30, "abp", true},
    {"256-colours-x0-3-x1-100", 0x80, 3, 0, 100, 30, "abp", true},
    {"y0-17", 0x00, 0, 17, 31, 40, "abp", true},
    {"one-pixel-inside-a-flag-byte", 0x00, 5, 9, 5, 9, "abp", true},
    {"256-colours-one-pixel", 0x80, 2, 2, 2, 2, "abp", true},
    {"pixel-data-first", 0x00, 8, 4, 70, 33, "pab", true},
    {"flag-b-pixel-data-flag-a", 0x80, 1, 1, 50, 20, "bpa", true},
    {"200-lines-8-colours-digital", 0x07, 0, 0, 39, 24, "abp", true},
    {"flag-0-alone", 0x00, 4, 0, 27, 9, "abp", false},
    {"wide-and-short", 0x80, 1000, 0, 1599, 1, "abp", true},
};

}  // namespace test
