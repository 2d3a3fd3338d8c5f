// Writes the bundled sample picture, samples/sample.bmp: a 320 x 200
// landscape in 24-bit colour. Its smooth parts (sky, sun, hills, the two
// ramps) show the error diffusion; its flat parts (the house and the row of
// swatches, all in exact colours of the built-in 16-colour palette) reduce
// without error and show the MAG encoder's copies from reference positions.
//
//   make_sample samples/sample.bmp      (built as build/tools/make_sample)
//
// No part of the converter is used to make its input: the file is written
// by the project's bitmap writer (test_pictures/images).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_pictures/images.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;

struct rgb {
    double r, g, b;
};

// The built-in 16-colour target palette; the swatches and the house use
// these exact values.
constexpr unsigned char palette16[16][3] = {
    {0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128},
    {128, 0, 0},     {128, 0, 128},   {128, 128, 0},   {128, 128, 128},
    {192, 192, 192}, {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};

rgb exact(int index) {
    return {double(palette16[index][0]), double(palette16[index][1]),
            double(palette16[index][2])};
}

rgb mix(rgb a, rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Top of the hills at column x.
double horizon(double x) {
    return 118 + 10 * std::sin(x / 37.0) + 6 * std::sin(x / 13.0 + 1.0);
}

// Fully saturated hue ramp, h in 0..1.
rgb hue(double h) {
    double k = h * 6;
    auto part = [&](double offset) {
        double v = std::fabs(std::fmod(k + offset, 6.0) - 3) - 1;
        return 255 * std::clamp(v, 0.0, 1.0);
    };
    return {part(0), part(4), part(2)};
}

constexpr int ground_bottom = 166;  // below: the two ramps, then the swatches
constexpr int ramps_bottom = 182;

rgb landscape(int x, int y) {
    double fx = x + 0.5, fy = y + 0.5;
    double top = horizon(fx);
    rgb c;
    if (fy < top) {
        // Sky, darker towards the top, a little lighter towards the sun.
        c = mix({24, 48, 140}, {190, 215, 250}, fy / top);
        c = mix(c, {235, 225, 200}, 0.25 * (1 - smoothstep(0, 150, std::hypot(fx - 252, fy - 42))));
        // Two soft clouds.
        double c1 = std::hypot((fx - 90) / 46, (fy - 34) / 11);
        double c2 = std::hypot((fx - 165) / 30, (fy - 58) / 8);
        c = mix(c, {250, 250, 252}, 0.85 * (1 - smoothstep(0.4, 1.0, c1)));
        c = mix(c, {240, 242, 248}, 0.7 * (1 - smoothstep(0.3, 1.0, c2)));
        // The sun: a bright disc with a glow.
        double d = std::hypot(fx - 252, fy - 42);
        if (d < 24) {
            c = mix({255, 250, 200}, {250, 170, 40}, d / 24);
        } else {
            c = mix(c, {255, 200, 90}, 0.6 * (1 - smoothstep(24, 44, d)));
        }
    } else {
        // Hills: lighter at the crest, darker towards the front, shaded by
        // the slope of the crest line.
        double slope = horizon(fx + 1) - horizon(fx - 1);
        c = mix({120, 190, 70}, {20, 80, 25}, (fy - top) / (ground_bottom - top));
        double shade = std::clamp(1 - 0.08 * slope, 0.6, 1.3);
        c = {c.r * shade, c.g * shade, c.b * shade};
    }
    return c;
}

// The house: flat areas of exact palette colours.
bool house(int x, int y, rgb& c) {
    if (x >= 60 && x < 68 && y >= 94 && y < 112) {  // chimney
        c = exact(7);
        return true;
    }
    // Roof: a triangle with its apex at (70, 96), base from 38 to 102 at 122.
    if (y >= 96 && y < 122) {
        double half = (y - 96 + 1) * 32.0 / 26.0;
        if (x + 0.5 >= 70 - half && x + 0.5 <= 70 + half) {
            c = exact(12);
            return true;
        }
    }
    if (x >= 44 && x < 96 && y >= 122 && y < 160) {
        if (x >= 64 && x < 76 && y >= 136) {
            c = exact(4);  // door
        } else if ((x >= 50 && x < 60 && y >= 128 && y < 140) ||
                   (x >= 82 && x < 92 && y >= 128 && y < 140)) {
            c = exact(11);  // windows
        } else {
            c = exact(8);  // walls
        }
        return true;
    }
    return false;
}

rgb pixel(int x, int y) {
    if (y >= ramps_bottom) {
        return exact(x / (width / 16));  // swatches of palette entries 0..15
    }
    if (y >= ground_bottom + 8) {
        return hue(x / double(width));
    }
    if (y >= ground_bottom) {
        double v = 255.0 * x / (width - 1);
        return {v, v, v};
    }
    rgb c;
    if (house(x, y, c)) {
        return c;
    }
    return landscape(x, y);
}

unsigned char component(double v) {
    return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.bmp\n");
        return 2;
    }
    // A Windows bitmap of 24 bits, top line first here.
    std::vector<uint32_t> px;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const rgb c = pixel(x, y);
            px.push_back(uint32_t{component(c.r)} << 16 | uint32_t{component(c.g)} << 8 |
                         component(c.b));
        }
    const std::string out = test::img::bmp_picture(24, width, height, px);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
