// Writes a picture as PNG so that it can be looked at on a modern machine:
// a MAG file (decoded by the test suite's MAG decoder, tests/support/
// mag_decode.cpp) or an uncompressed 24-bit bitmap (the source pictures).
//
//   c++ -std=c++17 -O2 -I tests -o mag2png tools/mag2png.cpp tests/support/mag_decode.cpp
//   ./mag2png sample.mag sample.png
//
// A MAG picture becomes a 4-bit palette PNG whose 16 colours are the
// palette bytes stored in the MAG file (0x8F for a component of 128, since
// the converter sets the low four bits of every non-zero component); a
// bitmap becomes an 8-bit RGB PNG. The PNG encoder is minimal on purpose:
// its image data is a zlib stream of stored (uncompressed) deflate blocks,
// so the tool needs nothing beyond the C++ standard library.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "support/mag_decode.h"

namespace {

using bytes = std::vector<uint8_t>;

// A picture ready for the encoder: rows top line first, each row
// `row_bytes` long (without the PNG filter byte).
struct picture {
    uint32_t width = 0, height = 0;
    uint8_t bit_depth = 8;
    uint8_t colour_type = 2;  // 2: RGB, 3: palette
    bytes palette;            // 3 bytes an entry, for colour type 3
    std::size_t row_bytes = 0;
    bytes rows;
};

// ---- PNG -------------------------------------------------------------------

constexpr uint32_t crc_table_entry(uint32_t n) {
    for (int k = 0; k < 8; ++k) n = (n & 1) ? 0xEDB88320u ^ (n >> 1) : n >> 1;
    return n;
}

struct crc_table {
    uint32_t v[256];
    constexpr crc_table() : v() {
        for (uint32_t n = 0; n < 256; ++n) v[n] = crc_table_entry(n);
    }
};
constexpr crc_table crc_values;

// CRC-32 of the chunk type and data, as PNG defines it.
uint32_t crc32(const bytes& data) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : data) c = crc_values.v[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Adler-32 of the uncompressed data, which ends a zlib stream.
uint32_t adler32(const bytes& data) {
    constexpr uint32_t mod = 65521;
    uint32_t a = 1, b = 0;
    for (uint8_t x : data) {
        a = (a + x) % mod;
        b = (b + a) % mod;
    }
    return b << 16 | a;
}

void put_be32(bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void chunk(bytes& png, const char type[4], const bytes& data) {
    put_be32(png, static_cast<uint32_t>(data.size()));
    bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put_be32(png, crc32(typed));
}

// A zlib stream of stored deflate blocks: header 78 01, blocks of at most
// 65535 bytes (a byte with BFINAL in bit 0 and BTYPE 00, LEN and its one's
// complement NLEN, little-endian, then the bytes), then Adler-32.
bytes zlib_stored(const bytes& data) {
    bytes z = {0x78, 0x01};
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
        const bool last = pos + n == data.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), data.begin() + pos, data.begin() + pos + n);
        pos += n;
    } while (pos < data.size());
    put_be32(z, adler32(data));
    return z;
}

