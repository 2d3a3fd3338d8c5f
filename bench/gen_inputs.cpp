// Writes the benchmark's input pictures into a folder:
//
//   p1920_24.bmp    1920 x 1080, 24 bits, photo-like (smooth noise on
//                   gradients, detail down to a few pixels, nothing flat)
//   p1920_r8.bmp    the same picture quantised to a 256-colour palette
//                   (3 bits red, 3 green, 2 blue) and RLE8-compressed
//   p640_4.bmp      640 x 400, 4 bits, 16 colours, ordered dither
//   p8000_24.bmp    8000 x 4000, 24 bits, photo-like
//   i248_8.ico      one 248 x 248 icon of 256 colours (the icon directory's
//                   width and height are single bytes; 0 would be read as 0,
//                   so 248, the largest multiple of 8 below 256, is used)
//
//   c++ -std=c++17 -O2 -o gen_inputs bench/gen_inputs.cpp
//   ./gen_inputs FOLDER
//
// Standalone and deterministic: the same files on every run and machine
// (integer hashing, no random generator, no libm in the pixel path).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

void put16(bytes& out, unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void put32(bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// ---- The photo-like picture ------------------------------------------------
// Value noise: pseudo-random values on a square lattice, blended with a
// smooth fade between lattice points; seven octaves from 512 down to 4
// pixels, weaker the finer they are, plus a per-pixel grain. Luminance takes
// all octaves, the two colour-difference channels only the coarse ones, as
// in real photographs.

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Lattice value in -1..1, as a fixed-point number with 16 fraction bits.
int lattice(int x, int y, std::uint32_t seed) {
    return int(hash(std::uint32_t(x), std::uint32_t(y), seed) >> 15) - 65536;
}

// Fade curve 3t^2 - 2t^3 on 16 fraction bits.
int fade(int t) {
    long long t2 = (long long)t * t >> 16;
    return int(t2 * (3 * 65536 - 2 * t) >> 16);
}

struct octave {
    int shift;      // wavelength 1 << shift pixels
    int amplitude;  // in 1/256 of a colour level
};

constexpr octave luma_octaves[] = {{9, 16000}, {8, 9000}, {7, 5500}, {6, 3400},
                                   {5, 2200},  {4, 1400}, {3, 900},  {2, 600}};
constexpr octave chroma_octaves[] = {{9, 14000}, {8, 7000}, {7, 3500}, {6, 1600}};

// One noise channel for a whole row, added into acc (1/256 of a level).
template <std::size_t n>
void add_noise_row(std::vector<int>& acc, int y, const octave (&octaves)[n], std::uint32_t seed) {
    const int w = int(acc.size());
    for (std::size_t o = 0; o < n; ++o) {
        const int s = octaves[o].shift;
        const int cy = y >> s;
        const int fy = fade((y & ((1 << s) - 1)) << (16 - s));
        const std::uint32_t sd = seed * 16 + std::uint32_t(o);
        // Column lattice values already blended vertically for this row.
        std::vector<int> col((w >> s) + 2);
        for (std::size_t cx = 0; cx < col.size(); ++cx) {
            int a = lattice(int(cx), cy, sd), b = lattice(int(cx), cy + 1, sd);
            col[cx] = a + int((long long)(b - a) * fy >> 16);
        }
        const long long amp = octaves[o].amplitude;
        for (int x = 0; x < w; ++x) {
            int cx = x >> s;
            int fx = fade((x & ((1 << s) - 1)) << (16 - s));
            int v = col[cx] + int((long long)(col[cx + 1] - col[cx]) * fx >> 16);
            acc[x] += int(v * amp >> 16);
        }
    }
}

unsigned char clamp255(int v256) {
    int v = (v256 + 128) >> 8;
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Row y (0 = top) of a w x h picture, as r, g, b bytes.
void photo_row(int w, int h, int y, bytes& row) {
    std::vector<int> luma(w, 0), cb(w, 0), cr(w, 0);
    add_noise_row(luma, y, luma_octaves, 1);
    add_noise_row(cb, y, chroma_octaves, 2);
    add_noise_row(cr, y, chroma_octaves, 3);
    row.resize(3 * std::size_t(w));
    // A sky-like top half fading into a warmer, darker ground, with a soft
    // horizon; values in 1/256 of a level.
    const int t = int((long long)y * 65536 / (h > 1 ? h - 1 : 1));
    for (int x = 0; x < w; ++x) {
        // k: 0 in the sky, 65536 on the ground, a ramp of 6% of the height
        // between them, moved up and down by the coarse luminance noise.
        int k = std::clamp((t + luma[x] / 2 - 33000) * 11, 0, 65536);
        // Grain of about +-3 levels per pixel, like a camera's noise.
        int grain = int(hash(std::uint32_t(x), std::uint32_t(y), 7) >> 22) - 512;
        int l = 150 * 256 - int((long long)t * 70 * 256 >> 16) + luma[x] + grain * 3 / 2;
        int b_off = 40 * 256 - int(65LL * 256 * k >> 16) + cb[x];
        int r_off = -20 * 256 + int(45LL * 256 * k >> 16) + cr[x];
        int g_off = -(b_off * 19 + r_off * 51) / 100;
        row[3 * x] = clamp255(l + r_off);
        row[3 * x + 1] = clamp255(l + g_off);
        row[3 * x + 2] = clamp255(l + b_off);
    }
}

// ---- Bitmap writing ----------------------------------------------------------
// Windows bitmap: 14-byte file header ("BM", file size, reserved, offset of
// the pixels), 40-byte info header, palette of 4-byte entries (blue, green,
// red, 0), then the rows bottom line first, each padded to 4 bytes.

bytes bmp_headers(int w, int h, int bits, int colours, std::uint32_t compression,
                  std::uint32_t image_size) {
    bytes out;
    const std::uint32_t offset = 54 + 4 * std::uint32_t(colours);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + image_size);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, std::uint32_t(w));
    put32(out, std::uint32_t(h));
    put16(out, 1);
    put16(out, unsigned(bits));
    put32(out, compression);
    put32(out, image_size);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, std::uint32_t(colours));
    put32(out, 0);
    return out;
}

