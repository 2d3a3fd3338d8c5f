// A PNG file read back with libspng: what magtopng's output holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mtest {

struct png_text {
    std::string keyword, text;
    bool international = false;  // iTXt (UTF-8); tEXt otherwise
};

struct png_picture {
    std::string error;  // empty when the file decoded
    uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    std::vector<std::array<uint8_t, 3>> palette;
    std::vector<uint8_t> indices;  // paletted: width * height, top line first
    std::vector<uint8_t> rgb;      // any other colour type: R G B a pixel
    std::vector<png_text> texts;

    const png_text* text(const std::string& keyword) const;
};

png_picture read_png(const std::string& file_bytes);

}  // namespace mtest
