// The icon reader (.ico).
//
// File layout, all fields little-endian: the icon directory's header at 0
// (fields below), idCount directory entries of 16 bytes from 6 on (fields
// below, offsets from the start of an entry), then the images, one per entry, in directory order without gaps: a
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

// ICONDIR, 6 bytes (idReserved at 0 is not read).
namespace directory {
constexpr int size = 6;
constexpr int id_type = 2;   // 16 bits: 1 for icons
constexpr int id_count = 4;  // 16 bits: number of entries
}  // namespace directory

// A directory entry, 16 bytes. wPlanes (4), wBitCount (6), dwBytesInRes (8)
// and dwImageOffset (12) are not used.
namespace entry {
constexpr int size = 16;
constexpr int b_width = 0;        // 8 bits
constexpr int b_height = 1;       // 8 bits
constexpr int b_color_count = 2;  // read as 16 bits, with the reserved byte after it
}  // namespace entry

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
    uint8_t header[directory::size] = {};
    if (platform::read(driver::fd_s, header, sizeof header) <= 0)
        driver::error(driver::level_none, msg::i1);
    if (le16(header + directory::id_type) != 1) driver::error(driver::level_none, msg::i2);
    const uint16_t count = le16(header + directory::id_count);
    platform::print(msg::icon_count, static_cast<int>(count));

    const int selected = driver::icon_no;
    int32_t skipsiz = info_header_size;  // the selected image's own info header
    bool located = true;                 // every image before it has a layout
    uint8_t e[entry::size] = {};
    for (int i = 1; i <= count; ++i) {
        if (platform::read(driver::fd_s, e, sizeof e) <= 0)
            driver::error(driver::level_none, msg::i3);
        const int ix = e[entry::b_width], iy = e[entry::b_height];
        const uint16_t ic = le16(e + entry::b_color_count);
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

    if (driver::view_flg) driver::error(driver::level_silent, "");
    if (selected > count) driver::error(driver::level_none, msg::i4);
    const icon_layout* l = layout_of(color);
    if (!l || !located) driver::error(driver::level_none, msg::bad_color_count);

    if (!platform::seek_forward(driver::fd_s, skipsiz) ||
        platform::read(driver::fd_s, pbuf, static_cast<std::size_t>(4 * l->entries)) <= 0)
        driver::error(driver::level_none, msg::i5);
    detail::convert_palette(l->entries, 4);

    bit = l->bits;
    geometry_icon();
    alloc();
    platform::print(msg::phase1);
    l->decoder();
}

}  // namespace readers
