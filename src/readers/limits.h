// The largest pictures tulve converts. Its geometry values are signed
// 16-bit (geometry.cpp refuses a picture whose values do not fit): the
// height, and for a 24-bit bitmap the RGB scratch row, 3 bytes for each
// pixel of the working width. Standard library only, so that a program
// that hands tulve its pictures refuses a larger one first by the same
// figures.
#pragma once

#include <cstdint>
#include <limits>

namespace readers {

// The largest geometry value.
inline constexpr int32_t max_geometry = std::numeric_limits<int16_t>::max();

// The working width of a picture: its width rounded up to a multiple of 4
// pixels.
constexpr int32_t working_width(int32_t width) { return (width + 3) & ~3; }

// The widest 24-bit bitmap and the highest bitmap.
inline constexpr int32_t max_width_24 = max_geometry / 3 / 4 * 4;
inline constexpr int32_t max_height = max_geometry;

static_assert(3 * working_width(max_width_24) <= max_geometry &&
                  3 * working_width(max_width_24 + 1) > max_geometry,
              "the widest 24-bit bitmap is the last whose scratch row fits");

}  // namespace readers
