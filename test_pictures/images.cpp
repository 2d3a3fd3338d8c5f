/*
 * Builds BMP and icon files in memory as byte strings, with pixels packed raw or run-length coded,
 * and makes palettes to go into them. The put functions append little-endian values; the poke and
 * peek functions patch or read them at an offset. bmp and ico assemble whole files from field
 * structs, and optional values there can replace the computed data, offset or count, so a header
 * can disagree with what follows it. The picture functions fill such a struct and pass it on.
 * Pixels are given top line first and stored bottom line first.
 */
#include "test_pictures/images.h"

#include <cstdlib>

namespace test::img {

void put16(bytes& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// Overwrites in place; an offset past the end first grows the file with zero bytes, so offset 20
// in 12 bytes leaves 22.
void poke16(bytes& file, std::size_t offset, uint16_t v) {
    if (file.size() < offset + 2) file.resize(offset + 2, '\0');
    file[offset] = static_cast<char>(v & 0xFF);
    file[offset + 1] = static_cast<char>(v >> 8);
}

void poke32(bytes& file, std::size_t offset, uint32_t v) {
    poke16(file, offset, static_cast<uint16_t>(v & 0xFFFF));
    poke16(file, offset + 2, static_cast<uint16_t>(v >> 16));
}

// at() throws std::out_of_range past the end. The casts through uint8_t keep a byte from 0x80 up
// from being sign-extended over the other half.
uint16_t peek16(const bytes& file, std::size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(file.at(offset)) |
                                 static_cast<uint8_t>(file.at(offset + 1)) << 8);
}

uint32_t peek32(const bytes& file, std::size_t offset) {
    return peek16(file, offset) | uint32_t{peek16(file, offset + 2)} << 16;
}

// Rows are padded to whole 32-bit words: 5 pixels of 4 bits are 20 bits, (20 + 31) / 32 = 1 word,
// so 4 bytes.
int row_bytes(int bits, int width) {
    long row_bits = static_cast<long>(width) * bits;
    return static_cast<int>((row_bits + 31) / 32 * 4);
}

// Pixels missing at the end of the vector count as 0, and a depth without a case yields
// zero-filled rows of the computed stride.
bytes pack_rows(int bits, int width, int height, const std::vector<uint32_t>& pixels) {
    const int stride = row_bytes(bits, width);
    bytes out;
    out.reserve(static_cast<std::size_t>(stride * height));
    for (int line = height - 1; line >= 0; --line) {
        bytes row(static_cast<std::size_t>(stride), '\0');
        for (int x = 0; x < width; ++x) {
            const auto i = static_cast<std::size_t>(line * width + x);
            const auto ux = static_cast<std::size_t>(x);
            uint32_t v = i < pixels.size() ? pixels[i] : 0;
            switch (bits) {
            case 1:
                if (v & 1) row[ux / 8] = static_cast<char>(row[ux / 8] | (0x80 >> (ux % 8)));
                break;
            case 4:
                // The even column takes the high nibble. Sign extension of the old byte does no
                // harm, as the cast back keeps only the low 8 bits.
                row[ux / 2] = static_cast<char>(static_cast<uint32_t>(row[ux / 2]) | (v & 0x0F) << (ux % 2 ? 0 : 4));
                break;
            case 8:
                row[ux] = static_cast<char>(v & 0xFF);
                break;
            case 24:  // blue, green, red
                row[3 * ux] = static_cast<char>(v & 0xFF);
                row[3 * ux + 1] = static_cast<char>((v >> 8) & 0xFF);
                row[3 * ux + 2] = static_cast<char>((v >> 16) & 0xFF);
                break;
            default:
                break;
            }
        }
        out += row;
    }
    return out;
}

// A header size of 12 selects the OS/2 form: 16-bit dimensions, no compression field and
// three-byte palette entries instead of four.
bytes bmp(const bmp_fields& s) {
    const bool os2 = s.header_size == 12;
    bytes header;
    put32(header, s.header_size);
    if (os2) {
        put16(header, static_cast<uint16_t>(s.width));
        put16(header, static_cast<uint16_t>(s.height));
        put16(header, 1);
        put16(header, static_cast<uint16_t>(s.bits));
    } else {
        put32(header, static_cast<uint32_t>(s.width));
        put32(header, static_cast<uint32_t>(s.height));
        put16(header, 1);
        put16(header, static_cast<uint16_t>(s.bits));
        put32(header, s.compression);
        put32(header, 0);           // biSizeImage, set below
        put32(header, 2835);        // 72 dpi
        put32(header, 2835);
        put32(header, s.clr_used);
        put32(header, 0);           // biClrImportant
        // The fields above fill 40 bytes; a smaller header size cuts them off, a larger one is
        // padded with zeros.
        header.resize(s.header_size, '\0');
    }

    bytes palette;
    for (const rgb& c : s.palette) {
        palette += static_cast<char>(c.b);
        palette += static_cast<char>(c.g);
        palette += static_cast<char>(c.r);
        if (!os2) palette += '\0';
    }

    // A negative height keeps its sign in the header, while the rows are counted by its absolute
    // value.
    const int lines = std::abs(s.height);
    const bytes data = s.data ? *s.data : pack_rows(s.bits, s.width, lines, s.pixels);
    // The field occupies header bytes 20 to 23. In a shorter header poke32 would grow it beyond
    // the size it declares.
    if (!os2 && s.header_size >= 24)
        poke32(header, bmp_off::biSizeImage - bmp_off::header_size, static_cast<uint32_t>(data.size()));
    // With a 40-byte header and 16 palette entries the pixels start at 14 + 40 + 64 = 118.
    const uint32_t off_bits =
        s.off_bits ? *s.off_bits : static_cast<uint32_t>(14 + header.size() + palette.size());

    bytes out;
    put16(out, s.type);
    put32(out, static_cast<uint32_t>(14 + header.size() + palette.size() + data.size()));
    put16(out, 0);
    put16(out, 0);
    put32(out, off_bits);
    return out + header + palette + data;
}

bytes bmp_picture(int bits, int width, int height, const std::vector<uint32_t>& pixels,
                  const std::vector<rgb>& palette, uint32_t header_size) {
    bmp_fields s;
    s.header_size = header_size;
    s.bits = bits;
    s.width = width;
    s.height = height;
    s.pixels = pixels;
    // Indexed depths get exactly 2^bits entries, the given palette being cut or padded; at 24 bits
    // it is ignored.
    if (bits <= 8) {
        s.palette = palette;
        s.palette.resize(std::size_t{1} << bits);
    }
    return bmp(s);
}

// n must be 1 to 255: it is stored in one byte, and a zero there introduces an escape code instead
// of a run.
rle& rle::run(int n, uint8_t value) {
    out_ += static_cast<char>(n);
    out_ += static_cast<char>(value);
    return *this;
}

// The explicit length is needed because a plain C string would end at the first zero byte.
rle& rle::eol() { return raw(bytes("\0\0", 2)); }
rle& rle::eob() { return raw(bytes("\0\1", 2)); }

// Uses runs only, split at 255: 300 equal pixels become 255 and 45. px must hold w * h entries,
// since it is indexed unchecked.
bytes rle_stream(int bits, int w, int h, const std::vector<uint32_t>& px) {
    rle s(bits);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w;) {
            const uint32_t v = px[static_cast<std::size_t>(y * w + x)];
            int n = 0;
            while (x + n < w && n < 255 && px[static_cast<std::size_t>(y * w + x + n)] == v) ++n;
            // A 4-bit run alternates between the two nibbles of its byte, so index 5 is sent as
            // 0x55.
            s.run(n, static_cast<uint8_t>(bits == 4 ? v << 4 | v : v));
            x += n;
        }
        if (y > 0) s.eol();
    }
    s.eob();
    return s.str();
}

