// The icon reader (.ico).
//
// File layout, all fields little-endian:
//   0  ICONDIR, 6 bytes: idReserved, idType (1 for icons), idCount.
//   6  idCount directory entries of 16 bytes: bWidth, bHeight (bytes),
//      bColorCount (read as a 16-bit word together with the byte after it),
//      wPlanes, wBitCount, dwBytesInRes, dwImageOffset (none of the last
//      four is used).
//   then the images, one per entry, in directory order without gaps: a
//   40-byte info header (not read), the palette (4 bytes an entry: blue,
//   green, red, unused), bHeight colour rows (bottom line first) and
//   bHeight rows of the 1-bit transparency mask, which is not used. Rows
//   are padded to a multiple of 4 bytes.
// The colour count decides the layout:
//   2 colours: 1 bit a pixel, 2 entries; 8 or 16: 4 bits, 16 entries;
//   256: 8 bits, 256 entries. Other counts have no layout and are refused.
// The selected image is found by adding up the sizes of the images before
// it, so the file is read strictly forward.
#include "driver/driver.h"
#include "platform/platform.h"
#include "readers/internal.h"
#include "readers/messages.h"
#include "readers/readers.h"

namespace readers {
namespace {

using detail::le16;

constexpr int32_t info_header_size = 40;

struct icon_layout {
    uint16_t colors;
    int16_t bits;
    int16_t entries;
    void (*decoder)();
};
constexpr icon_layout layouts[] = {
    {2, 1, 2, icon_rgb1},
    {8, 4, 16, icon_rgb4},
    {16, 4, 16, icon_rgb4},
    {256, 8, 256, icon_rgb8},
};

const icon_layout* layout_of(uint16_t colors) {
    for (const icon_layout& l : layouts)
        if (l.colors == colors) return &l;
    return nullptr;
}

// Bytes of a whole image: info header, palette, colour rows and mask rows.
int32_t image_size(const icon_layout& l, int32_t width, int32_t height) {
    return info_header_size + 4 * l.entries + height * detail::row_size(l.bits, width) +
           height * detail::row_size(1, width);
}

}  // namespace

int16_t detail::icon_bits(uint16_t colors) {
    const icon_layout* l = layout_of(colors);
    return l ? l->bits : 0;
}

void icon() {
    // A read that delivers part of a record leaves the rest of it as it was
    // (zeros, or the previous directory entry).
    uint8_t header[6] = {};
    if (platform::read(driver::fd_s, header, sizeof header) <= 0) driver::error(0, msg::i1);
    if (le16(header + 2) != 1) driver::error(0, msg::i2);
    const uint16_t count = le16(header + 4);
    platform::print(msg::icon_count, static_cast<int>(count));

    const int selected = driver::icon_no;
    int32_t skipsiz = info_header_size;  // the selected image's own info header
    bool located = true;                 // every image before it has a layout
    uint8_t entry[16] = {};
    for (int i = 1; i <= count; ++i) {
        if (platform::read(driver::fd_s, entry, sizeof entry) <= 0) driver::error(0, msg::i3);
        const int ix = entry[0], iy = entry[1];
        const uint16_t ic = le16(entry + 2);
        if (driver::view_flg || i == selected)
            platform::print(msg::icon_attr, i, ix, iy, static_cast<int>(ic));
        if (i == selected) {
            xsize = static_cast<int16_t>(ix);
            ysize = static_cast<int16_t>(iy);
            color = ic;
        }
        if (i < selected) {
            if (const icon_layout* l = layout_of(ic))
                skipsiz += image_size(*l, ix, iy);
            else
                located = false;
        }
    }

    if (driver::view_flg) driver::error(-1, "");
    if (selected > count) driver::error(0, msg::i4);
    const icon_layout* l = layout_of(color);
    if (!l || !located) driver::error(0, msg::bad_color_count);

    if (!platform::seek_forward(driver::fd_s, skipsiz) ||
        platform::read(driver::fd_s, pbuf, static_cast<std::size_t>(4 * l->entries)) <= 0)
        driver::error(0, msg::i5);
    detail::convert_palette(l->entries, 4);

    bit = l->bits;
    geometry_icon();
    alloc();
    platform::print(msg::phase1);
    l->decoder();
}

}  // namespace readers