class file_out {
public:
    explicit file_out(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {
        if (!f_) fail();
    }
    ~file_out() {
        if (std::fclose(f_) != 0) fail();
    }
    void put(const bytes& b) { put(b.data(), b.size()); }
    void put(const unsigned char* p, std::size_t n) {
        if (std::fwrite(p, 1, n, f_) != n) fail();
    }

private:
    [[noreturn]] void fail() {
        std::perror(path_.c_str());
        std::exit(1);
    }
    std::string path_;
    std::FILE* f_;
};

void write_bmp24(const std::string& path, int w, int h) {
    const std::size_t stride = (3 * std::size_t(w) + 3) & ~std::size_t(3);
    file_out f(path);
    f.put(bmp_headers(w, h, 24, 0, 0, std::uint32_t(stride * h)));
    bytes rgb, row(stride, 0);
    for (int y = h - 1; y >= 0; --y) {
        photo_row(w, h, y, rgb);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = rgb[3 * x + 2];
            row[3 * x + 1] = rgb[3 * x + 1];
            row[3 * x + 2] = rgb[3 * x];
        }
        f.put(row);
    }
}

// The 256-colour palette: 3 bits of red (bits 7..5 of the index), 3 of
// green, 2 of blue, each spread evenly over 0..255.
bytes palette332() {
    bytes p;
    for (int i = 0; i < 256; ++i) {
        p.push_back(static_cast<unsigned char>((i & 3) * 255 / 3));
        p.push_back(static_cast<unsigned char>((i >> 2 & 7) * 255 / 7));
        p.push_back(static_cast<unsigned char>((i >> 5) * 255 / 7));
        p.push_back(0);
    }
    return p;
}

unsigned char index332(const unsigned char* rgb) {
    int r = (rgb[0] * 7 + 127) / 255, g = (rgb[1] * 7 + 127) / 255, b = (rgb[2] * 3 + 127) / 255;
    return static_cast<unsigned char>(r << 5 | g << 2 | b);
}

// RLE8 stream of one row: encoded runs (count, index) for three or more
// equal pixels, absolute runs (0, count, indexes, pad to an even length)
// for three or more pixels without such a run, single encoded pixels for
// stragglers of one or two; counts are at most 255.
void rle8_row(const unsigned char* p, int w, bytes& out) {
    int x = 0;
    auto run_at = [&](int i) {
        int n = 1;
        while (i + n < w && n < 255 && p[i + n] == p[i]) ++n;
        return n;
    };
    while (x < w) {
        int n = run_at(x);
        if (n >= 3) {
            out.push_back(static_cast<unsigned char>(n));
            out.push_back(p[x]);
            x += n;
            continue;
        }
        int end = x;
        while (end < w && end - x < 255 && run_at(end) < 3) ++end;
        int len = end - x;
        if (len >= 3) {
            out.push_back(0);
            out.push_back(static_cast<unsigned char>(len));
            out.insert(out.end(), p + x, p + end);
            if (len & 1) out.push_back(0);
        } else {
            for (int i = x; i < end; ++i) {
                out.push_back(1);
                out.push_back(p[i]);
            }
        }
        x = end;
    }
}