rle& rle::delta(uint8_t dx, uint8_t dy) {
    out_ += bytes("\0\2", 2);
    out_ += static_cast<char>(dx);
    out_ += static_cast<char>(dy);
    return *this;
}

// The count byte holds indexes, not bytes, and must be 3 to 255, as 0, 1 and 2 mean end of line,
// end of bitmap and delta. Data is padded to an even length: five 4-bit indexes take 3 bytes plus
// one.
rle& rle::absolute(const std::vector<uint8_t>& indexes) {
    out_ += '\0';
    out_ += static_cast<char>(indexes.size());
    bytes data;
    if (bits_ == 4) {
        for (std::size_t i = 0; i < indexes.size(); i += 2) {
            int hi = indexes[i] & 0x0F;
            int lo = i + 1 < indexes.size() ? indexes[i + 1] & 0x0F : 0;
            data += static_cast<char>(hi << 4 | lo);
        }
    } else {
        for (uint8_t v : indexes) data += static_cast<char>(v);
    }
    if (data.size() % 2) data += '\0';
    out_ += data;
    return *this;
}

rle& rle::raw(const bytes& b) {
    out_ += b;
    return *this;
}

// Icons of 8 colours are stored at 4 bits, so icon_entries gives them 16 palette entries. 0 marks
// an unsupported count.
int icon_bits(uint16_t color_count) {
    switch (color_count) {
    case 2: return 1;
    case 8:
    case 16: return 4;
    case 256: return 8;
    default: return 0;
    }
}

