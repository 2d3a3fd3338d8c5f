// How close a reduced picture is to its source, the one measure of the
// benchmark, the tests and the documents: the picture as a PC-98 shows it and
// its source, both blurred by a Gaussian of sigma 1 pixel (the eye at
// viewing distance mixes the dither), compared in CIE Lab by the mean
// CIEDE2000 difference and by the SSIM of the lightness. libvips does every
// step.
#pragma once

#include <string>

#include <vips/vips8>

#include "magview.h"

namespace quality {

struct score {
    double delta_e = 0;  // mean CIEDE2000
    double ssim = 0;     // of the blurred L*
};

// A decoded MAG file as a PC-98 shows it (magview::pc98_colours), 8-bit
// sRGB.
vips::VImage shown(const magview::picture& pic);

// A paletted or RGB picture file (a PNG of 16 colours) shown the same way;
// a MAG file is decoded first. Throws vips::VError, or std::runtime_error
// with magview's reason.
vips::VImage shown_file(const std::string& path);

// `candidate` against `source`, both 8-bit sRGB of the same size, blurred
// by a Gaussian of `sigma` pixels: 1 is the measure's viewing distance, 0.7
// nearer, 1.5 farther.
score compare(const vips::VImage& source, const vips::VImage& candidate, double sigma = 1.0);

}  // namespace quality