void write_rle8(const std::string& path, int w, int h) {
    bytes stream, rgb, idx(w);
    for (int y = h - 1; y >= 0; --y) {
        photo_row(w, h, y, rgb);
        for (int x = 0; x < w; ++x) idx[x] = index332(&rgb[3 * x]);
        rle8_row(idx.data(), w, stream);
        stream.push_back(0);
        stream.push_back(y > 0 ? 0 : 1);  // end of line; end of bitmap after the top line
    }
    file_out f(path);
    f.put(bmp_headers(w, h, 8, 256, 1, std::uint32_t(stream.size())));
    f.put(palette332());
    f.put(stream);
}

// 16 colours: red and blue at 0 or 255, green at four levels; a 4 x 4
// ordered dither keeps the gradients from banding.
void write_bmp4(const std::string& path, int w, int h) {
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    bytes pal;
    for (int i = 0; i < 16; ++i) {
        pal.push_back(static_cast<unsigned char>((i & 1) * 255));
        pal.push_back(static_cast<unsigned char>((i >> 1 & 3) * 85));
        pal.push_back(static_cast<unsigned char>((i >> 3) * 255));
        pal.push_back(0);
    }
    const std::size_t stride = ((std::size_t(w) + 7) / 2) & ~std::size_t(3);
    file_out f(path);
    f.put(bmp_headers(w, h, 4, 16, 0, std::uint32_t(stride * h)));
    f.put(pal);
    bytes rgb, row(stride);
    for (int y = h - 1; y >= 0; --y) {
        photo_row(w, h, y, rgb);
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < w; ++x) {
            int d = bayer[y & 3][x & 3];  // threshold 0..15
            auto level = [&](int v, int steps) { return (v * steps * 16 + d * 255) / (255 * 16); };
            int r = level(rgb[3 * x], 1), g = level(rgb[3 * x + 1], 3), b = level(rgb[3 * x + 2], 1);
            int i = r << 3 | (g > 3 ? 3 : g) << 1 | b;
            row[x / 2] |= static_cast<unsigned char>(x & 1 ? i : i << 4);
        }
        f.put(row);
    }
}

// Icon file: 6-byte header (reserved 0, type 1, count), one 16-byte entry
// per image (width, height, colour count as a 16-bit value here: 256 =
// bytes 0 and 1, planes, bits, size, offset), then each image: a 40-byte
// info header whose height counts the colour rows and the mask rows, the
// palette, the colour rows and the 1-bit transparency mask, bottom line first.
void write_ico(const std::string& path, int size) {
    const std::uint32_t stride = (std::uint32_t(size) + 3) & ~3u;
    const std::uint32_t mask_stride = ((std::uint32_t(size) + 31) >> 3) & ~3u;
    const std::uint32_t image = 40 + 1024 + stride * size + mask_stride * size;
    bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out.push_back(static_cast<unsigned char>(size));
    out.push_back(static_cast<unsigned char>(size));
    put16(out, 256);
    put16(out, 1);
    put16(out, 8);
    put32(out, image);
    put32(out, 6 + 16);
    bytes info = bmp_headers(size, 2 * size, 8, 256, 0, stride * size + mask_stride * size);
    out.insert(out.end(), info.begin() + 14, info.end());
    bytes pal = palette332();
    out.insert(out.end(), pal.begin(), pal.end());
    bytes rgb;
    for (int y = size - 1; y >= 0; --y) {
        photo_row(size, size, y, rgb);
        for (int x = 0; x < size; ++x) out.push_back(index332(&rgb[3 * x]));
        out.resize(out.size() + (stride - std::uint32_t(size)), 0);
    }
    out.resize(out.size() + std::size_t(mask_stride) * size, 0);  // all opaque
    file_out f(path);
    f.put(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_inputs FOLDER\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    write_bmp24(dir + "p1920_24.bmp", 1920, 1080);
    write_rle8(dir + "p1920_r8.bmp", 1920, 1080);
    write_bmp4(dir + "p640_4.bmp", 640, 400);
    write_bmp24(dir + "p8000_24.bmp", 8000, 4000);
    write_ico(dir + "i248_8.ico", 248);
    return 0;
}
