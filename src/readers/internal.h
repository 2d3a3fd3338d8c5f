// Helpers shared by the readers' source files (not part of the module's
// interface).
#pragma once

#include <cstdint>

namespace readers::detail {

// Little-endian fields of the source formats.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
    return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16;
}
// The low 16 bits of a value, as a signed 16-bit number.
inline int16_t low16(uint32_t v) {
    const int32_t w = static_cast<int32_t>(v & 0xFFFF);
    return static_cast<int16_t>(w >= 0x8000 ? w - 0x10000 : w);
}

// Bytes of one stored source row of `bits` per pixel (1, 4, 8 or 24) and the
// given width, padded to a multiple of 4; 0 for other depths.
int32_t row_size(int16_t bits, int32_t width);

// Bits per pixel of an icon's colour count; 0 for counts without a layout.
int16_t icon_bits(uint16_t colors);

// Fills the source palette from the first `entries` entries of pbuf, each
// `entry_size` bytes of blue, green, red (and an unused byte for 4), through
// the tone table.
void convert_palette(int entries, int entry_size);

}  // namespace readers::detail
