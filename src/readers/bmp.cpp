// The bitmap reader: Windows and OS/2 bitmaps (.bmp, .dib, .rle).
//
// File layout, all fields little-endian: the file header at 0, the info
// header at 14 (its first 4 bytes give its size, which tells its kind), then
// the palette area up to bfOffBits, then the pixel rows (bottom line first)
// or the RLE stream. The fields of each header are listed below at their
// offsets from the start of that header, as the code reads them.
// The file is read strictly forward: with no palette to read, the rows are
// read from right behind the info header, whatever bfOffBits says.
#include <cstring>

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

// BITMAPFILEHEADER, 14 bytes (bfSize and the two reserved words are not read).
namespace file_header {
constexpr int size = 14;
constexpr int bf_type = 0;       // 16 bits: "BM" (0x4D42)
constexpr int bf_off_bits = 10;  // 32 bits: offset of the pixel rows; its low
                                 // 16 bits size the palette area
}  // namespace file_header
constexpr uint16_t bm_signature = 0x4D42;

// Every info header starts with its size: 32 bits.
constexpr int info_size_field = 4;

// Windows BITMAPINFOHEADER, 40 bytes; 108 and 124 are its V4 and V5
// extensions, whose extra fields are read and ignored. Palette entries:
// blue, green, red, unused.
namespace windows {
constexpr int bi_width = 4;          // 32 bits
constexpr int bi_height = 8;         // 32 bits, negative for top-down files
constexpr int bi_bit_count = 14;     // 16 bits (biPlanes at 12 is not read)
constexpr int bi_compression = 16;   // 32 bits: 0 uncompressed, else RLE4/RLE8 for 4/8 bits
constexpr int bi_clr_used = 32;      // 32 bits: palette entries, 0 all the depth allows
// biSizeImage (20), the resolution (24, 28) and biClrImportant (36) are not used.
constexpr uint32_t size = 40;
constexpr uint32_t v4_size = 108;
constexpr uint32_t v5_size = 124;
}  // namespace windows

// OS/2 BITMAPCOREHEADER, 12 bytes. Palette entries: blue, green, red.
namespace os2 {
constexpr int bc_width = 4;      // 16 bits
constexpr int bc_height = 6;     // 16 bits
constexpr int bc_bit_count = 10; // 16 bits (bcPlanes at 8 is not read)
constexpr uint32_t size = 12;
}  // namespace os2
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
        driver::error(driver::level_none, fail_msg);
}

// Reads the palette area (psize bytes) into pbuf and converts its first pnum
// entries of `entry_size` bytes (blue, green, red, ...) through the tone table.
// A short area leaves the missing entries at pbuf's zeros: black.
void load_palette(int16_t pnum, int16_t psize, int entry_size, const char* fail_msg) {
    if (pnum == 0) return;
    if (psize < 0 || psize > max_palette_area)
        driver::error(driver::level_none, msg::bad_image_form);
    if (platform::read(driver::fd_s, pbuf, static_cast<std::size_t>(psize)) <= 0)
        driver::error(driver::level_none, fail_msg);
    detail::convert_palette(pnum, entry_size);
}

// What the info header tells beyond the geometry.
struct info {
    uint32_t comp;  // compression value; 0 for the OS/2 type
    int16_t pnum;   // palette entries converted
};

// The Windows info header of `dw` bytes, whose size field `size_field`
// holds; sets bit, xsize, ysize and the palette.
info read_windows(const uint8_t* size_field, uint32_t dw, uint32_t off_bits) {
    platform::print(msg::windows_type);
    uint8_t ih[windows::v5_size];
    std::memcpy(ih, size_field, info_size_field);
    read_record(ih + info_size_field, static_cast<long>(dw) - info_size_field, msg::b3);
    const auto width = static_cast<int32_t>(le32(ih + windows::bi_width));
    const auto height = static_cast<int32_t>(le32(ih + windows::bi_height));
    const uint16_t bit_count = le16(ih + windows::bi_bit_count);
    const uint32_t compression = le32(ih + windows::bi_compression);
    const uint32_t clr_used = le32(ih + windows::bi_clr_used);

    if (clr_used > max_entries) driver::error(driver::level_none, msg::bad_data_form);
    // The geometry is 16-bit: a larger image is refused before its size
    // could be shown cut down to 16 bits.
    if (width != low16(static_cast<uint32_t>(width)) ||
        height != low16(static_cast<uint32_t>(height)))
        driver::error(driver::level_none, msg::too_large);
    bit = low16(bit_count);
    xsize = static_cast<int16_t>(width);
    ysize = static_cast<int16_t>(height);

    int16_t pnum = clr_used ? static_cast<int16_t>(clr_used) : entries_for(bit);
    const int16_t psize = low16(off_bits - file_header::size - dw);
    if (psize == 0) pnum = 0;
    load_palette(pnum, psize, 4, msg::b4);
    return {compression, pnum};
}

// The OS/2 core header; sets bit, xsize, ysize and the palette.
info read_os2(const uint8_t* size_field, uint32_t off_bits) {
    platform::print(msg::os2_type);
    uint8_t ch[os2::size];
    std::memcpy(ch, size_field, info_size_field);
    read_record(ch + info_size_field, os2::size - info_size_field, msg::b5);
    xsize = static_cast<int16_t>(le16(ch + os2::bc_width));
    ysize = static_cast<int16_t>(le16(ch + os2::bc_height));
    bit = low16(le16(ch + os2::bc_bit_count));

    int16_t pnum = entries_for(bit);
    const int16_t psize = low16(off_bits - file_header::size - os2::size);
    if (psize == 0) pnum = 0;
    load_palette(pnum, psize, 3, msg::b6);
    return {0, pnum};
}

}  // namespace

void bmp() {
    uint8_t fh[file_header::size];
    read_record(fh, sizeof fh, msg::b1);
    if (le16(fh + file_header::bf_type) != bm_signature)
        driver::error(driver::level_none, msg::not_bmp);
    const uint32_t off_bits = le32(fh + file_header::bf_off_bits);

    uint8_t size_field[info_size_field];
    read_record(size_field, sizeof size_field, msg::b2);
    const uint32_t dw = le32(size_field);

    info h{};
    if (dw == windows::size || dw == windows::v4_size || dw == windows::v5_size)
        h = read_windows(size_field, dw, off_bits);
    else if (dw == os2::size)
        h = read_os2(size_field, off_bits);
    else
        driver::error(driver::level_none, msg::bad_header_size);

    // The attribute line, begun by the type label.
    if (h.comp != 0) platform::print(msg::compressed);
    platform::print(msg::attr_bits, static_cast<int>(bit));
    platform::print(msg::attr_size, static_cast<int>(xsize), static_cast<int>(ysize));
    platform::print(msg::attr_pallet, static_cast<int>(h.pnum));

    if (driver::view_flg) driver::error(driver::level_silent, "");

    const decoder_choice* decoder = nullptr;
    for (const decoder_choice& d : decoders)
        if (d.bits == bit) decoder = &d;
    if (!decoder) driver::error(driver::level_none, msg::bad_image_form);

    geometry_bmp();
    alloc();
    platform::print(msg::phase1);
    (h.comp == 0 ? decoder->plain : decoder->compressed)();
}

}  // namespace readers