bytes encode_png(const picture& p) {
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes ihdr;
    put_be32(ihdr, p.width);
    put_be32(ihdr, p.height);
    // Depth, colour type, then compression 0 (deflate), filter 0, no interlace.
    ihdr.insert(ihdr.end(), {p.bit_depth, p.colour_type, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    if (p.colour_type == 3) chunk(png, "PLTE", p.palette);
    // Every row gets filter type 0 (none).
    bytes raw;
    raw.reserve(p.height * (p.row_bytes + 1));
    for (uint32_t y = 0; y < p.height; ++y) {
        raw.push_back(0);
        const auto row = p.rows.begin() + static_cast<std::ptrdiff_t>(y * p.row_bytes);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(p.row_bytes));
    }
    chunk(png, "IDAT", zlib_stored(raw));
    chunk(png, "IEND", {});
    return png;
}

// ---- Inputs ----------------------------------------------------------------

bool from_mag(const std::string& file, picture& p, std::string& why) {
    const test::decoded_mag m = test::decode_mag(file);
    if (!m.error.empty()) {
        why = m.error;
        return false;
    }
    p.width = static_cast<uint32_t>(m.width);
    p.height = static_cast<uint32_t>(m.height);
    p.bit_depth = 4;
    p.colour_type = 3;
    for (const test::mag_colour& c : m.palette) p.palette.insert(p.palette.end(), {c.r, c.g, c.b});
    p.row_bytes = (p.width + 1) / 2;  // two pixels a byte, the left one in the high nibble
    p.rows.assign(p.row_bytes * p.height, 0);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            p.rows[y * p.row_bytes + x / 2] |= static_cast<uint8_t>(
                m.at(static_cast<int>(x), static_cast<int>(y)) << (x % 2 ? 0 : 4));
    return true;
}

uint32_t le(const std::string& f, std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(f[at + i]);
    return v;
}

bool refuse(std::string& why, const char* text) {
    why = text;
    return false;
}

// An uncompressed 24-bit Windows bitmap (info header of 40, 108 or 124
// bytes): rows bottom line first (top line first when the height is
// negative), 3 bytes a pixel as blue, green, red, each row padded to a
// multiple of 4 bytes; the rows start at bfOffBits (offset 10).
bool from_bmp(const std::string& f, picture& p, std::string& why) {
    if (f.size() < 54) return refuse(why, "file ends inside the bitmap headers");
    const uint32_t header = le(f, 14, 4);
    if (header != 40 && header != 108 && header != 124)
        return refuse(why, "only Windows bitmap headers are read");
    const int32_t width = static_cast<int32_t>(le(f, 18, 4));
    const int32_t height = static_cast<int32_t>(le(f, 22, 4));
    if (le(f, 28, 2) != 24 || le(f, 30, 4) != 0)
        return refuse(why, "only uncompressed 24-bit bitmaps are read");
    if (width <= 0 || height == 0 || width > 65535 || height > 65535 || height < -65535)
        return refuse(why, "unusable picture size");
    const bool top_down = height < 0;
    p.width = static_cast<uint32_t>(width);
    p.height = static_cast<uint32_t>(top_down ? -height : height);
    const std::size_t stride = (3 * static_cast<std::size_t>(p.width) + 3) & ~std::size_t{3};
    const std::size_t start = le(f, 10, 4);
    if (start > f.size() || stride * p.height > f.size() - start)
        return refuse(why, "file ends inside the pixel rows");
    p.bit_depth = 8;
    p.colour_type = 2;
    p.row_bytes = 3 * static_cast<std::size_t>(p.width);
    p.rows.resize(p.row_bytes * p.height);
    for (uint32_t y = 0; y < p.height; ++y) {
        const std::size_t src = start + stride * (top_down ? y : p.height - 1 - y);
        for (uint32_t x = 0; x < p.width; ++x) {
            uint8_t* out = &p.rows[y * p.row_bytes + 3 * x];
            out[0] = static_cast<uint8_t>(f[src + 3 * x + 2]);
            out[1] = static_cast<uint8_t>(f[src + 3 * x + 1]);
            out[2] = static_cast<uint8_t>(f[src + 3 * x]);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mag2png INPUT.mag|INPUT.bmp OUTPUT.png\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "mag2png: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    picture p;
    std::string why;
    bool ok;
    if (file.compare(0, 8, "MAKI02  ") == 0) {
        ok = from_mag(file, p, why);
    } else if (file.compare(0, 2, "BM") == 0) {
        ok = from_bmp(file, p, why);
    } else {
        ok = false;
        why = "neither a MAG file nor a bitmap";
    }
    if (!ok) {
        std::cerr << "mag2png: " << argv[1] << ": " << why << "\n";
        return 1;
    }

    const bytes png = encode_png(p);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) {
        std::cerr << "mag2png: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
