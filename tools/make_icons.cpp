// Writes the bundled sample icon file, samples/icons.ico: three icons of the
// old Windows kind, 16 x 16 in 2 colours, 32 x 32 in 16 colours and 48 x 48
// in 256 colours, each a simple drawing (a ring, a checked badge, a colour
// wheel) so that `/A` has something to list and `/Innn` something to pick.
//
//   c++ -std=c++17 -O2 -o make_icons tools/make_icons.cpp
//   ./make_icons samples/icons.ico
//
// File layout, little-endian: a 6-byte header (reserved 0, type 1, count),
// one 16-byte directory entry per icon (width, height, colour count as a
// 16-bit value, planes, bit count, byte size, offset), then the images in
// directory order, each a 40-byte BITMAPINFOHEADER (height counting the
// colour rows and the mask together), the palette (blue, green, red, 0), the
// colour rows bottom line first and the 1-bit transparency mask, every row
// padded to a multiple of 4 bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

void put16(bytes& out, unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void put32(bytes& out, unsigned long v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}

struct icon {
    int size;    // width and height
    int colors;  // 2, 16 or 256
    int bits;    // 1, 4 or 8
    std::vector<unsigned char> index;  // size * size palette indexes, top row first
    std::vector<unsigned long> palette;  // 0xRRGGBB
};

unsigned long row_bytes(int width, int bits) { return ((width * bits + 31) / 32) * 4ul; }

bytes image(const icon& ic) {
    bytes out;
    const unsigned long row = row_bytes(ic.size, ic.bits), mask = row_bytes(ic.size, 1);
    put32(out, 40);
    put32(out, ic.size);
    put32(out, 2ul * ic.size);
    put16(out, 1);
    put16(out, ic.bits);
    put32(out, 0);
    put32(out, (row + mask) * ic.size);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int i = 0; i < ic.colors; ++i) {
        const unsigned long c = i < int(ic.palette.size()) ? ic.palette[i] : 0;
        out.push_back(c & 0xFF);
        out.push_back((c >> 8) & 0xFF);
        out.push_back((c >> 16) & 0xFF);
        out.push_back(0);
    }
    for (int y = ic.size - 1; y >= 0; --y) {
        bytes r(row, 0);
        for (int x = 0; x < ic.size; ++x) {
            const unsigned v = ic.index[y * ic.size + x];
            const int bit = x * ic.bits;
            r[bit / 8] |= static_cast<unsigned char>(v << (8 - ic.bits - bit % 8));
        }
        out.insert(out.end(), r.begin(), r.end());
    }
    out.insert(out.end(), mask * ic.size, 0);  // every pixel opaque
    return out;
}

double distance(int x, int y, int size) {
    const double c = (size - 1) / 2.0;
    return std::hypot(x - c, y - c);
}

icon ring() {
    icon ic{16, 2, 1, {}, {0x000000, 0xFFFFFF}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double d = distance(x, y, 16);
            ic.index.push_back(d > 3.5 && d < 7.0);
        }
    return ic;
}

// The 16 colours of the converter's built-in palette, so the icon converts
// without dithering.
icon badge() {
    icon ic{32, 16, 4, {}, {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                            0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                            0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double d = distance(x, y, 32);
            unsigned v = ((x / 4 + y / 4) % 2) ? 9 : 11;  // checks of blue and cyan
            if (d > 12) v = 8;
            if (d > 15) v = 0;
            if (d < 5) v = 14;
            ic.index.push_back(v);
        }
    return ic;
}

icon wheel() {
    icon ic{48, 256, 8, {}, {}};
    for (int i = 0; i < 256; ++i) {
        // Hue around the circle for 0..239, greys for 240..255.
        double r, g, b;
        if (i < 240) {
            const double h = i / 40.0;  // 0..6
            auto part = [h](double offset) {
                const double k = std::fmod(h + offset, 6.0);
                return std::fmax(0.0, std::fmin(1.0, std::fabs(k - 3) - 1));
            };
            r = part(0), g = part(4), b = part(2);
        } else {
            r = g = b = (i - 240) / 15.0;
        }
        ic.palette.push_back((static_cast<unsigned long>(r * 255) << 16) |
                             (static_cast<unsigned long>(g * 255) << 8) |
                             static_cast<unsigned long>(b * 255));
    }
    const double pi = std::acos(-1.0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const double d = distance(x, y, 48);
            const double a = std::atan2(y - 23.5, x - 23.5) + pi;  // 0..2 pi
            unsigned v = static_cast<unsigned>(a / (2 * pi) * 240) % 240;
            if (d < 8) v = 255;
            if (d > 23) v = 240;
            ic.index.push_back(static_cast<unsigned char>(v));
        }
    return ic;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT.ico\n");
        return 2;
    }
    const icon icons[] = {ring(), badge(), wheel()};
    const int count = sizeof icons / sizeof icons[0];
    bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, count);
    std::vector<bytes> images;
    for (const icon& ic : icons) images.push_back(image(ic));
    unsigned long offset = 6 + 16ul * count;
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<unsigned char>(icons[i].size));
        out.push_back(static_cast<unsigned char>(icons[i].size));
        put16(out, icons[i].colors);  // the colour count as a 16-bit field
        put16(out, 1);
        put16(out, icons[i].bits);
        put32(out, images[i].size());
        put32(out, offset);
        offset += images[i].size();
    }
    for (const bytes& im : images) out.insert(out.end(), im.begin(), im.end());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
