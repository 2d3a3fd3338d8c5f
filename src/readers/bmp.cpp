// The bitmap reader: Windows and OS/2 bitmaps (.bmp, .dib, .rle).
//
// File layout, all fields little-endian:
//   0  BITMAPFILEHEADER, 14 bytes: bfType "BM" (0x4D42), bfSize, two reserved
//      words, bfOffBits (offset of the pixel rows; its low 16 bits size the
//      palette area).
//   14 the info header, whose first 4 bytes give its size:
//      40, 108, 124  Windows BITMAPINFOHEADER (108 and 124 are its V4 and V5
//                    extensions, whose extra fields are read and ignored):
//                    +4 biWidth, +8 biHeight (32-bit, negative for top-down
//                    files), +12 biPlanes, +14 biBitCount, +16 biCompression
//                    (0: uncompressed, else RLE4/RLE8 for 4/8 bits),
//                    +20 biSizeImage, +24/+28 resolution, +32 biClrUsed
//                    (palette entries, 0: all the depth allows), +36
//                    biClrImportant. Palette entries: blue, green, red, unused.
//      12            OS/2 BITMAPCOREHEADER: +4 bcWidth, +6 bcHeight (16-bit),
//                    +8 bcPlanes, +10 bcBitCount. Palette entries: blue,
//                    green, red.
//   then the palette area up to bfOffBits, then the pixel rows (bottom line
//   first) or the RLE stream.
// The file is read strictly forward: with no palette to read, the rows are
// read from right behind the info header, whatever bfOffBits says.
#include "driver/driver.h"
#include "platform/platform.h"
#include "readers/internal.h"
#include "readers/messages.h"
#include "readers/readers.h"

namespace readers {
namespace {

using detail::le16;
using detail::le32;
using detail::low16;

constexpr uint16_t bm_signature = 0x4D42;  // "BM"
constexpr uint32_t windows_header = 40;
constexpr uint32_t windows_v4_header = 108;
constexpr uint32_t windows_v5_header = 124;
constexpr uint32_t os2_header = 12;
constexpr int max_palette_area = 1024;
constexpr uint32_t max_entries = 256;

// The row decoder for each supported depth, uncompressed and compressed.
struct decoder_choice {
    int16_t bits;
    void (*plain)();
    void (*compressed)();
};
constexpr decoder_choice decoders[] = {
    {1, bmp_rgb1, bmp_rgb1},
    {4, bmp_rgb4, rle_rgb4},
    {8, bmp_rgb8, rle_rgb8},
    {24, bmp_rgb24, bmp_rgb24},
};

// Palette entries that a depth holds when the header gives no count.
int16_t entries_for(int16_t bits) {
    switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// A header record is read whole or the file is refused: fields that a short
// read did not deliver would have no value.
void read_record(uint8_t* buf, long n, const char* fail_msg) {
    if (platform::read(driver::fd_s, buf, static_cast<std::size_t>(n)) != n)
        driver::error(0, fail_msg);
}

// Reads the palette area (psize bytes) into pbuf and converts its first pnum
// entries of `entry_size` bytes (blue, green, red, ...) through the tone table.
// A short area leaves the missing entries at pbuf's zeros: black.
void load_palette(int16_t pnum, int16_t psize, int entry_size, const char* fail_msg) {
    if (pnum == 0) return;
    if (psize < 0 || psize > max_palette_area) driver::error(0, msg::bad_image_form);
    if (platform::read(driver::fd_s, pbuf, static_cast<std::size_t>(psize)) <= 0)
        driver::error(0, fail_msg);
    detail::convert_palette(pnum, entry_size);
}

// What the info header tells beyond the geometry.
struct info {
    uint32_t comp;  // compression value; 0 for the OS/2 type
    int16_t pnum;   // palette entries converted
};

// The Windows info header of `dw` bytes; sets bit, xsize, ysize and the
// palette.
info read_windows(uint32_t dw, uint32_t off_bits) {
    platform::print(msg::windows_type);
    uint8_t ih[windows_v5_header - 4];  // the header after its size field
    read_record(ih, static_cast<long>(dw - 4), msg::b3);
    const int32_t width = static_cast<int32_t>(le32(ih + 0));
    const int32_t height = static_cast<int32_t>(le32(ih + 4));
    const uint16_t bit_count = le16(ih + 10);
    const uint32_t compression = le32(ih + 12);
    const uint32_t clr_used = le32(ih + 28);

    if (clr_used > max_entries) driver::error(0, msg::bad_data_form);
    // The geometry is 16-bit: a larger image is refused before its size
    // could be shown cut down to 16 bits.
    if (width != low16(static_cast<uint32_t>(width)) ||
        height != low16(static_cast<uint32_t>(height)))
        driver::error(0, msg::too_large);
    bit = low16(bit_count);
    xsize = static_cast<int16_t>(width);
    ysize = static_cast<int16_t>(height);

    int16_t pnum = clr_used ? static_cast<int16_t>(clr_used) : entries_for(bit);
    const int16_t psize = low16(off_bits - 14 - dw);
    if (psize == 0) pnum = 0;
    load_palette(pnum, psize, 4, msg::b4);
    return {compression, pnum};
}

// The OS/2 core header; sets bit, xsize, ysize and the palette.
info read_os2(uint32_t off_bits) {
    platform::print(msg::os2_type);
    uint8_t ch[os2_header - 4];
    read_record(ch, sizeof ch, msg::b5);
    xsize = static_cast<int16_t>(le16(ch + 0));
    ysize = static_cast<int16_t>(le16(ch + 2));
    bit = low16(le16(ch + 6));

    int16_t pnum = entries_for(bit);
    const int16_t psize = low16(off_bits - 14 - os2_header);
    if (psize == 0) pnum = 0;
    load_palette(pnum, psize, 3, msg::b6);
    return {0, pnum};
}

}  // namespace

void bmp() {
    uint8_t fh[14];
    read_record(fh, sizeof fh, msg::b1);
    if (le16(fh) != bm_signature) driver::error(0, msg::not_bmp);
    const uint32_t off_bits = le32(fh + 10);

    uint8_t size_field[4];
    read_record(size_field, sizeof size_field, msg::b2);
    const uint32_t dw = le32(size_field);

    info h{};
    if (dw == windows_header || dw == windows_v4_header || dw == windows_v5_header)
        h = read_windows(dw, off_bits);
    else if (dw == os2_header)
        h = read_os2(off_bits);
    else
        driver::error(0, msg::bad_header_size);

    // The attribute line, begun by the type label.
    if (h.comp != 0) platform::print(msg::compressed);
    platform::print(msg::attr_bits, static_cast<int>(bit));
    platform::print(msg::attr_size, static_cast<int>(xsize), static_cast<int>(ysize));
    platform::print(msg::attr_pallet, static_cast<int>(h.pnum));

    if (driver::view_flg) driver::error(-1, "");

    const decoder_choice* decoder = nullptr;
    for (const decoder_choice& d : decoders)
        if (d.bits == bit) decoder = &d;
    if (!decoder) driver::error(0, msg::bad_image_form);

    geometry_bmp();
    alloc();
    platform::print(msg::phase1);
    (h.comp == 0 ? decoder->plain : decoder->compressed)();
}

}  // namespace readers
