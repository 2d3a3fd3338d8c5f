// Any picture libvips loads, made into the bitmap tulve reads best: upright,
// 8-bit sRGB, flattened onto the background, fitted as asked, 24 bits, bottom
// line first.
#pragma once

#include <string>

#include "settings.h"

namespace anytomag {

struct picture_result {
    std::string error;  // empty on success: a one-line English reason
    int width = 0, height = 0;
};

// Loads `source` (page `page` of a multi-page file) and writes `bitmap`.
// A picture of more than s.max_pixels is refused from its header, and a
// damaged one fails unless s.accept_damaged.
[[nodiscard]] picture_result write_picture_bitmap(const std::string& source, int page, const settings& s,
                                    const std::string& bitmap);

// Once per worker process, before any other use of libvips.
[[nodiscard]] bool start_vips(const char* argv0);

}  // namespace anytomag