int icon_entries(uint16_t color_count) {
    int bits = icon_bits(color_count);
    return bits ? 1 << bits : 0;
}

namespace {

bytes icon_image(const icon_fields& s) {
    if (s.data) return *s.data;
    const int bits = icon_bits(s.color_count);
    bytes out;
    put32(out, 40);
    put32(out, static_cast<uint32_t>(s.width));
    put32(out, static_cast<uint32_t>(2 * s.height));  // colour image and mask
    put16(out, 1);
    put16(out, static_cast<uint16_t>(bits));
    put32(out, 0);  // biCompression
    put32(out, static_cast<uint32_t>((row_bytes(bits, s.width) + row_bytes(1, s.width)) * s.height));
    out.resize(40, '\0');
    // Without a known depth the image is just its 40-byte header.
    if (!bits) return out;
    std::vector<rgb> pal = s.palette;
    pal.resize(static_cast<std::size_t>(icon_entries(s.color_count)));
    for (const rgb& c : pal) {
        out += static_cast<char>(c.b);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.r);
        out += '\0';
    }
    out += pack_rows(bits, s.width, s.height, s.pixels);
    // A zero mask bit means opaque, so the whole icon is drawn.
    out += bytes(static_cast<std::size_t>(row_bytes(1, s.width) * s.height), '\0');
    return out;
}

}  // namespace

// Images are built first because the directory needs their sizes. A given count changes only the
// number in the header; offsets still follow the real list, so with two icons the first image is
// at 6 + 32 = 38.
bytes ico(const std::vector<icon_fields>& icons, uint16_t type, std::optional<uint16_t> count) {
    std::vector<bytes> images;
    for (const icon_fields& s : icons) images.push_back(icon_image(s));

    bytes out;
    put16(out, 0);
    put16(out, type);
    put16(out, count ? *count : static_cast<uint16_t>(icons.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * icons.size());
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const icon_fields& s = icons[i];
        // Width and height are single bytes; 256 wraps to 0, which the format reads as 256.
        out += static_cast<char>(s.width);
        out += static_cast<char>(s.height);
        put16(out, s.color_count);
        put16(out, 1);  // wPlanes
        put16(out, static_cast<uint16_t>(icon_bits(s.color_count)));
        put32(out, static_cast<uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const bytes& image : images) out += image;
    return out;
}

bytes ico_picture(uint16_t color_count, int width, int height, const std::vector<uint32_t>& pixels,
                  const std::vector<rgb>& palette) {
    icon_fields icon;
    icon.width = width;
    icon.height = height;
    icon.color_count = color_count;
    icon.palette = palette;
    icon.pixels = pixels;
    return ico({icon});
}

// The stream is stored unchanged and, unlike in bmp_picture, the palette is not resized to the
// depth.
bytes rle_bmp(int bits, int width, int height, const bytes& stream,
              const std::vector<rgb>& palette) {
    bmp_fields f;
    f.bits = bits;
    f.width = width;
    f.height = height;
    f.compression = bits == 4 ? 2 : 1;
    f.palette = palette;
    f.data = stream;
    return bmp(f);
}

// Same values as builtin16_r, builtin16_g and builtin16_b in the reduction: entry 12 has bits 4
// and 8 set, giving 255, 0, 0.
std::vector<rgb> target16() {
    std::vector<rgb> p(16);
    for (std::size_t j = 0; j < 16; ++j) {
        const uint8_t level = j < 8 ? 128 : 255;  // 1..6 dark, 9..15 bright
        p[j] = {static_cast<uint8_t>(j & 4 ? level : 0), static_cast<uint8_t>(j & 2 ? level : 0),
                static_cast<uint8_t>(j & 1 ? level : 0)};
    }
    p[7] = {128, 128, 128};
    // The low three bits of 8 are zero, so the loop left this entry black.
    p[8] = {192, 192, 192};
    return p;
}

// Bit 3 is ignored, so entries 8 to 15 repeat 0 to 7, as in the built-in 8-colour palette.
std::vector<rgb> target8() {
    std::vector<rgb> p(16);
    for (std::size_t j = 0; j < 16; ++j)
        p[j] = {static_cast<uint8_t>(j & 4 ? 255 : 0), static_cast<uint8_t>(j & 2 ? 255 : 0),
                static_cast<uint8_t>(j & 1 ? 255 : 0)};
    return p;
}

// Takes 768 draws from rng, in red, green, blue order since braces evaluate left to right; a seed
// therefore fixes the palette and all later draws.
std::vector<rgb> random_palette(std::mt19937& rng) {
    std::vector<rgb> p;
    for (int j = 0; j < 256; ++j)
        p.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
    return p;
}

}  // namespace test::img
