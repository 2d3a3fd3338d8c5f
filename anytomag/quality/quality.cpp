#include "quality.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace quality {

namespace {

using vips::VImage;

// libvips turns 8-bit sRGB into Lab through tables of whole levels, and a
// float picture is cast to 8 bits on the way: a blur's fractions of a level,
// which are what a dither leaves, would be cut away. The blurred picture goes
// to Lab through the 16-bit tables instead.
VImage blurred_lab(const VImage& im, double sigma) {
    return (im.cast(VIPS_FORMAT_FLOAT).gaussblur(sigma) * 257 + 0.5)
        .cast(VIPS_FORMAT_USHORT)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
        .colourspace(VIPS_INTERPRETATION_LAB);
}

// The mean structural similarity of two one-band pictures of range 0..100
// (L*), its local statistics weighted by a Gaussian of sigma 1.5.
double ssim(const VImage& x, const VImage& y) {
    // With L* up to 100 these are 1 and 9; they keep the quotient finite where both pictures are
    // flat and black.
    constexpr double c1 = (0.01 * 100) * (0.01 * 100), c2 = (0.03 * 100) * (0.03 * 100);
    auto g = [](const VImage& v) { return v.gaussblur(1.5); };
    const VImage mx = g(x), my = g(y);
    // Variance as the mean of the squares less the square of the mean, and the covariance
    // likewise. For x equal to y, num equals den and the result is 1.
    const VImage sxx = g(x * x) - mx * mx, syy = g(y * y) - my * my, sxy = g(x * y) - mx * my;
    const VImage num = (mx * my * 2 + c1) * (sxy * 2 + c2);
    const VImage den = (mx * mx + my * my + c1) * (sxx + syy + c2);
    return (num / den).avg();
}

}  // namespace

VImage shown(const magview::picture& pic) {
    const magview::palette palette = magview::pc98_colours(pic);
    std::vector<uint8_t> rgb(3 * static_cast<std::size_t>(pic.width) * pic.height);
    for (std::size_t i = 0; i < pic.pixels.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c) rgb[3 * i + c] = palette[pic.pixels[i]][c];
    VipsImage* copy = vips_image_new_from_memory_copy(rgb.data(), rgb.size(), static_cast<int>(pic.width),
                                                      static_cast<int>(pic.height), 3, VIPS_FORMAT_UCHAR);
    if (!copy) throw vips::VError();
    return VImage(copy).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage shown_file(const std::string& path) {
    // The suffix must be lower case; other names go to libvips.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".mag") == 0) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        magview::picture pic;
        const std::string bad = magview::decode(data.data(), data.size(), pic);
        if (!bad.empty()) throw std::runtime_error(path + ": " + bad);
        return shown(pic);
    }
    VImage im = VImage::new_from_file(path.c_str()).colourspace(VIPS_INTERPRETATION_sRGB);
    // Alpha is dropped, not blended. Below, a component of 200 becomes 12 * 17 = 204, and 255
    // stays 255.
    if (im.bands() > 3) im = im.extract_band(0, VImage::option()->set("n", 3));
    // (v >> 4) * 17, the top four bits of each component as a PC-98 shows them.
    return ((im.cast(VIPS_FORMAT_UCHAR) >> 4) * 17)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

score compare(const VImage& source, const VImage& candidate, double sigma) {
    const VImage a = blurred_lab(source, sigma), b = blurred_lab(candidate, sigma);
    score s;
    s.delta_e = a.dE00(b).avg();
    s.ssim = ssim(a[0], b[0]);
    return s;
}

}  // namespace quality
