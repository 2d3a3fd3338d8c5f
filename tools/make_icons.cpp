// Writes the bundled sample icon file, samples/icons.ico: three icons of the
// old Windows kind, 16 x 16 in 2 colours, 32 x 32 in 16 colours and 48 x 48
// in 256 colours, each a simple drawing (a ring, a checked badge, a colour
// wheel) so that `/A` has something to list and `/Innn` something to pick.
//
//   make_icons samples/icons.ico      (built as build/tools/make_icons)
//
// The file is written by the project's icon writer (test_pictures/images),
// which documents the layout.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "test_pictures/images.h"

namespace {

namespace img = test::img;

// A square icon of `colors` colours (2, 16 or 256), palette 0xRRGGBB.
img::icon_fields square(int size, uint16_t colors, const std::vector<uint32_t>& palette) {
    img::icon_fields ic;
    ic.width = ic.height = size;
    ic.color_count = colors;
    for (uint32_t c : palette)
        ic.palette.push_back({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                              static_cast<uint8_t>(c)});
    return ic;
}

double distance(int x, int y, int size) {
    const double c = (size - 1) / 2.0;
    return std::hypot(x - c, y - c);
}

img::icon_fields ring() {
    img::icon_fields ic = square(16, 2, {0x000000, 0xFFFFFF});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double d = distance(x, y, 16);
            ic.pixels.push_back(d > 3.5 && d < 7.0);
        }
    return ic;
}

// The 16 colours of the converter's built-in palette, so the icon converts
// without dithering.
img::icon_fields badge() {
    img::icon_fields ic = square(32, 16, {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                            0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                          0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double d = distance(x, y, 32);
            uint32_t v = ((x / 4 + y / 4) % 2) ? 9 : 11;  // checks of blue and cyan
            if (d > 12) v = 8;
            if (d > 15) v = 0;
            if (d < 5) v = 14;
            ic.pixels.push_back(v);
        }
    return ic;
}

img::icon_fields wheel() {
    std::vector<uint32_t> palette;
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
        palette.push_back(static_cast<uint32_t>(r * 255) << 16 | static_cast<uint32_t>(g * 255) << 8 |
                          static_cast<uint32_t>(b * 255));
    }
    img::icon_fields ic = square(48, 256, palette);
    const double pi = std::acos(-1.0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const double d = distance(x, y, 48);
            const double a = std::atan2(y - 23.5, x - 23.5) + pi;  // 0..2 pi
            uint32_t v = static_cast<uint32_t>(a / (2 * pi) * 240) % 240;
            if (d < 8) v = 255;
            if (d > 23) v = 240;
            ic.pixels.push_back(v);
        }
    return ic;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT.ico\n");
        return 2;
    }
    const std::string out = img::ico({ring(), badge(), wheel()});
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
