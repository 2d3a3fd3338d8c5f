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
//   bench-gen FOLDER        (built as build-bench/bench/bench-gen)
//
// Deterministic: the same files on every run and machine (integer hashing,
// no random generator, no libm in the pixel path). The files are written by
// the format writers (test_pictures/images), which document the
// formats.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_pictures/images.h"

namespace {

namespace img = test::img;
using bytes = std::vector<unsigned char>;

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
    const auto w = acc.size();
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
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t cx = x >> s;
            int fx = fade(int(x & ((std::size_t{1} << s) - 1)) << (16 - s));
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
    const auto n = std::size_t(w);
    std::vector<int> luma(n, 0), cb(n, 0), cr(n, 0);
    add_noise_row(luma, y, luma_octaves, 1);
    add_noise_row(cb, y, chroma_octaves, 2);
    add_noise_row(cr, y, chroma_octaves, 3);
    row.resize(3 * n);
    // A sky-like top half fading into a warmer, darker ground, with a soft
    // horizon; values in 1/256 of a level.
    const int t = int((long long)y * 65536 / (h > 1 ? h - 1 : 1));
    for (std::size_t x = 0; x < n; ++x) {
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

// ---- The files ------------------------------------------------------------------

void write_file(const std::string& path, const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size() ||
        std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// The picture as 0xRRGGBB values, top line first.
std::vector<std::uint32_t> photo(int w, int h) {
    std::vector<std::uint32_t> px;
    px.reserve(std::size_t(w) * std::size_t(h));
    bytes rgb;
    for (int y = 0; y < h; ++y) {
        photo_row(w, h, y, rgb);
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            px.push_back(std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    }
    return px;
}

// The 256-colour palette: 3 bits of red (bits 7..5 of the index), 3 of
// green, 2 of blue, each spread evenly over 0..255.
std::vector<img::rgb> palette332() {
    std::vector<img::rgb> p;
    for (int i = 0; i < 256; ++i)
        p.push_back({static_cast<std::uint8_t>((i >> 5) * 255 / 7),
                     static_cast<std::uint8_t>((i >> 2 & 7) * 255 / 7),
                     static_cast<std::uint8_t>((i & 3) * 255 / 3)});
    return p;
}

std::uint32_t index332(std::uint32_t rgb) {
    const std::uint32_t r = ((rgb >> 16 & 0xFF) * 7 + 127) / 255, g = ((rgb >> 8 & 0xFF) * 7 + 127) / 255,
                        b = ((rgb & 0xFF) * 3 + 127) / 255;
    return r << 5 | g << 2 | b;
}

std::vector<std::uint32_t> indexed332(const std::vector<std::uint32_t>& px) {
    std::vector<std::uint32_t> out;
    out.reserve(px.size());
    for (std::uint32_t v : px) out.push_back(index332(v));
    return out;
}

// RLE8 codes of one row: encoded runs for three or more equal pixels,
// absolute runs for three or more pixels without such a run, single encoded
// pixels for stragglers of one or two; counts are at most 255.
void rle8_row(const std::uint32_t* p, int w, img::rle& out) {
    auto run_at = [&](int i) {
        int n = 1;
        while (i + n < w && n < 255 && p[i + n] == p[i]) ++n;
        return n;
    };
    for (int x = 0; x < w;) {
        const int n = run_at(x);
        if (n >= 3) {
            out.run(n, static_cast<std::uint8_t>(p[x]));
            x += n;
            continue;
        }
        int end = x;
        while (end < w && end - x < 255 && run_at(end) < 3) ++end;
        if (end - x >= 3) {
            out.absolute(std::vector<std::uint8_t>(p + x, p + end));
        } else {
            for (int i = x; i < end; ++i) out.run(1, static_cast<std::uint8_t>(p[i]));
        }
        x = end;
    }
}

void write_bmp24(const std::string& path, int w, int h) {
    write_file(path, img::bmp_picture(24, w, h, photo(w, h)));
}

void write_rle8(const std::string& path, int w, int h) {
    const std::vector<std::uint32_t> idx = indexed332(photo(w, h));
    img::rle stream(8);
    for (int y = h - 1; y >= 0; --y) {
        rle8_row(idx.data() + std::size_t(y) * std::size_t(w), w, stream);
        if (y > 0) stream.eol();  // end of bitmap after the top line
    }
    stream.eob();
    write_file(path, img::rle_bmp(8, w, h, stream.str(), palette332()));
}

// 16 colours: red and blue at 0 or 255, green at four levels; a 4 x 4
// ordered dither keeps the gradients from banding.
void write_bmp4(const std::string& path, int w, int h) {
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<img::rgb> pal;
    for (int i = 0; i < 16; ++i)
        pal.push_back({static_cast<std::uint8_t>((i >> 3) * 255), static_cast<std::uint8_t>((i >> 1 & 3) * 85),
                       static_cast<std::uint8_t>((i & 1) * 255)});
    std::vector<std::uint32_t> px = photo(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t& v = px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            const int d = bayer[y & 3][x & 3];  // threshold 0..15
            auto level = [d](std::uint32_t c, int steps) { return (int(c) * steps * 16 + d * 255) / (255 * 16); };
            const int r = level(v >> 16 & 0xFF, 1), g = level(v >> 8 & 0xFF, 3), b = level(v & 0xFF, 1);
            v = std::uint32_t(r << 3 | (g > 3 ? 3 : g) << 1 | b);
        }
    write_file(path, img::bmp_picture(4, w, h, px, pal));
}

// One icon of 256 colours.
void write_ico(const std::string& path, int size) {
    img::icon_fields icon;
    icon.width = icon.height = size;
    icon.color_count = 256;
    icon.palette = palette332();
    icon.pixels = indexed332(photo(size, size));
    write_file(path, img::ico({icon}));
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
