// A small picture that the memo and palette targets convert: 24-bit colours
// of every brightness, so that any palette meets pixels near its entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_pictures/images.h"

namespace fuzz {

inline std::string small_picture() {
    constexpr int w = 13, h = 9;
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.push_back(static_cast<uint32_t>((x * 20) << 16 | (y * 30) << 8 | ((x + y) * 12)));
    return test::img::bmp_picture(24, w, h, px);
}

}  // namespace fuzz
