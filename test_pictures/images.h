// Fixture writers: bitmaps (Windows and OS/2 headers, 1/4/8/24 bits), RLE4 and
// RLE8 streams, and icon files, built in code so that every test file can be
// read in the test itself. Every field has a sensible default computed from
// the picture and can be overridden to build hostile files; for anything these
// structs cannot express, edit the bytes afterwards with poke16/poke32 at the
// offsets of namespace `bmp_off`, or cut the result short with substr().
//
// Pixels are always given top line first, row-major, `width` values a line:
// palette indexes for 1, 4 and 8 bits, 0xRRGGBB for 24 bits. The writers store
// the rows the way the formats do, bottom line first, each padded to a
// multiple of 4 bytes with zero bits.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace test::img {

using bytes = std::string;

struct rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// Little-endian fields.
void put16(bytes& out, uint16_t v);
void put32(bytes& out, uint32_t v);
void poke16(bytes& file, std::size_t offset, uint16_t v);
void poke32(bytes& file, std::size_t offset, uint32_t v);
uint16_t peek16(const bytes& file, std::size_t offset);
uint32_t peek32(const bytes& file, std::size_t offset);

// Bytes of one stored row: 4 * ceil(width * bits / 32).
int row_bytes(int bits, int width);
// The rows of a picture as a bitmap or icon stores them: bottom line first,
// each row padded with zero bits. `pixels` holds height * width values, top
// line first (missing values count as 0).
bytes pack_rows(int bits, int width, int height, const std::vector<uint32_t>& pixels);

// Field offsets of a bitmap file (file header, then the info header).
namespace bmp_off {
constexpr std::size_t bfType = 0, bfSize = 2, bfOffBits = 10, header_size = 14;
// Windows BITMAPINFOHEADER
constexpr std::size_t biWidth = 18, biHeight = 22, biPlanes = 26, biBitCount = 28,
                      biCompression = 30, biSizeImage = 34, biClrUsed = 46;
// OS/2 BITMAPCOREHEADER
constexpr std::size_t bcWidth = 18, bcHeight = 20, bcPlanes = 22, bcBitCount = 24;
}  // namespace bmp_off

struct bmp_fields {
    // 12 writes the OS/2 core header; any other size writes the Windows
    // fields (as far as the size reaches) followed by zeros up to that size:
    // 40, 108 (V4) and 124 (V5) are the real ones.
    uint32_t header_size = 40;
    int bits = 24;              // biBitCount / bcBitCount
    int32_t width = 0;          // as written (OS/2: low 16 bits)
    int32_t height = 0;         // as written; negative for top-down files
    uint32_t compression = 0;   // biCompression (Windows only)
    uint32_t clr_used = 0;      // biClrUsed (Windows only)
    std::vector<rgb> palette;   // written as is: 4 bytes each (Windows), 3 (OS/2)
    // |height| lines of width values, top line first; packed by pack_rows.
    std::vector<uint32_t> pixels;
    // Replaces the packed rows: an RLE stream, or any hostile data.
    std::optional<bytes> data;
    // Default: 14 + header_size + the palette bytes, i.e. the rows follow the
    // palette directly.
    std::optional<uint32_t> off_bits;
    uint16_t type = 0x4D42;     // "BM"
};

// The whole bitmap file.
bytes bmp(const bmp_fields& fields);

// A bitmap of a picture with the usual headers: Windows 40-byte (or the
// given header size) with biClrUsed 0, palette of 2/16/256 entries for 1/4/8
// bits (the given colours, the rest black), none for 24 bits.
bytes bmp_picture(int bits, int width, int height, const std::vector<uint32_t>& pixels,
                  const std::vector<rgb>& palette = {}, uint32_t header_size = 40);

// A Windows bitmap whose rows are the RLE4 or RLE8 stream given (bits 4 or
// 8; biCompression 2 or 1), with the palette given.
bytes rle_bmp(int bits, int width, int height, const bytes& stream,
              const std::vector<rgb>& palette);

// RLE4 / RLE8 stream builder. Each call appends one code; nothing is checked,
// so streams may be as hostile as wanted.
class rle {
public:
    explicit rle(int bits) : bits_(bits) {}  // 4 or 8
    // Encoded run of n pixels (1..255). RLE8: all of index `value`; RLE4: the
    // high and the low nibble of `value` alternately, high first.
    rle& run(int n, uint8_t value);
    rle& eol();                          // 0,0
    rle& eob();                          // 0,1
    rle& delta(uint8_t dx, uint8_t dy);  // 0,2,dx,dy: dy lines towards the top
    // Absolute run 0,mm with one index per pixel (mm = indexes.size(), meant
    // to be 3..255): RLE8 one byte each, RLE4 two nibbles a byte, high first;
    // padded with zero bytes to a whole number of 16-bit words.
    rle& absolute(const std::vector<uint8_t>& indexes);
    rle& raw(const bytes& b);            // anything else, verbatim
    const bytes& str() const { return out_; }

private:
    int bits_;
    bytes out_;
};

// The RLE stream of a picture of palette indices (`px`, w * h, top line
// first): runs of one index (RLE4: the nibble repeated), lines bottom first,
// end of line between lines, end of bitmap at the end.
bytes rle_stream(int bits, int w, int h, const std::vector<uint32_t>& px);

// One image of an icon file.
struct icon_fields {
    int width = 32;             // bWidth (0..255)
    int height = 32;            // bHeight (0..255)
    uint16_t color_count = 16;  // bColorCount with its following byte: 2, 8, 16, 256, or hostile
    std::vector<rgb> palette;   // padded with black to the entry count of the colour count
    std::vector<uint32_t> pixels;  // height lines of width indexes, top line first
    // Replaces the whole image (info header, palette, colour rows, mask);
    // needed for colour counts that have no layout. Default for those: the
    // 40-byte info header alone.
    std::optional<bytes> data;
};

// Bits per pixel and palette entries of a colour count; 0 for counts that
// have no layout.
int icon_bits(uint16_t color_count);
int icon_entries(uint16_t color_count);

// The whole icon file: header (reserved 0, type, count), the directory, then
// the images directly after one another in directory order. Each image: the
// 40-byte info header, the palette (4 bytes an entry), the colour rows, the
// 1-bit mask (all zero). `count` overrides idCount.
bytes ico(const std::vector<icon_fields>& icons, uint16_t type = 1,
          std::optional<uint16_t> count = std::nullopt);

// An icon file of one image of a picture: `color_count` colours, the
// palette given (padded with black), the pixels as palette indexes.
bytes ico_picture(uint16_t color_count, int width, int height, const std::vector<uint32_t>& pixels,
                  const std::vector<rgb>& palette);

// The built-in target palettes of the converter: 16 colours, and 8 colours
// whose entries 8..15 repeat 0..7. Pictures of only these colours reduce
// without error.
std::vector<rgb> target16();
std::vector<rgb> target8();

// 256 colours of `rng`, each entry's red, green and blue drawn in turn.
std::vector<rgb> random_palette(std::mt19937& rng);

}  // namespace test::img
