// Any picture libvips loads, made into the bitmap tulve reads best: upright,
// 8-bit sRGB, flattened onto the background, fitted as asked, 24 bits, bottom
// line first.
#pragma once

#include <atomic>
#include <string>

#include "settings.h"

namespace anytomag {

struct picture_result {
    std::string error;  // empty on success: a one-line English reason
    int width = 0, height = 0;
};

// Loads `source` (page `page` of a multi-page file) and writes `bitmap`.
// Gives up, with an error, as soon as `stop` is set.
picture_result write_picture_bitmap(const std::string& source, int page, const settings& s,
                                    const std::string& bitmap, const std::atomic<bool>& stop);

// Once per worker process, before any other use of libvips.
bool start_vips(const char* argv0);

}  // namespace anytomag
