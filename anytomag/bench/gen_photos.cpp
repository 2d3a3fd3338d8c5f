// Photo-like pictures, made with libvips from noise: a sky with clouds and a
// sun, a ridge of mountains, a field, film grain. Every seed gives another
// picture.
//
//   anytomag_gen_photos FILE WIDTH HEIGHT SEED
//   anytomag_gen_photos FILE WIDTH HEIGHT wheel|dark|logo|pixelart
//       (a colour wheel, a scene at night, a logo, pixel art)
//   anytomag_gen_photos FILE WIDTH HEIGHT flat:RRGGBB
//       (one flat colour)
//   anytomag_gen_photos FILE WIDTH HEIGHT fit:PICTURE
//       (a photograph fitted inside WIDTH x HEIGHT, in sRGB)
//   anytomag_gen_photos FILE WIDTH HEIGHT grid:PICTURE,PICTURE,...
//       (the pictures side by side, WIDTH of them a row, HEIGHT pixels
//       between them)
//
// The format follows the file name's extension (JPEG at quality 90).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vips/vips8>

namespace {

using vips::VImage;

VImage noise(int w, int h, int cell, int seed) {
    return VImage::perlin(w, h, VImage::option()->set("cell_size", cell)->set("seed", seed));
}

VImage three(const VImage& v) { return VImage::bandjoin({v, v, v}); }

VImage clamp01(const VImage& v) {
    const VImage low = (v > 0.0).ifthenelse(v, 0.0);
    return (low < 1.0).ifthenelse(low, 1.0);
}

// Linear blend between two colours by a weight image of 0..1.
VImage blend(const VImage& weight, const std::vector<double>& a, const std::vector<double>& b) {
    VImage one = three(weight);
    return one.linear({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, a);
}

VImage scene(int w, int h, int seed) {
    const VImage xy = VImage::xyz(w, h);
    const VImage x = xy[0].cast(VIPS_FORMAT_FLOAT), y = xy[1].cast(VIPS_FORMAT_FLOAT);
    const double H = h, W = w;

    // Sky: deep blue on top to a pale horizon, clouds where the noise is high.
    VImage sky = blend(y / (0.62 * H), {40, 90, 175}, {185, 210, 235});
    const VImage c = clamp01((noise(w, h, w / 5, seed) + noise(w, h, w / 13, seed + 7) * 0.5 - 0.15) * 2.2);
    sky = sky * three(1 - c) + three(c) * 245;

    // Sun: a disc with a glow.
    const double sx = W * (0.6 + 0.25 * ((seed * 37) % 10) / 10.0), sy = H * 0.2, r = H * 0.06;
    const VImage d = ((x - sx) * (x - sx) + (y - sy) * (y - sy)).pow(0.5);
    const VImage glow = clamp01(1 - d / (r * 4));
    sky = sky + three(glow).linear({90, 70, 20}, {0, 0, 0});
    sky = (d < r).ifthenelse(std::vector<double>{255, 245, 210}, sky);

    // Mountains: a ridge line from one row of noise, shaded by noise.
    const VImage ridge_row = noise(w, 1, w / 4, seed + 3) + noise(w, 1, w / 17, seed + 5) * 0.3;
    const VImage ridge = ridge_row.embed(0, 0, w, h, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    const VImage mountain_top = ridge * (0.12 * H) + 0.5 * H;
    const VImage rock = blend((noise(w, h, w / 30, seed + 11) + 1) / 2, {70, 80, 100}, {125, 125, 140});
    VImage picture = (y > mountain_top).ifthenelse(rock, sky);

    // Field: greens and yellows, darker towards the viewer.
    const VImage field_top = noise(w, 1, w / 2, seed + 13).embed(0, 0, w, h,
        VImage::option()->set("extend", VIPS_EXTEND_COPY)) * (0.03 * H) + 0.68 * H;
    VImage grass = blend((noise(w, h, w / 40, seed + 17) + 1) / 2, {60, 120, 40}, {160, 170, 60});
    grass = grass * three(1.25 - y / (1.6 * H));
    picture = (y > field_top).ifthenelse(grass, picture);

    // Grain.
    const VImage grain = VImage::gaussnoise(w, h, VImage::option()->set("sigma", 6.0)->set("seed", seed));
    picture = picture + three(grain) - 128;
    return picture.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A colour wheel: every hue around the centre, white at the centre, black
// towards the corners; the picture where fixed colours do well.
VImage wheel(int w, int h) {
    const VImage xy = VImage::xyz(w, h);
    const VImage x = xy[0].cast(VIPS_FORMAT_FLOAT) - w / 2.0, y = xy[1].cast(VIPS_FORMAT_FLOAT) - h / 2.0;
    const double r = std::min(w, h) / 2.0;
    const VImage d = (x * x + y * y).pow(0.5);
    const VImage hue = y.atan2(x);  // degrees
    const VImage chroma = clamp01(d / r) * 100;
    const VImage lightness = clamp01(1.4 - d / (1.6 * r)) * 80 + 10;
    return VImage::bandjoin({lightness, chroma, hue})
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_LCH))
        .colourspace(VIPS_INTERPRETATION_sRGB)
        .cast(VIPS_FORMAT_UCHAR);
}

// Flat shapes in three colours on a light ground, edges smoothed: a logo.
VImage logo(int w, int h) {
    const VImage xy = VImage::xyz(w, h);
    const VImage x = xy[0].cast(VIPS_FORMAT_FLOAT) - w / 2.0, y = xy[1].cast(VIPS_FORMAT_FLOAT) - h / 2.0;
    const double r = std::min(w, h) / 2.0;
    const VImage d = (x * x + y * y).pow(0.5);
    const VImage ground = VImage::black(w, h, VImage::option()->set("bands", 3)) + std::vector<double>{240, 236, 220};
    VImage picture = ((d > 0.6 * r) & (d < 0.85 * r)).ifthenelse(std::vector<double>{200, 30, 60}, ground);
    const VImage bar = (x > -0.75 * w / 2) & (x < 0.75 * w / 2) & (y > -0.08 * r) & (y < 0.08 * r);
    picture = bar.ifthenelse(std::vector<double>{20, 60, 140}, picture);
    return picture.gaussblur(0.8).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Blocks of 8 x 8 pixels in 64 colours (four levels a component): pixel art
// made larger.
VImage pixel_art(int w, int h) {
    std::vector<VImage> bands;
    for (int seed : {3, 4, 5})
        bands.push_back(VImage::gaussnoise((w + 7) / 8, (h + 7) / 8,
                                           VImage::option()->set("sigma", 80.0)->set("seed", seed))
                            .cast(VIPS_FORMAT_UCHAR));
    const VImage art = ((VImage::bandjoin(bands) >> 6) * 85).cast(VIPS_FORMAT_UCHAR).zoom(8, 8);
    return art.crop(0, 0, w, h).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void write(const VImage& im, const std::string& file) {
    if (file.size() > 4 && file.substr(file.size() - 4) == ".jpg")
        im.jpegsave(file.c_str(), VImage::option()->set("Q", 90));
    else
        im.write_to_file(file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0])) return 1;
    if (argc != 5) {
        std::fprintf(stderr, "usage: anytomag_gen_photos FILE WIDTH HEIGHT SEED|wheel|dark|logo|pixelart|flat:RRGGBB|fit:PICTURE|grid:PICTURE,...\n");
        return 2;
    }
    try {
        const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
        const std::string kind = argv[4];
        VImage im;
        if (kind.rfind("grid:", 0) == 0) {
            std::vector<VImage> parts;
            for (std::size_t at = 5; at <= kind.size();) {
                const std::size_t comma = std::min(kind.find(',', at), kind.size());
                parts.push_back(VImage::new_from_file(kind.substr(at, comma - at).c_str())
                                    .colourspace(VIPS_INTERPRETATION_sRGB)
                                    .extract_band(0, VImage::option()->set("n", 3)));
                at = comma + 1;
            }
            im = VImage::arrayjoin(parts, VImage::option()->set("across", w)->set("shim", h)->set("background", std::vector<double>{255, 255, 255}));
        } else if (kind.rfind("fit:", 0) == 0)
            im = VImage::thumbnail(kind.substr(4).c_str(), w,
                                   VImage::option()->set("height", h)->set("export_profile", "srgb"))
                     .colourspace(VIPS_INTERPRETATION_sRGB);
        else if (kind.rfind("flat:", 0) == 0) {
            const long v = std::strtol(kind.c_str() + 5, nullptr, 16);
            im = (VImage::black(w, h, VImage::option()->set("bands", 3)) +
                  std::vector<double>{double(v >> 16 & 255), double(v >> 8 & 255), double(v & 255)})
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        } else if (kind == "wheel") im = wheel(w, h);
        else if (kind == "logo") im = logo(w, h);
        else if (kind == "pixelart") im = pixel_art(w, h);
        else if (kind == "dark") im = (scene(w, h, 7) * 0.22).cast(VIPS_FORMAT_UCHAR);  // a scene at night
        else im = scene(w, h, std::atoi(argv[4]));
        write(im, argv[1]);
    } catch (const vips::VError& e) {
        std::fprintf(stderr, "anytomag_gen_photos: %s\n", e.what());
        return 1;
    }
    return 0;
}
