// Writes the seed corpora of the fuzz targets with the test suite's image
// writers: make_seeds <directory> fills <directory>/<target>/ for the
// targets bmp, icon, memo, palette, run, magview and mag256. The seeds are small files of
// every kind that each reader accepts, plus a few it refuses, so that the
// fuzzer starts from every decoder and every branch of the headers.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "test_pictures/images.h"
#include "test_pictures/mag_write.h"

namespace img = test::img;
using bytes = std::string;

namespace {

std::string root;

void seed(const std::string& target, const std::string& name, const bytes& content) {
    const std::string dir = root + "/" + target;
    ::mkdir(root.c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
}

// Indexes with runs and changes, so that runs and reference positions occur.
std::vector<uint32_t> indexes(int w, int h, int colours) {
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px.push_back(static_cast<uint32_t>((x / 3 + y * 5) % colours));
    return px;
}

std::vector<uint32_t> colours24(int w, int h) {
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.push_back(static_cast<uint32_t>((x * 19) << 16 | (y * 41) << 8 | (x * y * 7 & 0xFF)));
    return px;
}

// The first `n` entries of the image writers' random palette.
std::vector<img::rgb> palette(int n) {
    std::mt19937 rng(1);
    std::vector<img::rgb> p = img::random_palette(rng);
    p.resize(static_cast<std::size_t>(n));
    return p;
}

bytes bitmap(uint32_t header, int bits, int w, int h) {
    if (bits == 24) return img::bmp_picture(24, w, h, colours24(w, h), {}, header);
    return img::bmp_picture(bits, w, h, indexes(w, h, 1 << bits), palette(1 << bits), header);
}

bytes rle_bitmap(int bits, int w, int h) {
    img::rle s(bits);
    s.run(5, 0x12).absolute({1, 2, 3, 4, 5}).eol();
    s.run(255, 0x34).eol();
    s.delta(3, 1).run(2, 7).absolute({9, 8, 7, 6, 5, 4, 3}).eol();
    s.run(1, 0x0F).eol().eol().eol().eob();
    return img::rle_bmp(bits, w, h, s.str(), palette(1 << bits));
}

bytes with_byte(bytes file, std::size_t at, uint8_t v) {
    file[at] = static_cast<char>(v);
    return file;
}

img::icon_fields icon(int w, int h, uint16_t colours) {
    img::icon_fields s;
    s.width = w;
    s.height = h;
    s.color_count = colours;
    s.palette = palette(img::icon_entries(colours));
    s.pixels = indexes(w, h, img::icon_entries(colours));
    return s;
}

bytes palette_text(int lines, const char* bad_line = nullptr) {
    bytes s = "/ the 16-colour palette, then the 8-colour one\r\n";
    for (int i = 0; i < lines; ++i) {
        if (i == 20 && bad_line) s += bad_line;
        const int v = i * 8;
        // Every number form: decimal, signs and blanks, hexadecimal, octal.
        s += std::to_string(v) + ", +" + std::to_string(255 - v) + ",0x" +
             (i < 16 ? "1f" : "0A") + (i % 3 ? "\r\n" : " trailing words\n");
        if (i == 7) s += "/ a comment in the middle\n";
    }
    return s;
}

bytes control(uint8_t b0, uint8_t b1, uint8_t b2) {
    return bytes{static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
        return 2;
    }
    root = argv[1];

    // Bitmaps: every depth with every header, both RLE kinds, and some
    // that end early or stretch the header fields.
    for (uint32_t header : {40u, 108u, 124u, 12u})
        for (int bits : {1, 4, 8, 24})
            seed("bmp", "h" + std::to_string(header) + "-" + std::to_string(bits) + "bit",
                 bitmap(header, bits, 13, 5));
    seed("bmp", "rle4", rle_bitmap(4, 13, 6));
    seed("bmp", "rle8", rle_bitmap(8, 13, 6));
    seed("bmp", "rle8-8colours-gamma", with_byte(rle_bitmap(8, 6, 6), 6, 3));
    seed("bmp", "24bit-8colours-gamma", with_byte(bitmap(40, 24, 9, 4), 6, 3));
    seed("bmp", "4bit-attributes", with_byte(bitmap(40, 4, 9, 4), 6, 4));
    const bytes b8 = bitmap(40, 8, 13, 5);
    seed("bmp", "8bit-partial-last-row", b8.substr(0, b8.size() - 7));
    {
        img::bmp_fields s;
        s.bits = 8;
        s.width = 7;
        s.height = 3;
        s.clr_used = 20;
        s.palette = palette(20);
        s.pixels = indexes(7, 3, 20);
        seed("bmp", "8bit-20-entries", img::bmp(s));
        s.height = -3;
        seed("bmp", "8bit-top-down", img::bmp(s));
    }

    // Icons: every colour count, widths that are and are not multiples of
    // 8, several icons in one file, and a listing.
    seed("icon", "2colours", img::ico({icon(16, 16, 2)}));
    seed("icon", "8colours", img::ico({icon(13, 7, 8)}));
    seed("icon", "16colours", img::ico({icon(32, 32, 16)}));
    seed("icon", "256colours", img::ico({icon(10, 9, 256)}));
    const bytes three = img::ico({icon(16, 16, 16), icon(8, 8, 2), icon(12, 5, 256)});
    seed("icon", "three-first", three);
    seed("icon", "three-third", with_byte(three, 0, 2));
    seed("icon", "three-listing", with_byte(three, 1, 4));
    seed("icon", "three-8colours-gamma", with_byte(with_byte(three, 0, 1), 1, 3));

    // Memo files.
    seed("memo", "crlf", "a memo line\r\nsecond line\r\n");
    seed("memo", "no-line-end", "no line end");
    seed("memo", "line-feed-first", "\nafter the line feed");
    seed("memo", "empty", "");
    seed("memo", "long-line", bytes(2000, 'm') + "\n");
    seed("memo", "ctrl-z", "before\x1a" "after\n");
    seed("memo", "carriage-returns", "a\rb\r\rc\r\n");
    seed("memo", "code-page-932", "\x83\x65\x83\x58\x83\x67 %s %d\n");

    // Palette files.
    seed("palette", "good", palette_text(32));
    seed("palette", "good-odd-length", palette_text(32) + " ");
    seed("palette", "short", palette_text(10));
    seed("palette", "component-out-of-range", palette_text(32, "1,256,3\n"));
    seed("palette", "not-three-numbers", palette_text(32, "1,2\n"));
    seed("palette", "octal-and-negative", "010,-0,0x0\n" + palette_text(31));

    // Whole runs: control bytes, then the source file.
    seed("run", "bmp24", control(0x00, 0x00, 1) + bitmap(40, 24, 13, 5));
    seed("run", "dib8-8colours-gamma-palette", control(0x19, 0x01, 1) + bitmap(40, 8, 13, 5));
    seed("run", "rle4-memo-tmp", control(0x82, 0x14, 1) + rle_bitmap(4, 13, 6));
    seed("run", "ico-third", control(0x03, 0x24, 3) + three);
    seed("run", "ico-listing", control(0x23, 0x00, 1) + three);
    seed("run", "bmp-no-memo-dest-source", control(0x40, 0x08, 1) + bitmap(12, 4, 9, 4));
    seed("run", "txt-extension", control(0x07, 0x00, 1) + bitmap(40, 1, 9, 4));
    seed("run", "missing-tmp", control(0x00, 0x30, 1) + bitmap(40, 1, 9, 4));
    seed("run", "bad-palette-dash", control(0x00, 0x82, 1) + bitmap(40, 1, 9, 4));
    // MAG files for the decoder of the companion programs: tulve's kind and
    // the kinds tulve never writes, and a few cut short.
    for (const test::mag_kind& m : test::kinds_tulve_never_writes) {
        test::mag_fields f;
        f.screen_mode = m.screen_mode;
        f.x0 = m.x0, f.y0 = m.y0, f.x1 = m.x1, f.y1 = m.y1;
        f.order = m.order;
        f.gap = 2;
        f.references = m.references;
        f.comment = "seed \x83\x54\x83\x93\x83\x76\x83\x8b";  // code page 932 text
        const int w = m.x1 - m.x0 + 1, h = m.y1 - m.y0 + 1;
        for (uint32_t v : indexes(w, h, m.screen_mode & 0x80 ? 256 : 16)) f.pixels.push_back(static_cast<uint8_t>(v));
        const bytes file = test::write_mag(f).bytes;
        seed("magview", m.name, file);
        if (m.references) seed("magview", std::string(m.name) + "-cut", file.substr(0, file.size() * 3 / 4));
    }
    // Pictures for the 256-colour writer's round trip: width - 1 (2 bytes),
    // height - 1, x0 (2 bytes), y0, then pixels; the smallest, the narrow
    // ones inside a flag byte, a wide one, and runs of many colours.
    const auto picture = [](uint16_t w, uint8_t h, uint16_t x0, uint8_t y0, const bytes& pixels) {
        const uint16_t w1 = static_cast<uint16_t>(w - 1);
        bytes b = {static_cast<char>(w1 & 0xFF), static_cast<char>(w1 >> 8), static_cast<char>(h - 1),
                   static_cast<char>(x0 & 0xFF), static_cast<char>(x0 >> 8), static_cast<char>(y0)};
        return b + pixels;
    };
    bytes runs;
    for (const uint32_t v : indexes(61, 7, 256)) runs += static_cast<char>(v);
    seed("mag256", "one-pixel", picture(1, 1, 0, 0, "\x07"));
    seed("mag256", "width-3-at-1", picture(3, 9, 1, 0, "\x01\x02\x01\x02\x02"));
    seed("mag256", "width-2-at-3", picture(2, 5, 3, 2, "\x05\x05\x09"));
    seed("mag256", "wide-flat", picture(1024, 3, 0, 0, ""));
    seed("mag256", "runs-at-right-edge", picture(61, 40, 65475, 9, runs));
    return 0;
}
