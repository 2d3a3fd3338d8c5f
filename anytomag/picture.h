// Any picture libvips loads, made into the bitmap tulve reads best: upright,
// 8-bit sRGB, flattened onto the background, fitted as asked, 24 bits, bottom
// line first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"

namespace anytomag {

struct picture_result {
    std::string error;  // empty on success: a one-line English reason
    int width = 0, height = 0;
    // How an enlargement without --kernel was done, for the result line;
    // empty otherwise.
    std::string note;
    // The size of the rows handed back: the picture's, or a sample's.
    int rows_width = 0, rows_height = 0;
};

// A picture of more pixels has, when allowed, only a sample of its rows
// handed back (every n-th pixel of every n-th line, at most this many):
// enough to choose its colours, a fraction of its memory.
inline constexpr uint64_t sample_above = 2'000'000;

// Loads `source` (page `page` of a multi-page file) and writes `bitmap`.
// A picture of more than s.max_pixels is refused from its header, and a
// damaged one fails unless s.accept_damaged. With `rows`, the picture's
// rows also go there: R G B, top line first; `may_sample`, a large
// picture's sample only.
[[nodiscard]] picture_result write_picture_bitmap(const std::string& source, int page, const settings& s,
                                                  const std::string& bitmap, std::vector<uint8_t>* rows = nullptr,
                                                  bool may_sample = false);

// Once per worker process, before any other use of libvips.
[[nodiscard]] bool start_vips(const char* argv0);

}  // namespace anytomag
